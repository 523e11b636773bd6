#include "bme_helpers.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "build/bme_insertion.h"

namespace dendrix::testing {

std::vector<node*> freshLeaves(int n) {
  std::vector<node*> leaves;
  for (int i = 0; i < n; ++i) {
    node* v = makeNode("t" + std::to_string(i), -1);
    v->index2 = i;
    leaves.push_back(v);
  }
  return leaves;
}

tree* buildBME(const DoubleMatrix& D, int n, DoubleMatrix& A) {
  A = initDoubleMatrix(static_cast<std::size_t>(2 * n - 2));
  tree* T = nullptr;
  for (node* v : freshLeaves(n)) T = BMEaddSpecies(T, v, D, A);
  return T;
}

std::vector<edge*> edgesOf(tree* T) {
  std::vector<edge*> edges;
  if (!T->root->leftEdge) return edges;
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e)) edges.push_back(e);
  return edges;
}

double maxTableDifference(tree* T, const DoubleMatrix& A, const DoubleMatrix& B) {
  double worst = 0.0;
  const std::vector<edge*> edges = edgesOf(T);
  for (edge* e : edges)
    for (edge* f : edges) {
      const std::size_t i = static_cast<std::size_t>(e->head->index);
      const std::size_t j = static_cast<std::size_t>(f->head->index);
      worst = std::max(worst, std::fabs(A[i][j] - B[i][j]));
    }
  return worst;
}

}  // namespace dendrix::testing
