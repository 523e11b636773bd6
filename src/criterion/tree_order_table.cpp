#include "criterion/tree_order_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace dendrix {

namespace {

// Rows below which a move stays on the calling thread.
constexpr std::size_t sharedMoveRows = 2048;

// Pieces of a move per worker, for a fair share.
constexpr std::size_t piecesPerWorker = 4;

// The places placeByTree gives: the heads first, the other indexes after
// them in increasing order.
std::vector<std::uint32_t> treePlaces(std::size_t order, const std::vector<int>& heads) {
  std::vector<std::uint32_t> place(order, 0);
  std::vector<char> inWalk(order, 0);
  std::uint32_t next = 0;
  for (int y : heads) {
    place[static_cast<std::size_t>(y)] = next++;
    inWalk[static_cast<std::size_t>(y)] = 1;
  }
  for (std::size_t i = 0; i < order; ++i)
    if (!inWalk[i]) place[i] = next++;
  return place;
}

// First rows of pieces of about equal cells (row p holds p + 1), and the
// end: a move cut into pieces for the workers.
std::vector<std::size_t> rowPieces(std::size_t rows, std::size_t pieces) {
  std::vector<std::size_t> cuts{0};
  const double total = static_cast<double>(symmetricCells(rows));
  std::size_t row = 0, done = 0;
  for (std::size_t piece = 1; piece < pieces; ++piece) {
    const double target = total * static_cast<double>(piece) / static_cast<double>(pieces);
    while (row < rows && static_cast<double>(done + row + 1) <= target) done += ++row;
    if (row > cuts.back()) cuts.push_back(row);
  }
  if (cuts.back() != rows) cuts.push_back(rows);
  return cuts;
}

}  // namespace

TreeOrderTable initTreeOrderTable(std::size_t k) {
  TreeOrderTable A;
  A.cells = initSymmetricMatrix(k);
  A.order = A.cells.order;
  A.placeOf.resize(A.order);
  for (std::size_t i = 0; i < A.order; ++i) A.placeOf[i] = static_cast<std::uint32_t>(i);
  return A;
}

void freeMatrix(TreeOrderTable& A) { A = TreeOrderTable(); }

void placeByTree(TreeOrderTable& A, const std::vector<int>& heads) {
  A.placeOf = treePlaces(A.order, heads);
}

bool followTree(TreeOrderTable& A, const std::vector<int>& heads, std::size_t nodes,
                bool mayAllocate, WorkerTeam* team) {
  std::vector<std::uint32_t> place = treePlaces(A.order, heads);
  // Every place of the tree's nodes, before and after, lies below `rows`:
  // the triangle of those rows is rewritten whole. An index outside the
  // tree keeps its place (its entries are not read).
  bool changed = false;
  for (std::size_t i = 0; i < A.order; ++i) {
    if (place[i] == A.placeOf[i]) continue;
    if (i >= nodes) return false;
    changed = true;
  }
  if (!changed) return true;
  std::size_t rows = 0;
  for (std::size_t i = 0; i < nodes; ++i)
    rows = std::max<std::size_t>(rows, std::max(place[i], A.placeOf[i]) + std::size_t{1});
  const std::size_t cells = symmetricCells(rows);
  const std::size_t capacity = symmetricCells(A.order);
  double* room = nullptr;
  bool allocated = false;
  if (2 * cells <= capacity) {
    room = A.cells.cells + (capacity - cells);
  } else if (mayAllocate) {
    room = static_cast<double*>(std::malloc(cells * sizeof(double)));
    allocated = room != nullptr;
  }
  if (!room) return false;
  // oldAt[p]: the place, before the move, of the index that moves to p.
  std::vector<std::uint32_t> oldAt(rows);
  for (std::size_t i = 0; i < A.order; ++i)
    if (place[i] < rows) oldAt[place[i]] = A.placeOf[i];
  const double* from = A.cells.cells;
  auto moveRows = [&](std::size_t first, std::size_t last) {
    for (std::size_t p = first; p < last; ++p) {
      const std::size_t a = oldAt[p];
      double* out = room + symmetricCells(p);
      for (std::size_t q = 0; q <= p; ++q) out[q] = from[SymmetricMatrix::place(a, oldAt[q])];
    }
  };
  const int workers = team && rows >= sharedMoveRows ? team->size() : 1;
  if (workers == 1) {
    moveRows(0, rows);
    std::memcpy(A.cells.cells, room, cells * sizeof(double));
    if (!allocated) std::memset(room, 0, cells * sizeof(double));
  } else {
    const std::vector<std::size_t> cuts =
        rowPieces(rows, piecesPerWorker * static_cast<std::size_t>(workers));
    team->run(
        cuts.size() - 1, [&](std::size_t k, int) { moveRows(cuts[k], cuts[k + 1]); }, 1);
    team->run(
        cuts.size() - 1,
        [&](std::size_t k, int) {
          const std::size_t first = symmetricCells(cuts[k]);
          const std::size_t count = symmetricCells(cuts[k + 1]) - first;
          std::memcpy(A.cells.cells + first, room + first, count * sizeof(double));
          if (!allocated) std::memset(room + first, 0, count * sizeof(double));
        },
        1);
  }
  if (allocated) std::free(room);
  A.placeOf = std::move(place);
  return true;
}

}  // namespace dendrix
