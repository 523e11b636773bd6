#include "refine/bnni.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "balanced_literal.h"
#include "bme_helpers.h"
#include "construct/bme_insertion.h"
#include "core/format.h"
#include "core/log.h"
#include "core/matrix.h"
#include "core/parallel.h"
#include "refine/heap.h"
#include "refine_moves.h"
#include "tree/newick_writer.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::buildBME;
using testing::edgesOf;
using testing::maxTableDifference;
using testing::quickPauplinLength;
using testing::readAll;

class BalancedNNI : public ::testing::Test {
 protected:
  void SetUp() override {
    info = std::tmpfile();
    ASSERT_NE(info, nullptr);
  }
  void TearDown() override {
    if (info) std::fclose(info);
    setLogLevel({});
  }
  std::FILE* info = nullptr;  // information file of the runs whose log is not checked
};

// Root t0 over node a (index 4); a's left edge e leads to node b (index 5)
// over t2 (left, edge l) and t3 (right, edge r); a's right edge s leads to t1.
struct Quartet {
  tree* T;
  edge* e;
};

Quartet quartet() {
  tree* T = newTree();
  auto leafNode = [](int i) {
    node* v = makeNode("t" + std::to_string(i), i);
    v->index2 = i;
    return v;
  };
  node* t0 = leafNode(0);
  node* a = makeNode("", 4);
  node* b = makeNode("", 5);
  auto join = [](node* top, node* bottom, const char* label, bool left) {
    edge* x = makeEdge(label, top, bottom, 0.0);
    bottom->parentEdge = x;
    (left ? top->leftEdge : top->rightEdge) = x;
    return x;
  };
  join(t0, a, "R", true);
  edge* e = join(a, b, "e", true);
  join(a, leafNode(1), "s", false);
  join(b, leafNode(2), "l", true);
  join(b, leafNode(3), "r", false);
  T->root = t0;
  T->size = 6;
  return {T, e};
}

// Four-taxon distances: all 1 except the pairs t2-t3 (LR) and t0-t1 (TS) at
// 1 + lr, t0-t2 (LT) and t1-t3 (RS) at 1 + lt, t1-t2 (LS) and t0-t3 (RT) at
// 1 + ls.
DoubleMatrix quartetMatrix(double lr, double lt, double ls) {
  DoubleMatrix D = initDoubleMatrix(4);
  auto set = [&](int i, int j, double x) { D[i][j] = D[j][i] = 1.0 + x; };
  set(2, 3, lr);
  set(0, 1, lr);
  set(0, 2, lt);
  set(1, 3, lt);
  set(1, 2, ls);
  set(0, 3, ls);
  return D;
}

// The table update after an interchange written literally after its
// recursive definition (with the sunk and raised subtrees gaining and losing
// the weight of the leaves beyond the edge above), entries read in their
// stated orientation; the program's loops must give the same bits.
namespace literal {

using namespace testing::literal;

void afterNNI(DoubleMatrix& A, node* v, edge* e, node* j, node* x, double c, int direction) {
  const std::size_t ei = ix(e), vi = ix(v);
  if (direction == BELOW) {
    if (siblingEdge(e)) afterNNI(A, v, siblingEdge(e), j, x, 0.5 * c, BESIDE);
    if (par(e)) afterNNI(A, v, par(e), j, x, 0.5 * c, BELOW);
    literalPair(A, e, e, j, x, c, BELOW);
    A[vi][ei] = A[ei][vi] =
        0.5 * A[ei][ix(v->leftEdge->head)] + 0.5 * A[ei][ix(v->rightEdge->head)];
  } else if (direction == BESIDE) {
    if (e->head->leftEdge) afterNNI(A, v, e->head->leftEdge, j, x, 0.5 * c, BESIDE);
    if (e->head->rightEdge) afterNNI(A, v, e->head->rightEdge, j, x, 0.5 * c, BESIDE);
    literalPair(A, e, e, j, x, c, ABOVE);
    A[vi][ei] = A[ei][vi] =
        0.5 * A[ei][ix(v->leftEdge->head)] + 0.5 * A[ei][ix(v->rightEdge->head)];
  } else if (direction == ABOVE) {
    if (e->head->leftEdge) afterNNI(A, v, e->head->leftEdge, j, x, 0.5 * c, ABOVE);
    if (e->head->rightEdge) afterNNI(A, v, e->head->rightEdge, j, x, 0.5 * c, ABOVE);
    literalPair(A, e, e, j, x, c, ABOVE);
    A[vi][ei] = A[ei][vi] =
        0.5 * A[ei][ix(siblingEdge(v->parentEdge))] + 0.5 * A[ei][ix(v->parentEdge->tail)];
  }
}

void topSwitch(edge* e, int direction, DoubleMatrix& A) {
  node* t = e->tail;
  node* u = e->head;
  edge* sunk = siblingEdge(e);
  edge* raised = direction == SWAP_LEFT ? u->leftEdge : u->rightEdge;
  edge* kept = direction == SWAP_LEFT ? u->rightEdge : u->leftEdge;
  (direction == SWAP_LEFT ? u->leftEdge : u->rightEdge) = sunk;
  raised->tail = t;
  sunk->tail = u;
  (t->leftEdge == e ? t->rightEdge : t->leftEdge) = raised;
  edge* above = par(e);
  A[ix(u)][ix(u)] = 0.25 * (A[ix(kept)][ix(above)] + A[ix(kept)][ix(raised)] +
                            A[ix(sunk)][ix(above)] + A[ix(sunk)][ix(raised)]);
  afterNNI(A, u, kept, sunk->head, raised->head, 0.25, ABOVE);
  afterNNI(A, u, above, raised->head, sunk->head, 0.25, BELOW);
  afterNNI(A, u, sunk, kept->head, above->head, 0.25, ABOVE);
  afterNNI(A, u, raised, above->head, kept->head, 0.25, BESIDE);
}

}  // namespace literal

TEST_F(BalancedNNI, EdgeTestChoosesTheBestSplitAndBreaksTiesToTheRight) {
  struct Case {
    double lr, lt, ls;
    int code;
    double weight;  // w(chosen) - w0 = 0.25 * (pair sum chosen - current)
    const char* verboseText;
  };
  const Case cases[] = {
      {0.0, 0.0, 0.0, NO_SWAP, 0.0, ""},
      {-0.4, 0.0, 0.0, NO_SWAP, 0.0, ""},
      {0.4, 0.0, 0.2, SWAP_LEFT, -0.2,
       "  . Possible swap across e. Weight dropping by 0.200000.\n"
       "  . New tree length should be 9.800000.\n"},
      {0.4, 0.2, 0.0, SWAP_RIGHT, -0.2,
       "  . Possible swap across e. Weight dropping by 0.200000.\n"
       "  . New tree length should be 9.800000.\n"},
      {0.4, 0.0, 0.0, SWAP_RIGHT, -0.2,  // the two alternatives tie
       "  . Possible swap across e. Weight dropping by 0.200000.\n"
       "  . New tree length should be 9.800000.\n"},
      {0.4, 0.4, 0.0, SWAP_RIGHT, -0.2,  // the left alternative ties the current split
       "  . Possible swap across e. Weight dropping by 0.200000.\n"
       "  . NNI: New tree length should be 9.800000.\n"},
  };
  for (const Case& c : cases) {
    Quartet q = quartet();
    DoubleMatrix D = quartetMatrix(c.lr, c.lt, c.ls);
    DoubleMatrix A = initDoubleMatrix(6);
    makeBMEAveragesTable(q.T, D, A);
    q.T->weight = 10.0;
    double weight = 99.0;
    setLogLevel({.verbose = true});
    ::testing::internal::CaptureStdout();
    const int code = bNNIEdgeTest(q.e, q.T, A, &weight);
    const std::string out = ::testing::internal::GetCapturedStdout();
    setLogLevel({});
    EXPECT_EQ(code, c.code) << c.lr << " " << c.lt << " " << c.ls;
    EXPECT_NEAR(weight, c.weight, 1e-12);
    EXPECT_EQ(out, c.verboseText);
    // Edges with a leaf at either end are never candidates, and keep their weight.
    double untouched = 7.0;
    EXPECT_EQ(bNNIEdgeTest(q.T->root->leftEdge, q.T, A, &untouched), NO_SWAP);
    EXPECT_EQ(bNNIEdgeTest(q.e->head->leftEdge, q.T, A, &untouched), NO_SWAP);
    EXPECT_EQ(untouched, 7.0);
    freeTree(q.T);
  }
}

TEST_F(BalancedNNI, FewerThanFourLeavesOnlyLogTheStartingLength) {
  std::mt19937_64 rng(1);
  for (int n : {1, 2, 3}) {
    DoubleMatrix D = testing::randomMatrix(n, rng);
    DoubleMatrix A;
    tree* T = buildBME(D, n, A);
    int count = 4;
    std::FILE* file = std::tmpfile();
    bNNI(T, A, &count, file);
    EXPECT_EQ(count, 4);
    const double length = n == 1 ? 0.0 : testing::pauplinLength(T, D, n);
    EXPECT_NEAR(T->weight, length, 1e-12);
    EXPECT_EQ(readAll(file), strFormat("\tBefore NNI:     tree length is %lf.\n", length));
    std::fclose(file);
    freeTree(T);
  }
}

// An interchange gaining 1e-7 or less stays undone; one gaining a little
// more is performed, logged with the driver's running count.
TEST_F(BalancedNNI, ThresholdAndInformationLines) {
  for (double gain : {0.9e-7, 1.1e-7, 0.3}) {
    Quartet q = quartet();
    // Exchanging t1 with t3 lowers the criterion by `gain`.
    DoubleMatrix D = quartetMatrix(2 * gain, 0.5, 0.0);
    DoubleMatrix A = initDoubleMatrix(6);
    makeBMEAveragesTable(q.T, D, A);
    const double start = testing::pauplinLength(q.T, D, 4);
    int count = 6;
    std::FILE* file = std::tmpfile();
    setLogLevel({.verbose = true});
    ::testing::internal::CaptureStdout();
    bNNI(q.T, A, &count, file);
    const std::string out = ::testing::internal::GetCapturedStdout();
    setLogLevel({});
    const std::string text = readAll(file);
    std::fclose(file);

    const double after = testing::pauplinLength(q.T, D, 4);
    if (gain < 1e-7) {
      EXPECT_EQ(count, 6);
      EXPECT_EQ(text, strFormat("\tBefore NNI:     tree length is %lf.\n", start));
      EXPECT_EQ(siblingEdge(q.e)->head->label, "t1");
    } else {
      EXPECT_EQ(count, 7);
      EXPECT_NEAR(after, start - gain, 1e-12);
      EXPECT_EQ(text, strFormat("\tBefore NNI:     tree length is %lf.\n"
                                "\tNNI      7: new tree length is %lf.\n",
                                start, q.T->weight));
      EXPECT_NEAR(q.T->weight, after, 1e-12);
      EXPECT_EQ(siblingEdge(q.e)->head->label, "t3");  // t1 went to the right of b
      EXPECT_EQ(q.e->head->rightEdge->head->label, "t1");
      EXPECT_NE(out.find("  . Performing branch swap across edge e with right subtree.\n"),
                std::string::npos);
      EXPECT_NE(out.find(strFormat("  . NNI     7: new tree length is %lf.\n", q.T->weight)),
                std::string::npos);
      EXPECT_EQ(out.rfind("\n  . Before NNI: tree length is", 0), 0u);
    }
    EXPECT_EQ(testing::validateTree(q.T, false), "");
    freeTree(q.T);
  }
}

// Each single interchange, across every internal edge and in both
// directions, leaves exactly the table of the new tree.
TEST_F(BalancedNNI, EveryInterchangeKeepsTheTableExact) {
  std::mt19937_64 rng(19);
  for (int n : {5, 11, 26}) {
    DoubleMatrix D = testing::randomMatrix(n, rng);
    tree* T = testing::randomTree(n, rng);
    DoubleMatrix A = initDoubleMatrix(static_cast<std::size_t>(2 * n - 2));
    makeBMEAveragesTable(T, D, A);
    const std::size_t edgeCount = edgesOf(T).size();
    for (std::size_t i = 0; i < edgeCount; ++i) {
      for (int direction : {SWAP_LEFT, SWAP_RIGHT}) {
        tree* copy = copyTree(T);
        edge* e = edgesOf(copy)[i];
        if (leaf(e->tail) || leaf(e->head)) {
          freeTree(copy);
          break;
        }
        DoubleMatrix kept = A;
        bNNItopSwitch(copy, e, direction, kept);
        ASSERT_EQ(testing::validateTree(copy, false), "");
        DoubleMatrix rebuilt = initDoubleMatrix(static_cast<std::size_t>(2 * n - 2));
        makeBMEAveragesTable(copy, D, rebuilt);
        EXPECT_LT(maxTableDifference(copy, kept, rebuilt), 1e-12)
            << "n=" << n << " edge " << e->label << " direction " << direction;
        freeTree(copy);
      }
    }
    freeTree(T);
  }
}

// After the refinement: the table equals a rebuild, the lengths add up to
// Pauplin's length (and to the predicted T->weight), and no single
// interchange of the result shortens it.
TEST_F(BalancedNNI, ResultIsALocalOptimumWithAnExactTable) {
  std::mt19937_64 rng(29);
  for (int n : {4, 6, 15, 40, 64}) {
    DoubleMatrix D = testing::randomMatrix(n, rng);
    DoubleMatrix A;
    tree* T = buildBME(D, n, A);
    int count = 0;
    bNNI(T, A, &count, info);
    ASSERT_EQ(testing::validateTree(T, false), "") << "n=" << n;
    DoubleMatrix B = initDoubleMatrix(static_cast<std::size_t>(2 * n - 2));
    makeBMEAveragesTable(T, D, B);
    EXPECT_LT(maxTableDifference(T, A, B), 1e-9) << "n=" << n;
    const double length = quickPauplinLength(T, D, n);
    EXPECT_NEAR(length, testing::pauplinLength(T, D, n), 1e-9);
    EXPECT_NEAR(testing::totalLength(T), length, 1e-9) << "n=" << n;
    EXPECT_NEAR(T->weight, length, 1e-9) << "n=" << n;
    if (n >= 15) {
      EXPECT_GT(count, 0) << "n=" << n;
    }

    const std::size_t edgeCount = edgesOf(T).size();
    for (std::size_t i = 0; i < edgeCount; ++i) {
      for (bool left : {true, false}) {
        tree* copy = copyTree(T);
        edge* e = edgesOf(copy)[i];
        if (leaf(e->tail) || leaf(e->head)) {
          freeTree(copy);
          break;
        }
        testing::swapAcross(e, left);
        EXPECT_GT(quickPauplinLength(copy, D, n), length - 1e-7)
            << "n=" << n << " edge " << e->label << (left ? " left" : " right");
        freeTree(copy);
      }
    }
    freeTree(T);
  }
}

// Starting from a poor tree (a random topology, table rebuilt), every
// interchange keeps the table exact.
TEST_F(BalancedNNI, TableStaysExactFromARandomStartingTree) {
  std::mt19937_64 rng(31);
  for (int n : {8, 30, 120}) {
    DoubleMatrix D = testing::randomMatrix(n, rng);
    tree* T = testing::randomTree(n, rng);
    DoubleMatrix A = initDoubleMatrix(static_cast<std::size_t>(2 * n - 2));
    makeBMEAveragesTable(T, D, A);
    int count = 0;
    bNNI(T, A, &count, info);
    EXPECT_GT(count, 0);
    DoubleMatrix B = initDoubleMatrix(static_cast<std::size_t>(2 * n - 2));
    makeBMEAveragesTable(T, D, B);
    EXPECT_LT(maxTableDifference(T, A, B), 1e-9) << "n=" << n;
    EXPECT_NEAR(testing::totalLength(T), quickPauplinLength(T, D, n), 1e-9);
    EXPECT_NEAR(T->weight, testing::totalLength(T), 1e-8);
    EXPECT_EQ(testing::validateTree(T, false), "");
    freeTree(T);
  }
}

// Table updates shared by teams of every size, each cut into pieces, give
// the interchanges, log, table and lengths of one thread, bit for bit.
TEST_F(BalancedNNI, EveryTeamSizeGivesTheBitsOfOneThread) {
  std::mt19937_64 rng(61);
  const int n = 90;
  DoubleMatrix D = testing::randomMatrix(n, rng);
  tree* start = testing::randomTree(n, rng);
  DoubleMatrix first;
  testing::LoggedRun firstRun;
  for (int threads : {1, 2, 3, 8}) {
    DoubleMatrix A = initDoubleMatrix(static_cast<std::size_t>(2 * n - 2));
    WorkerTeam team(threads);
    const testing::LoggedRun run =
        testing::refineLogged(start, [&](tree* T, int* count, std::FILE* log) {
          makeBMEAveragesTable(T, D, A);
          bNNI(T, A, count, log, TableWorkers{&team, 0});
        });
    if (threads == 1) {
      EXPECT_GT(run.count, n / 4);
      first = A;
      firstRun = run;
      continue;
    }
    testing::expectSameRun(run, firstRun, threads);
    EXPECT_EQ(std::memcmp(A.cells, first.cells, A.order * A.order * sizeof(double)), 0)
        << threads << " threads";
  }
  freeTree(start);
}

// A run of interchanges: the program's table has the very bits of the
// recursive definition after each one.
TEST_F(BalancedNNI, InterchangesGiveTheBitsOfTheRecursiveDefinition) {
  std::mt19937_64 rng(53);
  const int n = 40;
  DoubleMatrix D = testing::randomMatrix(n, rng);
  tree* T = testing::randomTree(n, rng);
  tree* U = copyTree(T);
  DoubleMatrix A = initDoubleMatrix(2 * n - 2);
  makeBMEAveragesTable(T, D, A);
  DoubleMatrix B = A;
  for (int step = 0; step < 60; ++step) {
    std::vector<edge*> mine = edgesOf(T), theirs = edgesOf(U);
    std::size_t i;
    do {
      i = static_cast<std::size_t>(rng() % mine.size());
    } while (leaf(mine[i]->tail) || leaf(mine[i]->head));
    const int direction = rng() % 2 ? SWAP_LEFT : SWAP_RIGHT;
    bNNItopSwitch(T, mine[i], direction, A);
    literal::topSwitch(theirs[i], direction, B);
    ASSERT_EQ(std::memcmp(A.cells, B.cells, A.order * A.order * sizeof(double)), 0)
        << "after interchange " << step;
  }
  freeTree(T);
  freeTree(U);
}

// The refinement loop through the tree's index makes the same moves, logs
// and lengths as the loop over the edges with bNNIRetestEdge.
TEST_F(BalancedNNI, LoopAgreesWithRetestingEveryEdge) {
  std::mt19937_64 rng(59);
  const int n = 60;
  DoubleMatrix D = testing::randomMatrix(n, rng);
  tree* T = testing::randomTree(n, rng);
  tree* U = copyTree(T);
  DoubleMatrix A = initDoubleMatrix(2 * n - 2);
  makeBMEAveragesTable(T, D, A);
  DoubleMatrix B = A;
  int count = 0;
  std::FILE* file = std::tmpfile();
  bNNI(T, A, &count, file);
  const std::string log = readAll(file);
  std::fclose(file);

  // The loop as its steps are stated, over the public functions.
  const int arraySize = U->size + 1;
  std::vector<int> p = initPerm(arraySize), q = initPerm(arraySize);
  std::vector<edge*> edges(static_cast<std::size_t>(arraySize));
  std::vector<double> weights(static_cast<std::size_t>(arraySize), 0.0);
  std::vector<int> moveCode(static_cast<std::size_t>(arraySize), NO_SWAP);
  assignBMEWeights(U, B);
  weighTree(U);
  std::string expected = strFormat("\tBefore NNI:     tree length is %lf.\n", U->weight);
  for (edge* e = depthFirstTraverse(U, nullptr); e; e = depthFirstTraverse(U, e)) {
    const std::size_t k = static_cast<std::size_t>(e->head->index + 1);
    edges[k] = e;
    moveCode[k] = bNNIEdgeTest(e, U, B, &weights[k]);
  }
  int heapLength = makeThreshHeap(p, q, weights, arraySize, 0.0);
  permInverse(p, q, arraySize);
  int expectedCount = 0;
  while (weights[static_cast<std::size_t>(p[1])] < -1e-7) {
    const std::size_t top = static_cast<std::size_t>(p[1]);
    ++expectedCount;
    U->weight += weights[top];
    expected += strFormat("\tNNI  %5d: new tree length is %lf.\n", expectedCount, U->weight);
    bNNItopSwitch(U, edges[top], moveCode[top], B);
    moveCode[top] = NO_SWAP;
    weights[top] = 0.0;
    popHeap(p, q, weights, heapLength, 1);
    --heapLength;
    for (edge* e = depthFirstTraverse(U, nullptr); e; e = depthFirstTraverse(U, e))
      bNNIRetestEdge(p, q, e, U, B, weights, moveCode, &heapLength);
  }
  assignBMEWeights(U, B);
  EXPECT_GT(count, 5);
  EXPECT_EQ(count, expectedCount);
  EXPECT_EQ(log, expected);
  EXPECT_EQ(T->weight, U->weight);
  EXPECT_EQ(testing::lengthsBySide(T), testing::lengthsBySide(U));
  EXPECT_EQ(std::memcmp(A.cells, B.cells, A.order * A.order * sizeof(double)), 0);
  freeTree(T);
  freeTree(U);
}

}  // namespace
}  // namespace dendrix
