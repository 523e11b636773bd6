// Independent checks for the ordinary-least-squares code: leaf sets, plain
// means of D, the expected OLS averages table, and branch lengths by a direct
// least-squares fit (normal equations solved densely). Nothing here calls
// the code under test.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/matrix.h"
#include "tree/tree.h"

namespace dendrix::testing {

// The index2 values of the leaves below every edge, by the head's index.
inline std::map<int, std::vector<int>> leavesBelowEdges(tree* T) {
  std::map<int, std::vector<int>> below;
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e)) {
    node* h = e->head;
    std::vector<int> leaves;
    if (!h->leftEdge && !h->rightEdge) {
      leaves.push_back(h->index2);
    } else {
      for (edge* child : {h->leftEdge, h->rightEdge}) {
        const auto& part = below[child->head->index];
        leaves.insert(leaves.end(), part.begin(), part.end());
      }
    }
    std::sort(leaves.begin(), leaves.end());
    below[h->index] = leaves;
  }
  return below;
}

inline std::vector<int> complementOf(const std::vector<int>& part, int n) {
  std::vector<int> rest;
  for (int i = 0; i < n; ++i)
    if (!std::binary_search(part.begin(), part.end(), i)) rest.push_back(i);
  return rest;
}

inline double plainMean(const DoubleMatrix& D, const std::vector<int>& X,
                        const std::vector<int>& Y) {
  double sum = 0.0;
  for (int x : X)
    for (int y : Y) sum += D[x][y];
  return sum / (static_cast<double>(X.size()) * static_cast<double>(Y.size()));
}

// Which pairs of edges to compare.
enum class OLSPairs {
  all,         // every pair of edges and every diagonal entry
  neighbours,  // diagonal, parent-child and sibling pairs
};

// The faults of A against the plain means of D for tree T (empty when every
// compared entry is within `tolerance`).
inline std::string olsTableFaults(tree* T, const DoubleMatrix& D, const DoubleMatrix& A, int n,
                                  OLSPairs pairs, double tolerance = 1e-9) {
  auto below = leavesBelowEdges(T);
  std::vector<edge*> edges;
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e))
    edges.push_back(e);
  auto isAncestor = [](const edge* f, const edge* e) {  // f strictly above e
    for (const edge* g = e->tail->parentEdge; g; g = g->tail->parentEdge)
      if (g == f) return true;
    return false;
  };
  auto neighbours = [](const edge* e, const edge* f) {
    return e == f || e->tail->parentEdge == f || f->tail->parentEdge == e || e->tail == f->tail;
  };
  std::ostringstream faults;
  for (edge* e : edges) {
    for (edge* f : edges) {
      if (pairs == OLSPairs::neighbours && !neighbours(e, f)) continue;
      const auto& be = below[e->head->index];
      const auto& bf = below[f->head->index];
      double expected;
      if (e == f)
        expected = plainMean(D, be, complementOf(be, n));
      else if (isAncestor(f, e))
        expected = plainMean(D, be, complementOf(bf, n));
      else if (isAncestor(e, f))
        expected = plainMean(D, bf, complementOf(be, n));
      else
        expected = plainMean(D, be, bf);
      const double got = A[e->head->index][f->head->index];
      if (!(std::fabs(got - expected) <= tolerance))
        faults << "A[" << e->head->index << "][" << f->head->index << "] = " << got << ", expected "
               << expected << "; ";
    }
  }
  return faults.str();
}

// Solves M x = b in place by Gaussian elimination with partial pivoting.
inline std::vector<double> solveDense(std::vector<std::vector<double>> M, std::vector<double> b) {
  const std::size_t m = b.size();
  for (std::size_t col = 0; col < m; ++col) {
    std::size_t pivot = col;
    for (std::size_t row = col + 1; row < m; ++row)
      if (std::fabs(M[row][col]) > std::fabs(M[pivot][col])) pivot = row;
    std::swap(M[col], M[pivot]);
    std::swap(b[col], b[pivot]);
    for (std::size_t row = col + 1; row < m; ++row) {
      const double factor = M[row][col] / M[col][col];
      for (std::size_t k = col; k < m; ++k) M[row][k] -= factor * M[col][k];
      b[row] -= factor * b[col];
    }
  }
  std::vector<double> x(m);
  for (std::size_t i = m; i-- > 0;) {
    double sum = b[i];
    for (std::size_t k = i + 1; k < m; ++k) sum -= M[i][k] * x[k];
    x[i] = sum / M[i][i];
  }
  return x;
}

// The least-squares branch lengths of T's topology for D (unweighted sum of
// squared differences between path lengths and distances), by head index.
inline std::map<int, double> leastSquaresLengths(tree* T, const DoubleMatrix& D, int n) {
  auto below = leavesBelowEdges(T);
  std::vector<std::vector<bool>> side;  // side[edge][leaf]: leaf below edge
  std::vector<int> heads;
  for (auto& [head, leaves] : below) {
    std::vector<bool> s(static_cast<std::size_t>(n), false);
    for (int i : leaves) s[static_cast<std::size_t>(i)] = true;
    side.push_back(s);
    heads.push_back(head);
  }
  const std::size_t m = heads.size();
  std::vector<std::vector<double>> M(m, std::vector<double>(m, 0.0));
  std::vector<double> rhs(m, 0.0);
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      std::vector<std::size_t> path;
      for (std::size_t k = 0; k < m; ++k)
        if (side[k][static_cast<std::size_t>(i)] != side[k][static_cast<std::size_t>(j)])
          path.push_back(k);
      for (std::size_t a : path) {
        rhs[a] += D[i][j];
        for (std::size_t b : path) M[a][b] += 1.0;
      }
    }
  }
  std::vector<double> x = solveDense(M, rhs);
  std::map<int, double> lengths;
  for (std::size_t k = 0; k < m; ++k) lengths[heads[k]] = x[k];
  return lengths;
}

// The OLS tree length: the sum of the least-squares branch lengths.
inline double leastSquaresTreeLength(tree* T, const DoubleMatrix& D, int n) {
  double total = 0.0;
  for (auto& [head, length] : leastSquaresLengths(T, D, n)) total += length;
  return total;
}

}  // namespace dendrix::testing
