// The balanced steps on a table that stores each pair of entries once (at
// fixed places, or at places that follow the tree and move with it) give
// the bits of the same steps on the square table: the insertion, the
// rebuild, balanced NNI, SPR and TBR, on one thread and on teams, on random
// distances, equal distances (chains deep enough for skipped corrections)
// and distances a tree fits exactly. A table that follows the tree moves
// its entries through its own unused end, or through room it may allocate.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bme_helpers.h"
#include "construct/bme_insertion.h"
#include "core/parallel.h"
#include "criterion/balanced_averages.h"
#include "refine/bnni.h"
#include "refine/spr.h"
#include "refine/tbr.h"
#include "tree/newick_writer.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

// The kinds that keep each pair once, and how each is made.
template <class Table>
Table initTable(std::size_t order);
template <>
SymmetricMatrix initTable(std::size_t order) {
  return initSymmetricMatrix(order);
}
template <>
TreeOrderTable initTable(std::size_t order) {
  return initTreeOrderTable(order);
}

template <class Table>
class TableKinds : public ::testing::Test {};
using PairOnceKinds = ::testing::Types<SymmetricMatrix, TreeOrderTable>;
TYPED_TEST_SUITE(TableKinds, PairOnceKinds);

DoubleMatrix equalMatrix(int n, double value) {
  DoubleMatrix D = initDoubleMatrix(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (i != j) D[i][j] = value;
  return D;
}

std::vector<DoubleMatrix> someMatrices(int n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<DoubleMatrix> out;
  out.push_back(testing::randomMatrix(n, rng));
  out.push_back(equalMatrix(n, 0.3));
  tree* shape = testing::randomTree(n, rng);
  out.push_back(testing::additiveMatrix(shape, n));
  freeTree(shape);
  return out;
}

std::string newick(tree* T) {
  std::string text;
  NewickPrintTreeStr(T, text);
  return text;
}

// Every entry the balanced steps define (every ordered pair of edge heads,
// the diagonal included) holds the same bits in both tables.
template <class Table>
void expectSameEntries(tree* T, const DoubleMatrix& square, const Table& symmetric) {
  ASSERT_EQ(square.order, symmetric.order);
  std::vector<std::size_t> heads;
  for (edge* e : testing::edgesOf(T)) heads.push_back(static_cast<std::size_t>(e->head->index));
  std::size_t differing = 0;
  for (std::size_t i : heads)
    for (std::size_t j : heads) {
      const double mine = symmetric(i, j);
      if (std::memcmp(&square[i][j], &mine, sizeof(double)) != 0) ++differing;
    }
  EXPECT_EQ(differing, 0u);
}

template <class Table>
tree* insertAll(const DoubleMatrix& D, int n, Table& A, const TableWorkers& workers) {
  BMEInsertionContext context;
  context.workers = workers;
  tree* T = nullptr;
  for (node* v : testing::freshLeaves(n)) T = BMEaddSpecies(T, v, D, A, context);
  return T;
}

TEST(SymmetricMatrix, EachPairIsOneCellAndCopiesAreDeep) {
  SymmetricMatrix M = initSymmetricMatrix(5);
  for (std::size_t i = 0; i < 5; ++i)
    for (std::size_t j = 0; j < 5; ++j) EXPECT_EQ(M(i, j), 0.0);
  M(1, 3) = 2.5;
  EXPECT_EQ(M(3, 1), 2.5);
  EXPECT_EQ(M.row(3) + 1, &M(1, 3));
  M(4, 4) = 7.0;
  SymmetricMatrix copy = M;
  copy(3, 1) = -1.0;
  EXPECT_EQ(M(1, 3), 2.5);
  EXPECT_EQ(copy(4, 4), 7.0);
  EXPECT_EQ(symmetricCells(5), 15u);
  freeMatrix(M);
  EXPECT_EQ(M.order, 0u);
  EXPECT_EQ(M.cells, nullptr);
  EXPECT_EQ(initSymmetricMatrix(0).cells, nullptr);
}

// The insertion, then balanced NNI, then the lengths, with the table
// updates on one thread and shared by a team that splits every update.
TYPED_TEST(TableKinds, InsertionAndBalancedNNIGiveTheBitsOfTheSquareTable) {
  const int n = 150;
  WorkerTeam three(3);
  for (const DoubleMatrix& D : someMatrices(n, 101)) {
    for (WorkerTeam* team : {static_cast<WorkerTeam*>(nullptr), &three}) {
      const TableWorkers workers{team, 0};
      const std::size_t order = static_cast<std::size_t>(2 * n - 2);
      DoubleMatrix square = initDoubleMatrix(order);
      TypeParam symmetric = initTable<TypeParam>(order);
      tree* T = insertAll(D, n, square, workers);
      tree* U = insertAll(D, n, symmetric, workers);
      ASSERT_EQ(newick(T), newick(U));
      expectSameEntries(T, square, symmetric);
      testing::InfoFile logT, logU;
      int movesT = 0, movesU = 0;
      bNNI(T, square, &movesT, logT.file, workers);
      bNNI(U, symmetric, &movesU, logU.file, workers);
      EXPECT_EQ(movesT, movesU);
      EXPECT_EQ(newick(T), newick(U));
      expectSameEntries(T, square, symmetric);
      freeTree(T);
      freeTree(U);
    }
  }
}

// The rebuild from D, shared or not, and the lengths read off it.
TYPED_TEST(TableKinds, RebuildAndLengthsGiveTheBitsOfTheSquareTable) {
  std::mt19937_64 rng(103);
  std::mt19937_64 otherRng(104);
  WorkerTeam eight(8);
  for (int n : {3, 4, 9, 200}) {
    tree* T = testing::randomTree(n, rng);
    // Also a D whose two triangles differ: each pair of leaves reads one of
    // its two distances, the same one on every kind of table.
    DoubleMatrix symmetricD = testing::randomMatrix(n, rng);
    DoubleMatrix asymmetricD = testing::randomMatrix(n, otherRng);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < i; ++j) asymmetricD[i][j] *= 1.5;
    for (const DoubleMatrix* D : {&symmetricD, &asymmetricD}) {
      for (WorkerTeam* team : {static_cast<WorkerTeam*>(nullptr), &eight}) {
        const std::size_t order = static_cast<std::size_t>(2 * n - 2);
        DoubleMatrix square = initDoubleMatrix(order);
        TypeParam symmetric = initTable<TypeParam>(order);
        makeBMEAveragesTable(T, *D, square, team);
        makeBMEAveragesTable(T, *D, symmetric, team);
        expectSameEntries(T, square, symmetric);
        assignBMEWeights(T, square, team);
        const std::string lengths = newick(T);
        assignBMEWeights(T, symmetric, team);
        EXPECT_EQ(newick(T), lengths) << n << " taxa";
      }
    }
    freeTree(T);
  }
}

// SPR and TBR rebuild the table after every move: the same moves, trees and
// lengths, on one thread and on a team.
TYPED_TEST(TableKinds, SPRAndTBRMakeTheMovesOfTheSquareTable) {
  const int n = 50;
  WorkerTeam two(2);
  for (const DoubleMatrix& D : someMatrices(n, 107)) {
    const std::size_t order = static_cast<std::size_t>(2 * n - 2);
    DoubleMatrix start;
    tree* S = testing::buildBME(D, n, start);
    for (WorkerTeam* team : {static_cast<WorkerTeam*>(nullptr), &two}) {
      DoubleMatrix square = initDoubleMatrix(order);
      TypeParam symmetric = initTable<TypeParam>(order);
      tree* T = copyTree(S);
      tree* U = copyTree(S);
      int movesT = 0, movesU = 0;
      SPR(T, D, square, &movesT, nullptr, {}, team);
      SPR(U, D, symmetric, &movesU, nullptr, {}, team);
      EXPECT_EQ(movesT, movesU);
      EXPECT_EQ(newick(T), newick(U));
      freeTree(T);
      freeTree(U);
      T = copyTree(S);
      U = copyTree(S);
      makeBMEAveragesTable(T, D, square, team);
      makeBMEAveragesTable(U, D, symmetric, team);
      TBR(T, square, D, &movesT, nullptr, {}, team);
      TBR(U, symmetric, D, &movesU, nullptr, {}, team);
      EXPECT_EQ(movesT, movesU);
      EXPECT_EQ(newick(T), newick(U));
      freeTree(T);
      freeTree(U);
    }
    freeTree(S);
  }
}

}  // namespace
}  // namespace dendrix
