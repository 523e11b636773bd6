#include "construct/bme_insertion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "balanced_literal.h"
#include "bme_helpers.h"
#include "core/log.h"
#include "core/matrix.h"
#include "core/parallel.h"
#include "tree/newick_writer.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::buildBME;
using testing::edgesOf;
using testing::freshLeaves;
using testing::maxTableDifference;

class BMEInsertion : public ::testing::Test {
 protected:
  void TearDown() override { setLogLevel({}); }
};

DoubleMatrix constantMatrix(int n, double value) {
  DoubleMatrix D = initDoubleMatrix(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) D[i][j] = i == j ? 0.0 : value;
  return D;
}

// Four taxa where t3 scores the same (negative) on the edges of t1 and t2.
DoubleMatrix tiedMatrix() {
  DoubleMatrix D = constantMatrix(4, 1.0);
  D[1][2] = D[2][1] = 10.0;
  D[0][3] = D[3][0] = 10.0;
  return D;
}

// Balanced leaf weights of the side of an edge, straight from the
// definition: below e each step down halves the weight; outside e, half goes
// up past the parent edge and half into the sibling's subtree.
void weightsBelow(edge* e, double w, std::map<int, double>& out) {
  if (leaf(e->head)) {
    out[e->head->index2] += w;
    return;
  }
  weightsBelow(e->head->leftEdge, 0.5 * w, out);
  weightsBelow(e->head->rightEdge, 0.5 * w, out);
}
void weightsOutside(edge* e, double w, std::map<int, double>& out) {
  edge* p = e->tail->parentEdge;
  if (!p) {
    out[e->tail->index2] += w;
    return;
  }
  weightsOutside(p, 0.5 * w, out);
  weightsBelow(siblingEdge(e), 0.5 * w, out);
}
double weightedAverage(const std::map<int, double>& X, const std::map<int, double>& Y,
                       const DoubleMatrix& D) {
  double total = 0.0;
  for (auto [x, wx] : X)
    for (auto [y, wy] : Y) total += wx * wy * D[x][y];
  return total;
}
bool isAncestor(edge* f, edge* e) {  // f strictly above e
  for (edge* x = e->tail->parentEdge; x; x = x->tail->parentEdge)
    if (x == f) return true;
  return false;
}

// The insertion written literally after its recursive definition: entries
// read in their stated orientation, corrections in their stated order. The
// program walks the tree with loops and reads the symmetric entries through
// fixed rows; both must give the same bits.
namespace literal {

using namespace testing::literal;

void literalSubTree(DoubleMatrix& A, edge* g, node* v, node* h, node* w, double c, int direction) {
  const std::size_t gi = ix(g), vi = ix(v), hi = ix(h), wi = ix(w);
  if (direction == ABOVE) {
    A[vi][gi] = A[gi][vi];
    A[wi][gi] = A[gi][wi] = A[gi][hi];
    if (g->head->leftEdge) literalSubTree(A, g->head->leftEdge, v, h, w, 0.5 * c, ABOVE);
    if (g->head->rightEdge) literalSubTree(A, g->head->rightEdge, v, h, w, 0.5 * c, ABOVE);
    literalPair(A, g, g, v, h, c, ABOVE);
  } else if (direction == BELOW) {
    A[gi][vi] = A[vi][gi];
    A[wi][gi] = A[gi][wi] = 0.5 * (A[gi][hi] + A[vi][gi]);
    if (siblingEdge(g)) literalSubTree(A, siblingEdge(g), v, h, w, 0.5 * c, BESIDE);
    if (par(g)) literalSubTree(A, par(g), v, h, w, 0.5 * c, BELOW);
    literalPair(A, g, g, v, h, c, BELOW);
  } else if (direction == BESIDE) {
    A[vi][gi] = A[gi][vi];
    A[wi][gi] = A[gi][wi] = 0.5 * (A[gi][hi] + A[gi][vi]);
    if (g->head->leftEdge) literalSubTree(A, g->head->leftEdge, v, h, w, 0.5 * c, BESIDE);
    if (g->head->rightEdge) literalSubTree(A, g->head->rightEdge, v, h, w, 0.5 * c, BESIDE);
    literalPair(A, g, g, v, h, c, ABOVE);
  }
}

void addSpecies(tree*& T, node* v, const DoubleMatrix& D, DoubleMatrix& A) {
  if (!T) {
    T = newTree();
    T->root = v;
    v->index = 0;
    T->size = 1;
    return;
  }
  auto d = [&](const node* a, const node* b) { return D[a->index2][b->index2]; };
  if (T->size == 1) {
    v->index = 1;
    edge* e = makeEdge("E1", T->root, v, 0.0);
    A[1][1] = d(v, T->root);
    v->parentEdge = e;
    T->root->leftEdge = e;
    T->size = 2;
    return;
  }
  v->index = T->size;
  const std::size_t vi = ix(v);
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e))
    A[ix(e)][vi] = leaf(e->head)
                       ? d(v, e->head)
                       : 0.5 * A[ix(e->head->leftEdge)][vi] + 0.5 * A[ix(e->head->rightEdge)][vi];
  for (edge* e = topFirstTraverse(T, nullptr); e; e = topFirstTraverse(T, e))
    A[vi][ix(e)] = e->tail == T->root ? d(v, T->root)
                                      : 0.5 * A[vi][ix(par(e))] + 0.5 * A[ix(siblingEdge(e))][vi];
  edge* best = T->root->leftEdge;
  best->totalweight = 0.0;
  double bestScore = 0.0;
  for (edge* e = best->head->leftEdge; e; e = topFirstTraverse(T, e)) {
    edge* s = siblingEdge(e);
    edge* p = par(e);
    e->totalweight =
        (((A[ix(e)][vi] + A[ix(s)][ix(p)]) - A[ix(e)][ix(s)]) - A[vi][ix(p)]) + p->totalweight;
    if (e->totalweight < bestScore) {
      bestScore = e->totalweight;
      best = e;
    }
  }
  edge* e = best;
  node* h = e->head;
  node* w = makeNode("", T->size + 1);
  edge* pendant = makeEdge("E" + std::to_string(T->size), w, v, 0.0);
  edge* inner = makeEdge("E" + std::to_string(T->size + 1), w, h, 0.0);
  const std::size_t hi = ix(h), wi = ix(w);
  A[wi][wi] = 0.5 * (A[hi][hi] + A[vi][hi]);
  A[wi][vi] = A[vi][wi] = A[vi][hi];
  A[vi][vi] = 0.5 * (A[hi][vi] + A[vi][hi]);
  edge* left = h->leftEdge;
  edge* right = h->rightEdge;
  if (left) literalSubTree(A, left, v, h, w, 0.25, ABOVE);
  if (right) literalSubTree(A, right, v, h, w, 0.25, ABOVE);
  if (siblingEdge(e)) literalSubTree(A, siblingEdge(e), v, h, w, 0.25, BESIDE);
  if (par(e)) literalSubTree(A, par(e), v, h, w, 0.25, BELOW);
  A[wi][hi] = A[hi][wi] = A[hi][hi];
  A[vi][hi] = A[hi][vi];
  literalPair(A, e, e, v, h, 0.5, ABOVE);
  w->parentEdge = e;
  h->parentEdge = inner;
  v->parentEdge = pendant;
  e->head = w;
  w->leftEdge = inner;
  w->rightEdge = pendant;
  T->size += 2;
}

}  // namespace literal

// Bit-for-bit equality of two tables over the edges of T (and row and
// column of every edge head), and of the two trees' shapes.
void expectSameBits(tree* T, const DoubleMatrix& A, tree* U, const DoubleMatrix& B) {
  std::vector<edge*> mine = edgesOf(T), theirs = edgesOf(U);
  ASSERT_EQ(mine.size(), theirs.size());
  for (std::size_t i = 0; i < mine.size(); ++i) {
    ASSERT_EQ(mine[i]->head->index, theirs[i]->head->index);
    ASSERT_EQ(mine[i]->label, theirs[i]->label);
  }
  for (edge* e : mine)
    for (edge* f : mine) {
      const std::size_t i = static_cast<std::size_t>(e->head->index);
      const std::size_t j = static_cast<std::size_t>(f->head->index);
      ASSERT_EQ(std::memcmp(&A[i][j], &B[i][j], sizeof(double)), 0)
          << "entry " << i << "," << j << ": " << A[i][j] << " vs " << B[i][j];
    }
}

TEST_F(BMEInsertion, OneSpeciesIsARootWithoutEdges) {
  DoubleMatrix D = constantMatrix(1, 0.0);
  DoubleMatrix A = initDoubleMatrix(2);
  node* v = freshLeaves(1)[0];
  tree* T = BMEaddSpecies(nullptr, v, D, A);
  EXPECT_EQ(T->root, v);
  EXPECT_EQ(T->size, 1);
  EXPECT_EQ(v->index, 0);
  EXPECT_EQ(v->leftEdge, nullptr);
  assignBMEWeights(T, A);
  makeBMEAveragesTable(T, D, A);
  freeTree(T);
}

TEST_F(BMEInsertion, TwoSpeciesAreJoinedByE1OfLengthD) {
  DoubleMatrix D = constantMatrix(2, 0.7);
  DoubleMatrix A;
  tree* T = buildBME(D, 2, A);
  ASSERT_EQ(T->size, 2);
  edge* e = T->root->leftEdge;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->label, "E1");
  EXPECT_EQ(e->head->label, "t1");
  EXPECT_EQ(e->head->index, 1);
  EXPECT_EQ(e->head->parentEdge, e);
  assignBMEWeights(T, A);
  EXPECT_DOUBLE_EQ(e->distance, 0.7);
  EXPECT_EQ(testing::validateTree(T, false), "");
  freeTree(T);
}

TEST_F(BMEInsertion, ThirdSpeciesSplitsTheRootEdge) {
  std::mt19937_64 rng(3);
  DoubleMatrix D = testing::randomMatrix(3, rng);
  DoubleMatrix A;
  tree* T = buildBME(D, 3, A);
  ASSERT_EQ(T->size, 4);
  edge* R = T->root->leftEdge;
  node* w = R->head;
  EXPECT_EQ(R->label, "E1");
  EXPECT_EQ(w->index, 3);
  EXPECT_EQ(w->label, "");
  EXPECT_EQ(w->leftEdge->label, "E3");
  EXPECT_EQ(w->leftEdge->head->label, "t1");
  EXPECT_EQ(w->rightEdge->label, "E2");
  EXPECT_EQ(w->rightEdge->head->label, "t2");
  EXPECT_EQ(w->rightEdge->head->index, 2);
  EXPECT_EQ(testing::validateTree(T, false), "");
  // Balanced lengths of a three-leaf tree are the exact star lengths.
  assignBMEWeights(T, A);
  EXPECT_NEAR(R->distance, 0.5 * (D[0][1] + D[0][2] - D[1][2]), 1e-12);
  EXPECT_NEAR(w->leftEdge->distance, 0.5 * (D[0][1] + D[1][2] - D[0][2]), 1e-12);
  EXPECT_NEAR(w->rightEdge->distance, 0.5 * (D[0][2] + D[1][2] - D[0][1]), 1e-12);
  freeTree(T);
}

TEST_F(BMEInsertion, EqualDistancesGrowAChainAlongTheRootEdge) {
  const int n = 9;
  DoubleMatrix D = constantMatrix(n, 1.0);
  DoubleMatrix A;
  tree* T = buildBME(D, n, A);
  // Newest species on the right of the root edge's head, older ones down the left.
  node* w = T->root->leftEdge->head;
  for (int k = n - 1; k >= 2; --k) {
    ASSERT_FALSE(leaf(w));
    EXPECT_EQ(w->rightEdge->head->label, "t" + std::to_string(k));
    EXPECT_EQ(w->index, 2 * (k + 1) - 3);
    w = w->leftEdge->head;
  }
  EXPECT_EQ(w->label, "t1");
  freeTree(T);
}

TEST_F(BMEInsertion, TieGoesToTheEdgeFirstInTopFirstOrder) {
  DoubleMatrix D = tiedMatrix();
  DoubleMatrix A;
  tree* T = buildBME(D, 4, A);
  edge* pendant = nullptr;
  for (edge* e : edgesOf(T))
    if (e->head->label == "t3") pendant = e;
  ASSERT_NE(pendant, nullptr);
  // t1 hangs on the left of the first internal node, so its edge came first.
  EXPECT_EQ(siblingEdge(pendant)->head->label, "t1");
  freeTree(T);
}

TEST_F(BMEInsertion, VerboseWritesOneLinePerSpeciesFromTheThird) {
  DoubleMatrix D = tiedMatrix();
  DoubleMatrix A;
  setLogLevel({.verbose = true});
  ::testing::internal::CaptureStdout();
  tree* T = buildBME(D, 4, A);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "  . Inserting t2 between t0 and t1 on E1.\n"
            "  . Inserting t3 between  and t1 on E3.\n");
  freeTree(T);
}

// The table kept by the insertions equals the table rebuilt from scratch,
// after every insertion.
TEST_F(BMEInsertion, TableAfterEveryInsertionEqualsRebuild) {
  std::mt19937_64 rng(11);
  for (int n : {4, 7, 25, 90}) {
    DoubleMatrix D = testing::randomMatrix(n, rng);
    DoubleMatrix A = initDoubleMatrix(static_cast<std::size_t>(2 * n - 2));
    DoubleMatrix B = initDoubleMatrix(static_cast<std::size_t>(2 * n - 2));
    tree* T = nullptr;
    int k = 0;
    for (node* v : freshLeaves(n)) {
      T = BMEaddSpecies(T, v, D, A);
      if (++k < 3) continue;
      makeBMEAveragesTable(T, D, B);
      ASSERT_LT(maxTableDifference(T, A, B), 1e-9) << "n=" << n << " after species " << k;
    }
    EXPECT_EQ(T->size, 2 * n - 2);
    EXPECT_EQ(testing::validateTree(T, false), "");
    freeTree(T);
  }
}

TEST_F(BMEInsertion, LargeTreeTableEqualsRebuild) {
  std::mt19937_64 rng(5);
  const int n = 300;
  DoubleMatrix D = testing::randomMatrix(n, rng, 0.2, 2.0);
  DoubleMatrix A;
  tree* T = buildBME(D, n, A);
  DoubleMatrix B = initDoubleMatrix(static_cast<std::size_t>(2 * n - 2));
  makeBMEAveragesTable(T, D, B);
  EXPECT_LT(maxTableDifference(T, A, B), 1e-9);
  EXPECT_EQ(testing::validateTree(T, false), "");
  freeTree(T);
}

// The rebuilt table holds the balanced averages of their definition.
TEST_F(BMEInsertion, RebuiltTableMatchesTheDefinition) {
  std::mt19937_64 rng(17);
  for (int n : {2, 3, 5, 13}) {
    tree* T = testing::randomTree(n, rng);
    DoubleMatrix D = testing::randomMatrix(n, rng);
    DoubleMatrix A = initDoubleMatrix(static_cast<std::size_t>(2 * n - 2));
    makeBMEAveragesTable(T, D, A);
    for (edge* e : edgesOf(T)) {
      std::map<int, double> below, outside;
      weightsBelow(e, 1.0, below);
      weightsOutside(e, 1.0, outside);
      EXPECT_NEAR(A[e->head->index][e->head->index], weightedAverage(below, outside, D), 1e-12);
      for (edge* f : edgesOf(T)) {
        if (f == e) continue;
        std::map<int, double> other;
        if (isAncestor(f, e))
          weightsOutside(f, 1.0, other);
        else if (isAncestor(e, f))
          continue;  // the entry is the one with the roles swapped
        else
          weightsBelow(f, 1.0, other);
        const double expected = weightedAverage(below, other, D);
        EXPECT_NEAR(A[e->head->index][f->head->index], expected, 1e-12);
        EXPECT_NEAR(A[f->head->index][e->head->index], expected, 1e-12);
      }
    }
    freeTree(T);
  }
}

// Balanced lengths add up to Pauplin's tree length on any tree, and give back
// the lengths of a tree from its own path-length matrix.
TEST_F(BMEInsertion, BalancedLengthsSumToPauplinAndRecoverAdditiveLengths) {
  std::mt19937_64 rng(23);
  for (int n : {3, 4, 8, 40}) {
    tree* generating = testing::randomTree(n, rng);
    DoubleMatrix additive = testing::additiveMatrix(generating, n);
    DoubleMatrix D = testing::randomMatrix(n, rng);

    tree* T = copyTree(generating);
    DoubleMatrix A = initDoubleMatrix(static_cast<std::size_t>(2 * n - 2));
    makeBMEAveragesTable(T, D, A);
    assignBMEWeights(T, A);
    EXPECT_NEAR(testing::totalLength(T), testing::pauplinLength(T, D, n), 1e-9) << "n=" << n;

    makeBMEAveragesTable(T, additive, A);
    assignBMEWeights(T, A);
    std::vector<edge*> expected = edgesOf(generating), got = edgesOf(T);
    ASSERT_EQ(expected.size(), got.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_NEAR(got[i]->distance, expected[i]->distance, 1e-9) << "n=" << n << " edge " << i;
    freeTree(T);
    freeTree(generating);
  }
}

// The loops over the tree's index give the very bits of the recursive
// definition, after every insertion, on random and on chain-shaped data.
TEST_F(BMEInsertion, SameBitsAsTheRecursiveDefinition) {
  std::mt19937_64 rng(43);
  for (int n : {3, 6, 20, 70}) {
    for (bool chain : {false, true}) {
      DoubleMatrix D = chain ? constantMatrix(n, 1.0) : testing::randomMatrix(n, rng);
      DoubleMatrix A = initDoubleMatrix(static_cast<std::size_t>(2 * n - 2));
      DoubleMatrix B = initDoubleMatrix(static_cast<std::size_t>(2 * n - 2));
      tree* T = nullptr;
      tree* U = nullptr;
      std::vector<node*> mine = freshLeaves(n), theirs = freshLeaves(n);
      for (int k = 0; k < n; ++k) {
        T = BMEaddSpecies(T, mine[static_cast<std::size_t>(k)], D, A);
        literal::addSpecies(U, theirs[static_cast<std::size_t>(k)], D, B);
        if (k >= 1) expectSameBits(T, A, U, B);
      }
      freeTree(T);
      freeTree(U);
    }
  }
}

// The step-by-step entry points (new averages, edge scores, split) build the
// same tree and table as BMEaddSpecies.
TEST_F(BMEInsertion, StepFunctionsAgreeWithTheInsertion) {
  std::mt19937_64 rng(47);
  const int n = 30;
  DoubleMatrix D = testing::randomMatrix(n, rng);
  DoubleMatrix A = initDoubleMatrix(2 * n - 2);
  DoubleMatrix B = initDoubleMatrix(2 * n - 2);
  std::vector<node*> mine = freshLeaves(n), theirs = freshLeaves(n);
  tree* T = nullptr;
  tree* U = nullptr;
  for (int k = 0; k < n; ++k) {
    T = BMEaddSpecies(T, mine[static_cast<std::size_t>(k)], D, A);
    node* v = theirs[static_cast<std::size_t>(k)];
    if (k < 3) {
      U = BMEaddSpecies(U, v, D, B);
      continue;
    }
    v->index = U->size;
    BMEcalcNewvAverages(U, v, D, B);
    edge* best = U->root->leftEdge;
    best->totalweight = 0.0;
    for (edge* e = best->head->leftEdge; e; e = topFirstTraverse(U, e)) {
      BMEtestEdge(e, v, B);
      if (e->totalweight < best->totalweight) best = e;
    }
    BMEsplitEdge(U, v, best, B);
    expectSameBits(T, A, U, B);
  }
  freeTree(T);
  freeTree(U);
}

// Insertions through one context (the index grown with each split, the
// corrections too small to change an entry skipped) give the bits of
// insertions that index the tree afresh and correct every entry, with the
// updates on one thread or shared by teams of every size, each update cut
// into pieces. Equal distances and distances along a spine grow chains deep
// enough for the skipped weights.
TEST_F(BMEInsertion, ContextAndEveryTeamSizeGiveTheBitsOfFreshInsertions) {
  std::mt19937_64 rng(59);
  const int n = 150;
  // Leaf i hangs off a spine at place i: the insertions in order grow the
  // spine one edge deeper each time.
  DoubleMatrix spine = constantMatrix(n, 0.0);
  std::uniform_real_distribution<double> draw(0.05, 0.15);
  std::vector<double> place(static_cast<std::size_t>(n)), pendant(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    place[static_cast<std::size_t>(i)] =
        (i ? place[static_cast<std::size_t>(i - 1)] : 0.0) + draw(rng);
    pendant[static_cast<std::size_t>(i)] = draw(rng);
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < i; ++j)
      spine[i][j] = spine[j][i] =
          pendant[static_cast<std::size_t>(i)] + pendant[static_cast<std::size_t>(j)] +
          place[static_cast<std::size_t>(i)] - place[static_cast<std::size_t>(j)];
  const DoubleMatrix matrices[] = {testing::randomMatrix(n, rng), constantMatrix(n, 0.3), spine};
  for (const DoubleMatrix& D : matrices) {
    EXPECT_GT(negligibleWeight(D), 0.0);
    DoubleMatrix B;
    tree* U = buildBME(D, n, B);
    for (int threads : {1, 2, 3, 8}) {
      WorkerTeam team(threads);
      BMEInsertionContext context;
      context.workers = {&team, 0};
      DoubleMatrix A = initDoubleMatrix(B.order);
      tree* T = nullptr;
      for (node* v : freshLeaves(n)) T = BMEaddSpecies(T, v, D, A, context);
      expectSameBits(T, A, U, B);
      EXPECT_EQ(std::memcmp(A.cells, B.cells, A.order * A.order * sizeof(double)), 0)
          << threads << " threads";
      std::string mine, theirs;
      NewickPrintTreeStr(T, mine);
      NewickPrintTreeStr(U, theirs);
      EXPECT_EQ(mine, theirs) << threads << " threads";
      freeTree(T);
    }
    freeTree(U);
  }
}

// The rebuilt table with its rows shared among teams of every size, the
// rows of each height together: the bits of one thread, on random trees and
// on the chain that equal distances grow.
TEST_F(BMEInsertion, RebuildOnEveryTeamSizeGivesTheBitsOfOneThread) {
  std::mt19937_64 rng(79);
  WorkerTeam teams[] = {WorkerTeam(2), WorkerTeam(3), WorkerTeam(8)};
  for (int n : {3, 4, 9, 60, 200}) {
    for (bool chain : {false, true}) {
      DoubleMatrix D = testing::randomMatrix(n, rng);
      DoubleMatrix C;
      tree* T = chain ? buildBME(constantMatrix(n, 1.0), n, C) : testing::randomTree(n, rng);
      const std::size_t order = static_cast<std::size_t>(2 * n - 2);
      DoubleMatrix A = initDoubleMatrix(order);
      makeBMEAveragesTable(T, D, A);
      for (WorkerTeam& team : teams) {
        DoubleMatrix B = initDoubleMatrix(order);
        makeBMEAveragesTable(T, D, B, &team);
        EXPECT_EQ(std::memcmp(A.cells, B.cells, order * order * sizeof(double)), 0)
            << "n=" << n << (chain ? " chain " : " ") << team.size() << " workers";
      }
      freeTree(T);
    }
  }
}

// Balanced lengths with the edges shared among workers: the bits of one
// thread (the tree is large enough to be shared).
TEST_F(BMEInsertion, LengthsOnATeamGiveTheBitsOfOneThread) {
  std::mt19937_64 rng(83);
  const int n = 600;
  DoubleMatrix D = testing::randomMatrix(n, rng);
  tree* T = testing::randomTree(n, rng);
  DoubleMatrix A = initDoubleMatrix(static_cast<std::size_t>(2 * n - 2));
  makeBMEAveragesTable(T, D, A);
  assignBMEWeights(T, A);
  std::vector<double> one;
  for (edge* e : edgesOf(T)) one.push_back(e->distance);
  for (int threads : {2, 8}) {
    for (edge* e : edgesOf(T)) e->distance = -1.0;
    WorkerTeam team(threads);
    assignBMEWeights(T, A, &team);
    std::vector<double> many;
    for (edge* e : edgesOf(T)) many.push_back(e->distance);
    ASSERT_EQ(many.size(), one.size());
    EXPECT_EQ(std::memcmp(many.data(), one.data(), one.size() * sizeof(double)), 0) << threads;
  }
  freeTree(T);
}

// Only matrices whose distances between distinct taxa are all positive and
// finite let corrections be skipped; the diagonal is not read.
TEST_F(BMEInsertion, NegligibleWeightNeedsPositiveDistances) {
  DoubleMatrix D = constantMatrix(4, 2.0);
  D[1][2] = D[2][1] = 0.5;
  EXPECT_EQ(negligibleWeight(D), std::ldexp(0.25, -60));
  D[0][0] = -7.0;
  EXPECT_EQ(negligibleWeight(D), std::ldexp(0.25, -60));
  for (double bad : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
    DoubleMatrix E = D;
    E[3][1] = bad;
    EXPECT_EQ(negligibleWeight(E), 0.0) << bad;
  }
}

// A D kept as its later rows alone (a lower triangle, half the memory) gives
// the insertion every distance it reads: the tree and the table of the
// square D, bit for bit, on one thread and a team, even when the upper
// triangle says otherwise (the insertion never reads it). Its negligible
// weight is that of the distances it holds.
TEST_F(BMEInsertion, TheLaterRowsAloneGiveTheBitsOfTheSquareMatrix) {
  std::mt19937_64 rng(61);
  const int n = 120;
  DoubleMatrix D = testing::randomMatrix(n, rng);
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) D[i][j] = 5.0 + D[i][j];  // the upper triangle, never read
  DoubleMatrix lower = D;
  keepLaterRows(lower);
  const LaterRows rows(lower.cells, lower.order);
  for (int i = 1; i < n; ++i)
    for (int j = 0; j < i; ++j) ASSERT_EQ(rows[i][j], D[i][j]) << i << " " << j;
  double smallest = HUGE_VAL, largest = 0.0;
  for (int i = 1; i < n; ++i)
    for (int j = 0; j < i; ++j) {
      smallest = std::min(smallest, D[i][j]);
      largest = std::max(largest, D[i][j]);
    }
  EXPECT_EQ(negligibleWeight(rows), std::ldexp(smallest / largest, -60));
  // The rows read are returned a page at a time as the insertion goes; the
  // rows still to come keep their bits.
  DoubleMatrix released = lower;
  std::size_t returned = 0;
  WorkerTeam three(3);
  for (WorkerTeam* team : {static_cast<WorkerTeam*>(nullptr), &three}) {
    const std::size_t order = static_cast<std::size_t>(2 * n - 2);
    DoubleMatrix A = initDoubleMatrix(order), B = initDoubleMatrix(order);
    BMEInsertionContext fromSquare, fromRows;
    fromSquare.workers = fromRows.workers = {team, 0};
    tree* T = nullptr;
    tree* U = nullptr;
    for (node* v : freshLeaves(n)) T = BMEaddSpecies(T, v, D, A, fromSquare);
    const LaterRows shrinking(released.cells, released.order);
    for (node* v : freshLeaves(n)) {
      const std::size_t row = static_cast<std::size_t>(v->index2);
      U = BMEaddSpecies(U, v, team ? rows : shrinking, B, fromRows);
      if (!team) releaseReadRows(released, row + 1, returned, 4096);
    }
    expectSameBits(T, A, U, B);
    EXPECT_EQ(std::memcmp(A.cells, B.cells, order * order * sizeof(double)), 0);
    freeTree(T);
    freeTree(U);
  }
  EXPECT_GT(returned, std::size_t{40000});  // most of the 57 kB of D's later rows
}

}  // namespace
}  // namespace dendrix
