#include "construct/bme_insertion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <type_traits>
#include <vector>

#include "core/format.h"
#include "core/log.h"
#include "core/matrix.h"
#include "criterion/edge_order.h"
#include "criterion/table_access.h"

namespace dendrix {

namespace {

// First pass of updateSubTree for directions ABOVE and BESIDE: the new
// species' row and w's entries for every edge of the subtree under g.
// `down` holds column v (A[y][v] by index y). In a square table v and w are
// adjacent columns, so completing both in row y costs one cache line;
// so completing both in row y costs one cache line.
template <class Table>
void setDown(Table& A, const EdgeOrder& walk, std::size_t gi, std::size_t vi, std::size_t hi,
             std::size_t wi, const double* down, int direction) {
  const Run run = subtreeRun(walk, gi);
  for (std::size_t k = run.first; k != run.last; ++k) {
    const std::size_t yi = at(walk.order[k]);
    const double towardV = down[yi];
    const double fromH = cell(A, hi, yi);
    const double toW = direction == ABOVE ? fromH : 0.5 * (fromH + towardV);
    setBoth(A, vi, yi, towardV);
    setBoth(A, wi, yi, toW);
  }
}

// Second pass: the pair corrections, the coefficient halving with each level
// below g.
void pairsDown(PairCorrections& batch, const EdgeOrder& walk, std::size_t gi, double c) {
  const int top = walk.slot[gi].depth;
  const Run run = subtreeRun(walk, gi);
  for (std::size_t k = run.first; k != run.last; ++k) {
    const std::size_t yi = at(walk.order[k]);
    pairAbove(batch, walk, yi, yi, halved(c, walk.slot[yi].depth - top));
  }
}

// updateSubTree for direction BELOW, first pass: w's and the new species'
// entries for g and its ancestors, and for their sibling subtrees.
template <class Table>
void setUp(Table& A, const EdgeOrder& walk, std::size_t gi, std::size_t vi, std::size_t hi,
           std::size_t wi, const double* down) {
  for (int x = static_cast<int>(gi); x >= 0; x = walk.slot[at(x)].parent) {
    const std::size_t xi = at(x);
    const double fromV = cell(A, vi, xi);  // the row's value becomes the column's
    setBoth(A, vi, xi, fromV);
    setBoth(A, wi, xi, 0.5 * (cell(A, hi, xi) + fromV));
    const int s = walk.slot[xi].sibling;
    if (s >= 0) setDown(A, walk, at(s), vi, hi, wi, down, BESIDE);
  }
}

// Second pass: the pair corrections, the coefficient halving with each step up.
void pairsUp(PairCorrections& batch, const EdgeOrder& walk, std::size_t gi, double c) {
  for (int x = static_cast<int>(gi); x >= 0; x = walk.slot[at(x)].parent, c *= 0.5) {
    const int s = walk.slot[at(x)].sibling;
    if (s >= 0) pairsDown(batch, walk, at(s), 0.5 * c);
    pairBelow(batch, walk, at(x), at(x), c);
  }
}

// The first pass of updateSubTree over its region, and the second, which
// reads the new species' row as the first pass leaves it.
template <class Table>
void setRegion(Table& A, const EdgeOrder& walk, edge* g, node* v, node* h, node* w,
               const double* down, int direction) {
  if (direction == BELOW)
    setUp(A, walk, at(g), at(v), at(h), at(w), down);
  else if (direction == ABOVE || direction == BESIDE)
    setDown(A, walk, at(g), at(v), at(h), at(w), down, direction);
}
void pairRegion(PairCorrections& batch, const EdgeOrder& walk, edge* g, double c, int direction) {
  if (direction == BELOW)
    pairsUp(batch, walk, at(g), c);
  else if (direction == ABOVE || direction == BESIDE)
    pairsDown(batch, walk, at(g), c);
}

// Column v of A gathered into `down`, for the entry points that receive the
// new species' averages in the table itself.
void gatherColumn(const DoubleMatrix& A, const EdgeOrder& walk, std::size_t vi,
                  std::vector<double>& down) {
  down.resize(A.order);
  for (int y : walk.order) down[at(y)] = A[at(y)][vi];
}

// BMEcalcNewvAverages with column v kept in `down` (by index) rather than
// scattered over the rows of A; row v is written in A. Post-order gives
// children before parents; its reverse gives parents before children, which
// is all the second pass needs.
template <class Table>
void newvAveragesWith(const EdgeOrder& walk, tree* T, node* v, const LaterRows& D, Table& A,
                      std::vector<double>& down) {
  down.resize(A.order);
  const double* rowD = D[static_cast<std::size_t>(v->index2)];
  for (int y : walk.order) {
    const EdgeSlot& slot = walk.slot[at(y)];
    down[at(y)] = slot.left >= 0 ? 0.5 * down[at(slot.left)] + 0.5 * down[at(slot.right)]
                                 : rowD[at(slot.taxon)];
  }
  const double toRoot = rowD[static_cast<std::size_t>(T->root->index2)];
  const std::size_t vi = at(v);
  for (auto y = walk.order.rbegin(); y != walk.order.rend(); ++y) {
    const EdgeSlot& slot = walk.slot[at(*y)];
    cell(A, vi, at(*y)) = slot.parent < 0
                              ? toRoot
                              : 0.5 * cell(A, vi, at(slot.parent)) + 0.5 * down[at(slot.sibling)];
  }
}

// The first passes of updateAveragesWith, shared among the workers. h's
// row is gathered first: it is the loss row of the corrections and what
// every first pass reads of h, and no first pass changes it. The passes
// then set v's and w's entries edge by edge (the subtrees of directions
// ABOVE and BESIDE in pieces, the few edges of the path above e on the
// calling thread), and v's row, the gain row, is what they set.
template <class Table>
void firstPassesWith(Table& A, const EdgeOrder& walk, edge* e, node* v, node* w, const double* down,
                     PairRows& rows, const TableWorkers& workers) {
  node* h = e->head;
  const std::size_t hi = at(h), vi = at(v), wi = at(w);
  gatherRow(A, walk, hi, rows.loss, workers);
  rows.gain.resize(walk.order.size());
  struct Stretch {
    std::size_t first, last;
    bool beside;
  };
  std::vector<Stretch> stretches;
  auto subtree = [&](edge* g, bool beside) {
    if (!g) return;
    const Run run = subtreeRun(walk, at(g));
    stretches.push_back({run.first, run.last, beside});
  };
  subtree(h->leftEdge, false);
  subtree(h->rightEdge, false);
  subtree(siblingEdge(e), true);
  if (edge* up = parentOf(e)) {
    for (int x = static_cast<int>(at(up)); x >= 0; x = walk.slot[at(x)].parent) {
      const std::size_t xi = at(x), k = at(walk.slot[xi].position);
      const double fromV = cell(A, vi, xi);  // the row's value becomes the column's
      setBoth(A, vi, xi, fromV);
      setBoth(A, wi, xi, 0.5 * (rows.loss[k] + fromV));
      rows.gain[k] = fromV;
      const int sibling = walk.slot[xi].sibling;
      if (sibling >= 0) {
        const Run run = subtreeRun(walk, at(sibling));
        stretches.push_back({run.first, run.last, true});
      }
    }
  }
  std::vector<std::size_t> before{0};  // entries in the stretches before each
  for (const Stretch& s : stretches) before.push_back(before.back() + (s.last - s.first));
  const int* order = walk.order.data();
  shareRange(before.back(), workers, [&](std::size_t from, std::size_t to) {
    std::size_t s = static_cast<std::size_t>(std::upper_bound(before.begin(), before.end(), from) -
                                             before.begin() - 1);
    for (std::size_t done = from; done < to; ++s) {
      const Stretch& stretch = stretches[s];
      const std::size_t end = std::min(to - before[s], stretch.last - stretch.first);
      for (std::size_t k = stretch.first + (done - before[s]); k < stretch.first + end; ++k) {
        const std::size_t yi = at(order[k]);
        const double towardV = down[yi];
        const double fromH = rows.loss[k];
        const double toW = stretch.beside ? 0.5 * (fromH + towardV) : fromH;
        setBoth(A, vi, yi, towardV);
        setBoth(A, wi, yi, toW);
        rows.gain[k] = towardV;
      }
      done = before[s] + end;
    }
  });
  rows.gain[at(walk.slot[hi].position)] = down[hi];
  gatherPlaces(A, walk, rows, workers);
}

// Subtrees of at most `most` edges whose parent edge heads a larger one
// (their heads in `roots`), and the edges above them (in `top`, in the
// index's order): a recurrence that runs up the tree or down it does the
// subtrees side by side and the few edges above them on the calling thread.
void findFrontier(const EdgeOrder& walk, std::size_t most, std::vector<std::size_t>& roots,
                  std::vector<int>& top) {
  roots.clear();
  top.clear();
  std::vector<int> stack{walk.order.back()};
  while (!stack.empty()) {
    const int y = stack.back();
    stack.pop_back();
    const EdgeSlot& slot = walk.slot[at(y)];
    if (static_cast<std::size_t>(slot.extent) <= most || slot.left < 0) {
      roots.push_back(at(y));
      continue;
    }
    top.push_back(slot.position);
    stack.push_back(slot.left);
    stack.push_back(slot.right);
  }
  std::sort(top.begin(), top.end());
  for (int& k : top) k = walk.order[at(k)];
}

// newvAveragesWith with the subtrees of a frontier shared among the workers.
template <class Table>
void newvAveragesShared(const EdgeOrder& walk, tree* T, node* v, const LaterRows& D, Table& A,
                        std::vector<double>& down, BMEInsertionContext& context) {
  down.resize(A.order);
  const double* rowD = D[static_cast<std::size_t>(v->index2)];
  const std::size_t vi = at(v);
  auto below = [&](int y) {
    const EdgeSlot& slot = walk.slot[at(y)];
    down[at(y)] = slot.left >= 0 ? 0.5 * down[at(slot.left)] + 0.5 * down[at(slot.right)]
                                 : rowD[at(slot.taxon)];
  };
  const double toRoot = rowD[static_cast<std::size_t>(T->root->index2)];
  auto above = [&](int y) {
    const EdgeSlot& slot = walk.slot[at(y)];
    cell(A, vi, at(y)) = slot.parent < 0
                             ? toRoot
                             : 0.5 * cell(A, vi, at(slot.parent)) + 0.5 * down[at(slot.sibling)];
  };
  const std::size_t team = static_cast<std::size_t>(context.workers.team->size());
  findFrontier(walk, std::max<std::size_t>(64, walk.order.size() / (16 * team)), context.roots,
               context.top);
  const std::vector<std::size_t>& roots = context.roots;
  context.workers.team->run(roots.size(), [&](std::size_t r, int) {
    const Run run = subtreeRun(walk, roots[r]);
    for (std::size_t k = run.first; k != run.last; ++k) below(walk.order[k]);
  });
  for (int y : context.top) below(y);
  for (auto y = context.top.rbegin(); y != context.top.rend(); ++y) above(*y);
  context.workers.team->run(roots.size(), [&](std::size_t r, int) {
    const Run run = subtreeRun(walk, roots[r]);
    for (std::size_t k = run.last; k-- > run.first;) above(walk.order[k]);
  });
}

// The edge an insertion takes: the lowest score below the root edge's 0,
// the earliest in top-first order (preorder) among equal ones.
struct BestEdge {
  edge* e;
  double score = 0.0;
  int place = 0;
  void offer(const EdgeSlot& slot) {
    const double weight = slot.self->totalweight;
    if (slot.parent >= 0 && (weight < score || (weight == score && slot.preorder < place))) {
      score = weight;
      e = slot.self;
      place = slot.preorder;
    }
  }
};

// The scores of the insertion of v on every edge, parents before children
// (see BMEaddSpecies), the terms of each edge's score shared among the
// workers first; the sums along the paths from the root follow on the
// calling thread. Returns the best edge.
template <class Table>
edge* scoreEdgesShared(const EdgeOrder& walk, const Table& A, std::size_t vi, const double* down,
                       BMEInsertionContext& context) {
  std::vector<double>& terms = context.terms;  // by head index
  terms.resize(A.order);
  const int* order = walk.order.data();
  shareRange(walk.order.size(), context.workers, [&](std::size_t first, std::size_t last) {
    for (std::size_t k = first; k < last; ++k) {
      const std::size_t ei = at(order[k]);
      const EdgeSlot& slot = walk.slot[ei];
      if (slot.left < 0) continue;
      const std::size_t li = at(slot.left), ri = at(slot.right);
      const double between = cell(A, li, ri);
      const double toV = cell(A, vi, ei);
      terms[li] = ((down[li] + cell(A, ei, ri)) - between) - toV;
      terms[ri] = ((down[ri] + cell(A, ei, li)) - between) - toV;
    }
  });
  BestEdge best{walk.slot[at(walk.order.back())].self};
  for (auto y = walk.order.rbegin(); y != walk.order.rend(); ++y) {
    const EdgeSlot& slot = walk.slot[at(*y)];
    edge* e = slot.self;
    best.offer(slot);
    if (slot.left < 0) continue;
    walk.slot[at(slot.left)].self->totalweight = terms[at(slot.left)] + e->totalweight;
    walk.slot[at(slot.right)].self->totalweight = terms[at(slot.right)] + e->totalweight;
  }
  return best.e;
}

// The pair corrections of updateAveragesWith, as pairRegion collects them
// for h's child subtrees and e's sibling (direction ABOVE and BESIDE), the
// path above e (BELOW), and h itself; the runs of the subtrees (one for
// each of their edges, an empty one where the weight is negligible) are
// written side by side by the workers, each into its own place, the few of
// the path and of h on the calling thread. Their order is not pairRegion's,
// which changes no entry.
void collectCorrections(const EdgeOrder& walk, edge* e, PairCorrections& pairs,
                        const TableWorkers& workers) {
  node* h = e->head;
  const std::size_t hi = at(h);
  struct Region {
    std::size_t first, last;
    int top;  // the depth of the region's top edge
    double c;
  };
  std::vector<Region> regions;
  auto down = [&](edge* g, double c) {
    if (!g) return;
    const Run run = subtreeRun(walk, at(g));
    regions.push_back({run.first, run.last, walk.slot[at(g)].depth, c});
  };
  down(h->leftEdge, 0.25);
  down(h->rightEdge, 0.25);
  down(siblingEdge(e), 0.25);
  std::vector<PairRun>& runs = pairs.runs;
  if (edge* up = parentOf(e)) {
    double c = 0.25;
    for (int x = static_cast<int>(at(up)); x >= 0; x = walk.slot[at(x)].parent, c *= 0.5) {
      const int s = walk.slot[at(x)].sibling;
      if (s >= 0) down(walk.slot[at(s)].self, 0.5 * c);
      pairBelow(pairs, walk, at(x), at(x), c);
    }
  }
  pairAbove(pairs, walk, hi, hi, 0.5);
  std::vector<std::size_t> before{runs.size()};  // the first run of each region
  for (const Region& r : regions) before.push_back(before.back() + (r.last - r.first));
  runs.resize(before.back());
  const int* order = walk.order.data();
  const double negligible = pairs.negligible;
  const std::size_t first = before.front();
  shareRange(before.back() - first, workers, [&](std::size_t from, std::size_t to) {
    std::size_t r = static_cast<std::size_t>(
        std::upper_bound(before.begin(), before.end(), first + from) - before.begin() - 1);
    for (std::size_t i = first + from; i < first + to; ++i) {
      while (i >= before[r + 1]) ++r;
      const Region& region = regions[r];
      const std::size_t yi = at(order[region.first + (i - before[r])]);
      const double c = halved(region.c, walk.slot[yi].depth - region.top);
      const Run run = c <= negligible ? Run{0, 0} : subtreeRun(walk, yi);
      runs[i] = {yi, run.first, run.last, c};
    }
  });
}

// BMEupdateAveragesMatrix with column v in `down`; completes column v of A.
// All first passes run before all pair corrections, which read the new
// species' row as the first passes complete it.
template <class Table>
void updateAveragesWith(Table& A, const EdgeOrder& walk, edge* e, node* v, node* w,
                        const double* down, PairCorrections& pairs, const TableWorkers& workers) {
  node* h = e->head;
  const std::size_t hi = at(h), vi = at(v), wi = at(w);
  cell(A, wi, wi) = 0.5 * (cell(A, hi, hi) + cell(A, vi, hi));
  setBoth(A, wi, vi, cell(A, vi, hi));
  cell(A, vi, vi) = 0.5 * (down[hi] + cell(A, vi, hi));
  // Steps that read h's entries as they were before the insertion come
  // first; only the last three change them.
  firstPassesWith(A, walk, e, v, w, down, pairs.rows, workers);
  // The regions' corrections touch neither h's entry with itself nor any
  // entry of v or w, so the last three steps' writes may come first and all
  // the corrections form one batch.
  setBoth(A, wi, hi, cell(A, hi, hi));
  setBoth(A, vi, hi, down[hi]);
  collectCorrections(walk, e, pairs, workers);
  applyPairCorrections(A, walk, pairs, workers);
}

// Returns the new inner edge (above h); v's pendant edge is its sibling.
template <class Table>
edge* splitEdgeWith(tree* T, node* v, edge* e, Table& A, const EdgeOrder& walk, const double* down,
                    PairCorrections& pairs, const TableWorkers& workers) {
  node* h = e->head;
  node* w = makeNode("", T->size + 1);
  edge* pendant = makeEdge(strFormat("E%d", T->size), w, v, 0.0);
  edge* inner = makeEdge(strFormat("E%d", T->size + 1), w, h, 0.0);
  updateAveragesWith(A, walk, e, v, w, down, pairs, workers);
  w->parentEdge = e;
  h->parentEdge = inner;
  v->parentEdge = pendant;
  e->head = w;
  w->leftEdge = inner;     // the old subtree stays on the left
  w->rightEdge = pendant;  // the new species goes to the right
  T->size += 2;
  return inner;
}

// The tree grows by an eighth between two moves of a TreeOrderTable: a move
// reads and writes the whole table once, about what a few insertions cost,
// while each new node at a free place breaks the runs of its subtrees.
constexpr std::size_t followGrowth = 8;
constexpr std::size_t firstFollow = 64;

// Moves the entries of a TreeOrderTable to the tree's order when the tree
// has grown enough since the last move, through the table's unused end;
// once the tree fills more than that leaves room for, the new nodes keep
// the places they get. (Room allocated for the later moves would raise the
// peak by the table's size, and measured slower: a move then costs more
// than the lines it saves.)
void followAsItGrows(TreeOrderTable& A, const EdgeOrder& walk, const tree* T,
                     BMEInsertionContext& context) {
  const std::size_t size = static_cast<std::size_t>(T->size);
  if (size < std::max(context.followAt, firstFollow)) return;
  if (followTree(A, walk.order, size, false, context.workers.team))
    context.followAt = size + size / followGrowth;
  else
    context.followAt = static_cast<std::size_t>(-1);
}

// The rows the tree reaches before the team touches the next pages, as a
// share of those it has (an eighth): the pages a run holds stay close to
// what its table needs while the rows of D it has read are returned.
constexpr std::size_t touchShare = 8;

// touchAhead: the pages of the rows up to an eighth past the tree's
// coming size, touched by the team before the insertion reaches them.
void touchRowsAhead(TreeOrderTable& A, const tree* T, BMEInsertionContext& context) {
  if (!context.touchAhead || !context.workers.team) return;
  const std::size_t size = static_cast<std::size_t>(T->size) + 2;
  if (symmetricCells(size) <= context.touchedCells) return;
  const std::size_t rows = std::min(A.order, size + size / touchShare + 64);
  const std::size_t cells = symmetricCells(rows);
  touchZeroedPages(A.cells.cells + context.touchedCells,
                   (cells - context.touchedCells) * sizeof(double), *context.workers.team);
  context.touchedCells = cells;
}

}  // namespace

double BMEcalcDownAverage(tree* /*T*/, node* v, edge* e, const DoubleMatrix& D,
                          const DoubleMatrix& A) {
  if (!internalHead(e))
    return D[static_cast<std::size_t>(v->index2)][static_cast<std::size_t>(e->head->index2)];
  return 0.5 * A[at(e->head->leftEdge)][at(v)] + 0.5 * A[at(e->head->rightEdge)][at(v)];
}

double BMEcalcUpAverage(tree* T, node* v, edge* e, const DoubleMatrix& D, const DoubleMatrix& A) {
  if (e->tail == T->root)
    return D[static_cast<std::size_t>(v->index2)][static_cast<std::size_t>(T->root->index2)];
  return 0.5 * A[at(v)][at(parentOf(e))] + 0.5 * A[at(siblingEdge(e))][at(v)];
}

void BMEcalcNewvAverages(tree* T, node* v, const DoubleMatrix& D, DoubleMatrix& A) {
  EdgeOrder walk;
  indexEdgeOrder(T->root->leftEdge, A.order, walk);
  std::vector<double> down;
  newvAveragesWith(walk, T, v, LaterRows(D), A, down);
  for (int y : walk.order) A[at(y)][at(v)] = down[at(y)];
}

void BMEtestEdge(edge* e, node* v, const DoubleMatrix& A) {
  edge* s = siblingEdge(e);
  edge* p = parentOf(e);
  e->totalweight =
      (((A[at(e)][at(v)] + A[at(s)][at(p)]) - A[at(e)][at(s)]) - A[at(v)][at(p)]) + p->totalweight;
}

void updateSubTree(DoubleMatrix& A, edge* g, node* v, node* h, node* w, double c, int direction) {
  EdgeOrder walk;
  indexEdgeOrder(rootEdgeOf(g), A.order, walk);
  std::vector<double> down;
  gatherColumn(A, walk, at(v), down);
  setRegion(A, walk, g, v, h, w, down.data(), direction);
  PairCorrections pairs;
  gatherPairRows(A, walk, v, h, pairs.rows);
  pairRegion(pairs, walk, g, c, direction);
  applyPairCorrections(A, walk, pairs, TableWorkers{});
}

void BMEupdateAveragesMatrix(DoubleMatrix& A, edge* e, node* v, node* w) {
  EdgeOrder walk;
  indexEdgeOrder(rootEdgeOf(e), A.order, walk);
  std::vector<double> down;
  gatherColumn(A, walk, at(v), down);
  PairCorrections pairs;
  updateAveragesWith(A, walk, e, v, w, down.data(), pairs, TableWorkers{});
}

void BMEsplitEdge(tree* T, node* v, edge* e, DoubleMatrix& A) {
  EdgeOrder walk;
  indexEdgeOrder(rootEdgeOf(e), A.order, walk);
  std::vector<double> down;
  gatherColumn(A, walk, at(v), down);
  PairCorrections pairs;
  splitEdgeWith(T, v, e, A, walk, down.data(), pairs, TableWorkers{});
}

template <class Table>
tree* BMEaddSpecies(tree* T, node* v, const DoubleMatrix& D, Table& A) {
  // Weighing D would cost as much as a whole insertion; without it no
  // correction is skipped, to the same bits.
  BMEInsertionContext context;
  context.weighed = true;
  return BMEaddSpecies(T, v, D, A, context);
}

template <class Table>
tree* BMEaddSpecies(tree* T, node* v, const DoubleMatrix& D, Table& A,
                    BMEInsertionContext& context) {
  return BMEaddSpecies(T, v, LaterRows(D), A, context);
}

template <class Table>
tree* BMEaddSpecies(tree* T, node* v, const LaterRows& D, Table& A, BMEInsertionContext& context) {
  if (!T) {
    T = newTree();
    T->root = v;
    v->index = 0;
    T->size = 1;
    return T;
  }
  if (T->size == 1) {
    v->index = 1;
    edge* e = makeEdge("", T->root, v, 0.0);
    e->label = "E1";
    cell(A, at(v), at(v)) =
        D[static_cast<std::size_t>(v->index2)][static_cast<std::size_t>(T->root->index2)];
    v->parentEdge = e;
    T->root->leftEdge = e;
    T->size = 2;
    return T;
  }
  v->index = T->size;
  if constexpr (std::is_same_v<Table, TreeOrderTable>) touchRowsAhead(A, T, context);
  // Refilling the context's index and buffers is linear in the tree; fresh
  // ones would cost zero-filled allocations at every species. Column v lives
  // in `down` until the split completes it in the table.
  EdgeOrder& walk = context.walk;
  std::vector<double>& down = context.down;
  edge* rootEdge = T->root->leftEdge;
  if (context.indexedSize != T->size || walk.slot.size() != A.order)
    indexEdgeOrder(rootEdge, A.order, walk);
  if (!context.weighed) {
    context.pairs.negligible = negligibleWeight(D);
    context.weighed = true;
  }
  // With a team and a tree large enough, the averages of v and the scores
  // are shared, to the same bits.
  const bool shared = context.workers.team && context.workers.team->size() > 1 &&
                      walk.order.size() >= context.workers.shareFrom / 2;
  if (shared)
    newvAveragesShared(walk, T, v, D, A, down, context);
  else
    newvAveragesWith(walk, T, v, D, A, down);

  // Scores, parents before children: an edge's score extends its parent's
  // (the root edge scores 0), and siblings are scored together, sharing
  // their entries. The best is the lowest score, the earliest in top-first
  // order among equal ones, and the root edge unless some score is negative.
  const std::size_t vi = at(v);
  rootEdge->totalweight = 0.0;  // a copied edge would carry -1
  BestEdge choice{shared ? scoreEdgesShared(walk, A, vi, down.data(), context) : rootEdge};
  for (auto y = walk.order.rbegin(); !shared && y != walk.order.rend(); ++y) {
    const std::size_t ei = at(*y);
    const EdgeSlot& slot = walk.slot[ei];
    edge* e = slot.self;
    choice.offer(slot);
    if (slot.left < 0) continue;
    const std::size_t li = at(slot.left), ri = at(slot.right);
    const double between = cell(A, li, ri);
    const double toV = cell(A, vi, ei);
    walk.slot[li].self->totalweight =
        (((down[li] + cell(A, ei, ri)) - between) - toV) + e->totalweight;
    walk.slot[ri].self->totalweight =
        (((down[ri] + cell(A, ei, li)) - between) - toV) + e->totalweight;
  }
  edge* best = choice.e;
  if (logVerbose())
    logText("  . Inserting %s between %s and %s on %s.\n", v->label.c_str(),
            best->tail->label.c_str(), best->head->label.c_str(), best->label.c_str());
  edge* inner = splitEdgeWith(T, v, best, A, walk, down.data(), context.pairs, context.workers);
  growEdgeOrder(walk, best, inner, v->parentEdge, context.workers.team);
  context.indexedSize = T->size;
  if constexpr (std::is_same_v<Table, TreeOrderTable>) followAsItGrows(A, walk, T, context);
  return T;
}

template tree* BMEaddSpecies(tree*, node*, const DoubleMatrix&, DoubleMatrix&);
template tree* BMEaddSpecies(tree*, node*, const DoubleMatrix&, SymmetricMatrix&);
template tree* BMEaddSpecies(tree*, node*, const DoubleMatrix&, DoubleMatrix&,
                             BMEInsertionContext&);
template tree* BMEaddSpecies(tree*, node*, const DoubleMatrix&, SymmetricMatrix&,
                             BMEInsertionContext&);
template tree* BMEaddSpecies(tree*, node*, const DoubleMatrix&, TreeOrderTable&);
template tree* BMEaddSpecies(tree*, node*, const DoubleMatrix&, TreeOrderTable&,
                             BMEInsertionContext&);
template tree* BMEaddSpecies(tree*, node*, const LaterRows&, DoubleMatrix&, BMEInsertionContext&);
template tree* BMEaddSpecies(tree*, node*, const LaterRows&, TreeOrderTable&, BMEInsertionContext&);

}  // namespace dendrix
