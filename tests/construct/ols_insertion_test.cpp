#include "construct/ols_insertion.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "bme_helpers.h"
#include "core/log.h"
#include "core/matrix.h"
#include "ols_checks.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::additiveMatrix;
using testing::buildOLS;
using testing::freshLeaves;
using testing::leastSquaresLengths;
using testing::leastSquaresTreeLength;
using testing::lengthsBySide;
using testing::OLSPairs;
using testing::olsTableFaults;
using testing::randomMatrix;
using testing::randomTree;
using testing::splits;
using testing::validateTree;

class OLSInsertion : public ::testing::Test {
 protected:
  void TearDown() override { setLogLevel({}); }
};

TEST_F(OLSInsertion, OneAndTwoSpecies) {
  DoubleMatrix D = initDoubleMatrix(2);
  D[0][1] = D[1][0] = 0.37;
  DoubleMatrix A = initDoubleMatrix(2);
  std::vector<node*> leaves = freshLeaves(2);
  tree* T = GMEaddSpecies(nullptr, leaves[0], D, A);
  ASSERT_NE(T, nullptr);
  EXPECT_EQ(T->size, 1);
  EXPECT_EQ(T->root->index, 0);
  EXPECT_EQ(T->root->leftEdge, nullptr);
  assignOLSWeights(T, A);  // no edge, nothing to do

  EXPECT_EQ(GMEaddSpecies(T, leaves[1], D, A), T);
  EXPECT_EQ(T->size, 2);
  edge* e = T->root->leftEdge;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->label, "E1");
  EXPECT_EQ(e->head->index, 1);
  EXPECT_EQ(e->bottomsize, 1);
  EXPECT_EQ(e->topsize, 1);
  EXPECT_EQ(A[1][1], 0.37);
  EXPECT_EQ(validateTree(T), "");

  // The only edge gets the distance between the two taxa, straight after
  // insertion and after a rebuilt table.
  assignOLSWeights(T, A);
  EXPECT_EQ(e->distance, 0.37);
  DoubleMatrix B = initDoubleMatrix(2);
  makeOLSAveragesTable(T, D, B);
  e->distance = 0.0;
  assignOLSWeights(T, B);
  EXPECT_EQ(e->distance, 0.37);
  freeTree(T);
}

TEST_F(OLSInsertion, ThirdSpeciesSplitsTheRootEdge) {
  DoubleMatrix D = initDoubleMatrix(3);
  D[0][1] = D[1][0] = 0.3;
  D[0][2] = D[2][0] = 0.4;
  D[1][2] = D[2][1] = 0.5;
  DoubleMatrix A = initDoubleMatrix(4);
  tree* T = buildOLS(D, 3, A);
  EXPECT_EQ(T->size, 4);
  EXPECT_EQ(validateTree(T), "");
  edge* root = T->root->leftEdge;
  node* w = root->head;
  EXPECT_EQ(w->index, 3);
  EXPECT_EQ(w->label, "");
  EXPECT_EQ(root->bottomsize, 2);
  EXPECT_EQ(root->topsize, 1);
  EXPECT_EQ(w->leftEdge->label, "E3");  // to the second taxon
  EXPECT_EQ(w->leftEdge->head->label, "t1");
  EXPECT_EQ(w->rightEdge->label, "E2");  // to the new taxon
  EXPECT_EQ(w->rightEdge->head->label, "t2");
  EXPECT_EQ(w->leftEdge->topsize, 2);
  EXPECT_EQ(w->rightEdge->topsize, 2);

  // Three taxa fit exactly: 0-w 0.1, 1-w 0.2, 2-w 0.3.
  assignOLSWeights(T, A);
  EXPECT_NEAR(root->distance, 0.1, 1e-12);
  EXPECT_NEAR(w->leftEdge->distance, 0.2, 1e-12);
  EXPECT_NEAR(w->rightEdge->distance, 0.3, 1e-12);
  freeTree(T);
}

// After every insertion the entries that insertion reads (the diagonal and
// the pairs of neighbouring edges) are plain means of D, the sizes are
// exact, and the species went to the first edge of lowest score; after the
// last one, a rebuilt table is correct everywhere.
TEST_F(OLSInsertion, TablesAreMeansOfD) {
  std::mt19937_64 rng(7);
  for (int n : {4, 5, 8, 13, 24}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    DoubleMatrix D = randomMatrix(n, rng);
    DoubleMatrix A = initDoubleMatrix(static_cast<std::size_t>(2 * n - 2));
    tree* T = buildOLS(D, n, A, [&](tree* T, int k) {
      ASSERT_EQ(validateTree(T), "") << k << " taxa";
      ASSERT_EQ(olsTableFaults(T, D, A, k, OLSPairs::neighbours), "") << k << " taxa";
      // The split edge now ends at the new internal node; its score was the
      // lowest, and no earlier edge in top-first order scored as low.
      edge* chosen = indexedEdge(T, 2 * k - 3);
      ASSERT_NE(chosen, nullptr);
      bool before = true;
      for (edge* e = topFirstTraverse(T, nullptr); e; e = topFirstTraverse(T, e)) {
        if (e == chosen) before = false;
        if (e->head->index >= 2 * k - 4) continue;  // the two new edges
        if (e->tail->index == 2 * k - 3) continue;  // the lower half of the split edge
        if (before)
          EXPECT_GT(e->totalweight, chosen->totalweight) << e->label;
        else
          EXPECT_GE(e->totalweight, chosen->totalweight) << e->label;
      }
    });
    makeOLSAveragesTable(T, D, A);
    EXPECT_EQ(olsTableFaults(T, D, A, n, OLSPairs::all), "");
    freeTree(T);
  }
}

// makeOLSAveragesTable on trees not built by insertion, of every shape.
TEST_F(OLSInsertion, FullTableOnRandomTrees) {
  std::mt19937_64 rng(11);
  for (int n : {2, 3, 4, 6, 9, 17, 30}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    tree* T = randomTree(n, rng);
    DoubleMatrix D = randomMatrix(n, rng);
    DoubleMatrix A = initDoubleMatrix(static_cast<std::size_t>(2 * n - 2));
    makeOLSAveragesTable(T, D, A);
    EXPECT_EQ(olsTableFaults(T, D, A, n, OLSPairs::all), "");
    freeTree(T);
  }
}

// OLS branch lengths are the least-squares fit of path lengths to D.
TEST_F(OLSInsertion, LengthsSolveLeastSquares) {
  std::mt19937_64 rng(3);
  for (int n : {3, 4, 5, 7, 10, 12}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE("n = " + std::to_string(n) + ", round " + std::to_string(round));
      tree* T = randomTree(n, rng);
      DoubleMatrix D = randomMatrix(n, rng);
      DoubleMatrix A = initDoubleMatrix(static_cast<std::size_t>(2 * n - 2));
      makeOLSAveragesTable(T, D, A);
      assignOLSWeights(T, A);
      auto expected = leastSquaresLengths(T, D, n);
      for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e))
        EXPECT_NEAR(e->distance, expected[e->head->index], 1e-9) << e->label;
      freeTree(T);
    }
  }
}

// An insertion score is twice the change of OLS tree length against
// inserting on the root edge, so the species lands where the tree grows least.
TEST_F(OLSInsertion, ScoresAreLengthDifferences) {
  std::mt19937_64 rng(5);
  for (int n : {4, 6, 9}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    DoubleMatrix D = randomMatrix(n, rng);
    DoubleMatrix A = initDoubleMatrix(static_cast<std::size_t>(2 * n - 2));
    std::vector<node*> leaves = freshLeaves(n);
    node* v = leaves.back();
    leaves.pop_back();
    tree* T = nullptr;
    for (node* u : leaves) T = GMEaddSpecies(T, u, D, A);
    v->index = T->size;
    GMEcalcNewvAverages(T, v, D, A);
    edge* rootEdge = T->root->leftEdge;
    rootEdge->totalweight = 0.0;
    double rootLength = 0.0;
    for (edge* e = topFirstTraverse(T, nullptr); e; e = topFirstTraverse(T, e)) {
      if (e != rootEdge) testEdge(e, v, A);
      // The same insertion on a copy, with a scratch table.
      tree* C = copyTree(T);
      DoubleMatrix scratch = A;
      node* u = copyNode(v);
      GMEsplitEdge(C, u, indexedEdge(C, e->head->index), scratch);
      ASSERT_EQ(validateTree(C), "");
      const double length = leastSquaresTreeLength(C, D, n);
      if (e == rootEdge)
        rootLength = length;
      else
        EXPECT_NEAR(e->totalweight, 2 * (length - rootLength), 1e-9) << e->label;
      freeTree(C);
    }
    delete v;
    freeTree(T);
  }
}

// On an additive matrix the OLS lengths of the generating topology are the
// generating lengths.
TEST_F(OLSInsertion, AdditiveMatrixGivesGeneratingLengths) {
  std::mt19937_64 rng(19);
  for (int n : {3, 5, 8, 16, 40}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    tree* G = randomTree(n, rng);
    DoubleMatrix D = additiveMatrix(G, n);
    tree* T = copyTree(G);
    for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e))
      e->distance = 0.0;
    DoubleMatrix A = initDoubleMatrix(static_cast<std::size_t>(2 * n - 2));
    makeOLSAveragesTable(T, D, A);
    assignOLSWeights(T, A);
    auto expected = lengthsBySide(G);
    for (auto& [key, length] : lengthsBySide(T)) EXPECT_NEAR(length, expected[key], 1e-9) << key;
    freeTree(T);
    freeTree(G);
  }
}

TEST_F(OLSInsertion, VerboseLines) {
  DoubleMatrix D = initDoubleMatrix(3);
  D[0][1] = D[1][0] = 0.3;
  D[0][2] = D[2][0] = 0.4;
  D[1][2] = D[2][1] = 0.5;
  DoubleMatrix A = initDoubleMatrix(4);
  setLogLevel({.verbose = true});
  ::testing::internal::CaptureStdout();
  tree* T = buildOLS(D, 3, A);
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  setLogLevel({});
  EXPECT_EQ(out,
            "  . Adding t0.\n"
            "  . Adding t1.\n"
            "  . Adding t2.\n"
            "  . Inserting node t2 on edge E1 between nodes t0 and t1.\n");
  freeTree(T);
}

}  // namespace
}  // namespace dendrix
