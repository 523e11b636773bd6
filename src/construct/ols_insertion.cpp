/*
 * Grows a tree one species at a time under an ordinary least-squares criterion, with means
 * weighted by leaf counts. GMEaddSpecies fills v's row and column of A, scores the edges from the
 * root down and splits the best one. A is indexed by the node at an edge's lower end: for edges in
 * separate subtrees it holds the mean distance between what lies below each, for nested edges
 * between the outside of the upper and the inside of the lower. While v is being placed, A[e][v]
 * is its mean to below e and A[v][e] to outside e.
 */
#include "construct/ols_insertion.h"

#include <cassert>
#include <cstdio>

#include "core/codes.h"
#include "core/format.h"
#include "core/log.h"
#include "core/matrix.h"
#include "criterion/table_access.h"

namespace dendrix {

namespace {

// Where the species being inserted lies relative to the edge being updated
// (ABOVE, shared with updateSizes, comes from core/codes.h).
constexpr int LEFTWARD = 3;
constexpr int RIGHTWARD = 4;
constexpr int BESIDE = 5;

}  // namespace

// Weighting by leaf counts gives each species below e an equal share: children with 1 and 3 leaves
// and means 4 and 8 give (1*4 + 3*8)/4 = 7.
double GMEcalcDownAverage(const node* v, const edge* e, const DoubleMatrix& D,
                          const DoubleMatrix& A) {
  if (leaf(e->head)) return D[v->index2][e->head->index2];
  const edge* l = e->head->leftEdge;
  const edge* r = e->head->rightEdge;
  return (bs(l) * A[l->head->index][v->index] + bs(r) * A[r->head->index][v->index]) / bs(e);
}

// Outside e lie the outside of its parent and the subtree of its sibling, so the weights ts(p) and
// bs(s) add up to ts(e).
double GMEcalcUpAverage(const node* v, const edge* e, const DoubleMatrix& D,
                        const DoubleMatrix& A) {
  const edge* p = parentOf(e);
  if (p == nullptr) return D[v->index2][e->tail->index2];  // the root edge: outside is the root
  const edge* s = siblingEdge(e);
  return (ts(p) * A[v->index][p->head->index] + bs(s) * A[s->head->index][v->index]) / ts(e);
}

void GMEcalcNewvAverages(tree* T, node* v, const DoubleMatrix& D, DoubleMatrix& A) {
  // Downward means need the children first (post-order), upward means the
  // parent first (pre-order).
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e))
    at(A, e, v) = GMEcalcDownAverage(v, e, D, A);
  // The downward pass must be complete first, since the mean outside e reads the mean below its
  // sibling.
  for (edge* e = topFirstTraverse(T, nullptr); e; e = topFirstTraverse(T, e))
    at(A, v, e) = GMEcalcUpAverage(v, e, D, A);
}

// The three weights sum to zero, so six equal distances leave the score unchanged.
double wf4(double lambda, double lambda2, double D_AB, double D_AC, double D_AD, double D_BC,
           double D_BD, double D_CD) {
  return (1 - lambda) * (D_AD + D_BC) + (lambda2 - 1) * (D_BD + D_AC) +
         (lambda - lambda2) * (D_CD + D_AB);
}

// Adds to p's score the change from moving v from p to e, so p must be scored first and e cannot
// be the root edge. With one leaf in each of A, B and C, N is 2 and both lambdas are 1/2; if D_AD
// is 2 and the other distances are 6, the change is (8 - 12)/2 = -2.
void testEdge(edge* e, const node* v, const DoubleMatrix& A) {
  const edge* s = siblingEdge(e);
  const edge* p = parentOf(e);
  const double N = bs(e) * ts(p) + bs(s);
  const double lambda_p = N / ((ts(p) + 1) * bs(p));
  const double lambda_e = N / ((bs(e) + 1) * ts(e));
  const int iv = v->index;
  const int ie = e->head->index, is = s->head->index, ip = p->head->index;
  // Subtrees: A below e, B outside p, C below s, D the new species.
  e->totalweight =
      wf4(lambda_p, lambda_e, A[ie][ip], A[ie][is], A[ie][iv], A[is][ip], A[iv][ip], A[is][iv]) +
      p->totalweight;
}

// Walks away from the insertion point while the counts still exclude v. A mean whose one side
// gains v becomes (n * old + mean to v)/(n + 1), n being that side's leaf count: 6 over 3 leaves
// with v at 10 gives (18 + 10)/4 = 7.
void updateSubTreeAverages(DoubleMatrix& A, edge* e, const node* v, int direction) {
  edge* l = e->head->leftEdge;
  edge* r = e->head->rightEdge;
  edge* s = siblingEdge(e);
  edge* p = parentOf(e);
  node* t = e->tail;
  switch (direction) {
    case ABOVE:
      // v joins the outside of e and of every edge below it.
      at(A, e, e) = (ts(e) * at(A, e, e) + at(A, e, v)) / (ts(e) + 1);
      setBoth(A, p, e, (ts(p) * at(A, p, e) + at(A, e, v)) / (ts(p) + 1));
      if (l) {
        updateSubTreeAverages(A, l, v, ABOVE);
        setBoth(A, p, l, (ts(p) * at(A, p, l) + at(A, l, v)) / (ts(p) + 1));
      }
      if (r) {
        updateSubTreeAverages(A, r, v, ABOVE);
        setBoth(A, p, r, (ts(p) * at(A, p, r) + at(A, r, v)) / (ts(p) + 1));
      }
      break;
    case BESIDE:
      // v joins the subtree of the sibling s.
      at(A, e, e) = (ts(e) * at(A, e, e) + at(A, e, v)) / (ts(e) + 1);
      if (l) {
        updateSubTreeAverages(A, l, v, ABOVE);
        setBoth(A, s, l, (bs(s) * at(A, s, l) + at(A, l, v)) / (bs(s) + 1));
      }
      if (r) {
        updateSubTreeAverages(A, r, v, ABOVE);
        setBoth(A, s, r, (bs(s) * at(A, s, r) + at(A, r, v)) / (bs(s) + 1));
      }
      break;
    case LEFTWARD:
    case RIGHTWARD: {
      // v joins the subtree of e, on the side of `near`; `far` is the other child.
      edge* near = direction == LEFTWARD ? l : r;
      edge* far = direction == LEFTWARD ? r : l;
      at(A, e, e) = (bs(e) * at(A, e, e) + at(A, v, e)) / (bs(e) + 1);
      setBoth(A, t, e->head, (bs(e) * at(A, e, t) + at(A, v, t)) / (bs(e) + 1));
      setBoth(A, near, far, (bs(near) * at(A, far, near) + at(A, far, v)) / (bs(near) + 1));
      if (s) {
        updateSubTreeAverages(A, s, v, BESIDE);
        setBoth(A, near, s, (bs(near) * at(A, near, s) + at(A, s, v)) / (bs(near) + 1));
      }
      // The direction passed up names the side of p on which e hangs, so the next call takes e as
      // `near`.
      if (p) {
        updateSubTreeAverages(A, p, v, e == t->leftEdge ? LEFTWARD : RIGHTWARD);
        setBoth(A, p, near, (bs(near) * at(A, near, p) + at(A, v, p)) / (bs(near) + 1));
      }
      break;
    }
    default:
      break;
  }
}

// After the split, h's index stands for the lower part of e and w's for the upper part, whose
// subtree gains v. w's entries are therefore derived from h's old ones before those change.
void GMEupdateAveragesMatrix(DoubleMatrix& A, edge* e, const node* v, const node* w) {
  node* h = e->head;
  node* t = e->tail;
  edge* l = h->leftEdge;
  edge* r = h->rightEdge;
  edge* s = siblingEdge(e);
  edge* p = parentOf(e);
  const double b = bs(e);
  at(A, w, w) = (b * A[h->index][h->index] + A[v->index][h->index]) / (b + 1);
  A[v->index][v->index] = (b * A[h->index][v->index] + ts(e) * A[v->index][h->index]) / (b + ts(e));
  setBoth(A, v, w, A[v->index][h->index]);
  setBoth(A, t, w, (b * A[h->index][t->index] + A[v->index][t->index]) / (b + 1));
  setBoth(A, w, h, A[h->index][h->index]);
  if (s) {
    // Must come before the call on p, which overwrites the stored mean of s and e.
    setBoth(A, s->head, w, (b * at(A, s, e) + at(A, s, v)) / (b + 1));
    updateSubTreeAverages(A, s, v, BESIDE);
  }
  if (p) updateSubTreeAverages(A, p, v, e == t->leftEdge ? LEFTWARD : RIGHTWARD);
  if (l) updateSubTreeAverages(A, l, v, ABOVE);
  if (r) updateSubTreeAverages(A, r, v, ABOVE);
  A[h->index][h->index] = (ts(e) * A[h->index][h->index] + A[h->index][v->index]) / (ts(e) + 1);
  // v now sits beside h, so its mean to the outside of e gives way to its mean to below h; the
  // lines above needed the old value.
  A[v->index][h->index] = A[h->index][v->index];
  A[t->index][v->index] = A[v->index][t->index];
  if (l) at(A, v, l) = at(A, l, v);
  if (r) at(A, v, r) = at(A, r, v);
  if (s) at(A, v, s) = at(A, s, v);
}

void GMEsplitEdge(tree* T, node* v, edge* e, DoubleMatrix& A) {
  node* h = e->head;
  node* w = makeNode("", T->size + 1);
  edge* pendant = makeEdge(strFormat("E%d", T->size), w, v, 0.0);
  edge* internal = makeEdge(strFormat("E%d", T->size + 1), w, h, 0.0);
  if (logVerbose())
    logText("  . Inserting node %s on edge %s between nodes %s and %s.\n", v->label.c_str(),
            e->label.c_str(), e->tail->label.c_str(), h->label.c_str());
  // The update reads the tree and the sizes as they are without v.
  GMEupdateAveragesMatrix(A, e, v, w);
  w->parentEdge = e;
  h->parentEdge = internal;
  v->parentEdge = pendant;
  e->head = w;
  T->size += 2;
  w->leftEdge = internal;
  w->rightEdge = pendant;
  pendant->bottomsize = 1;
  pendant->topsize = e->bottomsize + e->topsize;
  // These counts still leave v out, so the updateSizes calls must follow.
  internal->bottomsize = e->bottomsize;
  internal->topsize = e->topsize;
  updateSizes(internal, ABOVE);
  updateSizes(e, BELOW);
}

tree* GMEaddSpecies(tree* T, node* v, const DoubleMatrix& D, DoubleMatrix& A) {
  if (logVerbose()) logText("  . Adding %s.\n", v->label.c_str());
  if (T == nullptr) {
    T = newTree();
    T->root = v;
    v->index = 0;
    T->size = 1;
    return T;
  }
  assert(v->index2 >= 0 && static_cast<std::size_t>(v->index2) < D.order);
  if (T->size == 1) {
    v->index = 1;
    assert(A.order >= 2);
    edge* e = makeEdge("E1", T->root, v, 0.0);
    e->bottomsize = 1;
    e->topsize = 1;
    A[v->index][v->index] = D[v->index2][T->root->index2];
    v->parentEdge = e;
    T->root->leftEdge = e;
    T->size = 2;
    return T;
  }
  // v and w take the next two indices: in a tree of two nodes v gets 2 and w gets 3, hence the
  // order required of A.
  v->index = T->size;
  assert(A.order >= static_cast<std::size_t>(T->size) + 2);
  GMEcalcNewvAverages(T, v, D, A);
  // Scores are relative to inserting on the root edge, which scores 0; a
  // strictly lower score is needed to move away, so ties keep the edge met
  // first in top-first order.
  edge* best = T->root->leftEdge;
  best->totalweight = 0.0;
  double bestScore = 0.0;
  for (edge* e = topFirstTraverse(T, best); e; e = topFirstTraverse(T, e)) {
    testEdge(e, v, A);
    if (e->totalweight < bestScore) {
      best = e;
      bestScore = e->totalweight;
    }
  }
  GMEsplitEdge(T, v, best, A);
  return T;
}

}  // namespace dendrix
