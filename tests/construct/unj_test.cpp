/*
 * Builds trees with unj and checks them from two sides. The first tests compare whole trees, made
 * through build, with the tree behind an additive matrix or with a plain reference agglomeration.
 * The others fill a JoinMatrix with Initialize and then SymmetrizeMVR and check single formulas
 * for branch lengths and weights on it. A DoubleMatrix is indexed from 0 while the JoinMatrix
 * functions count clusters from 1, so D[3][0] is Distance(4, 1).
 */
#include "construct/unj.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "join_reference.h"
#include "tree/newick_reader.h"
#include "tree/tree.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::compareEdges;
using testing::JoinMethod;
using testing::SetPtr;
using testing::TreePtr;

class Unj : public ::testing::Test {};

TreePtr build(const DoubleMatrix& D, int n) {
  // S owns the species set and is destroyed only after the return value is made, so the raw
  // pointer stays valid through both unj and checkedBuiltTree.
  SetPtr S(testing::speciesSet(n), freeSet);
  return testing::checkedBuiltTree(unj(D, S.get(), n), S.get(), n);
}

TEST_F(Unj, AdditiveMatricesGiveTheGeneratingTree) {
  std::mt19937_64 rng(17);
  for (int n : {3, 4, 6, 25, 80}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(::testing::Message() << "n " << n << " round " << round);
      tree* generating = testing::randomTree(n, rng);
      DoubleMatrix D = testing::symmetricAdditiveMatrix(generating, n);
      // An additive matrix holds the path lengths of its tree, so the tree can be recovered up to
      // rounding. compareEdges returns an empty string when the trees agree within the tolerance.
      EXPECT_EQ(compareEdges(build(D, n).get(), generating, 2e-6), "");
      // randomTree hands over a raw pointer. EXPECT_EQ does not leave the test on a mismatch, so
      // this line is still reached.
      freeTree(generating);
    }
  }
}

TEST_F(Unj, MatchesThePlainAgglomeration) {
  std::mt19937_64 rng(19);
  std::uniform_int_distribution<int> small(1, 4);
  for (int n : {5, 18, 71, 140}) {
    for (bool tied : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "n " << n << (tied ? " tied" : " real"));
      DoubleMatrix D = testing::randomMatrix(n, rng);
      // Whole numbers from 1 to 4 force many equal distances: at n = 140, 9730 pairs share four
      // values. unj and the reference must then choose the same pair among ties, or the trees
      // differ.
      if (tied)
        for (int i = 0; i < n; ++i)
          for (int j = i + 1; j < n; ++j) D[i][j] = D[j][i] = small(rng);
      TreePtr plain(
          detrifurcate(readNewickString(testing::referenceJoinText(D, n, JoinMethod::unj))),
          freeTree);
      EXPECT_EQ(compareEdges(build(D, n).get(), plain.get(), 2e-6), "");
    }
  }
}

TEST_F(Unj, FirstJoinHasTheLengthsOfNj) {
  // With every variance 1, each cluster weighs the same: the weighted mean
  // of the first join reduces to NJ's formula, and every weight is 0.5.
  std::mt19937_64 rng(23);
  const int n = 9;
  DoubleMatrix D = testing::randomMatrix(n, rng);
  JoinMatrix M;
  WordLists lists;
  Initialize(D, nullptr, M, lists, n, true);
  SymmetrizeMVR(D, M, n);
  // The sums are taken from the symmetrized distances, so this step follows SymmetrizeMVR and
  // precedes the branch lengths.
  Compute_sums_Sx(M, n);
  for (int a = 2; a <= n; ++a)
    for (int b = 1; b < a; ++b) {
      double lenA = 0.0;
      double lenB = 0.0;
      Branch_lengthMVR(a, b, &lenA, &lenB, M, n);
      EXPECT_NEAR(lenA, Branch_length(a, b, M, n), 1e-12);
      // Branch_length gives the length on the side of its first argument, so the arguments are
      // swapped to get the one for b.
      EXPECT_NEAR(lenB, Branch_length(b, a, M, n), 1e-12);
      for (int k = 1; k <= n; ++k) {
        if (k == a || k == b) continue;
        // Clusters a and b have equal variances towards k, so neither counts more than the other.
        EXPECT_DOUBLE_EQ(LamdaMVR(a, b, k, M), 0.5);
      }
    }
}

TEST_F(Unj, VariancesStartAtOneWhateverTheUpperTriangle) {
  const int n = 4;
  DoubleMatrix D = initDoubleMatrix(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) D[i][j] = i == j ? 0.0 : 1.0 + i + j;
  JoinMatrix M;
  WordLists lists;
  Initialize(D, nullptr, M, lists, n, true);
  EXPECT_TRUE(SymmetrizeMVR(D, M, n));
  D[0][3] = 9.0;  // upper triangle only
  // The return value tells whether D was symmetric. An uneven pair is stored as its mean: D[3][0]
  // = 4 and D[0][3] = 9 give 6.5.
  EXPECT_FALSE(SymmetrizeMVR(D, M, n));
  EXPECT_DOUBLE_EQ(Distance(4, 1, M), 0.5 * (4.0 + 9.0));
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j < i; ++j) EXPECT_EQ(Variance(i, j, M), 1.0);
  ::testing::internal::CaptureStdout();
  // D still holds the uneven pair, so the warning must come out exactly once for a whole build.
  build(D, n);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\n Warning: The matrix is not symmetric.\n");
}

TEST_F(Unj, ZeroVarianceSumsAreStoodInFor) {
  const int n = 4;
  JoinMatrix M;
  WordLists lists;
  DoubleMatrix D = initDoubleMatrix(n);
  D[1][0] = D[0][1] = 2.0;
  D[2][0] = D[0][2] = 3.0;
  D[3][0] = D[0][3] = 1.0;
  Initialize(D, nullptr, M, lists, n, true);
  SymmetrizeMVR(D, M, n);
  M.varianceRow[2][0] = M.varianceRow[2][1] = 0.0;  // V(3,1), V(3,2)
  // V(3,1) + V(3,2) is 0 and has no reciprocal, so 1e7 takes its place.
  EXPECT_DOUBLE_EQ(WeightMVR(2, 1, 3, M, 1.0), 1e7);
  EXPECT_DOUBLE_EQ(mu(2, 1, M, n), 0.5 / (1e7 + 0.5));
  EXPECT_DOUBLE_EQ(LamdaMVR(2, 1, 3, M), 0.0);
  EXPECT_DOUBLE_EQ(Reduction11MVR(2, 1, 3, M), 0.0);
  // ((d(1,2) + d(1,3)) - d(2,3)) y / 2y with y from the stand-in weights.
  EXPECT_NEAR(Finish_branch_length_MVR(1, 2, 3, M, n), 0.5 * (2.0 + 3.0), 1e-12);
}

TEST_F(Unj, FewTaxa) {
  DoubleMatrix D = initDoubleMatrix(3);
  D[0][1] = D[1][0] = 3;
  D[0][2] = D[2][0] = 4;
  D[1][2] = D[2][1] = 5;
  TreePtr T = build(D, 3);
  // With three taxa the lengths follow directly from the distances 3, 4 and 5: (3 + 4 - 5) / 2 =
  // 1, (3 + 5 - 4) / 2 = 2 and (4 + 5 - 3) / 2 = 3. The tree hangs from the leaf t2, whose single
  // edge has length 3.
  EXPECT_EQ(T->root->label, "t2");
  EXPECT_DOUBLE_EQ(T->root->leftEdge->distance, 3.0);
  EXPECT_DOUBLE_EQ(T->root->leftEdge->head->leftEdge->distance, 1.0);
  EXPECT_DOUBLE_EQ(T->root->leftEdge->head->rightEdge->distance, 2.0);
  DoubleMatrix two = initDoubleMatrix(2);
  two[0][1] = two[1][0] = 0.25;
  // Two taxa leave a single edge that carries the whole distance.
  EXPECT_DOUBLE_EQ(build(two, 2)->root->leftEdge->distance, 0.25);
}

}  // namespace
}  // namespace dendrix
