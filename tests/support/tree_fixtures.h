// Trees, matrices and independent checks shared by the tests of the tree,
// build and refine modules. Nothing here uses the algorithms under test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "tree/tree.h"

namespace dendrix::testing {

// A random binary tree on n >= 2 leaves named "t0".."t<n-1>", rooted at t0,
// with lengths uniform in [minLength, maxLength]. Leaf i has index2 i and
// index i; internal nodes have indexes n..2n-3. Sizes are assigned.
tree* randomTree(int n, std::mt19937_64& rng, double minLength = 0.05, double maxLength = 1.0);

// The species set t0..t<n-1> with index2 = position.
set* speciesSet(int n);

// Path lengths between the leaves of T (by index2): an additive matrix.
DoubleMatrix additiveMatrix(tree* T, int n);

// A symmetric matrix with zero diagonal and entries uniform in [lo, hi].
DoubleMatrix randomMatrix(int n, std::mt19937_64& rng, double lo = 0.1, double hi = 1.0);

// Number of edges on the path between every two leaves (by index2).
std::vector<std::vector<int>> pathEdgeCounts(tree* T, int n);

// Pauplin's balanced tree length: sum over pairs i<j of 2^(1-p_ij) D_ij.
double pauplinLength(tree* T, const DoubleMatrix& D, int n);

// Sum of the branch lengths.
double totalLength(tree* T);

// treeFaults (tree/tree_checks.h): the invariants of the tree model, checked.
std::string validateTree(tree* T, bool checkSizes = true);

// The non-trivial splits of T, each as the sorted index2 values of the side
// not holding index2 0, encoded as a string. Compare two trees' sets for
// topology; the size of the symmetric difference is the Robinson-Foulds distance.
std::set<std::string> splits(tree* T, int n);

// Writes `text` to a fresh temporary file and returns its path.
std::string writeTempFile(const std::string& text, const std::string& suffix = ".txt");
// Whole contents of a file ("" when it cannot be read).
std::string readFile(const std::string& path);
// Everything written so far to a file opened for update (a tmpfile); the
// position is left at the end.
std::string readAll(std::FILE* f);
// An information file without the lines that record how the run was
// started (its thread count and command line), for comparing runs started
// differently that must give the same results.
std::string withoutRunRecord(const std::string& info);
// How many times `pattern` starts in `text`.
std::size_t occurrences(const std::string& text, const std::string& pattern);
// A Newick text without the support count written after each ")".
std::string withoutSupport(const std::string& text);

// An information file in temporary storage, closed with the object.
struct InfoFile {
  std::FILE* file = std::tmpfile();
  InfoFile() = default;
  InfoFile(const InfoFile&) = delete;
  InfoFile& operator=(const InfoFile&) = delete;
  ~InfoFile() {
    if (file) std::fclose(file);
  }
  std::string text() { return readAll(file); }
};

}  // namespace dendrix::testing
