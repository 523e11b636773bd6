// Plain, unoptimised agglomerations written straight from the method's
// definition (full matrix, sums summed afresh at every join, every cluster
// visited with its absorbed flag), to check the optimised builders against,
// and a comparison of trees by their edges.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/matrix.h"
#include "tree/tree.h"

namespace dendrix::testing {

enum class JoinMethod { nj, bionj, unj };

// The path lengths of T's leaves, the upper triangle copied from the lower
// one (paths summed from either end may differ in the last bit, which the
// builders would report as an asymmetric matrix).
DoubleMatrix symmetricAdditiveMatrix(tree* T, int n);

// The Newick text the method spells for D, with the labels t0..t<n-1>; the
// branch lengths use "%lf". n >= 3.
std::string referenceJoinText(const DoubleMatrix& D, int n, JoinMethod method);

// Prepares a built tree as the driver does (leaves matched to a copy of S,
// sizes filled) and checks it: empty when it is a valid tree of 2n-2 nodes,
// otherwise the faults.
std::string prepareBuiltTree(tree* T, set* S, int n);

// Owning handles for what the builders return and what the tests make.
using TreePtr = std::unique_ptr<tree, void (*)(tree*)>;
using SetPtr = std::unique_ptr<set, void (*)(set*)>;

// Takes a tree that a builder made from S and checks it with
// prepareBuiltTree (from two taxa on, where there are edges to check).
TreePtr checkedBuiltTree(tree* T, set* S, int n);

// Every edge's length keyed by the labels on its side away from t0 (or, in
// a tree without t0, away from the root), so that trees rooted at different
// leaves compare equal.
std::map<std::set<std::string>, double> edgeLengthsByLabels(tree* T);

// Empty when both trees have the same edges and their lengths agree within
// `tolerance`; otherwise a description of the first differences.
std::string compareEdges(tree* a, tree* b, double tolerance);

}  // namespace dendrix::testing
