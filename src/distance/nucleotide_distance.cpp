#include "distance/nucleotide_distance.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "core/codes.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/matrix.h"
#include "core/parallel.h"
#include "core/progress.h"
#include "core/warning.h"
#include "distance/base_masks.h"
#include "distance/fastdist.h"
#include "distance/scoring_distance.h"

namespace dendrix {

namespace {

// Messages of this module, by condition.
namespace messages {
const char* const noModel = "\n Error: please specify model for sequence data\n";
}  // namespace messages

constexpr char proteinAlphabet[] = "ABCDEFGHIKLMNPQRSTVWYZX*?-";

const char* infinityWarning = "Distance goes to infinity, substituting large distance.";

// 0..3 for A, C, G, T; 4 for every other byte.
int baseCode(char c) {
  switch (c) {
    case 'A':
      return 0;
    case 'C':
      return 1;
    case 'G':
      return 2;
    case 'T':
      return 3;
    default:
      return 4;
  }
}

bool standardSymbol(char c, DataType dataType) {
  if (c == '*' || c == '?' || c == '-' || c == '\0') return false;
  if (dataType == DataType::PROTEIN) return std::strchr(proteinAlphabet, c) != nullptr;
  return baseCode(c) < 4;
}

// Weighted count of each base over all sequences.
std::array<double, 4> pooledBaseCounts(const std::vector<std::string>& sequences, int numSeqs,
                                       int numSites, const std::vector<int>& siteWeights) {
  std::array<double, 4> counts{0, 0, 0, 0};
  for (std::size_t i = 0; i < static_cast<std::size_t>(numSeqs); ++i) {
    for (std::size_t s = 0; s < static_cast<std::size_t>(numSites); ++s) {
      int b = baseCode(sequences[i][s]);
      if (b < 4) counts[static_cast<std::size_t>(b)] += siteWeights[s];
    }
  }
  return counts;
}

// The pair's weighted site counts by the two bases (not yet divided), from
// the packed bases, 64 sites at a time.
[[gnu::always_inline]] inline DivergenceMatrix divergenceKernel(const std::vector<BaseMasks>& I,
                                                                const std::vector<BaseMasks>& J,
                                                                const WeightPlanes& weights) {
  std::array<double, 16> sums{};
  auto count = [&](auto planeOf, std::size_t plane, double scale) {
    std::array<std::int64_t, 16> cells{};
    for (std::size_t k = 0; k < I.size(); ++k) {
      const std::uint64_t mask = planeOf(plane, k);
      const std::uint64_t x[4] = {I[k].a & mask, I[k].c & mask, I[k].g & mask, I[k].t & mask};
      const std::uint64_t y[4] = {J[k].a, J[k].c, J[k].g, J[k].t};
      for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c) cells[r * 4 + c] += std::popcount(x[r] & y[c]);
    }
    for (std::size_t cell = 0; cell < 16; ++cell)
      sums[cell] += scale * static_cast<double>(cells[cell]);
  };
  if (weights.unit) {
    count([](std::size_t, std::size_t) { return ~std::uint64_t{0}; }, 0, 1.0);
  } else {
    for (std::size_t b = 0; b < weights.planes.size(); ++b)
      count([&](std::size_t p, std::size_t k) { return weights.planes[p][k]; }, b,
            static_cast<double>(std::int64_t{1} << b));
  }
  DivergenceMatrix P{};
  for (std::size_t r = 0; r < 4; ++r)
    for (std::size_t c = 0; c < 4; ++c) P[r][c] = sums[r * 4 + c];
  return P;
}

DENDRIX_POPCOUNT_TARGET DivergenceMatrix divergenceWithPopcount(const std::vector<BaseMasks>& I,
                                                                const std::vector<BaseMasks>& J,
                                                                const WeightPlanes& weights) {
  return divergenceKernel(I, J, weights);
}

DivergenceMatrix divergencePortable(const std::vector<BaseMasks>& I,
                                    const std::vector<BaseMasks>& J, const WeightPlanes& weights) {
  return divergenceKernel(I, J, weights);
}

DivergenceMatrix divergenceCounts(const std::vector<BaseMasks>& I, const std::vector<BaseMasks>& J,
                                  const WeightPlanes& weights) {
  return hardwarePopcount() ? divergenceWithPopcount(I, J, weights)
                            : divergencePortable(I, J, weights);
}

// A pair's divergence matrix over the sites where both sequences hold a
// base, and the two compositions over those same sites (its row and column
// sums). Sites where either sequence has a gap or another symbol add to no
// cell, so dividing by all sites would shrink P, and with it det P, with the
// share of such sites: identical sequences with gaps would be apart.
struct PairDivergence {
  DivergenceMatrix P{};
  std::array<double, 4> compositionI{};
  std::array<double, 4> compositionJ{};
  bool comparable = false;  // some site of non-zero weight holds a base in both
};

PairDivergence pairDivergence(const std::vector<BaseMasks>& I, const std::vector<BaseMasks>& J,
                              const WeightPlanes& weights) {
  const DivergenceMatrix counts = divergenceCounts(I, J, weights);
  PairDivergence pair;
  // The counts are whole numbers, so the sums are exact and every quotient
  // is that of the whole-alignment frequencies when no site is left out.
  double sites = 0.0;
  for (std::size_t r = 0; r < 4; ++r)
    for (std::size_t c = 0; c < 4; ++c) {
      pair.compositionI[r] += counts[r][c];
      pair.compositionJ[c] += counts[r][c];
      sites += counts[r][c];
    }
  pair.comparable = sites > 0.0;
  if (!pair.comparable) return pair;
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t c = 0; c < 4; ++c) pair.P[r][c] = counts[r][c] / sites;
    pair.compositionI[r] /= sites;
    pair.compositionJ[r] /= sites;
  }
  return pair;
}

double transversionProportion(const DivergenceMatrix& P) {
  enum { A = 0, C = 1, G = 2, T = 3 };
  return P[A][C] + P[A][T] + P[G][C] + P[G][T] + P[C][A] + P[C][G] + P[T][G] + P[T][A];
}

double detRecursive(const DivergenceMatrix& m, int n, int row, unsigned usedColumns) {
  if (row == n) return 1.0;
  double sum = 0.0;
  int sign = 1;
  for (int col = 0; col < n; ++col) {
    if (usedColumns & (1u << col)) continue;
    // The sign of the permutation follows from the number of free columns
    // left of the one chosen.
    sum += sign * m[row][col] * detRecursive(m, n, row + 1, usedColumns | (1u << col));
    sign = -sign;
  }
  return sum;
}

// The 4 x 4 case by the 2 x 2 minors of the first two rows and of the last
// two (the same permutation terms, grouped): every term holds one entry of
// each row and column, so a zero row or column still gives exactly 0.
double det4(const DivergenceMatrix& m) {
  auto minor = [&](int r, int a, int b) { return m[r][a] * m[r + 1][b] - m[r][b] * m[r + 1][a]; };
  return minor(0, 0, 1) * minor(2, 2, 3) - minor(0, 0, 2) * minor(2, 1, 3) +
         minor(0, 0, 3) * minor(2, 1, 2) + minor(0, 1, 2) * minor(2, 0, 3) -
         minor(0, 1, 3) * minor(2, 0, 2) + minor(0, 2, 3) * minor(2, 0, 1);
}

}  // namespace

void gapCheckFilter(std::vector<int>& siteWeights, DataType dataType, int numSites, int numSeqs,
                    const std::vector<std::string>& sequences) {
  int active = numSites;
  for (int s = 0; s < numSites; ++s) {
    for (int i = 0; i < numSeqs; ++i) {
      if (!standardSymbol(sequences[static_cast<std::size_t>(i)][static_cast<std::size_t>(s)],
                          dataType)) {
        siteWeights[static_cast<std::size_t>(s)] = 0;
        if (logVerbose()) logText("  . Removing site %d.\n", s);
        --active;
        break;
      }
    }
  }
  if (logVerbose()) logText("  . %d sites are active.\n", active);
}

int ijFilter(const std::vector<int>& siteWeights, const std::string& sequenceI,
             const std::string& sequenceJ, DataType /*dataType*/, int numSites) {
  int active = 0;
  for (std::size_t s = 0; s < static_cast<std::size_t>(numSites); ++s)
    if (siteWeights[s] != 0 && baseCode(sequenceI[s]) < 4 && baseCode(sequenceJ[s]) < 4) ++active;
  if (logVerbose()) logText("  . %d sites are active.\n", active);
  return active;
}

double det(const DivergenceMatrix& matrix, int n) {
  return n == 4 ? det4(matrix) : detRecursive(matrix, n, 0, 0);
}

namespace {

// The two distances without their warning: `saturatedPair` is set when the
// cap replaces a value that cannot be evaluated. The pair loop may run on
// several threads, so it collects these flags and warns afterwards, in pair
// order.
double transversionDistance(double purines, double pyrimidines, double transversions, double gamma,
                            bool& saturatedPair) {
  const double B = 1.0 - purines * purines - pyrimidines * pyrimidines;
  const double q = transversions / B;
  double d = 0.0;
  if (q >= 1.0) {
    d = NAN;
  } else if (gamma == 0.0) {
    d = -B * std::log(1.0 - q);
  } else {
    d = B * gamma * (std::pow(1.0 - q, -1.0 / gamma) - 1.0);
  }
  // A proportion that cannot be evaluated (no pyrimidine or no purine in the
  // data: B is 0) is saturated like one past the limit.
  saturatedPair = std::isnan(d);
  return saturatedPair ? divergenceCap : d;
}

double logdetDistance(const DivergenceMatrix& P, const std::array<double, 4>& compositionI,
                      const std::array<double, 4>& compositionJ, bool& saturatedPair) {
  saturatedPair = true;
  const double d = det(P, 4);
  if (!(d > 0.0)) return divergenceCap;
  double logs = 0.0;
  for (std::size_t k = 0; k < 4; ++k) logs += std::log(compositionI[k]) + std::log(compositionJ[k]);
  const double distance = -0.25 * std::log(d) + 0.125 * logs;
  if (std::isnan(distance)) return divergenceCap;
  saturatedPair = false;
  return distance;
}

}  // namespace

double XX(double purines, double pyrimidines, double transversions, double gamma) {
  bool saturatedPair = false;
  const double d = transversionDistance(purines, pyrimidines, transversions, gamma, saturatedPair);
  if (saturatedPair) Warning(infinityWarning);
  return d;
}

double logdet(const DivergenceMatrix& P, const std::array<double, 4>& compositionI,
              const std::array<double, 4>& compositionJ) {
  bool saturatedPair = false;
  const double d = logdetDistance(P, compositionI, compositionJ, saturatedPair);
  if (saturatedPair) Warning(infinityWarning);
  return d;
}

namespace {

// Stops the run when no site of non-zero weight is left. (Frequencies are
// weighted counts over the total weight of the sites kept: the number of
// sites for the alignment as read, the same total for a replicate.)
void requireKeptSites(const std::vector<int>& siteWeights, int numSites, bool removeGaps) {
  double goodSites = 0.0;
  for (int s = 0; s < numSites; ++s) goodSites += siteWeights[static_cast<std::size_t>(s)];
  if (goodSites <= 0.0) {
    Exit(removeGaps ? "No site is left to compute distances from: every site holds a gap or a "
                      "non-standard symbol."
                    : "No site is left to compute distances from: every site has weight 0.");
  }
}

// What the transversion-only and LogDet pair loop reads.
struct BaseDistanceInput {
  const std::vector<std::string>& sequences;
  int numSites;
  double gamma;
  DnaModel model;  // TRANSVERSION or LOGDET
  DataType dataType;
  const std::vector<int>& siteWeights;
  // The purine and pyrimidine frequencies, pooled over the whole alignment
  // as fractions of its bases (the gaps and other symbols left out).
  double purines = 0.0;
  double pyrimidines = 0.0;
};

// What each row of the pair loop keeps: its extremes and its count of
// saturated pairs, whose warnings (all the same text) come after the loop.
struct RowReport {
  std::vector<double> minimum, maximum;
  std::vector<std::size_t> saturatedPairs;
  explicit RowReport(std::size_t n)
      : minimum(n, divergenceCap), maximum(n, 0.0), saturatedPairs(n, 0) {}
};

// The distance of one pair (upper triangle), from the pair's divergence
// matrix. A pair without a comparable site has no distance: it is saturated.
void baseDistancePair(const BaseDistanceInput& in, const std::vector<std::vector<BaseMasks>>& masks,
                      const WeightPlanes& planes, std::size_t ui, std::size_t uj, DoubleMatrix& D,
                      RowReport& rows) {
  // The pair filter changes nothing (see ijFilter); it only reports.
  if (logVerbose())
    ijFilter(in.siteWeights, in.sequences[ui], in.sequences[uj], in.dataType, in.numSites);
  const PairDivergence p = pairDivergence(masks[ui], masks[uj], planes);
  bool saturatedPair = true;
  double d = divergenceCap;
  if (p.comparable) {
    d = in.model == DnaModel::TRANSVERSION
            ? transversionDistance(in.purines, in.pyrimidines, transversionProportion(p.P),
                                   in.gamma, saturatedPair)
            : logdetDistance(p.P, p.compositionI, p.compositionJ, saturatedPair);
  }
  if (saturatedPair) {
    if (logVerbose())
      Warning(infinityWarning);
    else
      ++rows.saturatedPairs[ui];
  }
  d = std::min(d, divergenceCap);
  D[ui][uj] = d;
  rows.minimum[ui] = std::min(rows.minimum[ui], d);
  rows.maximum[ui] = std::max(rows.maximum[ui], d);
}

// Transversion-only and LogDet distances of every pair. Blocks of rows go to
// the workers one at a time. The verbose trace interleaves with the
// warnings pair by pair in row order, so it keeps to one worker, which
// takes blocks of one row and warns as it goes.
void baseDistances(const BaseDistanceInput& in, int threads, DoubleMatrix& D) {
  const std::size_t n = D.order;
  std::vector<std::vector<BaseMasks>> masks(n);
  parallelFor(masks.size(), logVerbose() ? 1 : threads, [&](std::size_t i, int) {
    masks[i] = makeMasks(in.sequences[i], in.numSites, baseCode);
  });
  const WeightPlanes planes = makePlanes(in.siteWeights, in.numSites);
  const std::size_t blockRows = logVerbose() ? 1 : pairBlockRows;
  const std::size_t blocks = pairBlockCount(n, blockRows);
  const int workers = logVerbose() ? 1 : parallelWorkers(blocks, threads);
  RowReport rows(n);
  parallelFor(
      blocks, workers,
      [&](std::size_t block, int) {
        long pairs = 0;
        forPairsOfBlock(block, blockRows, n, [&](std::size_t ui, std::size_t uj) {
          baseDistancePair(in, masks, planes, ui, uj, D, rows);
          ++pairs;
        });
        progressStep(pairs);
      },
      1);
  // The pairs fill the upper triangle only (column writes from several rows
  // would share cache lines); each row of the lower triangle is then copied
  // by one worker.
  parallelFor(n, workers, [&](std::size_t uj, int) {
    for (std::size_t ui = 0; ui < uj; ++ui) D[uj][ui] = D[ui][uj];
  });
  double minimum = divergenceCap;
  double maximum = 0.0;
  for (std::size_t ui = 0; ui < n; ++ui) {
    for (std::size_t k = 0; k < rows.saturatedPairs[ui]; ++k) Warning(infinityWarning);
    minimum = std::min(minimum, rows.minimum[ui]);
    maximum = std::max(maximum, rows.maximum[ui]);
  }
  if (logVerbose())
    logText("  . Distance matrix: Min value is %lf, max value is %lf.\n", minimum, maximum);
}

}  // namespace

DoubleMatrix makeDistMatrix(const std::vector<std::string>& sequences, int numSeqs, int numSites,
                            double gamma, DnaModel model, DataType dataType,
                            std::vector<int>& siteWeights, const DoubleMatrix* scoreMatrix,
                            int scoreMatrixSize, const std::string& scoreAlphabet, bool removeGaps,
                            int threads) {
  if (model == DnaModel::K2P || model == DnaModel::F84 || model == DnaModel::TN93 ||
      model == DnaModel::JC69)
    return FastDist(sequences, numSeqs, numSites, model, gamma, siteWeights, threads);

  DoubleMatrix D = initDoubleMatrix(static_cast<std::size_t>(numSeqs));
  if (removeGaps) gapCheckFilter(siteWeights, dataType, numSites, numSeqs, sequences);
  if (model != DnaModel::TRANSVERSION && model != DnaModel::LOGDET && model != DnaModel::SCOREDIST)
    Fatal(messages::noModel);
  requireKeptSites(siteWeights, numSites, removeGaps);

  if (model == DnaModel::SCOREDIST) {
    std::vector<double> frequencies =
        scoreFrequencies(sequences, numSeqs, numSites, siteWeights, scoreAlphabet, scoreMatrixSize);
    scoreDist(frequencies, sequences, numSeqs, numSites, *scoreMatrix, D, scoreAlphabet,
              scoreMatrixSize, siteWeights, threads);
    return D;
  }

  BaseDistanceInput in{sequences, numSites, gamma, model, dataType, siteWeights};
  const std::array<double, 4> counts = pooledBaseCounts(sequences, numSeqs, numSites, siteWeights);
  const double bases = counts[0] + counts[1] + counts[2] + counts[3];
  in.purines = (counts[0] + counts[2]) / bases;
  in.pyrimidines = (counts[1] + counts[3]) / bases;
  baseDistances(in, threads, D);
  return D;
}

}  // namespace dendrix
