#include "refine/nni.h"

#include <cstddef>

#include "core/log.h"
#include "core/progress.h"
#include "criterion/ols_averages.h"
#include "criterion/table_access.h"
#include "refine/heap.h"

namespace dendrix {

namespace {

// Interchanges must gain more than this, which also ends the loop.
constexpr double improvementThreshold = -1e-7;

int key(const edge* e) { return e->head->index + 1; }
std::size_t slot(int k) { return static_cast<std::size_t>(k); }

// Mean of D between the leaves below e (made of sunk and kept) and those of
// f, for any edge f outside e.
double belowMean(const DoubleMatrix& A, const edge* f, const edge* e, const edge* sunk,
                 const edge* kept) {
  return (bs(sunk) * at(A, f, sunk) + bs(kept) * at(A, f, kept)) / bs(e);
}

}  // namespace

int NNIEdgeTest(edge* e, tree* T, const DoubleMatrix& A, double* weight) {
  if (leaf(e->tail) || leaf(e->head)) return NO_SWAP;
  const edge* l = e->head->leftEdge;
  const edge* r = e->head->rightEdge;
  const edge* s = siblingEdge(e);
  const double a = ts(parentOf(e)), b = bs(s), c = bs(l), d = bs(r);
  const double lambda0 = (b * c + a * d) / ((a + b) * (c + d));
  const double lambda1 = (b * c + a * d) / ((a + c) * (b + d));
  const double lambda2 = (c * d + a * b) / ((a + d) * (b + c));
  const int il = l->head->index, ir = r->head->index, is = s->head->index, it = e->tail->index;
  const double D_LU = A[il][it] + A[ir][is];
  const double D_LS = A[il][is] + A[ir][it];
  const double D_LR = A[il][ir] + A[it][is];
  const double w0 = 0.5 * ((1 - lambda0) * D_LS + lambda0 * D_LU + D_LR);  // LR|SU
  const double w1 = 0.5 * ((1 - lambda1) * D_LS + lambda1 * D_LR + D_LU);  // RS|LU
  const double w2 = 0.5 * (lambda2 * D_LU + (1 - lambda2) * D_LR + D_LS);  // LS|RU
  int code;
  double chosen;
  if (w1 < w0) {
    code = w1 < w2 ? SWAP_LEFT : SWAP_RIGHT;
    chosen = w1 < w2 ? w1 : w2;
  } else if (w2 < w0) {
    code = SWAP_RIGHT;
    chosen = w2;
  } else {
    *weight = 0.0;
    return NO_SWAP;
  }
  *weight = chosen - w0;
  if (logVerbose()) {
    logText("  . Swap across %s. ", e->label.c_str());
    logText("Weight dropping by %lf.\n", w0 - chosen);
    logText("  . New tree length should be %lf.\n", T->weight + chosen - w0);
  }
  return code;
}

void NNIupdateAverages(DoubleMatrix& A, edge* e, edge* above, edge* sunk, edge* raised, edge* kept,
                       tree* T) {
  // Below e now lie sunk and kept; outside e lie raised and the outside of
  // the edge above. Every other entry of A keeps its two leaf sets.
  const double X = belowMean(A, raised, e, sunk, kept);
  const double Y = belowMean(A, above, e, sunk, kept);
  const int ie = e->head->index;
  A[ie][ie] = (bs(raised) * X + ts(above) * Y) / ts(e);
  for (edge* f = findBottomLeft(e); f != e; f = depthFirstTraverse(T, f))
    setBoth(A, f, e, (bs(raised) * at(A, f, raised) + ts(above) * at(A, f, above)) / ts(e));
  for (edge* f = findBottomLeft(raised); f != raised; f = depthFirstTraverse(T, f))
    setBoth(A, e, f, belowMean(A, f, e, sunk, kept));
  setBoth(A, e, raised, belowMean(A, raised, e, sunk, kept));
  // The rest of the tree in pre-order: the edges met before the subtree of
  // the edge above (its ancestors among them), then those after it.
  for (edge* f = topFirstTraverse(T, nullptr); f && f != raised && f != e;
       f = topFirstTraverse(T, f))
    setBoth(A, e, f, belowMean(A, f, e, sunk, kept));
  for (edge* f = moveUpRight(above); f; f = topFirstTraverse(T, f))
    setBoth(A, e, f, belowMean(A, f, e, sunk, kept));
}

void NNItopSwitch(tree* T, edge* e, int direction, DoubleMatrix& A) {
  if (logVerbose()) logText("  . Branch swap across edge %s.\n", e->label.c_str());
  node* u = e->head;
  node* t = e->tail;
  edge* raised = direction == SWAP_LEFT ? u->leftEdge : u->rightEdge;
  edge* sunk = siblingEdge(e);
  edge* kept = siblingEdge(raised);
  edge* above = parentOf(e);
  if (logVerbose())
    logText("  . Branch swap: switching edges %s and %s.\n", sunk->label.c_str(),
            raised->label.c_str());
  raised->tail = t;
  sunk->tail = u;
  (direction == SWAP_LEFT ? u->leftEdge : u->rightEdge) = sunk;
  (sunk == t->rightEdge ? t->rightEdge : t->leftEdge) = raised;
  // Only e's leaf sets changed; every other edge keeps its sizes.
  e->topsize = above->topsize + raised->bottomsize;
  e->bottomsize = kept->bottomsize + sunk->bottomsize;
  NNIupdateAverages(A, e, above, sunk, raised, kept, T);
}

void NNIRetestEdge(std::vector<int>& p, std::vector<int>& q, edge* e, tree* T,
                   const DoubleMatrix& A, std::vector<double>& weights, std::vector<int>& moveCode,
                   int* heapLength) {
  const int k = key(e);
  const int old = moveCode[slot(k)];
  moveCode[slot(k)] = NNIEdgeTest(e, T, A, &weights[slot(k)]);
  const int now = moveCode[slot(k)];
  if (now == NO_SWAP) {
    if (old != NO_SWAP) {
      popHeap(p, q, weights, *heapLength, q[slot(k)]);
      --*heapLength;
    }
  } else if (old == NO_SWAP) {
    pushHeap(p, q, weights, *heapLength, q[slot(k)]);
    ++*heapLength;
  } else {
    reHeapElement(p, q, weights, *heapLength, q[slot(k)]);
  }
}

void NNI(tree* T, DoubleMatrix& A, int* count, std::FILE* file) {
  const int arraySize = T->size + 1;
  std::vector<int> p = initPerm(arraySize);
  std::vector<int> q = initPerm(arraySize);
  std::vector<edge*> edges(slot(arraySize), nullptr);
  std::vector<double> weights(slot(arraySize), 0.0);
  std::vector<int> moveCode(slot(arraySize), NO_SWAP);

  if (T->root->leftEdge == nullptr) {  // a single taxon: no edge to weigh
    T->weight = 0.0;
  } else {
    assignOLSWeights(T, A);
    weighTree(T);
  }
  if (file) std::fprintf(file, "\tBefore NNI:     tree length is %lf.\n", T->weight);
  if (logVerbose()) logText("\n  . Before NNI: tree length is %lf.\n", T->weight);

  for (edge* e = T->root->leftEdge ? depthFirstTraverse(T, nullptr) : nullptr; e;
       e = depthFirstTraverse(T, e)) {
    const std::size_t k = slot(key(e));
    edges[k] = e;
    moveCode[k] = NNIEdgeTest(e, T, A, &weights[k]);
  }
  int heapLength = makeThreshHeap(p, q, weights, arraySize, 0.0);
  permInverse(p, q, arraySize);

  // The heap holds exactly the edges with a favourable interchange, the
  // most favourable at position 1.
  while (heapLength > 0 && weights[slot(p[1])] < improvementThreshold) {
    const std::size_t k = slot(p[1]);
    edge* e = edges[k];
    ++*count;
    progressStep();
    T->weight += weights[k];
    if (file) std::fprintf(file, "\tNNI  %5d: new tree length is %lf.\n", *count, T->weight);
    if (logVerbose()) logText("  . NNI %5d: new tree length is %lf.\n", *count, T->weight);
    NNItopSwitch(T, e, moveCode[k], A);
    moveCode[k] = NO_SWAP;
    weights[k] = 0.0;
    popHeap(p, q, weights, heapLength, 1);
    --heapLength;
    // Only the tests of the four edges around e read e's row, column or
    // sizes; e itself now holds the best of its three arrangements.
    NNIRetestEdge(p, q, e->head->leftEdge, T, A, weights, moveCode, &heapLength);
    NNIRetestEdge(p, q, e->head->rightEdge, T, A, weights, moveCode, &heapLength);
    NNIRetestEdge(p, q, siblingEdge(e), T, A, weights, moveCode, &heapLength);
    NNIRetestEdge(p, q, parentOf(e), T, A, weights, moveCode, &heapLength);
  }
}

}  // namespace dendrix
