#include "refine/tbr.h"

#include <algorithm>
#include <limits>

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
void assignTBRDownWeightsUp(edge* e, node* v, node* ref, const Table& A, const LocalAverages& local,
                            TBRWork& work, TBRMove& best) {
  SingleScores S{work.single, best, v->parentEdge, false};
  assignDownWeightsUp(e, walkRows(A, v, ref, local), v, ref, nullptr, nullptr, 0.0, 1.0, S);
}

template <class Table>
void assignTBRDownWeightsSkew(edge* e, node* v, node* ref, const Table& A,
                              const LocalAverages& local, TBRWork& work, TBRMove& best) {
  SingleScores S{work.single, best, v->parentEdge, false};
  assignDownWeightsSkew(e, walkRows(A, v, ref, local), nullptr, nullptr, 0.0, 1.0, S);
}

// Bottom moves of v without a top move: the SPR up walk with the TBR store.
template <class Table>
void assignTBRUpWeights(edge* e, node* v, node* ref, const Table& A, const LocalAverages& local,
                        TBRWork& work, TBRMove& best) {
  SingleScores S{work.single, best, v->parentEdge, true};
  assignUpWeights(e, walkRows(A, v, ref, local), v, ref, nullptr, nullptr, 0.0, 1.0, S);
}

// The steps of the bottom walk below edge e (reached from `from`), in walk
// order. With the bottom part hanging on a top edge, only the averages
// against the outside of v change (they come from Q); the other terms are
// the same for every top edge and are kept here, computed as the walk would.
template <class Table>
void collectBottomSteps(edge* e, node* v, node* ref, edge* from, std::size_t prev, double c,
                        int parent, const Table& A, const std::vector<std::size_t>& place,
                        std::vector<TBRBottomStep>& steps) {
  node* x = e->head;
  std::size_t s = at(siblingEdge(e));
  double fixed = (cell(A, at(ref), s) - cell(A, s, at(v))) * c + cell(A, at(from), s);
  steps.push_back(
      TBRBottomStep{e, parent, at(x), place[at(x)], place[prev], fixed, cell(A, s, at(x))});
  int self = static_cast<int>(steps.size()) - 1;
  if (x->leftEdge) collectBottomSteps(x->leftEdge, v, ref, e, s, 0.5 * c, self, A, place, steps);
  if (x->rightEdge) collectBottomSteps(x->rightEdge, v, ref, e, s, 0.5 * c, self, A, place, steps);
}

template <class Table>
void collectBottomWalk(edge* side, node* v, node* ref, const Table& A,
                       const std::vector<std::size_t>& place, std::vector<TBRBottomStep>& steps) {
  steps.clear();
  node* x = side->head;
  if (x->leftEdge) collectBottomSteps(x->leftEdge, v, ref, side, at(ref), 0.5, -1, A, place, steps);
  if (x->rightEdge)
    collectBottomSteps(x->rightEdge, v, ref, side, at(ref), 0.5, -1, A, place, steps);
}

// Bottom moves of v made together with the top move to each of `tops`,
// below one child edge of v (the walk of `steps`, whose reference node is at
// place `ref` of work.bottom). `score` accumulates along the walk what each
// bottom move adds to the top move's own score, step by step, the group's
// top edges side by side (kept for the whole cut). Each score continues
// the score of the step before it in the walk, a chain the processor must
// wait along: the walks of a few top edges go side by side, their chains
// independent.
constexpr std::size_t topsTogether = 8;

// The first of the lowest candidates of one walk with one top edge: the
// score the bottom move adds, plus the top move's own.
struct WalkBest {
  double score;
  std::size_t step;
};

void scoreWithTops(const std::vector<TBRBottomStep>& steps, std::size_t ref, std::size_t firstTop,
                   std::size_t count, TBRWork& work, double* score, WalkBest* bests) {
  double own[topsTogether];
  const std::size_t length = steps.size();
  const std::size_t tops = work.tops.size();
  // Q's entries of the group's top edges lie side by side in each row.
  const double* Q = work.Q.data() + firstTop;
  work.stepRun.resize(topsTogether * length);
  double* run = work.stepRun.data();
  for (std::size_t j = 0; j < count; ++j) {
    own[j] = work.single[at(work.tops[firstTop + j])];
    bests[j] = {std::numeric_limits<double>::infinity(), length};
  }
  const double* qRef = Q + ref * tops;
  for (std::size_t i = 0; i < length; ++i) {
    const TBRBottomStep& step = steps[i];
    const bool first = step.parent < 0;
    const std::size_t parent = static_cast<std::size_t>(step.parent) * topsTogether;
    const double* qPrev = Q + step.prev * tops;
    const double* qPlace = Q + step.place * tops;
    double* runOut = run + i * topsTogether;
    double* scoreOut = score + i * topsTogether;
    for (std::size_t j = 0; j < count; ++j) {
      const double in = first ? qRef[j] : run[parent + j];
      const double R = 0.5 * (in + qPrev[j]);
      // The child edges of v score 0 as a start: the walk stores nothing there.
      const double before = first ? 0.0 : score[parent + j];
      const double mine = (((step.fixed + qPlace[j]) - R) - step.sibling) + before;
      runOut[j] = R;
      scoreOut[j] = mine;
      const double candidate = mine + own[j];
      if (candidate < bests[j].score) bests[j] = {candidate, i};
    }
  }
}

// The candidates of one top edge and one walk, in the order of the walk:
// the top move alone, then the first of the lowest with a bottom move (the
// candidates the walk offers one by one, as far as `best` can tell).
void offerWithTop(const std::vector<TBRBottomStep>& steps, const WalkBest& walk, edge* cut,
                  edge* top, const TBRWork& work, TBRMove& best) {
  const double own = work.single[at(top)];
  if (own < best.score) best = TBRMove{own, cut, top, nullptr};
  if (walk.step < steps.size() && walk.score < best.score)
    best = TBRMove{walk.score, cut, top, steps[walk.step].e};
}

// Both walks of the bottom part with each of `tops` as the top move, the
// candidates offered top by top, each walk in order, as one walk at a time
// would offer them.
void assignTBRUpWeightsWithTops(edge* cut, std::size_t refLeft, std::size_t refRight,
                                const std::vector<edge*>& tops, TBRWork& work, TBRMove& best) {
  WalkBest below[2][topsTogether];
  const std::size_t left = work.steps[0].size() * topsTogether;
  const std::size_t span = left + work.steps[1].size() * topsTogether;
  const std::size_t groups = (tops.size() + topsTogether - 1) / topsTogether;
  if (work.pairScore.size() < groups * span) work.pairScore.resize(groups * span);
  for (std::size_t first = 0; first < tops.size(); first += topsTogether) {
    const std::size_t count = std::min(topsTogether, tops.size() - first);
    edge* const* group = tops.data() + first;
    double* scores = work.pairScore.data() + (first / topsTogether) * span;
    scoreWithTops(work.steps[0], refRight, first, count, work, scores, below[0]);
    scoreWithTops(work.steps[1], refLeft, first, count, work, scores + left, below[1]);
    for (std::size_t j = 0; j < count; ++j) {
      offerWithTop(work.steps[0], below[0][j], cut, group[j], work, best);
      offerWithTop(work.steps[1], below[1][j], cut, group[j], work, best);
    }
  }
}

// The steps of the walk that fills work.Q: up the path from the cut edge to
// the root edge, then down each subtree beside that path, its root first
// and the right child's subtree before the left's, so that the walk meets
// the places of a subtree's edges in `tops` (left to right, children first)
// from the last to the first. Each step names the step it continues and the
// node whose average with the bottom part enters the running value it hands
// on (the step's own head where the walk stops: that value is never read).
void collectSubtreeSteps(edge* x, edge* from, std::size_t fromPlace,
                         const std::vector<std::size_t>& topOf, std::vector<TBRTopStep>& steps) {
  node* h = x->head;
  edge* y = !h->leftEdge ? x : (from == siblingEdge(x)) ? sprParent(x) : siblingEdge(x);
  const std::size_t t = topOf[at(x)];
  steps.push_back(TBRTopStep{at(x), t, fromPlace, at(y)});
  if (!h->leftEdge) return;
  collectSubtreeSteps(h->rightEdge, x, t, topOf, steps);
  collectSubtreeSteps(h->leftEdge, x, t, topOf, steps);
}

void collectTopSteps(edge* cut, const std::vector<std::size_t>& topOf,
                     std::vector<TBRTopStep>& steps) {
  steps.clear();
  std::size_t fromPlace = TBRTopStep::start;
  for (edge *from = cut, *x = sprParent(cut); x; from = x, x = sprParent(x)) {
    edge* onward = sprParent(x);
    steps.push_back(TBRTopStep{at(x), topOf[at(x)], fromPlace, at(onward ? siblingEdge(from) : x)});
    fromPlace = topOf[at(x)];
  }
  collectSubtreeSteps(siblingEdge(cut), cut, TBRTopStep::start, topOf, steps);
  for (edge* x = sprParent(cut); sprParent(x); x = sprParent(x))
    collectSubtreeSteps(siblingEdge(x), x, topOf[at(x)], topOf, steps);
}

// Row u of a table by node index; the table is symmetric, so the row stands
// for the column.
template <class Table>
struct IndexRow {
  const Table* A = nullptr;
  std::size_t u = 0;
  double operator[](std::size_t j) const { return cell(*A, u, j); }
};
template <>
struct IndexRow<DoubleMatrix> {
  const double* row = nullptr;
  double operator[](std::size_t j) const { return row[j]; }
};
template <class Table>
IndexRow<Table> indexRow(const Table& A, std::size_t u) {
  return {&A, u};
}
inline IndexRow<DoubleMatrix> indexRow(const DoubleMatrix& A, std::size_t u) { return {A[u]}; }

// Q for the bottom nodes u = work.bottom[k], k from `first` on, `count` of
// them, and every top edge x: the walk of work.topSteps run once for all of
// them, so that one row of A and one row of Q serve each bottom node through
// the whole walk, and the chains of the bottom nodes (each step continues
// the step it came from) go side by side. The running value of a step is the
// average between u and the part of the top left behind on the way to its
// edge.
template <std::size_t count, class Table>
void fillTopRows(const Table& A, std::size_t ci, std::size_t first, TBRWork& work) {
  const std::size_t tops = work.tops.size();
  IndexRow<Table> a[count];
  double start[count];
  double* q[count];
  for (std::size_t j = 0; j < count; ++j) {
    const std::size_t u = work.bottom[first + j];
    a[j] = indexRow(A, u);
    start[j] = cell(A, ci, u);
    q[j] = work.Q.data() + (first + j) * tops;
  }
  double* run = work.topRun.data();
  for (const TBRTopStep& s : work.topSteps) {
    double* out = run + s.t * count;
    if (s.from == TBRTopStep::start) {
      for (std::size_t j = 0; j < count; ++j) {
        q[j][s.t] = start[j];
        out[j] = a[j][s.y];
      }
    } else {
      const double* in = run + s.from * count;
      for (std::size_t j = 0; j < count; ++j) {
        q[j][s.t] = 0.25 * (a[j][s.x] - in[j]) + q[j][s.from];
        out[j] = 0.5 * (in[j] + a[j][s.y]);
      }
    }
  }
}

constexpr std::size_t bottomsTogether = 8;

template <class Table>
void fillTopAverages(const Table& A, std::size_t ci, TBRWork& work) {
  const std::size_t tops = work.tops.size();
  const std::size_t m = work.bottom.size();
  if (work.Q.size() < m * tops) work.Q.resize(m * tops);
  if (work.topRun.size() < bottomsTogether * tops) work.topRun.resize(bottomsTogether * tops);
  std::size_t k = 0;
  for (; k + bottomsTogether <= m; k += bottomsTogether)
    fillTopRows<bottomsTogether>(A, ci, k, work);
  for (; k < m; ++k) fillTopRows<1>(A, ci, k, work);
}

}  // namespace

TBRWork makeTBRWork(std::size_t size) {
  TBRWork work;
  work.single.assign(size, 0.0);
  work.place.assign(size, 0);
  work.topOf.assign(size, 0);
  return work;
}

template <class Table>
void calcTBRaverages(tree* /*T*/, edge* e, const Table& A, TBRWork& work) {
  for (std::size_t t = 0; t < work.tops.size(); ++t) work.topOf[at(work.tops[t])] = t;
  collectTopSteps(e, work.topOf, work.topSteps);
  fillTopAverages(A, at(e), work);
}

namespace {

// assignTBRCutWeights with the table's local averages gathered.
template <class Table>
void cutWeights(tree* T, edge* e, const Table& A, const LocalAverages& local, TBRWork& work,
                TBRMove& best) {
  node* v = e->head;
  // Every single-move score read while scoring this cut was written earlier
  // for the same cut, except those of the moves that change nothing and of
  // the child edges of v, which must read 0.
  std::fill(work.single.begin(), work.single.end(), 0.0);
  edge* up = sprParent(e);
  if (up) {
    edge* s = siblingEdge(e);
    assignTBRDownWeightsUp(up, v, s->head, A, local, work, best);
    assignTBRDownWeightsSkew(s, v, s->tail, A, local, work, best);
  }
  if (!v->leftEdge || !v->rightEdge) return;
  edge* l = v->leftEdge;
  edge* r = v->rightEdge;
  assignTBRUpWeights(l, v, r->head, A, local, work, best);
  assignTBRUpWeights(r, v, l->head, A, local, work, best);
  if (!up) return;  // the root edge: no top part to regraft on
  // Without a bottom edge two levels below v, the walks with a top edge would
  // only offer again the top moves' own scores, which cannot beat the best.
  if (!l->head->leftEdge && !r->head->leftEdge) return;
  work.bottom.clear();
  for (edge* f = findBottomLeft(e); f != e; f = depthFirstTraverse(T, f)) {
    work.place[at(f)] = work.bottom.size();
    work.bottom.push_back(at(f));
  }
  collectBottomWalk(l, v, r->head, A, work.place, work.steps[0]);
  collectBottomWalk(r, v, l->head, A, work.place, work.steps[1]);
  std::vector<edge*>& tops = work.tops;
  tops.clear();
  auto withTop = [&](edge* t) { tops.push_back(t); };  // in the order they are offered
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
  calcTBRaverages(T, e, A, work);
  assignTBRUpWeightsWithTops(e, work.place[at(l->head)], work.place[at(r->head)], tops, work, best);
}

}  // namespace

template <class Table>
void assignTBRCutWeights(tree* T, edge* e, const Table& A, TBRWork& work, TBRMove& best) {
  LocalAverages local;
  gatherLocalAverages(T, A, local);
  cutWeights(T, e, A, local, work, best);
}

template <class Table>
TBRMove findTBRMove(tree* T, const Table& A, TBRWork& work) {
  TBRMove best;
  LocalAverages local;
  gatherLocalAverages(T, A, local);
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e))
    cutWeights(T, e, A, local, work, best);
  return best;
}

template <class Table>
TBRMove findTBRMove(tree* T, const Table& A, std::vector<TBRWork>& work, WorkerTeam* team) {
  const int workers = team ? team->size() : 1;
  const std::size_t size = static_cast<std::size_t>(T->size);
  work.resize(static_cast<std::size_t>(workers));
  if (workers == 1) {
    if (work[0].single.size() != size) work[0] = makeTBRWork(size);
    return findTBRMove(T, A, work[0]);
  }
  std::vector<edge*> cuts;
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e)) cuts.push_back(e);
  // Each cut's own best, from a fresh start: taken in cut order with the
  // strict comparison of the scan, they give the scan's choice.
  std::vector<TBRMove> bests(cuts.size());
  LocalAverages local;
  gatherLocalAverages(T, A, local);
  team->run(cuts.size(), [&](std::size_t k, int worker) {
    TBRWork& mine = work[static_cast<std::size_t>(worker)];
    if (mine.single.size() != size) mine = makeTBRWork(size);  // zero pages until used
    cutWeights(T, cuts[k], A, local, mine, bests[k]);
  });
  TBRMove best;
  for (const TBRMove& candidate : bests)
    if (candidate.cut && candidate.score < best.score) best = candidate;
  return best;
}

double TBRPairScore(const TBRWork& work, std::size_t top, std::size_t bottom) {
  const std::size_t t = work.topOf[top];
  const std::size_t left = work.steps[0].size();
  const double* scores = work.pairScore.data() +
                         (t / topsTogether) * (left + work.steps[1].size()) * topsTogether +
                         t % topsTogether;
  for (std::size_t walk = 0; walk < 2; ++walk)
    for (std::size_t i = 0; i < work.steps[walk].size(); ++i)
      if (work.steps[walk][i].x == bottom) return scores[(walk * left + i) * topsTogether];
  return 0.0;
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
template void TBR(tree*, TreeOrderTable&, const DoubleMatrix&, int*, std::FILE*,
                  const RefineObserver&, WorkerTeam*);
template void assignTBRCutWeights(tree*, edge*, const DoubleMatrix&, TBRWork&, TBRMove&);
template void assignTBRCutWeights(tree*, edge*, const SymmetricMatrix&, TBRWork&, TBRMove&);
template void assignTBRCutWeights(tree*, edge*, const TreeOrderTable&, TBRWork&, TBRMove&);
template TBRMove findTBRMove(tree*, const DoubleMatrix&, TBRWork&);
template TBRMove findTBRMove(tree*, const SymmetricMatrix&, TBRWork&);
template TBRMove findTBRMove(tree*, const TreeOrderTable&, TBRWork&);
template TBRMove findTBRMove(tree*, const DoubleMatrix&, std::vector<TBRWork>&, WorkerTeam*);
template TBRMove findTBRMove(tree*, const SymmetricMatrix&, std::vector<TBRWork>&, WorkerTeam*);
template TBRMove findTBRMove(tree*, const TreeOrderTable&, std::vector<TBRWork>&, WorkerTeam*);
template void calcTBRaverages(tree*, edge*, const DoubleMatrix&, TBRWork&);
template void calcTBRaverages(tree*, edge*, const SymmetricMatrix&, TBRWork&);
template void calcTBRaverages(tree*, edge*, const TreeOrderTable&, TBRWork&);

}  // namespace dendrix
