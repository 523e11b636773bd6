// The recursive walks that score subtree prune-and-regraft moves of one node
// v from the balanced averages table alone. Shared by SPR (which keeps the
// scores in a row per move kind) and TBR (which keeps them in the slice of
// the cut edge and tracks its best reconnection as it goes), so the scoring
// formulas exist once.
//
// Every walk visits edge e (head x) arriving from edge `from` (null on the
// first call, which scores nothing for e itself and only starts the walk).
// `prev` is the node whose average enters the running value `run`, and `c`
// the weight that the pruned side has in the averages being corrected; it
// halves with every step away from v.
//
// A score is four times the predicted change of the balanced tree length;
// negative is better. Each score builds on the score of the edge the walk
// came from, so `Scores` must hand back what was stored for that edge (0 for
// the edges next to v, which the first calls never store).
//
// `Scores` provides:
//   double get(const node* x)  - the score stored for the edge headed by x;
//   void set(edge* e, double score) - stores the score of the move to e.
#pragma once

#include "core/matrix.h"
#include "tree/tree.h"

namespace dendrix {

inline double sprAverage(const DoubleMatrix& A, const node* a, const node* b) {
  return A[static_cast<std::size_t>(a->index)][static_cast<std::size_t>(b->index)];
}
inline double sprAverage(const SymmetricMatrix& A, const node* a, const node* b) {
  return A(static_cast<std::size_t>(a->index), static_cast<std::size_t>(b->index));
}

inline edge* sprParent(const edge* e) { return e->tail->parentEdge; }

// Down moves of v onto edges below e, e lying in a subtree beside the path
// from v's parent upwards.
template <class Table, class Scores>
void assignDownWeightsDown(edge* e, node* v, node* ref, edge* from, node* prev, double run,
                           double c, const Table& A, Scores& W) {
  node* x = e->head;
  edge* s = siblingEdge(e);
  double R = run;
  if (from) {
    node* sh = s->head;
    R = 0.5 * (run + sprAverage(A, v, prev));
    W.set(e,
          ((((sprAverage(A, sh, ref) - sprAverage(A, sh, v)) * c + sprAverage(A, sh, from->head)) +
            sprAverage(A, v, x)) -
           R) -
              sprAverage(A, sh, x) + W.get(from->head));
  }
  if (x->leftEdge) assignDownWeightsDown(x->leftEdge, v, ref, e, s->head, R, 0.5 * c, A, W);
  if (x->rightEdge) assignDownWeightsDown(x->rightEdge, v, ref, e, s->head, R, 0.5 * c, A, W);
}

// Down moves of v onto e, a sibling edge of the path from v upwards, and then
// onto the edges below it.
template <class Table, class Scores>
void assignDownWeightsSkew(edge* e, node* v, node* ref, edge* from, node* prev, double run,
                           double c, const Table& A, Scores& W) {
  node* x = e->head;
  node* t = e->tail;
  double R = 0.0;
  double next = 0.5;
  if (from) {
    R = 0.5 * (run + sprAverage(A, v, prev));
    W.set(e, ((((sprAverage(A, ref, t) - sprAverage(A, v, t)) * c + sprAverage(A, from->head, t)) +
               sprAverage(A, v, x)) -
              R) -
                 sprAverage(A, t, x) + W.get(from->head));
    next = 0.5 * c;
  } else {
    R = sprAverage(A, v, t);
  }
  if (x->leftEdge) assignDownWeightsDown(x->leftEdge, v, ref, e, t, R, next, A, W);
  if (x->rightEdge) assignDownWeightsDown(x->rightEdge, v, ref, e, t, R, next, A, W);
}

// Down moves of v onto e, an edge on the path from v's parent to the root,
// then further up and into the sibling subtrees of that path.
template <class Table, class Scores>
void assignDownWeightsUp(edge* e, node* v, node* ref, edge* from, node* prev, double run, double c,
                         const Table& A, Scores& W) {
  node* x = e->head;
  node* y = ref;
  double R = 0.0;
  double next = 0.5;
  if (from) {
    node* s2 = siblingEdge(from)->head;
    R = 0.5 * (run + sprAverage(A, v, prev));
    W.set(e,
          ((((sprAverage(A, s2, ref) - sprAverage(A, s2, v)) * c + sprAverage(A, s2, from->head)) +
            sprAverage(A, v, x)) -
           R) -
              sprAverage(A, s2, x) + W.get(from->head));
    y = s2;
    next = 0.5 * c;
  } else {
    R = sprAverage(A, ref, v);
  }
  if (edge* up = sprParent(e)) {
    assignDownWeightsUp(up, v, ref, e, y, R, next, A, W);
    assignDownWeightsSkew(siblingEdge(e), v, ref, e, y, R, next, A, W);
  }
}

// Up moves: the rest of the tree, hanging at v, onto e inside v's subtree.
template <class Table, class Scores>
void assignUpWeights(edge* e, node* v, node* ref, edge* from, node* prev, double run, double c,
                     const Table& A, Scores& W) {
  node* x = e->head;
  node* y = ref;
  double R = 0.0;
  double next = 0.5;
  if (from) {
    node* s = siblingEdge(e)->head;
    R = 0.5 * (run + sprAverage(A, v, prev));
    W.set(e, ((((sprAverage(A, ref, s) - sprAverage(A, v, s)) * c + sprAverage(A, from->head, s)) +
               sprAverage(A, v, x)) -
              R) -
                 sprAverage(A, s, x) + W.get(from->head));
    y = s;
    next = 0.5 * c;
  } else {
    R = sprAverage(A, ref, v);
  }
  if (x->leftEdge) assignUpWeights(x->leftEdge, v, ref, e, y, R, next, A, W);
  if (x->rightEdge) assignUpWeights(x->rightEdge, v, ref, e, y, R, next, A, W);
}

// All down moves of v (the subtree below v onto an edge outside it).
template <class Table, class Scores>
void assignDownWeights(node* v, const Table& A, Scores& W) {
  edge* e = v->parentEdge;
  edge* up = sprParent(e);
  edge* s = siblingEdge(e);
  if (up) {
    assignDownWeightsUp(up, v, s->head, nullptr, nullptr, 0.0, 1.0, A, W);
    assignDownWeightsSkew(s, v, s->tail, nullptr, nullptr, 0.0, 1.0, A, W);
  } else if (s) {
    assignDownWeightsSkew(s, v, s->tail, nullptr, nullptr, 0.0, 1.0, A, W);
  }
}

}  // namespace dendrix
