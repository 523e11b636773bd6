#include "refine/bnni.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "core/codes.h"
#include "core/log.h"
#include "core/progress.h"
#include "criterion/balanced_averages.h"
#include "criterion/edge_order.h"
#include "criterion/table_access.h"
#include "refine/heap.h"

namespace dendrix {

namespace {

// Table entries an edge test reads, for the measure of TableWorkers.
constexpr std::size_t entriesPerTest = 6;

inline std::size_t keyOf(const edge* e) { return static_cast<std::size_t>(e->head->index) + 1; }

// The table after an interchange is rewritten with loops rather than the
// recursion of its definition, which is as deep as the tree. Each entry is
// written once, and every write reads only its own old value and entries no
// write of the same update touches (pairs whose two leaf sets the interchange
// leaves alone), so the visiting order does not change the result.

// After the pair corrections of edge y, A[v][y] is refreshed from two
// neighbours of v: for y outside v's subtree, v's two child subtrees; for y
// below v, the two sides outside v (its sibling subtree and beyond its parent
// edge). Both neighbours' entries with y are untouched by the update and are
// read through their rows.
struct Refresh {
  std::size_t a;
  std::size_t b;
};
inline Refresh refreshFor(const node* v, int direction) {
  if (direction == ABOVE) return {at(siblingEdge(v->parentEdge)), at(v->parentEdge->tail)};
  return {at(v->leftEdge), at(v->rightEdge)};
}
template <class Table>
inline void refresh(Table& A, std::size_t vi, const Refresh& from, std::size_t yi) {
  setBoth(A, vi, yi, 0.5 * cell(A, from.a, yi) + 0.5 * cell(A, from.b, yi));
}

// The rows of the four nodes around an interchange (the heads of the sunk,
// raised and kept edges, and the tail of the interchanged edge, the
// outside of the edge above), gathered along the index in one sweep before
// the update: each region of the update reads them only at its own edges,
// where no correction of another region writes (a region corrects pairs
// within itself, or with edges outside the subtree above the interchange),
// and no refresh writes them. They serve as every region's gathered rows
// and as the refreshes' two neighbours.
struct InterchangeRows {
  std::vector<double> sunk, raised, kept, outside;
};
template <class Table>
void gatherInterchangeRows(const Table& A, const EdgeOrder& walk, std::size_t su, std::size_t ra,
                           std::size_t ka, std::size_t ou, InterchangeRows& rows,
                           const PairRows& placed, const TableWorkers& workers) {
  const std::size_t m = walk.order.size();
  rows.sunk.resize(m);
  rows.raised.resize(m);
  rows.kept.resize(m);
  rows.outside.resize(m);
  const int* order = walk.order.data();
  if constexpr (std::is_same_v<Table, TreeOrderTable>) {
    // By place (gatherPlaces has laid them out): where an edge's place lies
    // above the four rows', their four entries share its row, most often a
    // line or two of it.
    const std::uint32_t* place = placed.place.data();
    const double* cells = A.cells.cells;
    const std::size_t p[4] = {A.placeOf[su], A.placeOf[ra], A.placeOf[ka], A.placeOf[ou]};
    const std::size_t start[4] = {symmetricCells(p[0]), symmetricCells(p[1]), symmetricCells(p[2]),
                                  symmetricCells(p[3])};
    shareRange(m, workers, [&](std::size_t first, std::size_t last) {
      for (std::size_t k = first; k < last; ++k) {
        const std::size_t q = place[k];
        const std::size_t row = symmetricCells(q);
        auto entry = [&](int x) { return q <= p[x] ? cells[start[x] + q] : cells[row + p[x]]; };
        rows.sunk[k] = entry(0);
        rows.raised[k] = entry(1);
        rows.kept[k] = entry(2);
        rows.outside[k] = entry(3);
      }
    });
  } else {
    (void)placed;
    shareRange(m, workers, [&](std::size_t first, std::size_t last) {
      for (std::size_t k = first; k < last; ++k) {
        const std::size_t yi = at(order[k]);
        rows.sunk[k] = cell(A, su, yi);
        rows.raised[k] = cell(A, ra, yi);
        rows.kept[k] = cell(A, ka, yi);
        rows.outside[k] = cell(A, ou, yi);
      }
    });
  }
}

// A refresh from two gathered rows, by place in the index.
struct RefreshRows {
  const double* a;
  const double* b;
};
template <class Table>
inline void refresh(Table& A, std::size_t vi, const RefreshRows& from, std::size_t yi,
                    std::size_t k) {
  setBoth(A, vi, yi, 0.5 * from.a[k] + 0.5 * from.b[k]);
}

// Either way of refreshing: from the table, or from the gathered rows.
struct Refreshing {
  Refresh table;
  const RefreshRows* rows = nullptr;
  template <class Table>
  void operator()(Table& A, std::size_t vi, std::size_t yi, std::size_t k) const {
    if (rows)
      refresh(A, vi, *rows, yi, k);
    else
      refresh(A, vi, table, yi);
  }
};

// Directions ABOVE and BESIDE: every edge of the subtree under g, the
// coefficient halving with each level below g. The refreshes are made as
// the corrections are collected: they touch no entry the corrections read.
template <class Table>
void afterNNIDown(Table& A, const EdgeOrder& walk, PairCorrections& batch, node* v, edge* g,
                  double c, const Refreshing& refreshing) {
  const std::size_t gi = at(g), vi = at(v);
  const EdgeSlot& region = walk.slot[gi];
  const std::size_t end = static_cast<std::size_t>(region.position) + 1;
  const int top = region.depth;
  for (std::size_t k = end - static_cast<std::size_t>(region.extent); k != end; ++k) {
    const std::size_t yi = at(walk.order[k]);
    edge* self = walk.slot[yi].self;
    addPairCorrections(batch, walk, self, self, halved(c, walk.slot[yi].depth - top), ABOVE);
    refreshing(A, vi, yi, k);
  }
}

// Direction BELOW: g and its ancestors, each with its sibling subtree.
template <class Table>
void afterNNIUp(Table& A, const EdgeOrder& walk, PairCorrections& batch, node* v, edge* g, double c,
                const Refreshing& refreshing) {
  const std::size_t vi = at(v);
  for (edge* y = g; y; y = parentOf(y), c *= 0.5) {
    if (edge* s = siblingEdge(y)) afterNNIDown(A, walk, batch, v, s, 0.5 * c, refreshing);
    addPairCorrections(batch, walk, y, y, c, BELOW);
    refreshing(A, vi, at(y), at(walk.slot[at(y)].position));
  }
}

// The corrections and refreshes of one region, the rows of j and x already
// gathered into batch.rows.
template <class Table>
void afterNNIGathered(Table& A, const EdgeOrder& walk, PairCorrections& batch,
                      const TableWorkers& workers, node* v, edge* e, double c, int direction,
                      const RefreshRows* rows) {
  const int side = direction == BESIDE ? BELOW : direction;  // BESIDE refreshes as BELOW does
  const Refreshing refreshing{refreshFor(v, side), rows};
  switch (direction) {
    case ABOVE:
    case BESIDE:
      afterNNIDown(A, walk, batch, v, e, c, refreshing);
      break;
    case BELOW:
      afterNNIUp(A, walk, batch, v, e, c, refreshing);
      break;
    default:
      break;
  }
  applyPairCorrections(A, walk, batch, workers);
}

// The rows of j and x are final for the update of the region (no correction
// touches them), so they are gathered along the index once.
template <class Table>
void afterNNI(Table& A, const EdgeOrder& walk, PairCorrections& batch, const TableWorkers& workers,
              node* v, edge* e, node* j, node* x, double c, int direction) {
  gatherPairRows(A, walk, j, x, batch.rows, workers);
  afterNNIGathered(A, walk, batch, workers, v, e, c, direction, nullptr);
}

// bNNIEdgeTest for an edge with both ends internal, given the indexes of its
// child edges l and r, its sibling s and the column t of its tail.
template <class Table>
int edgeTest(const edge* e, std::size_t l, std::size_t r, std::size_t s, std::size_t t,
             const tree* T, const Table& A, double* weight) {
  const double LR = cell(A, l, r), LS = cell(A, l, s), RT = cell(A, r, t), TS = cell(A, t, s),
               LT = cell(A, l, t), RS = cell(A, r, s);
  const double w0 = 0.25 * (RT + LT + RS + LS) + 0.5 * (LR + TS);
  const double w1 = 0.25 * (LR + TS + RT + LS) + 0.5 * (LT + RS);
  const double w2 = 0.25 * (LT + RS + TS + LR) + 0.5 * (LS + RT);
  int code;
  double chosen;
  bool secondBranch = false;
  if (w1 < w0) {
    if (w1 < w2) {
      code = SWAP_LEFT;
      chosen = w1;
    } else {
      code = SWAP_RIGHT;
      chosen = w2;
    }
  } else if (w2 < w0) {
    code = SWAP_RIGHT;
    chosen = w2;
    secondBranch = true;
  } else {
    *weight = 0.0;
    return NO_SWAP;
  }
  *weight = chosen - w0;
  if (logVerbose()) {
    logText("  . Possible swap across %s. ", e->label.c_str());
    logText("Weight dropping by %lf.\n", w0 - chosen);
    logText(secondBranch ? "  . NNI: New tree length should be %lf.\n"
                         : "  . New tree length should be %lf.\n",
            T->weight + chosen - w0);
  }
  return code;
}

// bNNIEdgeTest through the index of the current tree: the neighbours come
// from the edge's slot instead of its links.
template <class Table>
int indexedEdgeTest(const EdgeOrder& walk, std::size_t ei, const tree* T, const Table& A,
                    double* weight) {
  const EdgeSlot& slot = walk.slot[ei];
  if (slot.parent < 0 || slot.left < 0) return NO_SWAP;  // a leaf at one end
  return edgeTest(slot.self, at(slot.left), at(slot.right), at(slot.sibling), at(slot.parent), T, A,
                  weight);
}

// The heap move of bNNIRetestEdge once key k has its new code.
void moveInHeap(std::vector<int>& p, std::vector<int>& q, std::size_t k, int old, int code,
                std::vector<double>& weights, int* heapLength) {
  if (code == NO_SWAP) {
    if (old != NO_SWAP) {
      popHeap(p, q, weights, *heapLength, q[k]);
      --*heapLength;
    }
  } else if (old == NO_SWAP) {
    pushHeap(p, q, weights, *heapLength, q[k]);
    ++*heapLength;
  } else {
    reHeapElement(p, q, weights, *heapLength, q[k]);
  }
}

// bNNIupdateAverages with an index of the tree after the interchange.
template <class Table>
void updateAveragesWith(Table& A, const EdgeOrder& walk, PairCorrections& batch,
                        const TableWorkers& workers, node* v, edge* above, edge* sunk, edge* raised,
                        edge* kept, InterchangeRows& rows) {
  const std::size_t ka = at(kept), ab = at(above), ra = at(raised), su = at(sunk);
  cell(A, at(v), at(v)) =
      0.25 * (cell(A, ka, ab) + cell(A, ka, ra) + cell(A, su, ab) + cell(A, su, ra));
  // (The outside of the edge above is the column of its head, v's parent node.)
  node* outside = above->head;
  gatherPlaces(A, walk, batch.rows, workers);
  gatherInterchangeRows(A, walk, su, ra, ka, at(outside), rows, batch.rows, workers);
  // Each region takes two of the gathered rows as its gain and loss rows;
  // the refreshes read the two neighbours of v on the region's side.
  const RefreshRows fromAbove{rows.raised.data(), rows.outside.data()};  // v's sibling, parent
  const RefreshRows fromBelow{rows.sunk.data(), rows.kept.data()};       // v's children
  auto region = [&](std::vector<double>& gain, std::vector<double>& loss, edge* g, int direction) {
    std::swap(batch.rows.gain, gain);
    std::swap(batch.rows.loss, loss);
    afterNNIGathered(A, walk, batch, workers, v, g, 0.25, direction,
                     direction == ABOVE ? &fromAbove : &fromBelow);
    std::swap(batch.rows.gain, gain);
    std::swap(batch.rows.loss, loss);
  };
  region(rows.sunk, rows.raised, kept, ABOVE);
  region(rows.raised, rows.sunk, above, BELOW);
  // Seen from inside the sunk subtree, kept takes a quarter of the weight
  // from the leaves outside the edge above; from inside the raised subtree
  // those leaves take a quarter back from kept.
  region(rows.kept, rows.outside, sunk, ABOVE);
  region(rows.outside, rows.kept, raised, BESIDE);
}

// bNNItopSwitch, leaving in `walk` the index of the tree after the
// interchange. With `current` (walk indexes the tree before it), only the
// subtree holding the interchange is re-indexed: outside it nothing moves.
template <class Table>
void topSwitchWith(tree* T, edge* e, int direction, Table& A, EdgeOrder& walk, bool current,
                   PairCorrections& batch, const TableWorkers& workers, InterchangeRows& rows) {
  node* t = e->tail;
  node* u = e->head;
  edge* sunk = siblingEdge(e);
  if (logVerbose()) {
    logText("  . Performing branch swap across edge %s ", e->label.c_str());
    logText("with ");
    logText(direction == SWAP_LEFT ? "left " : "right ");
    logText("subtree.\n");
  }
  edge* raised;
  edge* kept;
  if (direction == SWAP_LEFT) {
    raised = u->leftEdge;
    kept = u->rightEdge;
    u->leftEdge = sunk;
  } else {
    raised = u->rightEdge;
    kept = u->leftEdge;
    u->rightEdge = sunk;
  }
  raised->tail = t;
  sunk->tail = u;
  if (t->leftEdge == e)
    t->rightEdge = raised;
  else
    t->leftEdge = raised;
  if (current)
    reindexSubtree(parentOf(e), walk);
  else
    indexEdgeOrder(T->root->leftEdge, A.order, walk);
  updateAveragesWith(A, walk, batch, workers, u, parentOf(e), sunk, raised, kept, rows);
}

}  // namespace

template <class Table>
int bNNIEdgeTest(edge* e, tree* T, const Table& A, double* weight) {
  if (leaf(e->tail) || leaf(e->head)) return NO_SWAP;
  return edgeTest(e, at(e->head->leftEdge), at(e->head->rightEdge), at(siblingEdge(e)), at(e->tail),
                  T, A, weight);
}

template <class Table>
void bNNIRetestEdge(std::vector<int>& p, std::vector<int>& q, edge* e, tree* T, const Table& A,
                    std::vector<double>& weights, std::vector<int>& moveCode, int* heapLength) {
  const std::size_t k = keyOf(e);
  const int old = moveCode[k];
  moveCode[k] = bNNIEdgeTest(e, T, A, &weights[k]);
  moveInHeap(p, q, k, old, moveCode[k], weights, heapLength);
}

template <class Table>
void updateSubTreeAfterNNI(Table& A, node* v, edge* e, node* j, node* x, double c, int direction) {
  EdgeOrder walk;
  indexEdgeOrder(rootEdgeOf(e), A.order, walk);
  PairCorrections batch;
  afterNNI(A, walk, batch, TableWorkers{}, v, e, j, x, c, direction);
}

template <class Table>
void bNNIupdateAverages(Table& A, node* v, edge* above, edge* sunk, edge* raised, edge* kept) {
  EdgeOrder walk;
  indexEdgeOrder(rootEdgeOf(above), A.order, walk);
  PairCorrections batch;
  InterchangeRows rows;
  updateAveragesWith(A, walk, batch, TableWorkers{}, v, above, sunk, raised, kept, rows);
}

template <class Table>
void bNNItopSwitch(tree* T, edge* e, int direction, Table& A) {
  EdgeOrder walk;
  PairCorrections batch;
  InterchangeRows rows;
  topSwitchWith(T, e, direction, A, walk, false, batch, TableWorkers{}, rows);
}

template <class Table>
void bNNI(tree* T, Table& A, int* count, std::FILE* file, const TableWorkers& workers) {
  const int arraySize = T->size + 1;
  const std::size_t length = static_cast<std::size_t>(arraySize);
  std::vector<int> p = initPerm(arraySize);
  std::vector<int> q = initPerm(arraySize);
  std::vector<edge*> edges(length, nullptr);
  std::vector<double> weights(length, 0.0);
  std::vector<int> moveCode(length, NO_SWAP);
  EdgeOrder walk;  // the tree's index, refilled after every interchange
  PairCorrections batch;
  InterchangeRows interchange;   // the rows each interchange gathers
  std::vector<double> retested;  // the workers' edge tests, by key
  std::vector<int> retestCode(length, NO_SWAP);

  const bool hasEdges = T->root->leftEdge != nullptr;
  if (hasEdges) {
    assignBMEWeights(T, A);
    weighTree(T);
  } else {
    T->weight = 0.0;  // a single species: no edge to weigh
  }
  std::fprintf(file, "\tBefore NNI:     tree length is %lf.\n", T->weight);
  if (logVerbose()) logText("\n  . Before NNI: tree length is %lf.\n", T->weight);
  if (!hasEdges) return;

  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e)) {
    const std::size_t k = keyOf(e);
    edges[k] = e;
    moveCode[k] = bNNIEdgeTest(e, T, A, &weights[k]);
  }
  indexEdgeOrder(T->root->leftEdge, A.order, walk);
  int heapLength = makeThreshHeap(p, q, weights, arraySize, 0.0);
  permInverse(p, q, arraySize);

  while (weights[static_cast<std::size_t>(p[1])] < -1e-7) {
    const std::size_t top = static_cast<std::size_t>(p[1]);
    ++*count;
    progressStep();
    T->weight += weights[top];
    std::fprintf(file, "\tNNI  %5d: new tree length is %lf.\n", *count, T->weight);
    if (logVerbose()) logText("  . NNI %5d: new tree length is %lf.\n", *count, T->weight);
    topSwitchWith(T, edges[top], moveCode[top], A, walk, true, batch, workers, interchange);
    moveCode[top] = NO_SWAP;
    weights[top] = 0.0;
    popHeap(p, q, weights, heapLength, 1);
    --heapLength;
    // Every edge, in post-order (the index's order), as bNNIRetestEdge does it.
    // With workers (and no verbose lines from the tests), the tests come
    // first on the workers, then the heap moves in the same order: a test
    // reads only the table, a heap move the weights of the keys before it.
    const bool shared = workers.team && workers.team->size() > 1 && !logVerbose() &&
                        entriesPerTest * walk.order.size() >= workers.shareFrom;
    if (shared) {
      retested = weights;
      workers.team->run(walk.order.size(), [&](std::size_t i, int) {
        const std::size_t y = static_cast<std::size_t>(walk.order[i]);
        retestCode[y + 1] = indexedEdgeTest(walk, y, T, A, &retested[y + 1]);
      });
    }
    for (int y : walk.order) {
      const std::size_t k = static_cast<std::size_t>(y) + 1;
      const int old = moveCode[k];
      if (shared) {
        moveCode[k] = retestCode[k];
        weights[k] = retested[k];
      } else {
        moveCode[k] = indexedEdgeTest(walk, static_cast<std::size_t>(y), T, A, &weights[k]);
      }
      moveInHeap(p, q, k, old, moveCode[k], weights, &heapLength);
    }
  }
  assignBMEWeights(T, A, workers.team);
}

// Every kind of table (criterion/balanced_averages.h). A type in a parameter
// list cannot take parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define DENDRIX_BALANCED_TABLE(Table)                                                            \
  template void bNNI(tree*, Table&, int*, std::FILE*, const TableWorkers&);                      \
  template int bNNIEdgeTest(edge*, tree*, const Table&, double*);                                \
  template void bNNIRetestEdge(std::vector<int>&, std::vector<int>&, edge*, tree*, const Table&, \
                               std::vector<double>&, std::vector<int>&, int*);                   \
  template void bNNItopSwitch(tree*, edge*, int, Table&);                                        \
  template void bNNIupdateAverages(Table&, node*, edge*, edge*, edge*, edge*);                   \
  template void updateSubTreeAfterNNI(Table&, node*, edge*, node*, node*, double, int);
DENDRIX_BALANCED_TABLE(DoubleMatrix)
DENDRIX_BALANCED_TABLE(SymmetricMatrix)
DENDRIX_BALANCED_TABLE(TreeOrderTable)
#undef DENDRIX_BALANCED_TABLE
// NOLINTEND(bugprone-macro-parentheses)

}  // namespace dendrix
