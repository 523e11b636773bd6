#include "distance/nucleotide_distance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "distance/fastdist.h"
#include "distance/scoring_distance.h"
#include "run/codes.h"

namespace dendrix {

namespace {

constexpr char proteinAlphabet[] = "ABCDEFGHIKLMNPQRSTVWYZX*?-";

const char* infinityWarning = "Distance goes to infinity, substituting large distance.";

// 0..3 for A, C, G, T; 4 for every other byte.
int baseCode(char c) {
  switch (c) {
    case 'A': return 0;
    case 'C': return 1;
    case 'G': return 2;
    case 'T': return 3;
    default: return 4;
  }
}

bool standardSymbol(char c, int dataType) {
  if (c == '*' || c == '?' || c == '-' || c == '\0') return false;
  if (dataType == PROTEIN) return std::strchr(proteinAlphabet, c) != nullptr;
  return baseCode(c) < 4;
}

// Weighted count of each base per sequence.
std::vector<std::array<double, 4>> baseCountsPerSequence(const std::vector<std::string>& sequences, int numSeqs,
                                                         int numSites, const std::vector<int>& siteWeights) {
  std::vector<std::array<double, 4>> counts(static_cast<std::size_t>(numSeqs), {0, 0, 0, 0});
  for (std::size_t i = 0; i < counts.size(); ++i) {
    for (std::size_t s = 0; s < static_cast<std::size_t>(numSites); ++s) {
      int b = baseCode(sequences[i][s]);
      if (b < 4) counts[i][static_cast<std::size_t>(b)] += siteWeights[s];
    }
  }
  return counts;
}

// The pair's weighted divergence matrix in one pass over the sites.
DivergenceMatrix divergence(const std::string& a, const std::string& b, int numSites,
                            const std::vector<int>& siteWeights, double goodSites) {
  std::array<double, 25> cells{};
  for (std::size_t s = 0; s < static_cast<std::size_t>(numSites); ++s)
    cells[static_cast<std::size_t>(baseCode(a[s]) * 5 + baseCode(b[s]))] += siteWeights[s];
  DivergenceMatrix P{};
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) P[x][y] = cells[static_cast<std::size_t>(x * 5 + y)] / goodSites;
  return P;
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

}  // namespace

void gapCheckFilter(std::vector<int>& siteWeights, int dataType, int numSites, int numSeqs,
                    const std::vector<std::string>& sequences) {
  int active = numSites;
  for (int s = 0; s < numSites; ++s) {
    for (int i = 0; i < numSeqs; ++i) {
      if (!standardSymbol(sequences[static_cast<std::size_t>(i)][static_cast<std::size_t>(s)], dataType)) {
        siteWeights[static_cast<std::size_t>(s)] = 0;
        if (verbose) std::printf("  . Removing site %d.\n", s);
        --active;
        break;
      }
    }
  }
  if (verbose) std::printf("  . %d sites are active.\n", active);
}

int ijFilter(const std::vector<int>& siteWeights, const std::string& sequenceI, const std::string& sequenceJ,
             int /*dataType*/, int numSites) {
  int active = 0;
  for (std::size_t s = 0; s < static_cast<std::size_t>(numSites); ++s)
    if (siteWeights[s] != 0 && baseCode(sequenceI[s]) < 4 && baseCode(sequenceJ[s]) < 4) ++active;
  if (verbose) std::printf("  . %d sites are active.\n", active);
  return active;
}

double XX(double purines, double pyrimidines, double transversions, double gamma) {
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
  if (std::isnan(d)) {
    Warning(infinityWarning);
    return divergenceCap;
  }
  return d;
}

double det(const DivergenceMatrix& matrix, int n) { return detRecursive(matrix, n, 0, 0); }

double logdet(const DivergenceMatrix& P, const std::array<double, 4>& compositionI,
              const std::array<double, 4>& compositionJ) {
  const double d = det(P, 4);
  if (!(d > 0.0)) {
    Warning(infinityWarning);
    return divergenceCap;
  }
  double logs = 0.0;
  for (std::size_t k = 0; k < 4; ++k) logs += std::log(compositionI[k]) + std::log(compositionJ[k]);
  const double distance = -0.25 * std::log(d) + 0.125 * logs;
  if (std::isnan(distance)) {
    Warning(infinityWarning);
    return divergenceCap;
  }
  return distance;
}

DoubleMatrix makeDistMatrix(const std::vector<std::string>& sequences, int numSeqs, int numSites, double gamma,
                            int model, int dataType, std::vector<int>& siteWeights,
                            const DoubleMatrix* scoreMatrix, int scoreMatrixSize, const std::string& scoreAlphabet,
                            unsigned char removeGaps) {
  if (model == K2P || model == F84 || model == TN93 || model == JC69)
    return FastDist(sequences, numSeqs, numSites, model, gamma, siteWeights);

  DoubleMatrix D = initDoubleMatrix(static_cast<std::size_t>(numSeqs));
  if (removeGaps) gapCheckFilter(siteWeights, dataType, numSites, numSeqs, sequences);
  if (model != TRANSVERSION && model != LOGDET && model != SCOREDIST)
    Fatal(stderr, "\n Error: please specify model for sequence data\n");

  // Frequencies are weighted counts, so their denominator is the total
  // weight of the sites kept: the number of sites for the alignment as
  // read, and the same total for a replicate whatever sites were drawn.
  double goodSites = 0.0;
  for (int s = 0; s < numSites; ++s) goodSites += siteWeights[static_cast<std::size_t>(s)];
  if (goodSites <= 0.0) {
    Exit(removeGaps ? "No site is left to compute distances from: every site holds a gap or a non-standard symbol."
                    : "No site is left to compute distances from: every site has weight 0.");
  }

  if (model == SCOREDIST) {
    std::vector<double> frequencies = scoreFrequencies(sequences, numSeqs, numSites, siteWeights, goodSites,
                                                       scoreAlphabet, scoreMatrixSize);
    scoreDist(frequencies, sequences, numSeqs, numSites, *scoreMatrix, D, scoreAlphabet, scoreMatrixSize,
              siteWeights);
    return D;
  }

  const auto counts = baseCountsPerSequence(sequences, numSeqs, numSites, siteWeights);
  double purines = 0.0;
  double pyrimidines = 0.0;
  std::vector<std::array<double, 4>> compositions(counts.size());
  for (std::size_t i = 0; i < counts.size(); ++i) {
    purines += counts[i][0] + counts[i][2];
    pyrimidines += counts[i][1] + counts[i][3];
    for (std::size_t b = 0; b < 4; ++b) compositions[i][b] = counts[i][b] / goodSites;
  }
  purines /= numSeqs * goodSites;
  pyrimidines /= numSeqs * goodSites;

  double minimum = divergenceCap;
  double maximum = 0.0;
  for (int i = 0; i + 1 < numSeqs; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    for (auto uj = ui + 1; uj < static_cast<std::size_t>(numSeqs); ++uj) {
      ijFilter(siteWeights, sequences[ui], sequences[uj], dataType, numSites);
      const DivergenceMatrix P = divergence(sequences[ui], sequences[uj], numSites, siteWeights, goodSites);
      double d = model == TRANSVERSION ? XX(purines, pyrimidines, transversionProportion(P), gamma)
                                       : logdet(P, compositions[ui], compositions[uj]);
      d = std::min(d, divergenceCap);
      D[ui][uj] = D[uj][ui] = d;
      minimum = std::min(minimum, d);
      maximum = std::max(maximum, d);
    }
  }
  if (verbose) std::printf("  . Distance matrix: Min value is %lf, max value is %lf.\n", minimum, maximum);
  return D;
}

}  // namespace dendrix
