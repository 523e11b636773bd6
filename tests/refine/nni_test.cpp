#include "refine/nni.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "bme_helpers.h"
#include "construct/ols_insertion.h"
#include "core/format.h"
#include "core/log.h"
#include "core/matrix.h"
#include "ols_checks.h"
#include "refine/heap.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::additiveMatrix;
using testing::buildOLS;
using testing::InfoFile;
using testing::leastSquaresTreeLength;
using testing::lengthsBySide;
using testing::occurrences;
using testing::OLSPairs;
using testing::olsTableFaults;
using testing::randomMatrix;
using testing::randomTree;
using testing::splits;
using testing::swapAcross;
using testing::validateTree;

class OLSNNI : public ::testing::Test {
 protected:
  void TearDown() override { setLogLevel({}); }
};

bool internalEdge(const edge* e) { return !leaf(e->head) && !leaf(e->tail); }

// The OLS length of T after exchanging e's sibling subtree with its left
// (SWAP_LEFT) or right (SWAP_RIGHT) child subtree, on a copy.
double lengthAfterSwap(tree* T, const edge* e, int direction, const DoubleMatrix& D, int n) {
  tree* C = copyTree(T);
  swapAcross(indexedEdge(C, e->head->index), direction == SWAP_LEFT);
  const double length = leastSquaresTreeLength(C, D, n);
  freeTree(C);
  return length;
}

// Root a, root edge to u, u over b (left) and x (right), x over c and d.
tree* quartet() {
  tree* T = newTree();
  node* a = makeNode("a", 0);
  a->index2 = 0;
  node* u = makeNode("", 1);
  node* b = makeNode("b", 2);
  b->index2 = 1;
  node* x = makeNode("", 3);
  node* c = makeNode("c", 4);
  c->index2 = 2;
  node* d = makeNode("d", 5);
  d->index2 = 3;
  auto join = [](node* top, node* bottom, const char* label, bool left) {
    edge* e = makeEdge(label, top, bottom, 0.0);
    bottom->parentEdge = e;
    (left ? top->leftEdge : top->rightEdge) = e;
  };
  join(a, u, "Ea", true);
  join(u, b, "Eb", true);
  join(u, x, "Ex", false);
  join(x, c, "Ec", true);
  join(x, d, "Ed", false);
  T->root = a;
  T->size = 6;
  assignAllSizeFields(T);
  return T;
}

DoubleMatrix matrix(int n, std::initializer_list<double> upper) {
  DoubleMatrix D = initDoubleMatrix(static_cast<std::size_t>(n));
  auto it = upper.begin();
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) D[i][j] = D[j][i] = *it++;
  return D;
}

// The predicted change of every candidate interchange is the change of the
// least-squares tree length.
TEST_F(OLSNNI, EdgeTestPredictsLengthChange) {
  std::mt19937_64 rng(23);
  for (int n : {4, 5, 7, 10}) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE("n = " + std::to_string(n) + ", round " + std::to_string(round));
      tree* T = randomTree(n, rng);
      DoubleMatrix D = randomMatrix(n, rng);
      DoubleMatrix A = initDoubleMatrix(static_cast<std::size_t>(2 * n - 2));
      makeOLSAveragesTable(T, D, A);
      const double length = leastSquaresTreeLength(T, D, n);
      for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e)) {
        double weight = 42.0;
        const int code = NNIEdgeTest(e, T, A, &weight);
        if (!internalEdge(e)) {
          EXPECT_EQ(code, NO_SWAP);
          EXPECT_EQ(weight, 42.0);  // left as it was
          continue;
        }
        const double left = lengthAfterSwap(T, e, SWAP_LEFT, D, n) - length;
        const double right = lengthAfterSwap(T, e, SWAP_RIGHT, D, n) - length;
        if (code == NO_SWAP) {
          EXPECT_EQ(weight, 0.0);
          EXPECT_GE(left, -1e-9);
          EXPECT_GE(right, -1e-9);
        } else {
          const double best = code == SWAP_LEFT ? left : right;
          EXPECT_NEAR(weight, best, 1e-9) << e->label;
          EXPECT_LE(best, std::min(left, right) + 1e-9);
        }
      }
      freeTree(T);
    }
  }
}

// After NNI on any starting tree: the table equals a rebuild, the sizes are
// exact, the predicted length is the real OLS length, every interchange was
// logged, and no single interchange lowers the length further.
TEST_F(OLSNNI, RefinedTreeIsConsistentAndLocallyOptimal) {
  std::mt19937_64 rng(29);
  for (int n : {4, 6, 9, 14, 20}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE("n = " + std::to_string(n) + ", round " + std::to_string(round));
      tree* T = randomTree(n, rng);
      DoubleMatrix D = randomMatrix(n, rng);
      DoubleMatrix A = initDoubleMatrix(static_cast<std::size_t>(2 * n - 2));
      makeOLSAveragesTable(T, D, A);
      InfoFile info;
      int count = 5;
      NNI(T, A, &count, info.file);
      ASSERT_EQ(validateTree(T), "");
      EXPECT_EQ(olsTableFaults(T, D, A, n, OLSPairs::all), "");

      const double length = leastSquaresTreeLength(T, D, n);
      EXPECT_NEAR(T->weight, length, 1e-9);
      const std::string log = info.text();
      EXPECT_EQ(occurrences(log, "\tNNI  "), static_cast<std::size_t>(count - 5));
      EXPECT_EQ(log.rfind("\tBefore NNI:     tree length is ", 0), 0u) << log;

      for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e)) {
        if (!internalEdge(e)) continue;
        EXPECT_GT(lengthAfterSwap(T, e, SWAP_LEFT, D, n), length - 1e-7) << e->label;
        EXPECT_GT(lengthAfterSwap(T, e, SWAP_RIGHT, D, n), length - 1e-7) << e->label;
      }
      freeTree(T);
    }
  }
}

TEST_F(OLSNNI, FewerThanFourTaxaHaveNothingToSwap) {
  for (int n : {2, 3}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    DoubleMatrix D = matrix(3, {0.3, 0.4, 0.5});
    DoubleMatrix A = initDoubleMatrix(4);
    tree* T = buildOLS(D, n, A);
    makeOLSAveragesTable(T, D, A);
    InfoFile info;
    int count = 2;
    NNI(T, A, &count, info.file);
    EXPECT_EQ(count, 2);
    const double length = n == 2 ? 0.3 : 0.6;
    EXPECT_EQ(info.text(), strFormat("\tBefore NNI:     tree length is %lf.\n", length));
    EXPECT_EQ(validateTree(T), "");
    freeTree(T);
  }
}

// Equal subtree sizes give every weight factor 0.5; with the sums across
// the two alternatives equal and below the current one, both alternatives
// tie and SWAP_RIGHT wins.
TEST_F(OLSNNI, TieGoesRight) {
  tree* T = quartet();
  // a b c d: d(c,d) and d(a,b) long, the four cross distances equal.
  DoubleMatrix D = matrix(4, {2.0, 1.0, 1.0, 1.0, 1.0, 2.0});
  DoubleMatrix A = initDoubleMatrix(6);
  makeOLSAveragesTable(T, D, A);
  edge* ex = T->root->leftEdge->head->rightEdge;
  double weight = 0.0;
  EXPECT_EQ(NNIEdgeTest(ex, T, A, &weight), SWAP_RIGHT);
  // w0 = 0.5 (0.5*2 + 0.5*2 + 4) = 3, w1 = w2 = 0.5 (0.5*2 + 0.5*4 + 2) = 2.5
  EXPECT_EQ(weight, -0.5);
  freeTree(T);
}

// A performed interchange: links, sizes, counter, information-file and
// verbose lines.
TEST_F(OLSNNI, InterchangeLinesAndLinks) {
  tree* T = quartet();
  // a b c d: a close to c and b close to d, so ab|cd (OLS length 1.65, the
  // inner edge -0.35) becomes ac|bd (length 1.3) by exchanging b with c.
  DoubleMatrix D = matrix(4, {1.0, 0.3, 1.0, 1.0, 0.3, 1.0});
  DoubleMatrix A = initDoubleMatrix(6);
  makeOLSAveragesTable(T, D, A);
  InfoFile info;
  int count = 0;
  setLogLevel({.verbose = true});
  ::testing::internal::CaptureStdout();
  NNI(T, A, &count, info.file);
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  setLogLevel({});
  EXPECT_EQ(count, 1);
  EXPECT_NEAR(T->weight, 1.3, 1e-12);
  EXPECT_EQ(info.text(),
            "\tBefore NNI:     tree length is 1.650000.\n"
            "\tNNI      1: new tree length is 1.300000.\n");
  EXPECT_EQ(out,
            "\n  . Before NNI: tree length is 1.650000.\n"
            "  . Swap across Ex. Weight dropping by 0.350000.\n"
            "  . New tree length should be 1.300000.\n"
            "  . NNI     1: new tree length is 1.300000.\n"
            "  . Branch swap across edge Ex.\n"
            "  . Branch swap: switching edges Eb and Ec.\n");
  // u now holds c and x; x holds b (in c's former slot) and d.
  node* u = T->root->leftEdge->head;
  EXPECT_EQ(u->leftEdge->head->label, "c");
  EXPECT_EQ(u->rightEdge->label, "Ex");
  EXPECT_EQ(u->rightEdge->head->leftEdge->head->label, "b");
  EXPECT_EQ(u->rightEdge->head->rightEdge->head->label, "d");
  EXPECT_EQ(validateTree(T), "");
  EXPECT_EQ(olsTableFaults(T, D, A, 4, OLSPairs::all), "");
  // The branch lengths are still those of the starting tree.
  EXPECT_NEAR(T->root->leftEdge->head->rightEdge->distance, -0.35, 1e-12);
  freeTree(T);
}

}  // namespace
}  // namespace dendrix
