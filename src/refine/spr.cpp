#include "refine/spr.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "core/codes.h"
#include "core/log.h"
#include "core/progress.h"
#include "criterion/balanced_averages.h"
#include "refine/spr_walks.h"

namespace dendrix {

namespace {

// A move is performed only when its score is below this, so each performed
// move shortens the tree by more than 2.5e-8 (a quarter of the score).
constexpr double sprThreshold = -1e-7;

// One kind's scores of the current node, indexed by target head.
struct RowScores {
  std::vector<double>& row;
  double get(const node* x) const { return row[static_cast<std::size_t>(x->index)]; }
  void set(edge* e, double score) { row[static_cast<std::size_t>(e->head->index)] = score; }
};

// Keeps, across nodes visited in any order, the move that a scan of the
// whole score table in (node index, target index) order would pick: the
// lowest score, and among equal scores the lowest node index. Within one
// row the first strict minimum is taken, which is the lowest target index.
struct KindBest {
  double score = 0.0;
  node* v = nullptr;
  int f = -1;

  void offer(node* candidate, const std::vector<double>& row) {
    int rowBest = -1;
    double rowScore = 0.0;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (row[i] < rowScore) {
        rowScore = row[i];
        rowBest = static_cast<int>(i);
      }
    }
    if (rowBest < 0) return;
    if (rowScore < score || (v && rowScore == score && candidate->index < v->index)) {
      score = rowScore;
      v = candidate;
      f = rowBest;
    }
  }
  // The better of this and the best of other nodes, by the same order.
  void merge(const KindBest& other) {
    if (other.v &&
        (!v || other.score < score || (other.score == score && other.v->index < v->index)))
      *this = other;
  }
};

// The move of the chosen kind's best, or none.
SPRMove chosenMove(tree* T, const KindBest& down, const KindBest& up) {
  SPRMove best;
  // Down moves come first in the scan, so they keep a tie with up moves.
  const KindBest& chosen = (up.v && (!down.v || up.score < down.score)) ? up : down;
  if (!chosen.v) return best;
  best.score = chosen.score;
  best.kind = (&chosen == &up) ? 1 : 0;
  best.v = chosen.v;
  best.f = indexedEdge(T, chosen.f);
  return best;
}

// Prunes the subtree below v together with v's parent node w: the edge above
// w now leads straight to v's sibling subtree, and w hangs free with its two
// child edges.
void pruneSubtree(node* v) {
  edge* p = v->parentEdge;
  edge* s = siblingEdge(p);
  node* w = p->tail;
  edge* q = w->parentEdge;
  q->head = s->head;
  s->head->parentEdge = q;
  w->parentEdge = nullptr;
}

// Regrafts the free node w (whose child edges are p, towards the pruned
// subtree, and s) on f: s takes over f's old head and f now ends at w.
void SPRsplitEdge(node* w, edge* s, edge* f) {
  s->head = f->head;
  f->head->parentEdge = s;
  f->head = w;
  w->parentEdge = f;
}

// assignSPRWeights with the table's local averages gathered.
template <class Table>
void scoreNode(tree* T, node* v, const Table& A, const LocalAverages& local, SPRScores& W) {
  std::size_t size = static_cast<std::size_t>(T->size);
  W.down.assign(size, 0.0);
  W.up.assign(size, 0.0);
  RowScores down{W.down};
  RowScores up{W.up};
  assignDownWeights(v, A, local, down);
  if (v->leftEdge && v->rightEdge) {
    edge* l = v->leftEdge;
    edge* r = v->rightEdge;
    assignUpWeights(l, walkRows(A, v, r->head, local), v, r->head, nullptr, nullptr, 0.0, 1.0, up);
    assignUpWeights(r, walkRows(A, v, l->head, local), v, l->head, nullptr, nullptr, 0.0, 1.0, up);
  }
}

}  // namespace

template <class Table>
void assignSPRWeights(tree* T, node* v, const Table& A, SPRScores& W) {
  LocalAverages local;
  gatherLocalAverages(T, A, local);
  scoreNode(T, v, A, local, W);
}

template <class Table>
SPRMove findSPRMove(tree* T, const Table& A, SPRScores& W) {
  KindBest down;
  KindBest up;
  LocalAverages local;
  gatherLocalAverages(T, A, local);
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e)) {
    scoreNode(T, e->head, A, local, W);
    down.offer(e->head, W.down);
    up.offer(e->head, W.up);
  }
  return chosenMove(T, down, up);
}

template <class Table>
SPRMove findSPRMove(tree* T, const Table& A, std::vector<SPRScores>& W, WorkerTeam* team) {
  const int workers = team ? team->size() : 1;
  W.resize(static_cast<std::size_t>(workers));
  if (workers == 1) return findSPRMove(T, A, W[0]);
  std::vector<node*> heads;
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e))
    heads.push_back(e->head);
  std::vector<KindBest> down(static_cast<std::size_t>(workers)),
      up(static_cast<std::size_t>(workers));
  LocalAverages local;
  gatherLocalAverages(T, A, local);
  team->run(heads.size(), [&](std::size_t k, int worker) {
    const std::size_t w = static_cast<std::size_t>(worker);
    scoreNode(T, heads[k], A, local, W[w]);
    down[w].offer(heads[k], W[w].down);
    up[w].offer(heads[k], W[w].up);
  });
  for (std::size_t w = 1; w < down.size(); ++w) {
    down[0].merge(down[w]);
    up[0].merge(up[w]);
  }
  return chosenMove(T, down[0], up[0]);
}

void SPRDownShift(tree* /*T*/, node* v, edge* f) {
  edge* p = v->parentEdge;
  edge* s = siblingEdge(p);
  node* w = p->tail;
  // Regrafting onto the edges on either side of w would rebuild the same
  // tree; onto s itself the relinking below would make s a loop at w.
  if (f == p || f == s || f == w->parentEdge) return;
  pruneSubtree(v);
  SPRsplitEdge(w, s, f);
}

void SPRUpShift(tree* /*T*/, node* v, edge* f) {
  if (f->tail == v) return;  // f is already a child edge of v
  // The path from v down to f's tail: P[0] leaves v, P[m-1] ends at f.tail.
  std::vector<edge*> P;
  for (node* u = f->tail; u != v; u = u->parentEdge->tail) {
    assert(u->parentEdge && "f must lie below v");
    P.push_back(u->parentEdge);
  }
  std::reverse(P.begin(), P.end());
  std::size_t m = P.size();
  std::vector<node*> u(m);
  std::vector<edge*> s(m + 1);
  for (std::size_t i = 0; i < m; ++i) {
    u[i] = P[i]->head;
    s[i] = siblingEdge(P[i]);
  }
  s[m] = siblingEdge(f);

  // v takes f and the reversed path as its children.
  if (f == f->tail->leftEdge) {
    v->leftEdge = f;
    v->rightEdge = P[m - 1];
  } else {
    v->rightEdge = f;
    v->leftEdge = P[m - 1];
  }
  f->tail = v;
  // Every path edge keeps its head and now hangs from the node below it.
  for (std::size_t i = 0; i + 1 < m; ++i) P[i]->tail = u[i + 1];
  P[m - 1]->tail = v;
  for (std::size_t i = 1; i < m; ++i) {
    node* x = u[i];
    if (x->leftEdge == s[i + 1])
      x->rightEdge = P[i - 1];
    else
      x->leftEdge = P[i - 1];
  }
  if (u[0]->leftEdge == s[1])
    u[0]->rightEdge = s[0];
  else
    u[0]->leftEdge = s[0];
  s[0]->tail = u[0];
}

void SPRTopShift(tree* T, node* v, edge* f, int direction) {
  if (direction == BELOW)
    SPRDownShift(T, v, f);
  else
    SPRUpShift(T, v, f);
}

template <class Table>
void SPR(tree* T, const DoubleMatrix& D, Table& A, int* count, std::FILE* file,
         const RefineObserver& observer, WorkerTeam* team) {
  if (!T->root || !T->root->leftEdge) return;  // one leaf: no edge, no move
  makeBMEAveragesTable(T, D, A, team);
  assignBMEWeights(T, A, team);
  weighTree(T);
  if (logVerbose()) logText("\n  . Before SPR: tree length is %lf.\n", T->weight);
  std::vector<SPRScores> W;  // one per worker
  for (;;) {
    SPRMove best = findSPRMove(T, A, W, team);
    if (!(best.score < sprThreshold)) break;
    if (logVerbose()) {
      logText("  . New tree length should be %lf.\n", T->weight + 0.25 * best.score);
      logText("  . Swapping tree below %s to split edge %s with head %s and tail %s.\n",
              best.v->parentEdge->label.c_str(), best.f->label.c_str(), best.f->head->label.c_str(),
              best.f->tail->label.c_str());
    }
    double previous = T->weight;
    SPRTopShift(T, best.v, best.f, best.kind == 1 ? ABOVE : BELOW);
    if (!finishRefineMove(T, D, A, count, file, "SPR", observer, best.score, previous, team)) break;
  }
}

template <class Table>
bool finishRefineMove(tree* T, const DoubleMatrix& D, Table& A, int* count, std::FILE* file,
                      const char* moveName, const RefineObserver& observer, double score,
                      double previous, WorkerTeam* team) {
  partitionSizes(T);
  makeBMEAveragesTable(T, D, A, team);
  assignBMEWeights(T, A, team);
  weighTree(T);
  ++*count;
  progressStep();
  if (logVerbose()) logText("  . %s %5d: new tree length is %lf.\n", moveName, *count, T->weight);
  if (file) std::fprintf(file, "\t%s  %5d: new tree length is %lf.\n", moveName, *count, T->weight);
  if (observer) observer(T, score);
  return T->weight < previous;
}

template void SPR(tree*, const DoubleMatrix&, DoubleMatrix&, int*, std::FILE*,
                  const RefineObserver&, WorkerTeam*);
template void SPR(tree*, const DoubleMatrix&, SymmetricMatrix&, int*, std::FILE*,
                  const RefineObserver&, WorkerTeam*);
template void SPR(tree*, const DoubleMatrix&, TreeOrderTable&, int*, std::FILE*,
                  const RefineObserver&, WorkerTeam*);
template void assignSPRWeights(tree*, node*, const DoubleMatrix&, SPRScores&);
template void assignSPRWeights(tree*, node*, const SymmetricMatrix&, SPRScores&);
template void assignSPRWeights(tree*, node*, const TreeOrderTable&, SPRScores&);
template SPRMove findSPRMove(tree*, const DoubleMatrix&, SPRScores&);
template SPRMove findSPRMove(tree*, const SymmetricMatrix&, SPRScores&);
template SPRMove findSPRMove(tree*, const TreeOrderTable&, SPRScores&);
template SPRMove findSPRMove(tree*, const DoubleMatrix&, std::vector<SPRScores>&, WorkerTeam*);
template SPRMove findSPRMove(tree*, const SymmetricMatrix&, std::vector<SPRScores>&, WorkerTeam*);
template SPRMove findSPRMove(tree*, const TreeOrderTable&, std::vector<SPRScores>&, WorkerTeam*);
template bool finishRefineMove(tree*, const DoubleMatrix&, DoubleMatrix&, int*, std::FILE*,
                               const char*, const RefineObserver&, double, double, WorkerTeam*);
template bool finishRefineMove(tree*, const DoubleMatrix&, SymmetricMatrix&, int*, std::FILE*,
                               const char*, const RefineObserver&, double, double, WorkerTeam*);
template bool finishRefineMove(tree*, const DoubleMatrix&, TreeOrderTable&, int*, std::FILE*,
                               const char*, const RefineObserver&, double, double, WorkerTeam*);

}  // namespace dendrix
