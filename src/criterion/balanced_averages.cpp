#include "criterion/balanced_averages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "criterion/table_access.h"

namespace dendrix {

namespace {

// The corrections below could follow the recursion of their definition, but
// the recursion is as deep as the tree (thousands of levels on chain-shaped
// trees), so they walk an index of the tree with loops instead. Every entry
// is written at most once per table update and each write reads only its own
// old value and entries that no write of the same update touches, so the
// visiting order does not change a single bit of the result.
//
// The table is symmetric in every pair of tree edges, and the new species'
// row and column agree once the first pass of updateSubTree has run. The
// pair corrections therefore read the three fixed nodes through their rows
// (A[v][y] for A[y][v]): those rows stay in cache while y runs over the
// tree, which leaves one scattered write per entry.

// The pair correction of entry (y, g), y at place k of the index, with v
// gaining and h losing weight c.
template <class Table>
inline void correctPair(Table& A, const PairRows& rows, std::size_t gi, std::size_t yi,
                        std::size_t k, double c) {
  setBoth(A, gi, yi, (c * rows.gain[k] + cell(A, gi, yi)) - c * rows.loss[k]);
}

// The corrections of one run from place `first` to `last`. Each entry's
// column write lands in a row of its own, a cache miss at random in a table
// far larger than the caches: the lines a few places ahead are requested
// early so that the misses overlap.
template <class Table>
void correctRun(Table& A, const int* order, const PairRows& rows, const PairRun& run,
                std::size_t first, std::size_t last) {
  const std::size_t gi = run.g;
  constexpr std::size_t ahead = 8;
  const std::size_t lead = last - first > ahead ? last - ahead : first;
  std::size_t k = first;
  for (; k < lead; ++k) {
    prefetchPair(A, gi, at(order[k + ahead]));
    correctPair(A, rows, gi, at(order[k]), k, run.c);
  }
  for (; k != last; ++k) correctPair(A, rows, gi, at(order[k]), k, run.c);
}

// A place in a batch: run `run`, at place `k` of the index.
struct RunCut {
  std::size_t run;
  std::size_t k;
};

// The corrections of the batch from one cut to another. Most runs are an
// edge alone or an edge with two leaves below, too short for correctRun's
// look-ahead: their entries are requested a few runs early.
template <class Table>
void correctRange(Table& A, const EdgeOrder& walk, const PairCorrections& batch, RunCut from,
                  RunCut to) {
  const int* order = walk.order.data();
  const std::size_t end = std::min(to.run + 1, batch.runs.size());
  constexpr std::size_t ahead = 4;
  constexpr std::size_t shortRun = 3;
  for (std::size_t r = from.run; r < end; ++r) {
    if (r + ahead < end) {
      const PairRun& next = batch.runs[r + ahead];
      if (next.last - next.first <= shortRun) {
        for (std::size_t k = next.first; k != next.last; ++k) prefetchPair(A, next.g, at(order[k]));
      }
    }
    const PairRun& run = batch.runs[r];
    const std::size_t first = r == from.run ? from.k : run.first;
    const std::size_t last = r == to.run ? to.k : run.last;
    if (first < last) correctRun(A, order, batch.rows, run, first, last);
  }
}

// The same on a table that keeps each pair once at a place of its own
// (TreeOrderTable). The places of a run fall into stretches of places that
// follow one another (PairRows::streak). A stretch below g's place lies in
// g's row, side by side: it is corrected in one sweep, which the processor
// streams. A stretch above lies in g's column, an entry to a row and so a
// line at random each: those entries are set aside and corrected a block
// later, their lines requested when they are set aside.
struct PendingEntry {
  std::size_t cell;
  std::size_t k;
  double c;
};
constexpr std::size_t pendingBlock = 256;
constexpr std::size_t runsAhead = 12;

class ColumnEntries {
 public:
  ColumnEntries(double* cells, const PairRows& rows)
      : cells_(cells), gain_(rows.gain.data()), loss_(rows.loss.data()) {}
  void add(std::size_t cell, std::size_t k, double c) {
    __builtin_prefetch(cells_ + cell, 1);
    blocks_[current_][count_[current_]++] = {cell, k, c};
    if (count_[current_] == pendingBlock) {
      current_ ^= 1;
      flush(current_);
    }
  }
  ~ColumnEntries() {
    flush(current_ ^ 1);
    flush(current_);
  }

 private:
  void flush(int which) {
    for (std::size_t i = 0; i < count_[which]; ++i) {
      const PendingEntry& e = blocks_[which][i];
      cells_[e.cell] = (e.c * gain_[e.k] + cells_[e.cell]) - e.c * loss_[e.k];
    }
    count_[which] = 0;
  }
  double* cells_;
  const double* gain_;
  const double* loss_;
  PendingEntry blocks_[2][pendingBlock];
  std::size_t count_[2] = {0, 0};
  int current_ = 0;
};

// One sweep along a row: out[i] for gathered values gain[i], loss[i].
inline void correctStretch(double* __restrict out, const double* __restrict gain,
                           const double* __restrict loss, std::size_t length, double c) {
  for (std::size_t i = 0; i < length; ++i) out[i] = (c * gain[i] + out[i]) - c * loss[i];
}

void correctRange(TreeOrderTable& A, const EdgeOrder& /*walk*/, const PairCorrections& batch,
                  RunCut from, RunCut to) {
  double* cells = A.cells.cells;
  const std::uint32_t* placeOf = A.placeOf.data();
  const PairRows& rows = batch.rows;
  const std::uint32_t* place = rows.place.data();
  const std::uint32_t* streak = rows.streak.data();
  const double* gain = rows.gain.data();
  const double* loss = rows.loss.data();
  ColumnEntries column(cells, rows);
  const std::size_t end = std::min(to.run + 1, batch.runs.size());
  for (std::size_t r = from.run; r < end; ++r) {
    if (r + runsAhead < end) {
      const PairRun& next = batch.runs[r + runsAhead];
      __builtin_prefetch(cells + SymmetricMatrix::place(placeOf[next.g], place[next.first]), 1);
    }
    const PairRun& run = batch.runs[r];
    const std::size_t first = r == from.run ? from.k : run.first;
    const std::size_t last = r == to.run ? to.k : run.last;
    const std::size_t pg = placeOf[run.g];
    double* row = cells + symmetricCells(pg);  // row g starts here; (g, g) ends it
    const double c = run.c;
    for (std::size_t k = first; k < last;) {
      const std::size_t length = std::min<std::size_t>(streak[k], last - k);
      const std::size_t p = place[k];
      // Places p .. pg lie in row g, the rest in column g.
      const std::size_t inRow = p > pg ? 0 : std::min(length, pg - p + 1);
      if (inRow) correctStretch(row + p, gain + k, loss + k, inRow, c);
      for (std::size_t i = inRow; i < length; ++i) column.add(symmetricCells(p + i) + pg, k + i, c);
      k += length;
    }
  }
}

// Entries (rows times their length) below which a wave of the rebuild stays
// on the calling thread.
constexpr std::size_t sharedRowEntries = std::size_t{1} << 15;

// Nodes below which the branch lengths stay on the calling thread.
constexpr int sharedLengths = 1024;

// Pieces of a batch per worker, for a fair share when some run slower.
constexpr std::size_t piecesPerWorker = 8;

// The disjoint pairs of a whole table whose places follow the tree's
// post-order (edge post[k] at place k, the root edge last): the same entries
// from the same entries as the row-by-row fill of makeBMEAveragesTable, made
// in tiles of rows so that the table is swept in the order it is stored.
// Entry (j, k), k < j, is made when f = post[j] is not an ancestor of e =
// post[k], that is when k lies before f's subtree (the places from lo[j] to
// j). It reads entries (j, l) and (j, r) of e's children, at places below k
// in the same row, or entries (l, k) and (r, k) of f's children, rows below
// j: a tile made column by column, its rows in increasing order, finds both
// made.
struct PlaceOfEdge {
  bool internal;
  std::uint32_t left;  // places of the children (internal)
  std::uint32_t right;
  std::uint32_t lo;    // first place of the edge's subtree
  std::size_t column;  // the species' row and column of D (a leaf)
  const double* distances;
};
constexpr std::size_t tileRows = 16;

template <class Table>
void fillDisjointByPlace(const std::vector<edge*>& post, const DoubleMatrix& D, Table& A) {
  const std::size_t last = post.size() - 1;
  std::vector<PlaceOfEdge> places(last);
  for (std::size_t k = 0; k < last; ++k) {
    const edge* e = post[k];
    PlaceOfEdge& p = places[k];
    p.internal = internalHead(e);
    if (p.internal) {
      p.left = A.placeOf[at(e->head->leftEdge)];
      p.right = A.placeOf[at(e->head->rightEdge)];
      p.lo = std::min(places[p.left].lo, places[p.right].lo);
      p.column = 0;
      p.distances = nullptr;
    } else {
      p.left = p.right = 0;
      p.lo = static_cast<std::uint32_t>(k);
      p.column = static_cast<std::size_t>(e->head->index2);
      p.distances = D[p.column];
    }
  }
  double* cells = A.cells.cells;
  // Pairs of two leaves first, copied from D a row of D at a time (a tile
  // would read D by columns); they read no entry.
  std::vector<std::uint32_t> leaves;
  for (std::size_t k = 0; k < last; ++k)
    if (!places[k].internal) leaves.push_back(static_cast<std::uint32_t>(k));
  for (std::size_t a = 0; a < leaves.size(); ++a) {
    const std::size_t k = leaves[a];
    const double* distances = places[k].distances;
    for (std::size_t b = a + 1; b < leaves.size(); ++b) {
      const std::size_t j = leaves[b];
      cells[symmetricCells(j) + k] = distances[places[j].column];
    }
  }
  for (std::size_t j0 = 0; j0 < last; j0 += tileRows) {
    const std::size_t j1 = std::min(j0 + tileRows, last);
    std::size_t columns = 0;
    for (std::size_t j = j0; j < j1; ++j) columns = std::max<std::size_t>(columns, places[j].lo);
    for (std::size_t k = 0; k < columns; ++k) {
      const PlaceOfEdge& e = places[k];
      for (std::size_t j = j0; j < j1; ++j) {
        const PlaceOfEdge& f = places[j];
        if (k >= f.lo) continue;
        double* row = cells + symmetricCells(j);
        if (e.internal)
          row[k] = 0.5 * (row[e.left] + row[e.right]);
        else if (f.internal)
          row[k] = 0.5 * (cells[symmetricCells(f.left) + k] + cells[symmetricCells(f.right) + k]);
      }
    }
  }
}

// calcUpAverages with a caller-owned scratch path, so that filling a whole
// table allocates once.
template <class Table>
void calcUpAveragesWith(Table& A, edge* e, edge* g, std::vector<edge*>& path) {
  path.clear();
  for (edge* x = g; !leaf(x->tail); x = parentOf(x)) path.push_back(x);
  const std::size_t ei = at(e);
  // From the top down: each entry needs the one of the edge above.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    edge* x = *it;
    setBoth(A, ei, at(x), 0.5 * (cell(A, ei, at(parentOf(x))) + cell(A, ei, at(siblingEdge(x)))));
  }
}

}  // namespace

// updatePair in direction ABOVE: every edge y of the subtree under f.
void pairAbove(PairCorrections& batch, const EdgeOrder& walk, std::size_t gi, std::size_t fi,
               double c) {
  if (c <= batch.negligible) return;
  const Run run = subtreeRun(walk, fi);
  batch.runs.push_back({gi, run.first, run.last, c});
}

// updatePair in direction BELOW: f and its ancestors (new species below
// them), and the subtrees beside that path (new species outside them).
void pairBelow(PairCorrections& batch, const EdgeOrder& walk, std::size_t gi, std::size_t fi,
               double c) {
  if (c <= batch.negligible) return;
  for (int x = static_cast<int>(fi); x >= 0; x = walk.slot[at(x)].parent) {
    const EdgeSlot& slot = walk.slot[at(x)];
    const std::size_t place = at(slot.position);
    batch.runs.push_back({gi, place, place + 1, c});
    if (slot.sibling >= 0) pairAbove(batch, walk, gi, at(slot.sibling), c);
  }
}

namespace {

// 2^-k for every k whose power a double holds (the last ones subnormal).
constexpr int exactHalvings = 1075;
const std::vector<double>& halvingsTable() {
  static const std::vector<double> table = [] {
    std::vector<double> powers(exactHalvings);
    for (int k = 0; k < exactHalvings; ++k)
      powers[static_cast<std::size_t>(k)] = std::ldexp(1.0, -k);
    return powers;
  }();
  return table;
}

}  // namespace

double halved(double c, int times) {
  if (times < 0 || times >= exactHalvings) return std::ldexp(c, -times);
  return c * halvingsTable()[static_cast<std::size_t>(times)];
}

double negligibleWeight(const DoubleMatrix& D) { return negligibleWeight(LaterRows(D)); }

double negligibleWeight(const LaterRows& D) {
  double smallest = std::numeric_limits<double>::infinity();
  double largest = 0.0;
  bool positive = true;  // a NaN fails it too
  auto take = [&](const double* d, std::size_t count) {
    for (std::size_t j = 0; j < count; ++j) {
      positive = positive && d[j] > 0.0;
      smallest = std::min(smallest, d[j]);
      largest = std::max(largest, d[j]);
    }
  };
  for (std::size_t i = 0; i < D.order; ++i) {
    take(D[i], i);
    if (!D.triangle) take(D[i] + i + 1, D.order - i - 1);
  }
  if (!positive || !std::isfinite(largest) || !(largest > 0.0)) return 0.0;
  return std::ldexp(smallest / largest, -60);
}

namespace {

// Returns to the system the whole pages of bytes [from, to) of a block,
// which stays allocated (a page returned reads as zeros if read again).
void returnPages(const void* from, const void* to) {
#if defined(__linux__) && defined(MADV_DONTNEED)
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return;
  const std::uintptr_t page = static_cast<std::uintptr_t>(pageSize);
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
  (void)from;
  (void)to;
#endif
}

}  // namespace

void releaseReadRows(DoubleMatrix& D, std::size_t rows, std::size_t& released, std::size_t chunk) {
  if (rows < 2) return;
  const char* base = reinterpret_cast<const char*>(D.cells);
  const std::size_t end = rows * (rows - 1) / 2 * sizeof(double);
  if (end < released + chunk) return;
  returnPages(base + released, base + end);
  released = end;
}

void keepLaterRows(DoubleMatrix& D) {
  const std::size_t n = D.order;
  if (n < 2) return;
  // Row i moves to the front of where row i was; rows in increasing order,
  // each lands before any row still to move.
  for (std::size_t i = 1; i < n; ++i)
    std::memmove(D.cells + i * (i - 1) / 2, D[i], i * sizeof(double));
  // The block keeps its size (so that D can still be copied and freed as
  // any matrix); the pages past the triangle go back to the system.
  returnPages(D.cells + n * (n - 1) / 2, D.cells + n * n);
}

void shareRange(std::size_t count, const TableWorkers& workers,
                const std::function<void(std::size_t, std::size_t)>& body) {
  const int team = workers.team ? workers.team->size() : 1;
  if (team == 1 || count == 0 || count < workers.shareFrom / 2) {
    body(0, count);
    return;
  }
  const std::size_t pieces = std::min(count, piecesPerWorker * static_cast<std::size_t>(team));
  workers.team->run(
      pieces,
      [&](std::size_t piece, int) { body(count * piece / pieces, count * (piece + 1) / pieces); },
      1);
}

template <class Table>
void gatherRow(const Table& A, const EdgeOrder& walk, std::size_t x, std::vector<double>& row,
               const TableWorkers& workers) {
  const std::size_t m = walk.order.size();
  row.resize(m);
  const int* order = walk.order.data();
  shareRange(m, workers, [&](std::size_t first, std::size_t last) {
    for (std::size_t k = first; k < last; ++k) row[k] = cell(A, x, at(order[k]));
  });
}

template <class Table>
void gatherPlaces(const Table& A, const EdgeOrder& walk, PairRows& rows,
                  const TableWorkers& workers) {
  if constexpr (std::is_same_v<Table, TreeOrderTable>) {
    const std::size_t m = walk.order.size();
    rows.place.resize(m);
    rows.streak.resize(m);
    const int* order = walk.order.data();
    shareRange(m, workers, [&](std::size_t first, std::size_t last) {
      for (std::size_t k = first; k < last; ++k) rows.place[k] = A.placeOf[at(order[k])];
    });
    std::uint32_t run = 0;
    for (std::size_t k = m; k-- > 0;) {
      run = k + 1 < m && rows.place[k + 1] == rows.place[k] + 1 ? run + 1 : 1;
      rows.streak[k] = run;
    }
  } else {
    (void)A;
    (void)walk;
    (void)rows;
    (void)workers;
  }
}

template <class Table>
void gatherPairRows(const Table& A, const EdgeOrder& walk, const node* v, const node* h,
                    PairRows& out) {
  gatherPairRows(A, walk, v, h, out, TableWorkers{});
}

template <class Table>
void gatherPairRows(const Table& A, const EdgeOrder& walk, const node* v, const node* h,
                    PairRows& out, const TableWorkers& workers) {
  gatherRow(A, walk, at(v), out.gain, workers);
  gatherRow(A, walk, at(h), out.loss, workers);
  gatherPlaces(A, walk, out, workers);
}

void addPairCorrections(PairCorrections& batch, const EdgeOrder& walk, edge* g, edge* f, double c,
                        int direction) {
  switch (direction) {
    case ABOVE:
      pairAbove(batch, walk, at(g), at(f), c);
      break;
    case BELOW:
      pairBelow(batch, walk, at(g), at(f), c);
      break;
    default:
      break;
  }
}

// The lines of A that the corrections of `batch` touch, added to `tally`.
template <class Table>
void tallyLines(const Table& A, const EdgeOrder& walk, const PairCorrections& batch,
                LineTally& tally) {
  std::vector<std::uintptr_t>& lines = tally.scratch;
  lines.clear();
  for (const PairRun& run : batch.runs) {
    for (std::size_t k = run.first; k != run.last; ++k) {
      addCellLines(A, run.g, at(walk.order[k]), lines);
      ++tally.entries;
    }
  }
  std::sort(lines.begin(), lines.end());
  tally.lines +=
      static_cast<std::uint64_t>(std::unique(lines.begin(), lines.end()) - lines.begin());
  ++tally.batches;
}

template <class Table>
void applyPairCorrections(Table& A, const EdgeOrder& walk, PairCorrections& batch,
                          const TableWorkers& workers) {
  if (workers.tally) tallyLines(A, walk, batch, *workers.tally);
  const std::vector<PairRun>& runs = batch.runs;
  std::size_t entries = 0;
  for (const PairRun& run : runs) entries += run.last - run.first;
  const int team = workers.team ? workers.team->size() : 1;
  if (team == 1 || entries == 0 || entries < workers.shareFrom) {
    correctRange(A, walk, batch, {0, runs.empty() ? 0 : runs[0].first}, {runs.size(), 0});
    batch.runs.clear();
    return;
  }
  // Cuts at equal shares of the entries, a run split where a share ends.
  const std::size_t pieces = piecesPerWorker * static_cast<std::size_t>(team);
  std::vector<RunCut> cuts;
  cuts.reserve(pieces + 1);
  cuts.push_back({0, runs[0].first});
  std::size_t done = 0;  // entries in the runs before r
  std::size_t r = 0;
  for (std::size_t piece = 1; piece < pieces; ++piece) {
    const std::size_t target = entries * piece / pieces;
    while (done + (runs[r].last - runs[r].first) <= target) {
      done += runs[r].last - runs[r].first;
      ++r;
    }
    cuts.push_back({r, runs[r].first + (target - done)});
  }
  cuts.push_back({runs.size(), 0});
  workers.team->run(
      pieces,
      [&](std::size_t piece, int) { correctRange(A, walk, batch, cuts[piece], cuts[piece + 1]); },
      1);
  batch.runs.clear();
}

template <class Table>
void updatePair(Table& A, edge* g, edge* f, node* v, node* h, double c, int direction) {
  EdgeOrder walk;
  indexEdgeOrder(rootEdgeOf(f), A.order, walk);
  PairCorrections pairs;
  gatherPairRows(A, walk, v, h, pairs.rows);
  addPairCorrections(pairs, walk, g, f, c, direction);
  applyPairCorrections(A, walk, pairs, TableWorkers{});
}

template <class Table>
void calcUpAverages(const DoubleMatrix& /*D*/, Table& A, edge* e, edge* g) {
  std::vector<edge*> path;
  calcUpAveragesWith(A, e, g, path);
}

template <class Table>
void makeBMEAveragesTable(tree* T, const DoubleMatrix& D, Table& A) {
  makeBMEAveragesTable(T, D, A, nullptr);
}

template <class Table>
void makeBMEAveragesTable(tree* T, const DoubleMatrix& D, Table& A, WorkerTeam* team) {
  edge* R = T->root->leftEdge;
  if (!R) return;
  std::vector<edge*> post;  // post-order: R comes last
  for (edge* f = depthFirstTraverse(T, nullptr); f; f = depthFirstTraverse(T, f)) post.push_back(f);
  if constexpr (std::is_same_v<Table, TreeOrderTable>) {
    // Every entry is written below: the places may follow the tree at no cost.
    std::vector<int> heads;
    heads.reserve(post.size());
    for (edge* f : post) heads.push_back(f->head->index);
    placeByTree(A, heads);
  }
  const std::size_t ri = at(R);
  const double* rowRoot = D[static_cast<std::size_t>(T->root->index2)];
  for (edge* f : post) {
    const double value =
        internalHead(f)
            ? 0.5 * (cell(A, ri, at(f->head->leftEdge)) + cell(A, ri, at(f->head->rightEdge)))
            : rowRoot[static_cast<std::size_t>(f->head->index2)];
    setBoth(A, ri, at(f), value);
  }
  // Disjoint pairs: the edges after e in post-order are e's ancestors and the
  // edges to their right; the children of both ends come first. The pairs of
  // e with the edges after it read, for internal e, the pairs of e's children
  // (made with their own rows) and, for a leaf head, only pairs of e made
  // earlier in the same row.
  const std::size_t last = post.size() - 1;  // R's place
  auto disjointRow = [&](std::size_t k) {
    edge* e = post[k];
    const std::size_t ei = at(e);
    edge* ancestor = parentOf(e);
    for (std::size_t j = k + 1; j < last; ++j) {
      edge* f = post[j];
      if (f == ancestor) {
        ancestor = parentOf(ancestor);
        continue;
      }
      const std::size_t fi = at(f);
      double value;
      if (internalHead(e))
        value = 0.5 * (cell(A, fi, at(e->head->leftEdge)) + cell(A, fi, at(e->head->rightEdge)));
      else if (!internalHead(f))
        value =
            D[static_cast<std::size_t>(e->head->index2)][static_cast<std::size_t>(f->head->index2)];
      else
        value = 0.5 * (cell(A, ei, at(f->head->leftEdge)) + cell(A, ei, at(f->head->rightEdge)));
      setBoth(A, ei, fi, value);
    }
  };
  const int workers = team ? team->size() : 1;
  if constexpr (std::is_same_v<Table, TreeOrderTable>) {
    if (workers == 1) fillDisjointByPlace(post, D, A);
  }
  if (workers == 1) {
    if constexpr (!std::is_same_v<Table, TreeOrderTable>)
      for (std::size_t k = 0; k < last; ++k) disjointRow(k);
  } else {
    // Rows by the height of their edge, lowest first: a row needs only the
    // rows of its edge's children, and each unordered pair is made by one row.
    std::vector<int> height(A.order, 0);
    std::vector<std::vector<std::size_t>> waves;
    for (std::size_t k = 0; k < last; ++k) {
      edge* e = post[k];
      int h = 0;
      if (internalHead(e))
        h = 1 + std::max(height[at(e->head->leftEdge)], height[at(e->head->rightEdge)]);
      height[at(e)] = h;
      if (waves.size() <= static_cast<std::size_t>(h))
        waves.resize(static_cast<std::size_t>(h) + 1);
      waves[static_cast<std::size_t>(h)].push_back(k);
    }
    // A wave shorter than some tens of thousands of entries is not worth
    // waking the workers for.
    for (const std::vector<std::size_t>& wave : waves) {
      if (wave.size() * last < sharedRowEntries)
        for (std::size_t k : wave) disjointRow(k);
      else
        team->run(wave.size(), [&](std::size_t i, int) { disjointRow(wave[i]); });
    }
  }
  // Each edge with its ancestors, from the top down, and with itself: only
  // its own row and disjoint pairs are read.
  std::vector<std::vector<edge*>> paths(static_cast<std::size_t>(workers));
  auto upRow = [&](std::size_t k, int worker) {
    edge* e = post[k];
    if (leaf(e->tail)) return;
    edge* p = parentOf(e);
    calcUpAveragesWith(A, e, p, paths[static_cast<std::size_t>(worker)]);
    cell(A, at(e), at(e)) = 0.5 * (cell(A, at(e), at(p)) + cell(A, at(e), at(siblingEdge(e))));
  };
  if (workers == 1) {
    for (std::size_t k = 0; k < last; ++k) upRow(k, 0);
  } else {
    team->run(last, upRow);
  }
}

template <class Table>
double BalWFext(edge* e, const Table& A) {
  if (leaf(e->head) && leaf(e->tail)) return at(A, e, e);
  if (leaf(e->tail)) {
    edge* l = e->head->leftEdge;
    edge* r = e->head->rightEdge;
    return 0.5 * ((at(A, r, e) + at(A, l, e)) - at(A, l, r));
  }
  edge* f = parentOf(e);
  edge* g = siblingEdge(e);
  return 0.5 * ((at(A, e, g) + at(A, e, f)) - at(A, g, f));
}

template <class Table>
double BalWFint(edge* e, const Table& A) {
  const std::size_t up = at(e->tail);  // the column of the edge above e
  const std::size_t l = at(e->head->leftEdge);
  const std::size_t r = at(e->head->rightEdge);
  const std::size_t s = at(siblingEdge(e));
  return 0.25 * (cell(A, up, l) + cell(A, up, r) + cell(A, l, s) + cell(A, r, s)) -
         0.5 * (cell(A, s, up) + cell(A, l, r));
}

template <class Table>
void assignBMEWeights(tree* T, const Table& A) {
  assignBMEWeights(T, A, nullptr);
}

template <class Table>
void assignBMEWeights(tree* T, const Table& A, WorkerTeam* team) {
  if (!T->root->leftEdge) return;
  auto assign = [&A](edge* e) {
    e->distance = leaf(e->head) || leaf(e->tail) ? BalWFext(e, A) : BalWFint(e, A);
  };
  // Each length reads a few entries at random: a small tree is not worth
  // waking the workers for.
  if (!team || team->size() == 1 || T->size < sharedLengths) {
    for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e)) assign(e);
    return;
  }
  std::vector<edge*> edges;
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e))
    edges.push_back(e);
  team->run(edges.size(), [&](std::size_t k, int) { assign(edges[k]); });
}

// Both kinds of table.
// The macro takes a type, which parentheses would not leave one.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define DENDRIX_BALANCED_TABLE(Table)                                                         \
  template void updatePair(Table&, edge*, edge*, node*, node*, double, int);                  \
  template void gatherPairRows(const Table&, const EdgeOrder&, const node*, const node*,      \
                               PairRows&);                                                    \
  template void gatherPairRows(const Table&, const EdgeOrder&, const node*, const node*,      \
                               PairRows&, const TableWorkers&);                               \
  template void gatherRow(const Table&, const EdgeOrder&, std::size_t, std::vector<double>&,  \
                          const TableWorkers&);                                               \
  template void gatherPlaces(const Table&, const EdgeOrder&, PairRows&, const TableWorkers&); \
  template void applyPairCorrections(Table&, const EdgeOrder&, PairCorrections&,              \
                                     const TableWorkers&);                                    \
  template void makeBMEAveragesTable(tree*, const DoubleMatrix&, Table&);                     \
  template void makeBMEAveragesTable(tree*, const DoubleMatrix&, Table&, WorkerTeam*);        \
  template void calcUpAverages(const DoubleMatrix&, Table&, edge*, edge*);                    \
  template void assignBMEWeights(tree*, const Table&);                                        \
  template void assignBMEWeights(tree*, const Table&, WorkerTeam*);                           \
  template double BalWFext(edge*, const Table&);                                              \
  template double BalWFint(edge*, const Table&);
// NOLINTEND(bugprone-macro-parentheses)
DENDRIX_BALANCED_TABLE(DoubleMatrix)
DENDRIX_BALANCED_TABLE(SymmetricMatrix)
DENDRIX_BALANCED_TABLE(TreeOrderTable)
#undef DENDRIX_BALANCED_TABLE

}  // namespace dendrix
