#include "criterion/ols_averages.h"

#include <cassert>
#include <vector>

#include "criterion/table_access.h"

namespace dendrix {

namespace {

// The mean of D over (below e) x (outside e) for an edge with a leaf head,
// from the entries against its parent and sibling (already filled).
double leafOutsideMean(const edge* e, const DoubleMatrix& D, const DoubleMatrix& A, const tree* T) {
  const edge* p = parentOf(e);
  if (p == nullptr) return D[e->head->index2][T->root->index2];
  const edge* s = siblingEdge(e);
  return (ts(p) * at(A, e, p) + bs(s) * at(A, e, s)) / ts(e);
}

}  // namespace

void fillTableUp(edge* e, edge* f, DoubleMatrix& A, const DoubleMatrix& D, tree* T) {
  // Walk from the root edge down to f so that each step reads the entry
  // against the parent edge just written; iterative, as trees can be deep.
  std::vector<edge*> path;
  for (edge* g = f; g; g = parentOf(g)) path.push_back(g);
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    edge* g = *it;
    if (g->tail == T->root) {
      if (leaf(e->head)) {
        setBoth(A, e, g, D[e->head->index2][T->root->index2]);
      } else {
        const edge* l = e->head->leftEdge;
        const edge* r = e->head->rightEdge;
        setBoth(A, e, g, (bs(l) * at(A, g, l) + bs(r) * at(A, g, r)) / bs(e));
      }
    } else {
      const edge* up = parentOf(g);
      const edge* s = siblingEdge(g);
      setBoth(A, e, g, (ts(up) * at(A, e, up) + bs(s) * at(A, e, s)) / ts(g));
    }
  }
}

void makeOLSAveragesTable(tree* T, const DoubleMatrix& D, DoubleMatrix& A) {
  if (T->root->leftEdge == nullptr) return;  // a single taxon has no edge
  assert(A.order >= static_cast<std::size_t>(T->size));
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e)) {
    const bool leafHead = leaf(e->head);
    const edge* l = e->head->leftEdge;
    const edge* r = e->head->rightEdge;
    // Every edge after e in post-order is either above e (its ancestors, met
    // in order from par(e) up) or disjoint from it; the ancestors are done
    // by fillTableUp.
    const edge* ancestor = parentOf(e);
    for (edge* f = e; f; f = depthFirstTraverse(T, f)) {
      if (f == ancestor) {
        ancestor = parentOf(ancestor);
        continue;
      }
      double value;
      if (!leafHead) {
        value = (bs(l) * at(A, f, l) + bs(r) * at(A, f, r)) / bs(e);
      } else if (leaf(f->head)) {
        value = D[e->head->index2][f->head->index2];
      } else {
        const edge* fl = f->head->leftEdge;
        const edge* fr = f->head->rightEdge;
        value = (bs(fl) * at(A, e, fl) + bs(fr) * at(A, e, fr)) / bs(f);
      }
      setBoth(A, e, f, value);
    }
    if (parentOf(e)) fillTableUp(e, parentOf(e), A, D, T);
    // A leaf edge's diagonal would otherwise hold D's diagonal; give it its
    // mean against the rest of the tree like every other edge, which is also
    // the length of the only edge of a two-taxon tree.
    if (leafHead) at(A, e, e) = leafOutsideMean(e, D, A, T);
  }
}

double wf(double lambda, double D_LR, double D_LU, double D_LD, double D_RU, double D_RD,
          double D_DU) {
  return 0.5 * ((lambda * (D_LU + D_RD) + (1 - lambda) * (D_LD + D_RU)) - (D_LR + D_DU));
}

double OLSint(const edge* e, const DoubleMatrix& A) {
  const edge* l = e->head->leftEdge;
  const edge* r = e->head->rightEdge;
  const edge* s = siblingEdge(e);
  const int il = l->head->index, ir = r->head->index, is = s->head->index, it = e->tail->index;
  const double lambda = (bs(s) * bs(l) + bs(r) * ts(parentOf(e))) / (bs(e) * ts(e));
  // L and R below e, D = S beside it, U outside its parent.
  return wf(lambda, A[il][ir], A[il][it], A[il][is], A[ir][it], A[ir][is], A[is][it]);
}

double OLSext(const edge* e, const DoubleMatrix& A) {
  // Two taxa: the table holds the distance between them.
  if (leaf(e->head) && leaf(e->tail)) return at(A, e, e);
  if (leaf(e->tail)) {  // the root edge
    const edge* l = e->head->leftEdge;
    const edge* r = e->head->rightEdge;
    return 0.5 * ((at(A, e, l) + at(A, e, r)) - at(A, l, r));
  }
  const edge* s = siblingEdge(e);
  const int ie = e->head->index, is = s->head->index, it = e->tail->index;
  return 0.5 * ((A[ie][it] + A[ie][is]) - A[is][it]);
}

void assignOLSWeights(tree* T, const DoubleMatrix& A) {
  if (T->root->leftEdge == nullptr) return;  // a single taxon has no edge
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e))
    e->distance = (leaf(e->head) || leaf(e->tail)) ? OLSext(e, A) : OLSint(e, A);
}

}  // namespace dendrix
