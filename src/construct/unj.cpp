/*
 * Builds a tree by joining pairs of clusters until three are left. SymmetrizeMVR fills the matrix,
 * the callback given to joinAll finds both branch lengths of a pair and then merges its values,
 * and FinishStrMVR writes the last three branches. The short formulas at the top serve both that
 * callback, which works on gathered columns, and the per-pair functions, which read the matrix.
 * Both lengths must be complete before any distance is reduced, since the reduction subtracts
 * them.
 */
#include "construct/unj.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "construct/join_passes.h"
#include "construct/pair_search.h"
#include "core/matrix.h"
#include "tree/tree.h"

namespace dendrix {

namespace {

// Stand-ins for a zero variance sum and its reciprocal.
constexpr double zeroVariance = 1e-7;
constexpr double zeroVarianceWeight = 10000000.0;

// The formulas of a join, over the values of a and b towards a cluster k:
// each written once, so that the routines below and the join's passes
// compute the same doubles.
double weightTerm(double vak, double vbk) {
  const double c = vak + vbk;
  return c == 0.0 ? zeroVarianceWeight : 1.0 / c;
}
double nonZero(double c) { return c == 0.0 ? zeroVariance : c; }
// The fallback, half of zeroVarianceWeight, covers a pair with no other cluster to sum over. With
// three others and all variances 1, the terms are 0.5 each, the sum 1.5 and the result 1/3.
double muOf(double weightSum) { return weightSum == 0.0 ? 5000000.0 : 0.5 / weightSum; }
// The share of a's distance grows with b's variance: 0.5 and 1 give 1 / 1.5, about 0.67. Two zeros
// give 0, so only b's distance counts.
double lamdaOf(double vak, double vbk) { return vbk / nonZero(vak + vbk); }
// Distances 5 and 7, lengths 1 and 3 and lamda 0.5 give 2.5 + 3.5 - 0.5 - 1.5 = 4.
double reducedDistance(double dak, double dbk, double lenA, double lenB, double lamda) {
  return lamda * dak + (1 - lamda) * dbk - lamda * lenA - (1 - lamda) * lenB;
}
// Reciprocals add up: 1 and 1 give 0.5, and 0.5 with another 1 gives 0.5 / 1.5 = 1/3, one over
// three taxa.
double reducedVariance(double vak, double vbk) { return vak * vbk / nonZero(vak + vbk); }

double varianceSum(int a, int b, int k, const JoinMatrix& M) {
  return Variance(a, k, M) + Variance(b, k, M);
}

// The weight sum over the active clusters other than a and b.
double weightSum(int a, int b, const JoinMatrix& M) {
  double sum = 0.0;
  for (int k : M.cluster) {
    // A 0 in the cluster list is a slot without an active cluster.
    if (k == 0 || k == a || k == b) continue;
    sum += weightTerm(Variance(a, k, M), Variance(b, k, M));
  }
  return sum;
}

}  // namespace

bool SymmetrizeMVR(const DoubleMatrix& D, JoinMatrix& M, int n, JoinWorkers* workers) {
  bool symmetric = Symmetrize(D, M, n, workers);
  double* cells = M.varianceCells.get();
  auto fill = [cells](std::size_t begin, std::size_t end) {
    std::fill(cells + begin, cells + end, 1.0);
  };
  if (workers) {
    // By rows, as Symmetrize wrote them.
    workers->forRanges(n, 256, [&](int begin, int end, int) {
      // The offsets are measured in the distance cells but used on the variance cells, so both
      // arrays must share one layout. The last range has no following row and ends at M.cells.
      fill(M.distanceRow[begin] - M.distanceCells.get(),
           end < n ? M.distanceRow[end] - M.distanceCells.get() : M.cells);
    });
  } else {
    fill(0, M.cells);
  }
  return symmetric;
}

double mu(int a, int b, const JoinMatrix& M, int n) {
  if (n <= 0) return 5000000.0;
  return muOf(weightSum(a, b, M));
}

double WeightMVR(int a, int b, int k, const JoinMatrix& M, double x) {
  return x / nonZero(varianceSum(a, b, k, M));
}

// The weights add up to one half, so the two lengths sum to dab, apart from rounding. A length can
// be negative: dab 2, dak 3 and dbk 9 contribute weight * -4 to a. With no other cluster both are
// 0.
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
  return lamdaOf(Variance(a, k, M), Variance(b, k, M));
}

double Reduction10MVR(int a, double lenA, int b, double lenB, int k, double lamda,
                      const JoinMatrix& M) {
  return reducedDistance(Distance(a, k, M), Distance(b, k, M), lenA, lenB, lamda);
}

double Reduction11MVR(int a, int b, int k, const JoinMatrix& M) {
  return reducedVariance(Variance(a, k, M), Variance(b, k, M));
}

double Finish_branch_length_MVR(int i, int j, int k, const JoinMatrix& M, int n) {
  double sum = weightSum(i, j, M);
  double m = (sum == 0.0 || n <= 0) ? zeroVarianceWeight : 1.0 / sum;
  double c = varianceSum(i, j, k, M);
  if (c == 0.0) c = zeroVariance;
  // When i, j and k are the only clusters left, m equals c and y is 0.5: distances 5, 6 and 7 give
  // (5 + 6 - 7) * 0.5 / 1 = 2.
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

tree* unj(const DoubleMatrix& D, set* species, int n, const JoinSettings& settings) {
  if (n < 3) return smallJoinedTree(D, species, n);
  Agglomeration job(D, species, n, true, SymmetrizeMVR, settings);
  JoinWorkers& workers = job.workers;
  JoinMatrix& M = job.M;
  std::optional<PairSearch>& search = job.search;
  std::vector<double>& reduced = job.reduced;
  JoinColumns columns;
  std::vector<double> termsA;
  std::vector<double> termsB;
  job.joinAll(n, [&](int /*r*/, int a, int b) {
    const int pa = M.position[a];
    const int pb = M.position[b];
    const int stored = static_cast<int>(M.cluster.size());
    gatherColumns(M, pa, pb, workers, columns);
    reduced.resize(stored);
    termsA.resize(stored);
    termsB.resize(stored);
    // Branch_lengthMVR over the gathered values: the terms on the workers,
    // their sums in cluster order.
    auto other = [&](int q) { return q != pa && q != pb && M.cluster[q]; };
    forOtherClusters(M, pa, pb, workers, false, [&](int q, int) {
      termsA[q] = weightTerm(columns.varianceA[q], columns.varianceB[q]);
    });
    double weights = 0.0;
    // resize keeps old elements, so the slots of a, b and cluster 0 may hold values of an earlier
    // join; the sums must skip them.
    for (int q = 0; q < stored; ++q)
      if (other(q)) weights += termsA[q];
    const double m = muOf(weights);
    const double dab = Distance(a, b, M);
    forOtherClusters(M, pa, pb, workers, false, [&](int q, int) {
      const double weight = m / nonZero(columns.varianceA[q] + columns.varianceB[q]);
      const double dak = columns.distanceA[q];
      const double dbk = columns.distanceB[q];
      termsA[q] = weight * (dab + dak - dbk);
      termsB[q] = weight * (dab + dbk - dak);
    });
    double lenA = 0.0;
    double lenB = 0.0;
    for (int q = 0; q < stored; ++q) {
      if (!other(q)) continue;
      lenA += termsA[q];
      lenB += termsB[q];
    }
    // Every k is reduced from the values before this join; each k's values
    // are its own, and the new node's sum is added up afterwards in cluster
    // order.
    if (search) search->startJoin(a);
    forOtherClusters(M, pa, pb, workers, false, [&](int q, int worker) {
      const double dak = columns.distanceA[q];
      const double dbk = columns.distanceB[q];
      const double vak = columns.varianceA[q];
      const double vbk = columns.varianceB[q];
      // The merged values go to position pa. Variances are kept once per pair, with the larger
      // position as the row, hence the choice of index order below.
      job.storeReduction(pa, q, worker, dak, dbk,
                         reducedDistance(dak, dbk, lenA, lenB, lamdaOf(vak, vbk)));
      (pa > q ? M.varianceRow[pa][q] : M.varianceRow[q][pa]) = reducedVariance(vak, vbk);
    });
    return std::pair{lenA, lenB};
  });
  return job.joinedTree(settings, species, n, FinishStrMVR);
}

}  // namespace dendrix
