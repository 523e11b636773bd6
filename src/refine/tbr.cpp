#include "refine/tbr.h"

#include <algorithm>

#include "core/codes.h"
#include "core/log.h"
#include "criterion/balanced_averages.h"
#include "criterion/table_access.h"
#include "refine/spr.h"
#include "refine/spr_walks.h"

namespace dendrix {

namespace {

// A reconnection is performed only below this; it also ends the loop.
constexpr double tbrThreshold = -1e-7;

// Direction codes of calcTBRTopBottomAverage.
constexpr int movingUp = 1;
constexpr int movingDown = 2;

// Single-move scores of the current cut; every score stored is offered as
// the best reconnection at once, so the first of equal candidates in scoring
// order wins. The walk that stores decides which part the move regrafts.
struct SingleScores {
  std::vector<double>& single;
  TBRMove& best;
  edge* cut;
  bool bottomMove;  // a re-rooting of the bottom part rather than a top move
  double get(const node* x) const { return single[at(x)]; }
  void set(edge* e, double score) {
    single[at(e)] = score;
    if (score < best.score)
      best = bottomMove ? TBRMove{score, cut, nullptr, e} : TBRMove{score, cut, e, nullptr};
  }
};

// Top moves: the SPR down-move walks with the TBR store.
template <class Table>
void assignTBRDownWeightsUp(edge* e, node* v, node* ref, const Table& A, TBRWork& work,
                            TBRMove& best) {
  SingleScores S{work.single, best, v->parentEdge, false};
  assignDownWeightsUp(e, v, ref, nullptr, nullptr, 0.0, 1.0, A, S);
}

template <class Table>
void assignTBRDownWeightsSkew(edge* e, node* v, node* ref, const Table& A, TBRWork& work,
                              TBRMove& best) {
  SingleScores S{work.single, best, v->parentEdge, false};
  assignDownWeightsSkew(e, v, ref, nullptr, nullptr, 0.0, 1.0, A, S);
}

// Bottom moves of v without a top move: the SPR up walk with the TBR store.
template <class Table>
void assignTBRUpWeights(edge* e, node* v, node* ref, const Table& A, TBRWork& work, TBRMove& best) {
  SingleScores S{work.single, best, v->parentEdge, true};
  assignUpWeights(e, v, ref, nullptr, nullptr, 0.0, 1.0, A, S);
}

// The steps of the bottom walk below edge e (reached from `from`), in walk
// order. With the bottom part hanging on a top edge, only the averages
// against the outside of v change (they come from Q); the other terms are
// the same for every top edge and are kept here, computed as the walk would.
template <class Table>
void collectBottomSteps(edge* e, node* v, node* ref, edge* from, std::size_t prev, double c,
                        int parent, const Table& A, std::vector<TBRBottomStep>& steps) {
  node* x = e->head;
  std::size_t s = at(siblingEdge(e));
  double fixed = (cell(A, at(ref), s) - cell(A, s, at(v))) * c + cell(A, at(from), s);
  steps.push_back(TBRBottomStep{e, parent, at(x), prev, fixed, cell(A, s, at(x))});
  int self = static_cast<int>(steps.size()) - 1;
  if (x->leftEdge) collectBottomSteps(x->leftEdge, v, ref, e, s, 0.5 * c, self, A, steps);
  if (x->rightEdge) collectBottomSteps(x->rightEdge, v, ref, e, s, 0.5 * c, self, A, steps);
}

template <class Table>
void collectBottomWalk(edge* side, node* v, node* ref, const Table& A,
                       std::vector<TBRBottomStep>& steps) {
  steps.clear();
  node* x = side->head;
  if (x->leftEdge) collectBottomSteps(x->leftEdge, v, ref, side, at(ref), 0.5, -1, A, steps);
  if (x->rightEdge) collectBottomSteps(x->rightEdge, v, ref, side, at(ref), 0.5, -1, A, steps);
}

// Bottom moves of v made together with the top move to `top`, below one
// child edge of v (the walk of `steps`, whose reference node is `ref`).
// W[top][x] accumulates along the walk what each bottom move adds to the top
// move's own score.
void assignTBRUpWeightsWithTop(const std::vector<TBRBottomStep>& steps, std::size_t ref, edge* cut,
                               edge* top, TBRWork& work, TBRMove& best) {
  std::size_t t = at(top);
  double own = work.single[t];
  if (own < best.score) best = TBRMove{own, cut, top, nullptr};
  const double* Q = work.Q[t];
  double* W = work.W[t];
  work.stepRun.resize(steps.size());
  work.stepScore.resize(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const TBRBottomStep& step = steps[i];
    bool first = step.parent < 0;
    double run = first ? Q[ref] : work.stepRun[static_cast<std::size_t>(step.parent)];
    double R = 0.5 * (run + Q[step.prev]);
    // The child edges of v score 0 as a start: the walk stores nothing there.
    double before = first ? 0.0 : work.stepScore[static_cast<std::size_t>(step.parent)];
    double score = (((step.fixed + Q[step.x]) - R) - step.sibling) + before;
    work.stepRun[i] = R;
    work.stepScore[i] = score;
    W[step.x] = score;
    if (score + own < best.score) best = TBRMove{score + own, cut, top, step.e};
  }
}

// Q[x][u] for the top edge x reached from `from`, for every bottom node u,
// then onwards: up the path to the root (direction movingUp) and down every
// subtree beside it (movingDown). run[from][u] is the running average
// between u and the part of the top left behind on the way to x. The table A
// is symmetric, so rows stand for columns and every loop runs along rows.
template <class Table>
void calcTBRTopBottomAverage(const Table& A, TBRWork& work, edge* cut, edge* x, edge* from,
                             int direction) {
  const std::vector<std::size_t>& bottom = work.bottom;
  for (;;) {
    bool first = (from == cut);
    std::size_t xi = at(x);
    double* q = work.Q[xi];
    const double* qFrom = work.Q[at(from)];
    const double* runIn = work.run[at(from)];
    if (first) {
      const std::size_t ci = at(cut);
      for (std::size_t u : bottom) q[u] = cell(A, ci, u);
    } else {
      for (std::size_t u : bottom) q[u] = 0.25 * (cell(A, xi, u) - runIn[u]) + qFrom[u];
    }
    edge* y = nullptr;
    edge* next = nullptr;
    edge* onward = nullptr;  // the call made before this loop continues
    int onwardDirection = direction;
    if (direction == movingUp) {
      onward = sprParent(x);
      if (!onward) return;
      y = siblingEdge(from);
      next = siblingEdge(x);
    } else {
      if (!x->head->leftEdge) return;
      y = (from == siblingEdge(x)) ? sprParent(x) : siblingEdge(x);
      onward = x->head->leftEdge;
      next = x->head->rightEdge;
    }
    double* runOut = work.run[xi];
    const std::size_t yi = at(y);
    if (first) {
      for (std::size_t u : bottom) runOut[u] = cell(A, yi, u);
    } else {
      for (std::size_t u : bottom) runOut[u] = 0.5 * (runIn[u] + cell(A, yi, u));
    }
    calcTBRTopBottomAverage(A, work, cut, onward, x, onwardDirection);
    from = x;
    x = next;
    direction = movingDown;
  }
}

}  // namespace

TBRWork makeTBRWork(std::size_t size) {
  TBRWork work;
  work.Q = initDoubleMatrix(size);
  work.run = initDoubleMatrix(size);
  work.W = initDoubleMatrix(size);
  work.single.assign(size, 0.0);
  return work;
}

template <class Table>
void calcTBRaverages(tree* /*T*/, edge* e, const Table& A, TBRWork& work) {
  calcTBRTopBottomAverage(A, work, e, sprParent(e), e, movingUp);
  calcTBRTopBottomAverage(A, work, e, siblingEdge(e), e, movingDown);
}

template <class Table>
void assignTBRCutWeights(tree* T, edge* e, const Table& A, TBRWork& work, TBRMove& best) {
  node* v = e->head;
  // Every single-move score read while scoring this cut was written earlier
  // for the same cut, except those of the moves that change nothing and of
  // the child edges of v, which must read 0.
  std::fill(work.single.begin(), work.single.end(), 0.0);
  edge* up = sprParent(e);
  if (up) {
    edge* s = siblingEdge(e);
    assignTBRDownWeightsUp(up, v, s->head, A, work, best);
    assignTBRDownWeightsSkew(s, v, s->tail, A, work, best);
  }
  if (!v->leftEdge || !v->rightEdge) return;
  edge* l = v->leftEdge;
  edge* r = v->rightEdge;
  assignTBRUpWeights(l, v, r->head, A, work, best);
  assignTBRUpWeights(r, v, l->head, A, work, best);
  if (!up) return;  // the root edge: no top part to regraft on
  collectBottomWalk(l, v, r->head, A, work.steps[0]);
  collectBottomWalk(r, v, l->head, A, work.steps[1]);
  // Without a bottom edge two levels below v, the walks with a top edge would
  // only offer again the top moves' own scores, which cannot beat the best.
  if (work.steps[0].empty() && work.steps[1].empty()) return;
  work.bottom.clear();
  for (edge* f = findBottomLeft(e); f != e; f = depthFirstTraverse(T, f))
    work.bottom.push_back(at(f));
  calcTBRaverages(T, e, A, work);
  auto withTop = [&](edge* t) {
    assignTBRUpWeightsWithTop(work.steps[0], at(r->head), e, t, work, best);
    assignTBRUpWeightsWithTop(work.steps[1], at(l->head), e, t, work, best);
  };
  for (edge* g = e;;) {
    if (edge* beside = siblingEdge(g)) {
      for (edge* t = findBottomLeft(beside);; t = depthFirstTraverse(T, t)) {
        withTop(t);
        if (t == beside) break;
      }
    }
    g = sprParent(g);
    if (!g) break;
    withTop(g);
  }
}

template <class Table>
TBRMove findTBRMove(tree* T, const Table& A, TBRWork& work) {
  TBRMove best;
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e))
    assignTBRCutWeights(T, e, A, work, best);
  return best;
}

template <class Table>
TBRMove findTBRMove(tree* T, const Table& A, std::vector<TBRWork>& work, WorkerTeam* team) {
  const int workers = team ? team->size() : 1;
  const std::size_t size = static_cast<std::size_t>(T->size);
  work.resize(static_cast<std::size_t>(workers));
  if (workers == 1) {
    if (work[0].Q.order != size) work[0] = makeTBRWork(size);
    return findTBRMove(T, A, work[0]);
  }
  std::vector<edge*> cuts;
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e)) cuts.push_back(e);
  // Each cut's own best, from a fresh start: taken in cut order with the
  // strict comparison of the scan, they give the scan's choice.
  std::vector<TBRMove> bests(cuts.size());
  team->run(cuts.size(), [&](std::size_t k, int worker) {
    TBRWork& mine = work[static_cast<std::size_t>(worker)];
    if (mine.Q.order != size) mine = makeTBRWork(size);  // zero pages until used
    assignTBRCutWeights(T, cuts[k], A, mine, bests[k]);
  });
  TBRMove best;
  for (const TBRMove& candidate : bests)
    if (candidate.cut && candidate.score < best.score) best = candidate;
  return best;
}

void TBRswitch(tree* T, edge* cut, edge* top, edge* bottom) {
  if (top) SPRTopShift(T, cut->head, top, BELOW);
  if (bottom) SPRTopShift(T, cut->head, bottom, ABOVE);
}

template <class Table>
void TBR(tree* T, Table& A, const DoubleMatrix& D, int* count, std::FILE* file,
         const RefineObserver& observer, WorkerTeam* team) {
  if (!T->root || !T->root->leftEdge) return;  // one leaf: no edge, no move
  std::vector<TBRWork> work;                   // one per worker
  // The tree may arrive with the lengths of another method (or none yet);
  // the length reported first must be the balanced one that the moves lower.
  assignBMEWeights(T, A);
  weighTree(T);
  if (logVerbose()) logText("\n  . Before TBR: tree length is %lf.\n", T->weight);
  for (;;) {
    TBRMove best = findTBRMove(T, A, work, team);
    if (!(best.score < tbrThreshold)) break;
    // The lengths and T->weight already describe T: assigned before the
    // first pass and rebuilt after every move.
    if (logVerbose()) {
      logText("  . TBR #%d: Splitting edge %s: top edge %s, bottom edge %s.\n", *count + 1,
              best.cut->label.c_str(), best.top ? best.top->label.c_str() : "none",
              best.bottom ? best.bottom->label.c_str() : "none");
      logText("  . Old tree length is %lf, new tree length should be %lf.\n", T->weight,
              T->weight + 0.25 * best.score);
    }
    double previous = T->weight;
    TBRswitch(T, best.cut, best.top, best.bottom);
    if (!finishRefineMove(T, D, A, count, file, "TBR", observer, best.score, previous, team)) break;
  }
}

template void TBR(tree*, DoubleMatrix&, const DoubleMatrix&, int*, std::FILE*,
                  const RefineObserver&, WorkerTeam*);
template void TBR(tree*, SymmetricMatrix&, const DoubleMatrix&, int*, std::FILE*,
                  const RefineObserver&, WorkerTeam*);
template void assignTBRCutWeights(tree*, edge*, const DoubleMatrix&, TBRWork&, TBRMove&);
template void assignTBRCutWeights(tree*, edge*, const SymmetricMatrix&, TBRWork&, TBRMove&);
template TBRMove findTBRMove(tree*, const DoubleMatrix&, TBRWork&);
template TBRMove findTBRMove(tree*, const SymmetricMatrix&, TBRWork&);
template TBRMove findTBRMove(tree*, const DoubleMatrix&, std::vector<TBRWork>&, WorkerTeam*);
template TBRMove findTBRMove(tree*, const SymmetricMatrix&, std::vector<TBRWork>&, WorkerTeam*);
template void calcTBRaverages(tree*, edge*, const DoubleMatrix&, TBRWork&);
template void calcTBRaverages(tree*, edge*, const SymmetricMatrix&, TBRWork&);

}  // namespace dendrix
