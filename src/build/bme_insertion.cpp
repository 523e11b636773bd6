#include "build/bme_insertion.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace dendrix {

namespace {

// Row or column of A for a node, or for the edge it heads.
inline std::size_t at(const node* x) { return static_cast<std::size_t>(x->index); }
inline std::size_t at(const edge* e) { return static_cast<std::size_t>(e->head->index); }
inline std::size_t at(int index) { return static_cast<std::size_t>(index); }

inline edge* parentOf(const edge* e) { return e->tail->parentEdge; }

// The head of an edge is never the root, so it is internal exactly when it
// has a left child edge.
inline bool internalHead(const edge* e) { return e->head->leftEdge != nullptr; }

inline void setBoth(DoubleMatrix& A, std::size_t i, std::size_t j, double value) {
  A[i][j] = value;
  A[j][i] = value;
}

edge* rootEdgeOf(edge* e) {
  while (parentOf(e)) e = parentOf(e);
  return e;
}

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
inline void correctPair(DoubleMatrix& A, double* rowG, const PairRows& rows, std::size_t gi,
                        std::size_t yi, std::size_t k, double c) {
  const double value = (c * rows.gain[k] + rowG[yi]) - c * rows.loss[k];
  rowG[yi] = value;
  A[yi][gi] = value;
}

// The run of `walk.order` holding the subtree under the edge headed by fi.
struct Run {
  std::size_t first;
  std::size_t last;  // one past the end
};
inline Run subtreeRun(const EdgeOrder& walk, std::size_t fi) {
  const EdgeSlot& slot = walk.slot[fi];
  const std::size_t end = static_cast<std::size_t>(slot.position) + 1;
  return {end - static_cast<std::size_t>(slot.extent), end};
}

// updatePair in direction ABOVE: every edge y of the subtree under f.
void pairAbove(PairCorrections& batch, const EdgeOrder& walk, std::size_t gi, std::size_t fi,
               double c) {
  // A zero coefficient (reached after more than a thousand halvings) leaves
  // every entry exactly as it is.
  if (c == 0.0) return;
  const Run run = subtreeRun(walk, fi);
  batch.runs.push_back({gi, run.first, run.last, c});
}

// updatePair in direction BELOW: f and its ancestors (new species below
// them), and the subtrees beside that path (new species outside them).
void pairBelow(PairCorrections& batch, const EdgeOrder& walk, std::size_t gi, std::size_t fi,
               double c) {
  if (c == 0.0) return;
  for (int x = static_cast<int>(fi); x >= 0; x = walk.slot[at(x)].parent) {
    const EdgeSlot& slot = walk.slot[at(x)];
    const std::size_t place = at(slot.position);
    batch.runs.push_back({gi, place, place + 1, c});
    if (slot.sibling >= 0) pairAbove(batch, walk, gi, at(slot.sibling), c);
  }
}

// The corrections of one run from place `first` to `last`. Each entry's
// column write lands in a row of its own, a cache miss at random in a table
// far larger than the caches: the lines a few places ahead are requested
// early so that the misses overlap.
void correctRun(DoubleMatrix& A, const int* order, const PairRows& rows, const PairRun& run,
                std::size_t first, std::size_t last) {
  const std::size_t gi = run.g;
  double* rowG = A[gi];
  constexpr std::size_t ahead = 8;
  const std::size_t lead = last - first > ahead ? last - ahead : first;
  std::size_t k = first;
  for (; k < lead; ++k) {
    const std::size_t next = at(order[k + ahead]);
    __builtin_prefetch(A[next] + gi, 1);
    __builtin_prefetch(rowG + next, 1);
    correctPair(A, rowG, rows, gi, at(order[k]), k, run.c);
  }
  for (; k != last; ++k) correctPair(A, rowG, rows, gi, at(order[k]), k, run.c);
}

// A place in a batch: run `run`, at place `k` of the index.
struct RunCut {
  std::size_t run;
  std::size_t k;
};

// The corrections of the batch from one cut to another. Most runs are an
// edge alone or an edge with two leaves below, too short for correctRun's
// look-ahead: their entries are requested a few runs early.
void correctRange(DoubleMatrix& A, const EdgeOrder& walk, const PairCorrections& batch,
                  RunCut from, RunCut to) {
  const int* order = walk.order.data();
  const std::size_t end = std::min(to.run + 1, batch.runs.size());
  constexpr std::size_t ahead = 4;
  constexpr std::size_t shortRun = 3;
  for (std::size_t r = from.run; r < end; ++r) {
    if (r + ahead < end) {
      const PairRun& next = batch.runs[r + ahead];
      if (next.last - next.first <= shortRun) {
        double* rowG = A[next.g];
        for (std::size_t k = next.first; k != next.last; ++k) {
          const std::size_t yi = at(order[k]);
          __builtin_prefetch(rowG + yi, 1);
          __builtin_prefetch(A[yi] + next.g, 1);
        }
      }
    }
    const PairRun& run = batch.runs[r];
    const std::size_t first = r == from.run ? from.k : run.first;
    const std::size_t last = r == to.run ? to.k : run.last;
    if (first < last) correctRun(A, order, batch.rows, run, first, last);
  }
}

// Pieces of a batch per worker, for a fair share when some run slower.
constexpr std::size_t piecesPerWorker = 8;

// First pass of updateSubTree for directions ABOVE and BESIDE: the new
// species' row and w's entries for every edge of the subtree under g.
// `down` holds column v (A[y][v] by index y); v and w are adjacent columns,
// so completing both in row y costs one cache line.
void setDown(DoubleMatrix& A, const EdgeOrder& walk, std::size_t gi, std::size_t vi,
             std::size_t hi, std::size_t wi, const double* down, int direction) {
  double* rowV = A[vi];
  double* rowW = A[wi];
  const double* rowH = A[hi];
  const Run run = subtreeRun(walk, gi);
  for (std::size_t k = run.first; k != run.last; ++k) {
    const std::size_t yi = at(walk.order[k]);
    const double towardV = down[yi];
    rowV[yi] = towardV;
    const double toW = direction == ABOVE ? rowH[yi] : 0.5 * (rowH[yi] + towardV);
    rowW[yi] = toW;
    double* rowY = A[yi];
    rowY[vi] = towardV;
    rowY[wi] = toW;
  }
}

// Second pass: the pair corrections, the coefficient halving with each level
// below g.
void pairsDown(PairCorrections& batch, const EdgeOrder& walk, std::size_t gi, double c) {
  const int top = walk.slot[gi].depth;
  const Run run = subtreeRun(walk, gi);
  for (std::size_t k = run.first; k != run.last; ++k) {
    const std::size_t yi = at(walk.order[k]);
    pairAbove(batch, walk, yi, yi, std::ldexp(c, top - walk.slot[yi].depth));
  }
}

// updateSubTree for direction BELOW, first pass: w's and the new species'
// entries for g and its ancestors, and for their sibling subtrees.
void setUp(DoubleMatrix& A, const EdgeOrder& walk, std::size_t gi, std::size_t vi, std::size_t hi,
           std::size_t wi, const double* down) {
  for (int x = static_cast<int>(gi); x >= 0; x = walk.slot[at(x)].parent) {
    const std::size_t xi = at(x);
    A[xi][vi] = A[vi][xi];
    setBoth(A, wi, xi, 0.5 * (A[hi][xi] + A[vi][xi]));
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
void setRegion(DoubleMatrix& A, const EdgeOrder& walk, edge* g, node* v, node* h, node* w,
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
void newvAveragesWith(const EdgeOrder& walk, tree* T, node* v, const DoubleMatrix& D,
                      DoubleMatrix& A, std::vector<double>& down) {
  down.resize(A.order);
  const double* rowD = D[static_cast<std::size_t>(v->index2)];
  for (int y : walk.order) {
    const EdgeSlot& slot = walk.slot[at(y)];
    down[at(y)] = slot.left >= 0 ? 0.5 * down[at(slot.left)] + 0.5 * down[at(slot.right)]
                                 : rowD[at(slot.taxon)];
  }
  const double toRoot = rowD[static_cast<std::size_t>(T->root->index2)];
  double* rowV = A[at(v)];
  for (auto y = walk.order.rbegin(); y != walk.order.rend(); ++y) {
    const EdgeSlot& slot = walk.slot[at(*y)];
    rowV[at(*y)] = slot.parent < 0 ? toRoot
                                   : 0.5 * rowV[at(slot.parent)] + 0.5 * down[at(slot.sibling)];
  }
}

// BMEupdateAveragesMatrix with column v in `down`; completes column v of A.
// All first passes run before all pair corrections, which read the new
// species' row as the first passes complete it.
void updateAveragesWith(DoubleMatrix& A, const EdgeOrder& walk, edge* e, node* v, node* w,
                        const double* down, PairCorrections& pairs, const TableWorkers& workers) {
  node* h = e->head;
  const std::size_t hi = at(h), vi = at(v), wi = at(w);
  A[wi][wi] = 0.5 * (A[hi][hi] + A[vi][hi]);
  setBoth(A, wi, vi, A[vi][hi]);
  A[vi][vi] = 0.5 * (down[hi] + A[vi][hi]);
  // Steps that read h's entries as they were before the insertion come
  // first; only the last three change them.
  struct Region {
    edge* g;
    int direction;
  };
  const Region regions[] = {{h->leftEdge, ABOVE},
                            {h->rightEdge, ABOVE},
                            {siblingEdge(e), BESIDE},
                            {parentOf(e), BELOW}};
  for (const Region& r : regions)
    if (r.g) setRegion(A, walk, r.g, v, h, w, down, r.direction);
  gatherPairRows(A, walk, v, h, pairs.rows);
  // The regions' corrections touch neither h's entry with itself nor any
  // entry of v or w, so the last three steps' writes may come first and all
  // the corrections form one batch.
  setBoth(A, wi, hi, A[hi][hi]);
  setBoth(A, vi, hi, down[hi]);
  pairs.rows.gain[at(walk.slot[hi].position)] = down[hi];
  for (const Region& r : regions)
    if (r.g) pairRegion(pairs, walk, r.g, 0.25, r.direction);
  pairAbove(pairs, walk, hi, hi, 0.5);
  applyPairCorrections(A, walk, pairs, workers);
}

// Returns the new inner edge (above h); v's pendant edge is its sibling.
edge* splitEdgeWith(tree* T, node* v, edge* e, DoubleMatrix& A, const EdgeOrder& walk,
                    const double* down, PairCorrections& pairs, const TableWorkers& workers) {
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

// calcUpAverages with a caller-owned scratch path, so that filling a whole
// table allocates once.
void calcUpAveragesWith(DoubleMatrix& A, edge* e, edge* g, std::vector<edge*>& path) {
  path.clear();
  for (edge* x = g; !leaf(x->tail); x = parentOf(x)) path.push_back(x);
  const std::size_t ei = at(e);
  // From the top down: each entry needs the one of the edge above.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    edge* x = *it;
    setBoth(A, ei, at(x), 0.5 * (A[ei][at(parentOf(x))] + A[ei][at(siblingEdge(x))]));
  }
}

}  // namespace

namespace {

// Indexes the subtree of `top` in post-order from position `first` of the
// walk (appending where the order ends), `depth` being top's depth, then
// gives every edge below top its top-first place. Returns the position after
// the last edge written. The root edge has no parent or sibling; any other
// top keeps its own, and its place.
std::size_t indexBelow(edge* top, std::size_t first, int depth, bool topIsRoot, EdgeOrder& walk) {
  std::size_t k = first;
  edge* e = top;
  while (e->head->leftEdge) {
    e = e->head->leftEdge;
    ++depth;
  }
  for (;;) {
    EdgeSlot& slot = walk.slot[at(e)];
    node* u = e->head;
    slot.position = static_cast<int>(k);
    if (k == walk.order.size())
      walk.order.push_back(u->index);
    else
      walk.order[k] = u->index;
    ++k;
    slot.depth = depth;
    slot.self = e;
    if (u->leftEdge) {
      slot.left = u->leftEdge->head->index;
      slot.right = u->rightEdge->head->index;
      slot.extent = 1 + walk.slot[at(slot.left)].extent + walk.slot[at(slot.right)].extent;
      slot.taxon = -1;
    } else {
      slot.left = slot.right = -1;
      slot.extent = 1;
      slot.taxon = u->index2;
    }
    if (e == top) {
      if (topIsRoot) slot.parent = slot.sibling = -1;
      break;
    }
    node* t = e->tail;
    slot.parent = t->parentEdge->head->index;
    edge* s = e == t->leftEdge ? t->rightEdge : t->leftEdge;
    slot.sibling = s ? s->head->index : -1;
    if (e == t->leftEdge && t->rightEdge) {
      e = t->rightEdge;
      while (e->head->leftEdge) {
        e = e->head->leftEdge;
        ++depth;
      }
    } else {
      e = t->parentEdge;
      --depth;
    }
  }
  // Top-first places, parents before children: a left child follows its
  // parent, a right child follows the parent and the whole left subtree.
  for (std::size_t y = k; y-- > first;) {
    const EdgeSlot& slot = walk.slot[at(walk.order[y])];
    if (slot.left < 0) continue;
    walk.slot[at(slot.left)].preorder = slot.preorder + 1;
    walk.slot[at(slot.right)].preorder = slot.preorder + 1 + walk.slot[at(slot.left)].extent;
  }
  return k;
}

}  // namespace

void indexEdgeOrder(edge* rootEdge, std::size_t capacity, EdgeOrder& out) {
  out.order.clear();
  out.slot.resize(capacity);
  indexBelow(rootEdge, 0, 0, true, out);
}

void reindexSubtree(edge* top, EdgeOrder& walk) {
  const EdgeSlot& before = walk.slot[at(top)];
  std::size_t first = static_cast<std::size_t>(before.position + 1 - before.extent);
  indexBelow(top, first, before.depth, false, walk);
}

void growEdgeOrder(EdgeOrder& walk, edge* e, edge* inner, edge* pendant) {
  node* w = e->head;
  node* h = inner->head;
  node* v = pendant->head;
  const std::size_t hi = at(h), vi = at(v), wi = at(w);
  const EdgeSlot old = walk.slot[hi];
  const std::size_t place = static_cast<std::size_t>(old.position);
  const std::size_t first = place + 1 - static_cast<std::size_t>(old.extent);
  // Top-first, w takes h's place, h's subtree follows one place later and
  // v after it: everything that came after the subtree moves by two.
  const int afterSubtree = old.preorder + old.extent;
  for (int y : walk.order) {
    EdgeSlot& slot = walk.slot[at(y)];
    if (slot.preorder >= afterSubtree) slot.preorder += 2;
  }
  for (std::size_t k = first; k <= place; ++k) {
    EdgeSlot& slot = walk.slot[at(walk.order[k])];
    ++slot.depth;
    ++slot.preorder;
  }
  // Post-order: v and then w follow h's subtree.
  const int inserted[] = {v->index, w->index};
  walk.order.insert(walk.order.begin() + static_cast<std::ptrdiff_t>(place + 1), std::begin(inserted),
                    std::end(inserted));
  for (std::size_t k = place + 1; k < walk.order.size(); ++k)
    walk.slot[at(walk.order[k])].position = static_cast<int>(k);

  EdgeSlot& sw = walk.slot[wi];
  sw.extent = old.extent + 2;
  sw.depth = old.depth;
  sw.parent = old.parent;
  sw.sibling = old.sibling;
  sw.left = h->index;
  sw.right = v->index;
  sw.taxon = -1;
  sw.preorder = old.preorder;
  sw.self = e;
  EdgeSlot& sv = walk.slot[vi];
  sv.extent = 1;
  sv.depth = old.depth + 1;
  sv.parent = w->index;
  sv.sibling = h->index;
  sv.left = sv.right = -1;
  sv.taxon = v->index2;
  sv.preorder = old.preorder + 1 + old.extent;
  sv.self = pendant;
  EdgeSlot& sh = walk.slot[hi];
  sh.parent = w->index;
  sh.sibling = v->index;
  sh.self = inner;
  if (old.parent >= 0) {
    EdgeSlot& up = walk.slot[at(old.parent)];
    if (up.left == h->index)
      up.left = w->index;
    else
      up.right = w->index;
  }
  if (old.sibling >= 0) walk.slot[at(old.sibling)].sibling = w->index;
  for (int x = old.parent; x >= 0; x = walk.slot[at(x)].parent) walk.slot[at(x)].extent += 2;
}

void gatherPairRows(const DoubleMatrix& A, const EdgeOrder& walk, const node* v, const node* h,
                    PairRows& out) {
  const std::size_t m = walk.order.size();
  out.gain.resize(m);
  out.loss.resize(m);
  const double* rowV = A[at(v)];
  const double* rowH = A[at(h)];
  for (std::size_t k = 0; k < m; ++k) {
    const std::size_t yi = at(walk.order[k]);
    out.gain[k] = rowV[yi];
    out.loss[k] = rowH[yi];
  }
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

void applyPairCorrections(DoubleMatrix& A, const EdgeOrder& walk, PairCorrections& batch,
                          const TableWorkers& workers) {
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
  workers.team->run(pieces, [&](std::size_t piece, int) {
    correctRange(A, walk, batch, cuts[piece], cuts[piece + 1]);
  }, 1);
  batch.runs.clear();
}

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

void updatePair(DoubleMatrix& A, edge* g, edge* f, node* v, node* h, double c, int direction) {
  EdgeOrder walk;
  indexEdgeOrder(rootEdgeOf(f), A.order, walk);
  PairCorrections pairs;
  gatherPairRows(A, walk, v, h, pairs.rows);
  addPairCorrections(pairs, walk, g, f, c, direction);
  applyPairCorrections(A, walk, pairs, TableWorkers{});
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

tree* BMEaddSpecies(tree* T, node* v, const DoubleMatrix& D, DoubleMatrix& A) {
  BMEInsertionContext context;
  return BMEaddSpecies(T, v, D, A, context);
}

tree* BMEaddSpecies(tree* T, node* v, const DoubleMatrix& D, DoubleMatrix& A,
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
    A[at(v)][at(v)] =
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
  newvAveragesWith(walk, T, v, D, A, down);

  // Scores, parents before children: an edge's score extends its parent's
  // (the root edge scores 0), and siblings are scored together, sharing
  // their entries. The best is the lowest score, the earliest in top-first
  // order among equal ones, and the root edge unless some score is negative.
  const std::size_t vi = at(v);
  const double* rowV = A[vi];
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
    const double* rowE = A[ei];
    const double between = A[li][ri];
    walk.slot[li].self->totalweight =
        (((down[li] + rowE[ri]) - between) - rowV[ei]) + e->totalweight;
    walk.slot[ri].self->totalweight =
        (((down[ri] + rowE[li]) - between) - rowV[ei]) + e->totalweight;
  }
  if (verbose)
    std::printf("  . Inserting %s between %s and %s on %s.\n", v->label.c_str(),
                best->tail->label.c_str(), best->head->label.c_str(), best->label.c_str());
  edge* inner = splitEdgeWith(T, v, best, A, walk, down.data(), context.pairs, context.workers);
  growEdgeOrder(walk, best, inner, v->parentEdge);
  context.indexedSize = T->size;
  return T;
}

void calcUpAverages(const DoubleMatrix& /*D*/, DoubleMatrix& A, edge* e, edge* g) {
  std::vector<edge*> path;
  calcUpAveragesWith(A, e, g, path);
}

void makeBMEAveragesTable(tree* T, const DoubleMatrix& D, DoubleMatrix& A) {
  edge* R = T->root->leftEdge;
  if (!R) return;
  const std::size_t ri = at(R);
  const double* rowRoot = D[static_cast<std::size_t>(T->root->index2)];
  for (edge* f = depthFirstTraverse(T, nullptr); f; f = depthFirstTraverse(T, f)) {
    const double value =
        internalHead(f) ? 0.5 * (A[ri][at(f->head->leftEdge)] + A[ri][at(f->head->rightEdge)])
                        : rowRoot[static_cast<std::size_t>(f->head->index2)];
    setBoth(A, ri, at(f), value);
  }
  // Disjoint pairs: the edges after e in post-order are e's ancestors and the
  // edges to their right; the children of both ends come first.
  for (edge* e = depthFirstTraverse(T, nullptr); e != R; e = depthFirstTraverse(T, e)) {
    const std::size_t ei = at(e);
    edge* ancestor = parentOf(e);
    for (edge* f = depthFirstTraverse(T, e); f != R; f = depthFirstTraverse(T, f)) {
      if (f == ancestor) {
        ancestor = parentOf(ancestor);
        continue;
      }
      const std::size_t fi = at(f);
      double value;
      if (internalHead(e))
        value = 0.5 * (A[fi][at(e->head->leftEdge)] + A[fi][at(e->head->rightEdge)]);
      else if (!internalHead(f))
        value = D[static_cast<std::size_t>(e->head->index2)][static_cast<std::size_t>(f->head->index2)];
      else
        value = 0.5 * (A[ei][at(f->head->leftEdge)] + A[ei][at(f->head->rightEdge)]);
      setBoth(A, ei, fi, value);
    }
  }
  std::vector<edge*> path;
  for (edge* e = depthFirstTraverse(T, nullptr); e != R; e = depthFirstTraverse(T, e)) {
    if (leaf(e->tail)) continue;
    edge* p = parentOf(e);
    calcUpAveragesWith(A, e, p, path);
    A[at(e)][at(e)] = 0.5 * (A[at(e)][at(p)] + A[at(e)][at(siblingEdge(e))]);
  }
}

double BalWFext(edge* e, const DoubleMatrix& A) {
  if (leaf(e->head) && leaf(e->tail)) return A[at(e)][at(e)];
  if (leaf(e->tail)) {
    edge* l = e->head->leftEdge;
    edge* r = e->head->rightEdge;
    return 0.5 * ((A[at(r)][at(e)] + A[at(l)][at(e)]) - A[at(l)][at(r)]);
  }
  edge* f = parentOf(e);
  edge* g = siblingEdge(e);
  return 0.5 * ((A[at(e)][at(g)] + A[at(e)][at(f)]) - A[at(g)][at(f)]);
}

double BalWFint(edge* e, const DoubleMatrix& A) {
  const std::size_t up = at(e->tail);  // the column of the edge above e
  const std::size_t l = at(e->head->leftEdge);
  const std::size_t r = at(e->head->rightEdge);
  const std::size_t s = at(siblingEdge(e));
  return 0.25 * (A[up][l] + A[up][r] + A[l][s] + A[r][s]) - 0.5 * (A[s][up] + A[l][r]);
}

void assignBMEWeights(tree* T, const DoubleMatrix& A) {
  if (!T->root->leftEdge) return;
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e))
    e->distance = leaf(e->head) || leaf(e->tail) ? BalWFext(e, A) : BalWFint(e, A);
}

}  // namespace dendrix
