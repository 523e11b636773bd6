#include "distance/missing_distance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/matrix.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

class MissingDistance : public ::testing::Test {};

Mat* matFrom(const DoubleMatrix& D) {
  Mat* mat = Make_Mat(static_cast<int>(D.order));
  for (std::size_t i = 0; i < D.order; ++i)
    for (std::size_t j = 0; j < D.order; ++j) mat->dist[i][j] = D[i][j];
  return mat;
}

void setMissing(Mat* mat, int i, int j) { mat->dist[i][j] = mat->dist[j][i] = -1.0; }

// The path lengths of a random tree of n leaves drawn from rng.
DoubleMatrix randomAdditiveMatrix(int n, std::mt19937_64& rng) {
  tree* T = testing::randomTree(n, rng);
  DoubleMatrix D = testing::additiveMatrix(T, n);
  freeTree(T);
  return D;
}

TEST_F(MissingDistance, CompleteMatrixIsLeftUnchanged) {
  std::mt19937_64 rng(7);
  const DoubleMatrix D = testing::randomMatrix(9, rng);
  Mat* mat = matFrom(D);
  Fill_Missing_Dist(mat);
  const DoubleMatrix copy = Copy_PMat_to_DMat(mat);
  EXPECT_EQ(copy.order, 9u);
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j) {
      EXPECT_EQ(mat->dist[i][j], D[i][j]);
      EXPECT_EQ(copy[i][j], D[i][j]);
    }
  Free_Mat(mat);
}

TEST_F(MissingDistance, QuartetGivesTheLargerSumMinusTheOppositeDistance) {
  // x = 0, y = 1, i = 2, j = 3: S = d(2,0) + d(3,1) = 0.7, T = d(3,0) + d(2,1) = 1.1.
  Mat* mat = Make_Mat(4);
  const double d[4][4] = {
      {0, -1, 0.3, 0.5}, {-1, 0, 0.6, 0.4}, {0.3, 0.6, 0, 0.35}, {0.5, 0.4, 0.35, 0}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) mat->dist[i][j] = d[i][j];
  Fill_Missing_Dist(mat);
  EXPECT_DOUBLE_EQ(mat->dist[0][1], 1.1 - 0.35);
  EXPECT_DOUBLE_EQ(mat->dist[1][0], 1.1 - 0.35);
  Free_Mat(mat);
}

TEST_F(MissingDistance, AdditiveDistancesAreRecovered) {
  std::mt19937_64 rng(11);
  for (int trial = 0; trial < 20; ++trial) {
    const int n = 5 + trial % 8;
    const DoubleMatrix D = randomAdditiveMatrix(n, rng);
    std::uniform_int_distribution<int> pick(0, n - 1);
    int x = pick(rng), y = pick(rng);
    while (y == x) y = pick(rng);
    // When x and y are a cherry, d(x,y) + d(i,j) is the smallest sum of every
    // quartet, which bounds d(x,y) from above only.
    bool cherry = true;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (i != j && i != x && i != y && j != x && j != y &&
            D[x][y] + D[i][j] > std::min(D[i][x] + D[j][y], D[j][x] + D[i][y]) + 1e-9)
          cherry = false;
    Mat* mat = matFrom(D);
    setMissing(mat, x, y);
    Fill_Missing_Dist(mat);
    if (cherry)
      EXPECT_GE(mat->dist[x][y], D[x][y] - 1e-9) << "trial " << trial;
    else
      EXPECT_NEAR(mat->dist[x][y], D[x][y], 1e-9) << "trial " << trial;
    EXPECT_EQ(mat->dist[x][y], mat->dist[y][x]);
    Free_Mat(mat);
  }
}

TEST_F(MissingDistance, UndefinedDistanceInsideAQuartetIsNotUsed) {
  // Two disjoint missing pairs: each is estimated from the quartets whose
  // four other distances and opposite distance are all known.
  std::mt19937_64 rng(5);
  const int n = 6;
  const DoubleMatrix D = randomAdditiveMatrix(n, rng);
  Mat* mat = matFrom(D);
  setMissing(mat, 0, 1);
  setMissing(mat, 2, 3);
  Fill_Missing_Dist(mat);
  EXPECT_NEAR(mat->dist[0][1], D[0][1], 1e-9);
  EXPECT_NEAR(mat->dist[2][3], D[2][3], 1e-9);
  Free_Mat(mat);
}

TEST_F(MissingDistance, IsolatedSequenceIsPlacedAtZero) {
  std::mt19937_64 rng(3);
  const DoubleMatrix D = testing::randomMatrix(5, rng);
  Mat* mat = matFrom(D);
  for (int j = 0; j < 5; ++j)
    if (j != 2) setMissing(mat, 2, j);
  Fill_Missing_Dist(mat);
  for (int j = 0; j < 5; ++j) {
    EXPECT_EQ(mat->dist[2][j], 0.0);
    EXPECT_EQ(mat->dist[j][2], 0.0);
  }
  EXPECT_EQ(mat->dist[0][1], D[0][1]);
  Free_Mat(mat);
}

TEST_F(MissingDistance, LeastSquaresCriterionIsZeroAtTheAdditiveValue) {
  std::mt19937_64 rng(17);
  const int n = 8;
  const DoubleMatrix D = randomAdditiveMatrix(n, rng);
  Mat* mat = matFrom(D);
  setMissing(mat, 1, 6);
  EXPECT_NEAR(Least_Square_Missing_Dist_XY(1, 6, D[1][6], mat), 0.0, 1e-20);
  EXPECT_GT(Least_Square_Missing_Dist_XY(1, 6, D[1][6] + 0.1, mat), 1e-4);
  EXPECT_GT(Least_Square_Missing_Dist_XY(1, 6, D[1][6] * 0.5, mat), 0.0);
  Free_Mat(mat);
}

TEST_F(MissingDistance, QuicksortOrdersRowsByOneColumn) {
  std::mt19937_64 rng(23);
  std::uniform_int_distribution<int> value(0, 9);  // many ties
  for (int size : {1, 2, 3, 10, 101}) {
    std::vector<std::array<double, 2>> rows(size);
    for (auto& r : rows) r = {double(value(rng)), double(value(rng))};
    std::vector<std::array<double, 2>> sorted = rows;
    Qksort_Matrix(sorted, 1, 0, size - 1);
    for (int k = 1; k < size; ++k) EXPECT_LE(sorted[k - 1][1], sorted[k][1]);
    std::vector<std::array<double, 2>> a = rows, b = sorted;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);  // a permutation of the rows
  }
}

TEST_F(MissingDistance, PlaceholderOfAnotherUndefinedEntryDoesNotMatter) {
  // Estimating d(0,1) must not read the undefined d(2,3) as a distance: the
  // estimate is the same whatever negative value marks it. With four
  // sequences the only quartet is then unusable, and the estimate is 0.
  std::mt19937_64 rng(31);
  const DoubleMatrix D = testing::randomMatrix(4, rng, 0.2, 1.0);
  double estimates[2];
  const double marks[2] = {-1.0, -7.5};
  for (int k = 0; k < 2; ++k) {
    Mat* mat = matFrom(D);
    setMissing(mat, 0, 1);
    mat->dist[2][3] = mat->dist[3][2] = marks[k];
    Fill_Missing_Dist_XY(0, 1, mat);
    estimates[k] = mat->dist[0][1];
    Free_Mat(mat);
  }
  EXPECT_EQ(estimates[0], 0.0);
  EXPECT_EQ(estimates[1], 0.0);
}

}  // namespace
}  // namespace dendrix
