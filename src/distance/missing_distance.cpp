#include "distance/missing_distance.h"

#include <algorithm>
#include <utility>

#include "sequence/site_patterns.h"

namespace dendrix {

namespace {

constexpr double largestCriterion = 1.797693e308;

// A quartet (x, y, i, j) is usable when i and j differ from each other and
// from x and y, and the four distances joining {i, j} to {x, y} are known and
// positive. d(i, j) must be known as well: taking an undefined entry's -1 as
// a distance would shift the estimate by one.
bool usable(const Mat* mat, int x, int y, int i, int j) {
  if (i == j || i == x || i == y || j == x || j == y) return false;
  const DoubleMatrix& d = mat->dist;
  return d[i][x] > 0.0 && d[i][y] > 0.0 && d[j][x] > 0.0 && d[j][y] > 0.0 && d[i][j] >= 0.0;
}

}  // namespace

Mat* Make_Mat(int n) {
  Mat* mat = new Mat();
  mat->n = n;
  mat->P = initDoubleMatrix(static_cast<std::size_t>(n));
  mat->dist = initDoubleMatrix(static_cast<std::size_t>(n));
  mat->name.assign(static_cast<std::size_t>(n), std::string());
  return mat;
}

void Free_Mat(Mat* mat) { delete mat; }

void Init_Mat(Mat* mat, const Cseq* cseq) {
  mat->n = cseq->nSeqs;
  for (int i = 0; i < cseq->nSeqs && i < static_cast<int>(mat->name.size()); ++i)
    mat->name[i] = cseq->seqs[i]->name;
}

void Qksort_Matrix(std::vector<std::array<double, 2>>& A, int col, int first, int last) {
  while (first < last) {
    const double pivot = A[first + (last - first) / 2][col];
    int lt = first, i = first, gt = last;
    while (i <= gt) {
      if (A[i][col] < pivot)
        std::swap(A[lt++], A[i++]);
      else if (A[i][col] > pivot)
        std::swap(A[i], A[gt--]);
      else
        ++i;
    }
    // Recurse into the smaller side, loop on the larger: bounded stack depth.
    if (lt - first < last - gt) {
      Qksort_Matrix(A, col, first, lt - 1);
      first = gt + 1;
    } else {
      Qksort_Matrix(A, col, gt + 1, last);
      last = lt - 1;
    }
  }
}

double Least_Square_Missing_Dist_XY(int x, int y, double value, Mat* mat) {
  const DoubleMatrix& d = mat->dist;
  double fit = 0.0;
  for (int i = 0; i < mat->n; ++i) {
    for (int j = 0; j < mat->n; ++j) {
      if (!usable(mat, x, y, i, j)) continue;
      const double S = d[i][x] + d[j][y];
      const double T = d[j][x] + d[i][y];
      const double dij = d[i][j];
      double term;
      if (value < S - dij && value < T - dij)
        term = (S - T) * (S - T);
      else if (S < T)
        term = (value - (T - dij)) * (value - (T - dij));
      else
        term = (value - (S - dij)) * (value - (S - dij));
      fit += term;
    }
  }
  return fit;
}

void Fill_Missing_Dist_XY(int x, int y, Mat* mat) {
  const DoubleMatrix& d = mat->dist;
  std::vector<std::array<double, 2>> bounds;  // (lo, hi) per usable ordered pair
  for (int i = 0; i < mat->n; ++i) {
    for (int j = 0; j < mat->n; ++j) {
      if (!usable(mat, x, y, i, j)) continue;
      const double S = d[i][x] + d[j][y];
      const double T = d[j][x] + d[i][y];
      bounds.push_back({std::min(S, T) - d[i][j], std::max(S, T) - d[i][j]});
    }
  }
  double estimate = 0.0;
  const int c = static_cast<int>(bounds.size());
  if (c > 0) {
    Qksort_Matrix(bounds, 0, 0, c - 1);
    std::vector<double> mean(static_cast<std::size_t>(c));
    mean[0] = bounds[0][1];
    for (int k = 1; k < c; ++k) mean[k] = (k * mean[k - 1] + bounds[k][1]) / (k + 1);
    int best = 0;
    double bestFit = largestCriterion;
    for (int k = 0; k + 1 < c; ++k) {
      if (!(mean[k] > bounds[k][0] && mean[k] < bounds[k + 1][0])) continue;
      double fit = Least_Square_Missing_Dist_XY(x, y, mean[k], mat);
      if (!(fit < largestCriterion)) fit = largestCriterion;
      if (fit < bestFit) {
        bestFit = fit;
        best = k;
      }
    }
    estimate = mean[best];
  }
  mat->dist[x][y] = estimate;
  mat->dist[y][x] = estimate;
}

void Fill_Missing_Dist(Mat* mat) {
  for (int i = 0; i < mat->n; ++i)
    for (int j = i + 1; j < mat->n; ++j)
      if (mat->dist[i][j] < 0.0) Fill_Missing_Dist_XY(i, j, mat);
}

DoubleMatrix Copy_PMat_to_DMat(const Mat* mat) {
  DoubleMatrix D = initDoubleMatrix(static_cast<std::size_t>(mat->n));
  for (int i = 0; i < mat->n; ++i)
    for (int j = 0; j < mat->n; ++j) D[i][j] = mat->dist[i][j];
  return D;
}

}  // namespace dendrix
