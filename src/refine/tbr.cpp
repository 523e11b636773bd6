#include "refine/tbr.h"

#include "build/bme_insertion.h"
#include "refine/spr.h"
#include "refine/spr_walks.h"
#include "run/codes.h"

namespace dendrix {

namespace {

// A reconnection is performed only below this; it also ends the loop.
constexpr double tbrThreshold = -1e-7;

// Direction codes of calcTBRTopBottomAverage.
constexpr int movingUp = 1;
constexpr int movingDown = 2;

std::size_t at(const node* v) { return static_cast<std::size_t>(v->index); }
std::size_t at(const edge* e) { return static_cast<std::size_t>(e->head->index); }

// Scores of single moves of the current cut live on the diagonal of its
// slice; every score stored is offered as the best reconnection at once, so
// the first of equal candidates in scoring order wins.
struct TopScores {
  DoubleMatrix& W;
  TBRMove& best;
  edge* cut;
  double get(const node* x) const { return W[at(x)][at(x)]; }
  void set(edge* e, double score) {
    W[at(e)][at(e)] = score;
    if (score < best.score) best = TBRMove{score, cut, e, nullptr};
  }
};

struct BottomScores {
  DoubleMatrix& W;
  TBRMove& best;
  edge* cut;
  double get(const node* x) const { return W[at(x)][at(x)]; }
  void set(edge* e, double score) {
    W[at(e)][at(e)] = score;
    if (score < best.score) best = TBRMove{score, cut, nullptr, e};
  }
};

// Top moves: the SPR down-move walks with the TBR store.
void assignTBRDownWeightsUp(edge* e, node* v, node* ref, DoubleMatrix& W, const DoubleMatrix& A, TBRMove& best) {
  TopScores S{W, best, v->parentEdge};
  assignDownWeightsUp(e, v, ref, nullptr, nullptr, 0.0, 1.0, A, S);
}

void assignTBRDownWeightsSkew(edge* e, node* v, node* ref, DoubleMatrix& W, const DoubleMatrix& A,
                              TBRMove& best) {
  TopScores S{W, best, v->parentEdge};
  assignDownWeightsSkew(e, v, ref, nullptr, nullptr, 0.0, 1.0, A, S);
}

// Bottom moves of v onto e (head x). Without a top edge this is the SPR up
// walk; with top edge `top`, the bottom part hangs on `top` and the averages
// against the outside of v come from Q, while W[x][top] accumulates the score
// that the bottom move adds to the top move's own score W[top][top].
void assignTBRUpWeights(edge* e, node* v, node* ref, edge* from, node* prev, double run, double c,
                        const DoubleMatrix& A, const DoubleMatrix& Q, DoubleMatrix& W, edge* top, TBRMove& best) {
  edge* cut = v->parentEdge;
  if (!top) {
    BottomScores S{W, best, cut};
    assignUpWeights(e, v, ref, from, prev, run, c, A, S);
    return;
  }
  node* x = e->head;
  std::size_t t = at(top);
  node* y = ref;
  double R = 0.0;
  double next = 0.5;
  if (!from) {
    if (W[t][t] < best.score) best = TBRMove{W[t][t], cut, top, nullptr};
    R = Q[at(ref)][t];
  } else {
    node* s = siblingEdge(e)->head;
    R = 0.5 * (run + Q[at(prev)][t]);
    double score = ((((A[at(ref)][at(s)] - A[at(s)][at(v)]) * c + A[at(from)][at(s)]) + Q[at(x)][t]) - R) -
                   A[at(s)][at(x)] + W[at(from)][t];
    W[at(x)][t] = score;
    if (score + W[t][t] < best.score) best = TBRMove{score + W[t][t], cut, top, e};
    y = s;
    next = 0.5 * c;
  }
  if (x->leftEdge) assignTBRUpWeights(x->leftEdge, v, ref, e, y, R, next, A, Q, W, top, best);
  if (x->rightEdge) assignTBRUpWeights(x->rightEdge, v, ref, e, y, R, next, A, Q, W, top, best);
}

// Q[u][x] for the top edge x reached from `from`, then onwards: up the path
// to the root (direction movingUp) and down every subtree beside it
// (movingDown). `run` is the running average between u and the part of the
// top left behind on the way.
void calcTBRTopBottomAverage(node* u, const DoubleMatrix& A, DoubleMatrix& Q, double run, edge* cut, edge* x,
                             edge* from, int direction) {
  std::size_t ui = at(u);
  for (;;) {
    bool first = (from == cut);
    if (first)
      Q[ui][at(x)] = A[ui][at(cut)];
    else
      Q[ui][at(x)] = 0.25 * (A[ui][at(x)] - run) + Q[ui][at(from)];
    if (direction == movingUp) {
      edge* up = sprParent(x);
      if (!up) return;
      edge* y = siblingEdge(from);
      run = first ? A[ui][at(y)] : 0.5 * (run + A[ui][at(y)]);
      edge* beside = siblingEdge(x);
      calcTBRTopBottomAverage(u, A, Q, run, cut, up, x, movingUp);
      from = x;
      x = beside;
      direction = movingDown;
    } else {
      if (!x->head->leftEdge) return;
      edge* y = (from == siblingEdge(x)) ? sprParent(x) : siblingEdge(x);
      run = first ? A[ui][at(y)] : 0.5 * (run + A[ui][at(y)]);
      calcTBRTopBottomAverage(u, A, Q, run, cut, x->head->leftEdge, x, movingDown);
      from = x;
      x = x->head->rightEdge;
    }
  }
}

}  // namespace

void calcTBRaverages(tree* T, edge* e, const DoubleMatrix& A, DoubleMatrix& Q) {
  edge* up = sprParent(e);
  edge* s = siblingEdge(e);
  for (edge* f = findBottomLeft(e); f != e; f = depthFirstTraverse(T, f)) {
    calcTBRTopBottomAverage(f->head, A, Q, 0.0, e, up, e, movingUp);
    calcTBRTopBottomAverage(f->head, A, Q, 0.0, e, s, e, movingDown);
  }
}

void assignTBRCutWeights(tree* T, edge* e, const DoubleMatrix& A, DoubleMatrix& Q, DoubleMatrix& W,
                         TBRMove& best) {
  node* v = e->head;
  std::size_t size = static_cast<std::size_t>(T->size);
  // Every score read while scoring this cut was written earlier for the same
  // cut, except those of the moves that change nothing and of the child edges
  // of v, which must read 0: the diagonal and the rows of v's children.
  for (std::size_t i = 0; i < size; ++i) W[i][i] = 0.0;
  for (edge* child : {v->leftEdge, v->rightEdge})
    if (child) std::fill(W[at(child)], W[at(child)] + size, 0.0);

  if (edge* up = sprParent(e)) {
    edge* s = siblingEdge(e);
    assignTBRDownWeightsUp(up, v, s->head, W, A, best);
    assignTBRDownWeightsSkew(s, v, s->tail, W, A, best);
    calcTBRaverages(T, e, A, Q);
  }
  if (!v->leftEdge || !v->rightEdge) return;
  edge* l = v->leftEdge;
  edge* r = v->rightEdge;
  auto bottomMoves = [&](edge* top) {
    assignTBRUpWeights(l, v, r->head, nullptr, nullptr, 0.0, 1.0, A, Q, W, top, best);
    assignTBRUpWeights(r, v, l->head, nullptr, nullptr, 0.0, 1.0, A, Q, W, top, best);
  };
  bottomMoves(nullptr);
  for (edge* g = e;;) {
    if (edge* beside = siblingEdge(g)) {
      for (edge* t = findBottomLeft(beside);; t = depthFirstTraverse(T, t)) {
        bottomMoves(t);
        if (t == beside) break;
      }
    }
    g = sprParent(g);
    if (!g) break;
    bottomMoves(g);
  }
}

TBRMove findTBRMove(tree* T, const DoubleMatrix& A, DoubleMatrix& Q, DoubleMatrix& W) {
  TBRMove best;
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e))
    assignTBRCutWeights(T, e, A, Q, W, best);
  return best;
}

void TBRswitch(tree* T, edge* cut, edge* top, edge* bottom) {
  if (top) SPRTopShift(T, cut->head, top, BELOW);
  if (bottom) SPRTopShift(T, cut->head, bottom, ABOVE);
}

void TBR(tree* T, DoubleMatrix& A, const DoubleMatrix& D, int* count, std::FILE* file,
         const RefineObserver& observer) {
  if (!T->root || !T->root->leftEdge) return;  // one leaf: no edge, no move
  std::size_t size = static_cast<std::size_t>(T->size);
  DoubleMatrix Q = initDoubleMatrix(size);
  DoubleMatrix W = initDoubleMatrix(size);
  // The tree may arrive with the lengths of another method (or none yet);
  // the length reported first must be the balanced one that the moves lower.
  assignBMEWeights(T, A);
  weighTree(T);
  if (verbose) std::printf("\n  . Before TBR: tree length is %lf.\n", T->weight);
  for (;;) {
    TBRMove best = findTBRMove(T, A, Q, W);
    if (!(best.score < tbrThreshold)) break;
    assignBMEWeights(T, A);
    weighTree(T);
    if (verbose) {
      std::printf("  . TBR #%d: Splitting edge %s: top edge %s, bottom edge %s.\n", *count + 1,
                  best.cut->label.c_str(), best.top ? best.top->label.c_str() : "none",
                  best.bottom ? best.bottom->label.c_str() : "none");
      std::printf("  . Old tree length is %lf, new tree length should be %lf.\n", T->weight,
                  T->weight + 0.25 * best.score);
    }
    double previous = T->weight;
    TBRswitch(T, best.cut, best.top, best.bottom);
    // Later consumers of the tree rely on the size fields; the move made them stale.
    partitionSizes(T);
    makeBMEAveragesTable(T, D, A);
    assignBMEWeights(T, A);
    weighTree(T);
    ++*count;
    if (verbose) std::printf("  . TBR %5d: new tree length is %lf.\n", *count, T->weight);
    if (file) std::fprintf(file, "\tTBR  %5d: new tree length is %lf.\n", *count, T->weight);
    if (observer) observer(T, best.score);
    // A move shortens the tree by more than 2.5e-8 by its score; a rebuilt
    // length that did not drop means rounding misled the score (distances of
    // extreme magnitude). Stopping then keeps every length strictly
    // decreasing, so no tree is visited twice and the loop ends.
    if (!(T->weight < previous)) break;
  }
}

}  // namespace dendrix
