// Helpers shared by the minimum-evolution tests: building a tree by
// insertion and comparing averages tables over the edges of a tree.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "tree/tree.h"

namespace dendrix::testing {

// The leaves t0..t<n-1> with index2 = position, as the driver hands them to
// the insertion (fresh nodes, no edges).
std::vector<node*> freshLeaves(int n);

// Inserts t0..t<n-1> in order with BMEaddSpecies into a zeroed table A of
// order 2n-2 (which it creates), and returns the tree.
tree* buildBME(const DoubleMatrix& D, int n, DoubleMatrix& A);

// Inserts t0..t<n-1> in order with GMEaddSpecies into the zeroed OLS table
// A (created by the caller), and returns the tree; `afterEach` sees the tree
// after every insertion from the third taxon on, with the count of taxa.
tree* buildOLS(const DoubleMatrix& D, int n, DoubleMatrix& A,
               const std::function<void(tree*, int)>& afterEach = nullptr);

// The largest |A[x][y] - B[x][y]| over every ordered pair of edge heads of T.
double maxTableDifference(tree* T, const DoubleMatrix& A, const DoubleMatrix& B);

// The edges of T in post-order.
std::vector<edge*> edgesOf(tree* T);

// Pauplin's balanced length (as pauplinLength of tree_fixtures) in O(n^2)
// time, for the many evaluations of neighbouring trees.
double quickPauplinLength(tree* T, const DoubleMatrix& D, int n);

// The length of every edge keyed by the sorted index2 values of the leaves
// below it (the side away from the root), as "1,4,7".
std::map<std::string, double> lengthsBySide(tree* T);

// Exchanges the sibling subtree of e with e's left (or right) child subtree,
// by plain relinking; A is not touched.
void swapAcross(edge* e, bool left);

}  // namespace dendrix::testing
