#include "construct/bionj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "construct/join_workers.h"
#include "core/parallel.h"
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

class Bionj : public ::testing::Test {};

SetPtr species(int n) { return SetPtr(testing::speciesSet(n), freeSet); }

// Builds with NJ (flag 1) or BIONJ (flag 0) and checks the tree the way the
// driver uses it: leaves matched to the taxa, sizes filled, model invariants.
TreePtr build(const DoubleMatrix& D, int n, int flag, set* S = nullptr) {
  SetPtr own(nullptr, freeSet);
  if (!S) {
    own = species(n);
    S = own.get();
  }
  return testing::checkedBuiltTree(bionj(D, S, n, flag), S, n);
}

TreePtr reference(const DoubleMatrix& D, int n, JoinMethod method) {
  TreePtr T(detrifurcate(readNewickString(testing::referenceJoinText(D, n, method))), freeTree);
  return T;
}

// Integers from a small range: many exact ties in the criterion.
DoubleMatrix tiedMatrix(int n, std::mt19937_64& rng) {
  std::uniform_int_distribution<int> value(1, 4);
  DoubleMatrix D = initDoubleMatrix(n);
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) D[i][j] = D[j][i] = value(rng);
  return D;
}

TEST_F(Bionj, AdditiveMatricesGiveTheGeneratingTree) {
  std::mt19937_64 rng(7);
  for (int n : {3, 4, 5, 8, 20, 90}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(::testing::Message() << "n " << n << " round " << round);
      tree* generating = testing::randomTree(n, rng);
      DoubleMatrix D = testing::symmetricAdditiveMatrix(generating, n);
      for (int flag : {1, 0}) {
        TreePtr T = build(D, n, flag);
        EXPECT_EQ(compareEdges(T.get(), generating, 2e-6), "") << "flag " << flag;
      }
      freeTree(generating);
    }
  }
}

TEST_F(Bionj, MatchesThePlainAgglomeration) {
  // Sizes past the pair search's block of 64 columns; real and tied values.
  std::mt19937_64 rng(11);
  for (int n : {5, 17, 70, 150}) {
    for (bool tied : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "n " << n << (tied ? " tied" : " real"));
      DoubleMatrix D = tied ? tiedMatrix(n, rng) : testing::randomMatrix(n, rng);
      EXPECT_EQ(compareEdges(build(D, n, 1).get(), reference(D, n, JoinMethod::nj).get(), 2e-6),
                "");
      EXPECT_EQ(compareEdges(build(D, n, 0).get(), reference(D, n, JoinMethod::bionj).get(), 2e-6),
                "");
    }
  }
}

TEST_F(Bionj, BestPairKeepsTheFirstPairWithinTolerance) {
  // All distances 0, so the criterion of (p, q) is -(S_p + S_q); the sums are
  // set by hand. In scan order: (1,0) gives 0; (40,0) gives -1.2e-6 and is
  // taken; (40,20) gives -1.9e-6, better but within 1e-6 of it, and is
  // passed over; (100,40) gives -2.1e-6, the smallest, also within 1e-6.
  const int n = 130;
  DoubleMatrix D = initDoubleMatrix(n);
  JoinMatrix M;
  WordLists lists;
  Initialize(D, nullptr, M, lists, n, false);
  Symmetrize(D, M, n);
  M.sums[20] = 0.7e-6;
  M.sums[40] = 1.2e-6;
  M.sums[100] = 0.9e-6;
  int a = 0;
  int b = 0;
  Best_pair(M, n, &a, &b, n);
  EXPECT_EQ(a, 41);
  EXPECT_EQ(b, 1);
  // A clearly better pair later on (past a block boundary) wins.
  M.sums[127] = 5.0;
  M.sums[66] = 1.0;
  Best_pair(M, n, &a, &b, n);
  EXPECT_EQ(a, 128);
  EXPECT_EQ(b, 67);
}

TEST_F(Bionj, SetUpOnWorkersGivesTheBitsOfOneThread) {
  // An asymmetric matrix with a value that is not a number, large enough
  // for the rows and columns to be shared among the workers; variances
  // kept (BIONJ) and not (NJ).
  const int n = 700;
  std::mt19937_64 rng(41);
  std::uniform_real_distribution<double> value(0.1, 1.0);
  DoubleMatrix D = initDoubleMatrix(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) D[i][j] = i == j ? 0.0 : value(rng);
  D[5][600] = std::numeric_limits<double>::quiet_NaN();
  WorkerTeam team(8);
  for (bool variances : {false, true}) {
    JoinMatrix alone;
    JoinMatrix shared;
    WordLists lists;
    JoinWorkers workers(&team);
    Initialize(D, nullptr, alone, lists, n, variances);
    Initialize(D, nullptr, shared, lists, n, variances);
    EXPECT_FALSE(Symmetrize(D, alone, n));
    EXPECT_FALSE(Symmetrize(D, shared, n, &workers));
    Compute_sums_Sx(alone, n);
    Compute_sums_Sx(shared, n, &workers);
    ASSERT_EQ(alone.cells, shared.cells);
    EXPECT_EQ(std::memcmp(alone.distanceCells.get(), shared.distanceCells.get(),
                          alone.cells * sizeof(double)),
              0);
    if (variances) {
      EXPECT_EQ(std::memcmp(alone.varianceCells.get(), shared.varianceCells.get(),
                            alone.cells * sizeof(double)),
                0);
    }
    EXPECT_EQ(std::memcmp(alone.sums.data(), shared.sums.data(), n * sizeof(double)), 0);
    // Each sum adds its terms in increasing cluster order.
    for (int p = 0; p < n; p += 99) {
      double sum = 0.0;
      for (int k = 0; k < n; ++k)
        if (k != p) sum += Distance(p + 1, k + 1, alone);
      EXPECT_EQ(std::memcmp(&sum, &alone.sums[p], sizeof sum), 0) << "cluster " << p + 1;
    }
  }
}

TEST_F(Bionj, BestPairSkipsCriteriaThatAreNotNumbers) {
  const int n = 5;
  DoubleMatrix D = initDoubleMatrix(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (i != j) D[i][j] = std::numeric_limits<double>::quiet_NaN();
  JoinMatrix M;
  WordLists lists;
  Initialize(D, nullptr, M, lists, n, false);
  Symmetrize(D, M, n);
  Compute_sums_Sx(M, n);
  int a = 0;
  int b = 0;
  Best_pair(M, n, &a, &b, n);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  // The whole build still gives a tree.
  ::testing::internal::CaptureStdout();
  build(D, n, 0);
  ::testing::internal::GetCapturedStdout();
}

// Clusters 1 and 2 joined (a = 2, b = 1) among four, with the variances
// equal to the distances.
double lamdaOf(double d13, double d14, double d23, double d24, double d12) {
  const int n = 4;
  DoubleMatrix D = initDoubleMatrix(n);
  auto put = [&D](int i, int j, double v) { D[i - 1][j - 1] = D[j - 1][i - 1] = v; };
  put(1, 2, d12);
  put(1, 3, d13);
  put(1, 4, d14);
  put(2, 3, d23);
  put(2, 4, d24);
  put(3, 4, 1.0);
  JoinMatrix M;
  WordLists lists;
  Initialize(D, nullptr, M, lists, n, true);
  Symmetrize(D, M, n);
  return Lamda(2, 1, Variance(2, 1, M), M, n, 4);
}

TEST_F(Bionj, LamdaIsClampedToTheUnitInterval) {
  // 0.5 + sum over k of (V(1,k) - V(2,k)) / (2 (r-2) V(1,2)).
  EXPECT_DOUBLE_EQ(lamdaOf(3, 2, 2, 2, 2), 0.625);
  EXPECT_DOUBLE_EQ(lamdaOf(10, 10, 1, 1, 1), 1.0);  // 5 unclamped
  EXPECT_DOUBLE_EQ(lamdaOf(1, 1, 10, 10, 1), 0.0);  // -4 unclamped
  EXPECT_DOUBLE_EQ(lamdaOf(10, 10, 1, 1, 0), 0.5);  // zero variance
  // Whole builds where the weight is clamped agree with the plain version.
  DoubleMatrix D = initDoubleMatrix(6);
  const double values[6][6] = {{0, 1, 9, 9, 9, 9}, {1, 0, 1, 1, 1, 1}, {9, 1, 0, 2, 5, 5},
                               {9, 1, 2, 0, 5, 5}, {9, 1, 5, 5, 0, 2}, {9, 1, 5, 5, 2, 0}};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) D[i][j] = values[i][j];
  EXPECT_EQ(compareEdges(build(D, 6, 0).get(), reference(D, 6, JoinMethod::bionj).get(), 2e-6), "");
}

TEST_F(Bionj, ThreeTaxaNeedNoJoin) {
  DoubleMatrix D = initDoubleMatrix(3);
  D[0][1] = D[1][0] = 3;
  D[0][2] = D[2][0] = 4;
  D[1][2] = D[2][1] = 5;
  for (int flag : {1, 0}) {
    TreePtr T = build(D, 3, flag);
    // The third cluster's leaf becomes the root.
    EXPECT_EQ(T->root->label, "t2");
    EXPECT_DOUBLE_EQ(T->root->leftEdge->distance, 3.0);
    node* v = T->root->leftEdge->head;
    EXPECT_EQ(v->leftEdge->head->label, "t0");
    EXPECT_DOUBLE_EQ(v->leftEdge->distance, 1.0);
    EXPECT_EQ(v->rightEdge->head->label, "t1");
    EXPECT_DOUBLE_EQ(v->rightEdge->distance, 2.0);
  }
}

TEST_F(Bionj, FourTaxaJoinOnceInScanOrder) {
  // Every criterion ties: the first pair scanned, clusters 2 and 1, is
  // joined; its text starts with the higher cluster and takes that cluster's
  // place among the last three, so the root is t3, with (t1, t0) then t2.
  DoubleMatrix D = initDoubleMatrix(4);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) D[i][j] = i == j ? 0.0 : 1.0;
  for (int flag : {1, 0}) {
    TreePtr T = build(D, 4, flag);
    EXPECT_EQ(T->root->label, "t3");
    node* oldRoot = T->root->leftEdge->head;
    node* pair = oldRoot->leftEdge->head;
    ASSERT_FALSE(leaf(pair));
    EXPECT_EQ(pair->leftEdge->head->label, "t1");
    EXPECT_EQ(pair->rightEdge->head->label, "t0");
    EXPECT_DOUBLE_EQ(pair->leftEdge->distance, 0.5);
    EXPECT_EQ(oldRoot->rightEdge->head->label, "t2");
  }
}

TEST_F(Bionj, AsymmetricMatrixIsAveragedWithOneWarning) {
  std::mt19937_64 rng(3);
  const int n = 12;
  DoubleMatrix D = testing::randomMatrix(n, rng);
  DoubleMatrix averaged = D;
  D[7][2] += 0.2;
  D[2][7] -= 0.2;
  D[5][9] += 0.1;
  for (auto [i, j] : {std::pair{7, 2}, std::pair{5, 9}})
    averaged[i][j] = averaged[j][i] = 0.5 * (D[i][j] + D[j][i]);
  for (int flag : {1, 0}) {
    ::testing::internal::CaptureStdout();
    TreePtr T = build(D, n, flag);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\n Warning: The matrix is not symmetric.\n");
    ::testing::internal::CaptureStdout();
    TreePtr U = build(averaged, n, flag);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(compareEdges(T.get(), U.get(), 0.0), "");
  }
}

TEST_F(Bionj, FewerThanThreeTaxa) {
  DoubleMatrix D = initDoubleMatrix(2);
  D[0][1] = D[1][0] = 0.7;
  for (int flag : {1, 0}) {
    TreePtr two = build(D, 2, flag);
    EXPECT_EQ(two->root->label, "t0");
    EXPECT_EQ(two->root->leftEdge->head->label, "t1");
    EXPECT_DOUBLE_EQ(two->root->leftEdge->distance, 0.7);
  }
  DoubleMatrix one = initDoubleMatrix(1);
  TreePtr single = build(one, 1, 1);
  EXPECT_EQ(single->size, 1);
  EXPECT_EQ(single->root->label, "t0");
  EXPECT_EQ(single->root->leftEdge, nullptr);
  TreePtr none = build(DoubleMatrix(), 0, 1);
  EXPECT_EQ(none->root, nullptr);
}

TEST_F(Bionj, LabelsMayHoldNewickCharacters) {
  const std::vector<std::string> labels = {"a(b", "c,d", "e:f;", "[g]", "h)i", "j k"};
  set* S = nullptr;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    node* v = makeNode(labels[i], -1);
    v->index2 = static_cast<int>(i);
    S = addToSet(v, S);
  }
  SetPtr own(S, freeSet);
  std::mt19937_64 rng(5);
  DoubleMatrix D = testing::randomMatrix(6, rng);
  TreePtr T = build(D, 6, 0, S);
  std::multiset<std::string> seen{T->root->label};
  for (edge* e = depthFirstTraverse(T.get(), nullptr); e; e = depthFirstTraverse(T.get(), e))
    if (leaf(e->head)) seen.insert(e->head->label);
  EXPECT_EQ(seen, std::multiset<std::string>(labels.begin(), labels.end()));
}

}  // namespace
}  // namespace dendrix
