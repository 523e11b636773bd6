#include "construct/unj.h"

#include <algorithm>
#include <cmath>

#include "core/matrix.h"
#include "core/progress.h"
#include "core/warning.h"
#include "tree/tree.h"

namespace dendrix {

namespace {

// Stand-ins for a zero variance sum and its reciprocal.
constexpr double zeroVariance = 1e-7;
constexpr double zeroVarianceWeight = 10000000.0;

double varianceSum(int a, int b, int k, const JoinMatrix& M) {
  return Variance(a, k, M) + Variance(b, k, M);
}

// The weight sum over the active clusters other than a and b.
double weightSum(int a, int b, const JoinMatrix& M) {
  double sum = 0.0;
  for (int k : M.cluster) {
    if (k == 0 || k == a || k == b) continue;
    double c = varianceSum(a, b, k, M);
    sum += c == 0.0 ? zeroVarianceWeight : 1.0 / c;
  }
  return sum;
}

}  // namespace

bool SymmetrizeMVR(const DoubleMatrix& D, JoinMatrix& M, int n) {
  bool symmetric = Symmetrize(D, M, n);
  std::fill(M.varianceCells.begin(), M.varianceCells.end(), 1.0);
  return symmetric;
}

double mu(int a, int b, const JoinMatrix& M, int n) {
  if (n <= 0) return 5000000.0;
  double sum = weightSum(a, b, M);
  return sum == 0.0 ? 5000000.0 : 0.5 / sum;
}

double WeightMVR(int a, int b, int k, const JoinMatrix& M, double x) {
  double c = varianceSum(a, b, k, M);
  return x / (c == 0.0 ? zeroVariance : c);
}

void Branch_lengthMVR(int a, int b, double* lenA, double* lenB, const JoinMatrix& M, int n) {
  const double m = mu(a, b, M, n);
  const double dab = Distance(a, b, M);
  double sumA = 0.0;
  double sumB = 0.0;
  for (int k : M.cluster) {
    if (k == 0 || k == a || k == b) continue;
    const double weight = WeightMVR(a, b, k, M, m);
    const double dak = Distance(a, k, M);
    const double dbk = Distance(b, k, M);
    sumA += weight * (dab + dak - dbk);
    sumB += weight * (dab + dbk - dak);
  }
  *lenA = sumA;
  *lenB = sumB;
}

double LamdaMVR(int a, int b, int k, const JoinMatrix& M) {
  double c = varianceSum(a, b, k, M);
  return Variance(b, k, M) / (c == 0.0 ? zeroVariance : c);
}

double Reduction10MVR(int a, double lenA, int b, double lenB, int k, double lamda,
                      const JoinMatrix& M) {
  return lamda * Distance(a, k, M) + (1 - lamda) * Distance(b, k, M) - lamda * lenA -
         (1 - lamda) * lenB;
}

double Reduction11MVR(int a, int b, int k, const JoinMatrix& M) {
  double c = varianceSum(a, b, k, M);
  return Variance(a, k, M) * Variance(b, k, M) / (c == 0.0 ? zeroVariance : c);
}

double Finish_branch_length_MVR(int i, int j, int k, const JoinMatrix& M, int n) {
  double sum = weightSum(i, j, M);
  double m = (sum == 0.0 || n <= 0) ? zeroVarianceWeight : 1.0 / sum;
  double c = varianceSum(i, j, k, M);
  if (c == 0.0) c = zeroVariance;
  double y = (m * 0.5) / c;
  return ((Distance(i, j, M) + Distance(i, k, M)) - Distance(j, k, M)) * y / (y * 2);
}

void FinishStrMVR(const JoinMatrix& M, int n, WordLists& lists, std::string& output) {
  const auto [i1, i2, i3] = lastThreeClusters(M);
  writeLastJoin(
      {i1, i2, i3},
      {Finish_branch_length_MVR(i1, i2, i3, M, n), Finish_branch_length_MVR(i2, i1, i3, M, n),
       Finish_branch_length_MVR(i3, i2, i1, M, n)},
      lists, output);
}

tree* unj(const DoubleMatrix& D, set* species, int n) {
  if (n < 3) return smallJoinedTree(D, species, n);
  JoinMatrix M;
  WordLists lists;
  Initialize(D, species, M, lists, n, true);
  if (!SymmetrizeMVR(D, M, n)) Warning("The matrix is not symmetric.");
  Compute_sums_Sx(M, n);
  computeRowMinima(M);
  for (int r = n; r >= 4; --r) {
    int a = 0;
    int b = 0;
    Best_pair(M, r, &a, &b, n);
    double lenA = 0.0;
    double lenB = 0.0;
    Branch_lengthMVR(a, b, &lenA, &lenB, M, n);
    double newSum = 0.0;
    // Every k is reduced from the values before this join: the cells of a
    // and b towards k are read before a's is replaced.
    for (int k : M.cluster) {
      if (k == 0 || k == a || k == b) continue;
      const double lamda = LamdaMVR(a, b, k, M);
      const double reduced = Reduction10MVR(a, lenA, b, lenB, k, lamda, M);
      const double variance = Reduction11MVR(a, b, k, M);
      const double dak = Distance(a, k, M);
      const double dbk = Distance(b, k, M);
      // Row sums follow the reduction, as in bionj.
      M.sums[M.position[k]] += reduced - (dak + dbk);
      newSum += reduced;
      const int pa = M.position[a];
      const int pk = M.position[k];
      setDistance(M, pa, pk, reduced);
      (pa > pk ? M.varianceRow[pa][pk] : M.varianceRow[pk][pa]) = variance;
    }
    M.sums[M.position[a]] = newSum;
    joinClusters(a, lenA, b, lenB, M, lists);
    progressStep();
  }
  std::string output;
  FinishStrMVR(M, n, lists, output);
  return releaseAndReadJoinedTree(M, lists, output, species, n);
}

}  // namespace dendrix
