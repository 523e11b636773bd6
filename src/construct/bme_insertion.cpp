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
void newvAveragesWith(const EdgeOrder& walk, tree* T, node* v, const DoubleMatrix& D, Table& A,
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
  struct Region {
    edge* g;
    int direction;
  };
  const Region regions[] = {
      {h->leftEdge, ABOVE}, {h->rightEdge, ABOVE}, {siblingEdge(e), BESIDE}, {parentOf(e), BELOW}};
  for (const Region& r : regions)
    if (r.g) setRegion(A, walk, r.g, v, h, w, down, r.direction);
  gatherPairRows(A, walk, v, h, pairs.rows);
  // The regions' corrections touch neither h's entry with itself nor any
  // entry of v or w, so the last three steps' writes may come first and all
  // the corrections form one batch.
  setBoth(A, wi, hi, cell(A, hi, hi));
  setBoth(A, vi, hi, down[hi]);
  pairs.rows.gain[at(walk.slot[hi].position)] = down[hi];
  for (const Region& r : regions)
    if (r.g) pairRegion(pairs, walk, r.g, 0.25, r.direction);
  pairAbove(pairs, walk, hi, hi, 0.5);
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
  newvAveragesWith(walk, T, v, D, A, down);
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
  newvAveragesWith(walk, T, v, D, A, down);

  // Scores, parents before children: an edge's score extends its parent's
  // (the root edge scores 0), and siblings are scored together, sharing
  // their entries. The best is the lowest score, the earliest in top-first
  // order among equal ones, and the root edge unless some score is negative.
  const std::size_t vi = at(v);
  rootEdge->totalweight = 0.0;  // a copied edge would carry -1
  edge* best = rootEdge;
  double bestScore = 0.0;
  int bestPlace = 0;
  for (auto y = walk.order.rbegin(); y != walk.order.rend(); ++y) {
    const std::size_t ei = at(*y);
    const EdgeSlot& slot = walk.slot[ei];
    edge* e = slot.self;
    if (slot.parent >= 0 && (e->totalweight < bestScore ||
                             (e->totalweight == bestScore && slot.preorder < bestPlace))) {
      bestScore = e->totalweight;
      best = e;
      bestPlace = slot.preorder;
    }
    if (slot.left < 0) continue;
    const std::size_t li = at(slot.left), ri = at(slot.right);
    const double between = cell(A, li, ri);
    const double toV = cell(A, vi, ei);
    walk.slot[li].self->totalweight =
        (((down[li] + cell(A, ei, ri)) - between) - toV) + e->totalweight;
    walk.slot[ri].self->totalweight =
        (((down[ri] + cell(A, ei, li)) - between) - toV) + e->totalweight;
  }
  if (logVerbose())
    logText("  . Inserting %s between %s and %s on %s.\n", v->label.c_str(),
            best->tail->label.c_str(), best->head->label.c_str(), best->label.c_str());
  edge* inner = splitEdgeWith(T, v, best, A, walk, down.data(), context.pairs, context.workers);
  growEdgeOrder(walk, best, inner, v->parentEdge);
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

}  // namespace dendrix
