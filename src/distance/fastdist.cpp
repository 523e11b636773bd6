#include "distance/fastdist.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/codes.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/log.h"
#include "core/matrix.h"
#include "core/parallel.h"
#include "core/progress.h"
#include "core/warning.h"
#include "distance/base_masks.h"

namespace dendrix {

namespace {

// Messages of this module, by condition.
namespace messages {
// Warnings: the run goes on.
const char* const distanceCapped = "Distance between %d %d is too large, putting 5 in place.";
const char* const longGaps = "Very long gaps in this data set.";
const char* const saturatedDataset = "Give up this dataset because JC69 dist >5.";
// What the line above means: the first estimate is taken before the
// ambiguous sites are resolved, and nothing is given up.
const char* const saturatedFirstEstimate =
    "The first JC69 estimate of sequences %d and %d%s was above 5, before the ambiguous sites "
    "were resolved (their distance in the matrix: %f); nothing was given up: the matrix was "
    "computed and is kept.";
const char* const morePairs = " (and of %ld more pair%s)";
const WarningKind capped{"distance set to 5", "distances set to 5"};
const WarningKind saturatedPairs{
    "pair with a first JC69 estimate above 5 (the matrix was computed and kept)",
    "pairs with a first JC69 estimate above 5 (the matrix was computed and kept)"};
const char* const unknownSymbol = "\n What is [%c, %d]???\n";
const char* const modelNotNucleotide = "Model must be TN93, K2P, F84 or JC69";
}  // namespace messages

constexpr double saturated = 5.0;        // the cap of every distance
constexpr double noComparable = 1001.0;  // a pair with ambiguities and no comparable site

// Byte -> state index; -1 for a symbol outside the table.
struct StateTable {
  std::array<signed char, 256> index{};
  std::array<BaseProbs, 256> probs{};
  StateTable() {
    index.fill(-1);
    auto set = [&](char c, int idx, BaseProbs p) {
      for (int v : {static_cast<unsigned char>(c), static_cast<unsigned char>(c + 32)}) {
        index[static_cast<std::size_t>(v)] = static_cast<signed char>(idx);
        probs[static_cast<std::size_t>(v)] = p;
      }
    };
    const double h = 0.5;
    const double t = 1.0 / 3.0;
    set('A', 0, {1, 0, 0, 0});
    set('C', 1, {0, 1, 0, 0});
    set('G', 2, {0, 0, 1, 0});
    set('T', 3, {0, 0, 0, 1});
    set('M', 5, {h, h, 0, 0});
    set('R', 5, {h, 0, h, 0});
    set('W', 5, {h, 0, 0, h});
    set('S', 5, {0, h, h, 0});
    set('Y', 5, {0, h, 0, h});
    set('K', 5, {0, 0, h, h});
    set('V', 5, {t, t, t, 0});
    set('D', 5, {t, 0, t, t});
    set('B', 5, {0, t, t, t});
    set('N', 5, {0.25, 0.25, 0.25, 0.25});
    set('H', 5, {t, t, 0, t});
    set('X', 5, {0.25, 0.25, 0.25, 0.25});
    index['?'] = 5;
    probs['?'] = {0.25, 0.25, 0.25, 0.25};
    index['-'] = 4;
    index['.'] = 4;
  }
};

const StateTable& table() {
  static const StateTable t;
  return t;
}

int indexOf(char c) { return table().index[static_cast<unsigned char>(c)]; }

[[noreturn]] void unknownSymbol(char c) {
  auto upper = static_cast<unsigned char>(c);
  if (upper >= 'a' && upper <= 'z') upper = static_cast<unsigned char>(upper - 32);
  Fatal(strFormat(messages::unknownSymbol, upper, static_cast<int>(upper)));
}

// StatisticIJ on bit masks: the same sums, 64 sites at a time.
[[gnu::always_inline]] inline PairStats pairKernel(const std::vector<BaseMasks>& I,
                                                   const std::vector<BaseMasks>& J,
                                                   const WeightPlanes& weights, int totalWeight) {
  std::size_t planes = weights.unit ? 1 : weights.planes.size();
  std::array<std::int64_t, 32> r{}, y{}, v{}, kept{};
  for (std::size_t k = 0; k < I.size(); ++k) {
    const BaseMasks& x = I[k];
    const BaseMasks& z = J[k];
    std::uint64_t both = (x.a | x.c | x.g | x.t) & (z.a | z.c | z.g | z.t);
    std::uint64_t purine = (x.a & z.g) | (x.g & z.a);
    std::uint64_t pyrimidine = (x.c & z.t) | (x.t & z.c);
    std::uint64_t same = (x.a & z.a) | (x.c & z.c) | (x.g & z.g) | (x.t & z.t);
    std::uint64_t transversion = both & ~(same | purine | pyrimidine);
    if (weights.unit) {
      kept[0] += std::popcount(both);
      r[0] += std::popcount(purine);
      y[0] += std::popcount(pyrimidine);
      v[0] += std::popcount(transversion);
    } else {
      for (std::size_t b = 0; b < planes; ++b) {
        std::uint64_t plane = weights.planes[b][k];
        kept[b] += std::popcount(both & plane);
        r[b] += std::popcount(purine & plane);
        y[b] += std::popcount(pyrimidine & plane);
        v[b] += std::popcount(transversion & plane);
      }
    }
  }
  PairStats p;
  std::int64_t comparable = 0;
  for (std::size_t b = 0; b < planes; ++b) {
    auto scale = static_cast<double>(std::int64_t{1} << b);
    p.ts_purine += scale * static_cast<double>(r[b]);
    p.ts_pyrimidine += scale * static_cast<double>(y[b]);
    p.tv += scale * static_cast<double>(v[b]);
    comparable += kept[b] << b;
  }
  p.deleted = totalWeight - static_cast<int>(comparable);
  setPairProportions(p, totalWeight);
  return p;
}

DENDRIX_POPCOUNT_TARGET PairStats pairWithPopcount(const std::vector<BaseMasks>& I,
                                                   const std::vector<BaseMasks>& J,
                                                   const WeightPlanes& weights, int totalWeight) {
  return pairKernel(I, J, weights, totalWeight);
}

PairStats pairPortable(const std::vector<BaseMasks>& I, const std::vector<BaseMasks>& J,
                       const WeightPlanes& weights, int totalWeight) {
  return pairKernel(I, J, weights, totalWeight);
}

PairStats pairFromMasks(const std::vector<BaseMasks>& I, const std::vector<BaseMasks>& J,
                        const WeightPlanes& weights, int totalWeight) {
  return hardwarePopcount() ? pairWithPopcount(I, J, weights, totalWeight)
                            : pairPortable(I, J, weights, totalWeight);
}

bool isSaturated(double d) { return std::isnan(d) || d >= saturated; }

double jcDistance(double p, double gamma) {
  double b = 1.0 - (4.0 / 3.0) * p;
  if (gamma > 0) return b < 0.0 ? std::nan("") : 0.75 * gamma * (std::pow(b, -1.0 / gamma) - 1.0);
  return -0.75 * std::log(b);
}

// The first sequence with an ambiguous symbol at a counted site is the only
// kind that needs a neighbour and corrected statistics.
bool hasAmbiguity(const SeqStats& s) { return s.counts[5] > 0; }

int nearestNeighbour(const DoubleMatrix& D, int j, int numSeqs) {
  int best = -1;
  double bestDistance = 0.0;
  for (int k = 0; k < numSeqs; ++k) {
    if (k == j) continue;
    double d = D[static_cast<std::size_t>(j)][k];
    if (!(d >= 0.0 && d < 10000000.0)) continue;
    if (best < 0 || d < bestDistance) {
      best = k;
      bestDistance = d;
    }
  }
  if (best < 0) best = j == 0 ? 1 : 0;
  return best;
}

// The distance of the pair with the corrected statistics of its ambiguous sites.
double finalDistance(int i, int j, const std::vector<SeqStats>& stats,
                     const std::vector<std::vector<BaseMasks>>& masks, const WeightPlanes& planes,
                     const std::array<std::int64_t, 4>& baseCounts, int numSites, int totalWeight,
                     DnaModel model, double gamma, const std::vector<int>& siteWeights) {
  const auto ui = static_cast<std::size_t>(i);
  const auto uj = static_cast<std::size_t>(j);
  PairStats pair = pairFromMasks(masks[ui], masks[uj], planes, totalWeight);
  CorrectStatisticsIJ(pair, stats[ui], stats[uj], totalWeight, model, siteWeights);
  double d = pair.deleted == totalWeight
                 ? noComparable
                 : ComputeDistance(model, pair, baseCounts, totalWeight, gamma);
  if (logVerbose()) {
    logText(
        "  . i = %d j = %d  strlen = %d transition = %f transversion = %f deleted = %d dist = "
        "%f.\n",
        i, j, numSites, pair.ts_purine + pair.ts_pyrimidine, pair.tv, pair.deleted, d);
  }
  return d;
}

bool outsideCap(double d) { return d < 0.0 || std::isnan(d) || d > saturated; }

// The rows are searched on the workers; only a row holding an entry to cap is
// then walked again, here, printing its warnings in entry order.
void clampToCap(DoubleMatrix& D, int numSeqs, int workers) {
  const auto n = static_cast<std::size_t>(numSeqs);
  std::vector<char> rowToCap(n, 0);
  parallelFor(n, workers, [&](std::size_t k, int) {
    const double* row = D[k];
    rowToCap[k] = std::any_of(row, row + n, outsideCap);
  });
  for (int k = 0; k < numSeqs; ++k) {
    if (!rowToCap[static_cast<std::size_t>(k)]) continue;
    for (int w = 0; w < numSeqs; ++w) {
      double& d = D[static_cast<std::size_t>(k)][w];
      // Each pair is met twice, as (k, w) and (w, k); a count takes it once.
      auto warn = [&] {
        Warning(strFormat(messages::distanceCapped, k, w), messages::capped, k < w ? 1 : 0);
      };
      // A distance that is not a number comes from a saturated pair (the
      // logarithm or power of a non-positive argument): it gets the cap too.
      if (d < 0.0 || std::isnan(d)) {
        warn();
        d = saturated;
      }
      if (d > saturated) {
        warn();
        d = saturated;
      }
    }
  }
}

// Statistic without its failure, so that it can run on a worker:
// `unknownSite` receives the first site holding a symbol outside the table
// (the statistics are then incomplete), or -1.
SeqStats sequenceStatistic(std::string_view sequence, int numSites,
                           const std::vector<int>& siteWeights, int& unknownSite) {
  assert(sequence.size() >= static_cast<std::size_t>(numSites));
  SeqStats stats;
  stats.sequence = sequence;
  unknownSite = -1;
  for (int s = 0; s < numSites; ++s) {
    char c = sequence[static_cast<std::size_t>(s)];
    int idx = indexOf(c);
    if (idx < 0) {
      unknownSite = s;
      return stats;
    }
    stats.counts[static_cast<std::size_t>(idx)] += siteWeights[static_cast<std::size_t>(s)];
    if (idx == 5) {
      stats.ambiguousSites.push_back(s);
      stats.siteProbs.push_back(GetFre(c));
    }
  }
  return stats;
}

}  // namespace

int stateIndex(char symbol) { return indexOf(symbol); }

BaseProbs GetFre(char symbol) { return table().probs[static_cast<unsigned char>(symbol)]; }

SeqStats Statistic(std::string_view sequence, int numSites, const std::vector<int>& siteWeights) {
  int unknownSite = -1;
  SeqStats stats = sequenceStatistic(sequence, numSites, siteWeights, unknownSite);
  if (unknownSite >= 0) unknownSymbol(sequence[static_cast<std::size_t>(unknownSite)]);
  return stats;
}

void setPairProportions(PairStats& p, int totalWeight) {
  double sites = static_cast<double>(totalWeight - p.deleted);
  p.ts_purine_prob = p.ts_purine / sites;
  p.ts_pyrimidine_prob = p.ts_pyrimidine / sites;
  p.tv_prob = p.tv / sites;
  p.identical_prob = 1.0 - p.ts_purine_prob - p.ts_pyrimidine_prob - p.tv_prob;
}

PairStats StatisticIJ(std::string_view sequenceI, std::string_view sequenceJ, int numSites,
                      const std::vector<int>& siteWeights) {
  PairStats p;
  int totalWeight = 0;
  for (int s = 0; s < numSites; ++s) {
    int a = indexOf(sequenceI[static_cast<std::size_t>(s)]);
    int b = indexOf(sequenceJ[static_cast<std::size_t>(s)]);
    if (a < 0) unknownSymbol(sequenceI[static_cast<std::size_t>(s)]);
    if (b < 0) unknownSymbol(sequenceJ[static_cast<std::size_t>(s)]);
    const int weight = siteWeights[static_cast<std::size_t>(s)];
    totalWeight += weight;
    if (a > 3 || b > 3) {
      p.deleted += weight;
      continue;
    }
    if (a == b) continue;
    double w = weight;
    if ((a == 0 && b == 2) || (a == 2 && b == 0))
      p.ts_purine += w;
    else if ((a == 1 && b == 3) || (a == 3 && b == 1))
      p.ts_pyrimidine += w;
    else
      p.tv += w;
  }
  setPairProportions(p, totalWeight);
  return p;
}

double ComputeDistance(DnaModel model, const PairStats& pair,
                       const std::array<std::int64_t, 4>& baseCounts, int totalWeight,
                       double gamma) {
  if (pair.deleted == totalWeight) return saturated;
  if (pair.ts_purine == 0.0 && pair.ts_pyrimidine == 0.0 && pair.tv == 0.0) return 0.0;
  const double P1 = pair.ts_purine_prob;
  const double P2 = pair.ts_pyrimidine_prob;
  const double Q = pair.tv_prob;
  const double P = P1 + P2;
  const double alpha = gamma;
  // A negative argument means the pair is past saturation; pow would give a
  // finite value for some shapes (an even exponent), so it is made NaN here
  // and the final clamp puts the cap in place.
  auto power = [alpha](double x) { return x < 0.0 ? std::nan("") : std::pow(x, -1.0 / alpha); };

  if (model == DnaModel::JC69) {
    double p = P + Q;
    if (logVerbose()) logText("  . JC69 Parameter : P = %f.\n", p);
    return jcDistance(p, alpha);
  }
  if (model == DnaModel::K2P) {
    if (logVerbose()) logText("  . K2P parameters a = %f b = %f.\n", P, Q);
    double w1 = 1.0 - 2.0 * P - Q;
    double w2 = 1.0 - 2.0 * Q;
    if (alpha > 0) return alpha * (0.5 * power(w1) + 0.25 * power(w2) - 0.75);
    return -0.5 * std::log(w1 * std::sqrt(w2));
  }
  if (model != DnaModel::F84 && model != DnaModel::TN93) Exit(messages::modelNotNucleotide);

  double total = 0.0;
  for (std::int64_t c : baseCounts) total += static_cast<double>(c);
  const double piA = static_cast<double>(baseCounts[0]) / total + 0.000001;
  const double piC = static_cast<double>(baseCounts[1]) / total + 0.000001;
  const double piG = static_cast<double>(baseCounts[2]) / total + 0.000001;
  const double piT = static_cast<double>(baseCounts[3]) / total + 0.000001;
  const double piR = piA + piG;
  const double piY = piC + piT;

  if (model == DnaModel::F84) {
    const double A = piA * piG / piR + piC * piT / piY;
    const double B = piA * piG + piC * piT;
    const double C = piR * piY;
    if (logVerbose()) {
      logText(
          "  . F84 parameter: A,B,M, N, P  m %f %f %f %f %f %d transition %f transversion %f.\n", P,
          Q, A, B, C, totalWeight, pair.ts_purine + pair.ts_pyrimidine, pair.tv);
    }
    const double u = 1.0 - P / (2.0 * A) - (A - B) * Q / (2.0 * A * C);
    const double v = 1.0 - Q / (2.0 * C);
    if (alpha > 0) return 2.0 * alpha * (A * power(u) + (B + C - A) * power(v) - B - C);
    return -2.0 * A * std::log(u) - 2.0 * (B + C - A) * std::log(v);
  }

  if (logVerbose()) {
    logText(
        "  . TN parameters: pR = %f pY = %f ts_purine_prob= %f ts_pyrimidine_prob= %f tv_prob= "
        "%f.\n",
        piR, piY, P1, P2, Q);
  }
  const double ag = piA * piG / piR;
  const double ct = piC * piT / piY;
  const double w1 = 1.0 - piR * P1 / (2.0 * piA * piG) - Q / (2.0 * piR);
  const double w2 = 1.0 - piY * P2 / (2.0 * piC * piT) - Q / (2.0 * piY);
  const double w3 = 1.0 - Q / (2.0 * piR * piY);
  const double L = piR * piY - piY * piA * piG / piR - piR * piC * piT / piY;
  if (alpha > 0) {
    return 2.0 * alpha *
           (ag * power(w1) + ct * power(w2) + L * power(w3) - piR * piY - piA * piG - piC * piT);
  }
  return -2.0 * ag * std::log(w1) - 2.0 * ct * std::log(w2) - 2.0 * L * std::log(w3);
}

TransitionMatrix ComputeTP(DnaModel model, const PairStats& pair) {
  const double P1 = pair.ts_purine_prob;
  const double P2 = pair.ts_pyrimidine_prob;
  const double Q = pair.tv_prob;
  double ag = P1 + P2;
  double ct = P1 + P2;
  double tv = Q / 2.0;
  if (model == DnaModel::TN93) {
    ag = P1;
    ct = P2;
  } else if (model == DnaModel::JC69) {
    ag = ct = tv = (P1 + P2 + Q) / 3.0;
  }
  TransitionMatrix TP{};
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) TP[a][b] = tv;
  TP[0][2] = TP[2][0] = ag;
  TP[1][3] = TP[3][1] = ct;
  if (model == DnaModel::TN93) {
    TP[0][0] = TP[2][2] = 1.0 - P1 - Q;
    TP[1][1] = TP[3][3] = 1.0 - P2 - Q;
  } else {
    for (int a = 0; a < 4; ++a) TP[a][a] = pair.identical_prob;
  }
  return TP;
}

void ResolveAmbiguity(SeqStats& seq, const SeqStats& neighbour, const PairStats& pair,
                      int /*numSites*/, DnaModel model, const std::vector<int>& siteWeights) {
  const TransitionMatrix TP = ComputeTP(model, pair);
  for (std::size_t k = 0; k < seq.ambiguousSites.size(); ++k) {
    const auto s = static_cast<std::size_t>(seq.ambiguousSites[k]);
    const int w = siteWeights[s];
    if (w < 1) continue;
    const int e = indexOf(neighbour.sequence[s]);
    if (e < 0 || e > 3) continue;
    // A site drawn w times stands for w sites that each face the same
    // neighbour base once: one sharpening, whatever the weight, as each
    // copy of the site would get in the alignment with the site repeated.
    BaseProbs& x = seq.siteProbs[k];
    if (x[static_cast<std::size_t>(e)] == 0.0) continue;
    double sum = 0.0;
    for (int b = 0; b < 4; ++b) sum += x[static_cast<std::size_t>(b)] * TP[b][e];
    BaseProbs next{};
    for (int a = 0; a < 4; ++a)
      next[static_cast<std::size_t>(a)] = x[static_cast<std::size_t>(a)] * TP[a][e] / sum;
    x = next;
  }
}

void CompAmbStatistic(const TransitionMatrix& TP, const BaseProbs& x, const BaseProbs& y,
                      double& outPurine, double& outPyrimidine, double& outTransversion) {
  enum { A = 0, C = 1, G = 2, T = 3 };
  double same = 0.0;
  for (int a = 0; a < 4; ++a) same += x[a] * y[a] * TP[a][a];
  auto transversions = [&](bool withTP) {
    double sum = 0.0;
    for (int a : {A, G})
      for (int b : {C, T}) {
        sum += x[a] * y[b] * (withTP ? TP[a][b] : 1.0);
        sum += x[b] * y[a] * (withTP ? TP[b][a] : 1.0);
      }
    return sum;
  };
  double purine = x[A] * y[G] * TP[A][G] + x[G] * y[A] * TP[G][A];
  double pyrimidine = x[C] * y[T] * TP[C][T] + x[T] * y[C] * TP[T][C];
  double transversion = transversions(true);
  double u = same + purine + pyrimidine + transversion;
  if (u == 0.0) {
    purine = x[A] * y[G] + x[G] * y[A];
    pyrimidine = x[C] * y[T] + x[T] * y[C];
    transversion = transversions(false);
    u = purine + pyrimidine + transversion;
  }
  if (u > 1e-20) {
    outPurine = purine / u;
    outPyrimidine = pyrimidine / u;
    outTransversion = transversion / u;
  } else {
    outPurine = outPyrimidine = outTransversion = 0.0;
  }
}

void CorrectStatisticsIJ(PairStats& pair, const SeqStats& seqI, const SeqStats& seqJ,
                         int totalWeight, DnaModel model, const std::vector<int>& siteWeights) {
  const TransitionMatrix TP = ComputeTP(model, pair);
  // The sites where either sequence is ambiguous: a merge of the two
  // increasing site lists.
  std::size_t ki = 0;
  std::size_t kj = 0;
  const std::size_t ni = seqI.ambiguousSites.size();
  const std::size_t nj = seqJ.ambiguousSites.size();
  while (ki < ni || kj < nj) {
    int si = ki < ni ? seqI.ambiguousSites[ki] : std::numeric_limits<int>::max();
    int sj = kj < nj ? seqJ.ambiguousSites[kj] : std::numeric_limits<int>::max();
    int s = std::min(si, sj);
    const BaseProbs* x = nullptr;
    const BaseProbs* y = nullptr;
    BaseProbs unitI{};
    BaseProbs unitJ{};
    if (si == s) x = &seqI.siteProbs[ki++];
    if (sj == s) y = &seqJ.siteProbs[kj++];
    const auto us = static_cast<std::size_t>(s);
    const int w = siteWeights[us];
    if (w < 1) continue;
    if (!x) {
      int a = indexOf(seqI.sequence[us]);
      if (a == 4) continue;  // gap
      unitI[static_cast<std::size_t>(a)] = 1.0;
      x = &unitI;
    }
    if (!y) {
      int b = indexOf(seqJ.sequence[us]);
      if (b == 4) continue;
      unitJ[static_cast<std::size_t>(b)] = 1.0;
      y = &unitJ;
    }
    for (int time = 0; time < w; ++time) {
      double purine = 0.0;
      double pyrimidine = 0.0;
      double transversion = 0.0;
      CompAmbStatistic(TP, *x, *y, purine, pyrimidine, transversion);
      pair.ts_purine += purine;
      pair.ts_pyrimidine += pyrimidine;
      pair.tv += transversion;
      --pair.deleted;
    }
  }
  setPairProportions(pair, totalWeight);
}

namespace {

// What the steps of FastDist share. Every loop runs on `workers`, each
// sequence or row on one of them and every worker writing only its own
// entries.
struct FastDistRun {
  FastDistRun(const std::vector<std::string>& seqs, int count, int sites, DnaModel distanceModel,
              double shape, const std::vector<int>& weights)
      : sequences(seqs),
        numSeqs(count),
        numSites(sites),
        model(distanceModel),
        gamma(shape),
        siteWeights(weights),
        n(static_cast<std::size_t>(count)) {}

  const std::vector<std::string>& sequences;
  int numSeqs;
  int numSites;
  DnaModel model;
  double gamma;
  const std::vector<int>& siteWeights;
  int workers = 1;
  std::size_t n = 0;
  // Every proportion is over the weight of the pair's comparable sites,
  // `deleted` is a weight, and the pair's sites weigh totalWeight in all: a
  // replicate gives the distances of the alignment with each site repeated
  // as often as it was drawn.
  int totalWeight = 0;
  std::vector<SeqStats> stats;
  std::vector<std::vector<BaseMasks>> masks;
  std::array<std::int64_t, 4> baseCounts{};
  WeightPlanes planes;
  int warningState = 0;  // 1: long gaps; 2: a saturated first estimate
  // Each row's saturated first estimates: how many, and the first column.
  std::vector<long> rowSaturated;
  std::vector<std::size_t> firstSaturated;
};

int totalWeightOf(const std::vector<int>& siteWeights, int numSites) {
  std::int64_t weightSum = 0;
  for (int s = 0; s < numSites; ++s) weightSum += siteWeights[static_cast<std::size_t>(s)];
  assert(weightSum <= std::numeric_limits<int>::max());
  return static_cast<int>(weightSum);
}

// Each sequence's statistics and masks, and the base counts of the
// alignment. A symbol outside the table stops the run here, at the first
// sequence holding one, as the statistics in sequence order would.
void gatherStatistics(FastDistRun& run) {
  const std::size_t n = run.n;
  run.stats.resize(n);
  run.masks.resize(n);
  std::vector<int> unknownSite(n, -1);
  std::vector<char> longGaps(n, 0);
  parallelFor(n, run.workers, [&](std::size_t i, int) {
    run.stats[i] =
        sequenceStatistic(run.sequences[i], run.numSites, run.siteWeights, unknownSite[i]);
    if (unknownSite[i] >= 0) return;
    run.masks[i] = makeMasks(run.sequences[i], run.numSites, indexOf);
    // The pair of a sequence with itself has as many deleted sites as it has
    // gaps and ambiguous symbols, by weight.
    const std::int64_t unusable = run.stats[i].counts[4] + run.stats[i].counts[5];
    longGaps[i] = run.totalWeight < 2 * unusable;
  });
  for (std::size_t i = 0; i < n; ++i) {
    if (unknownSite[i] >= 0)
      unknownSymbol(run.sequences[i][static_cast<std::size_t>(unknownSite[i])]);
    for (std::size_t b = 0; b < 4; ++b) run.baseCounts[b] += run.stats[i].counts[b];
    if (longGaps[i]) run.warningState = 1;
  }
  run.planes = makePlanes(run.siteWeights, run.numSites);
}

// The pair loops fill the upper triangle only (column writes from several
// rows would share cache lines); each row of the lower triangle is then
// copied by one worker.
void mirrorUpperTriangle(DoubleMatrix& D, const FastDistRun& run) {
  parallelFor(run.n, run.workers, [&](std::size_t j, int) {
    for (std::size_t i = 0; i < j; ++i) D[j][i] = D[i][j];
  });
}

// The distance of every pair before its ambiguous sites are resolved, and
// its JC69 counterpart, whose saturation the run reports. The trace lists
// the pairs in row order: blocks of one row.
void firstEstimates(FastDistRun& run, DoubleMatrix& D) {
  const std::size_t n = run.n;
  std::vector<int> rowWarning(n, 0);  // each row's warning level
  run.rowSaturated.assign(n, 0);
  run.firstSaturated.assign(n, n);
  const std::size_t blockRows = logVerbose() ? 1 : pairBlockRows;
  parallelFor(
      pairBlockCount(n, blockRows), run.workers,
      [&](std::size_t block, int) {
        long pairs = 0;
        forPairsOfBlock(block, blockRows, n, [&](std::size_t i, std::size_t j) {
          ++pairs;
          PairStats pair = pairFromMasks(run.masks[i], run.masks[j], run.planes, run.totalWeight);
          if (static_cast<std::int64_t>(run.totalWeight) <
              2 * static_cast<std::int64_t>(pair.deleted))
            rowWarning[i] = std::max(rowWarning[i], 1);
          double d = ComputeDistance(run.model, pair, run.baseCounts, run.totalWeight, run.gamma);
          D[i][j] = d;
          double jc = run.model == DnaModel::JC69
                          ? d
                          : ComputeDistance(DnaModel::JC69, pair, run.baseCounts, run.totalWeight,
                                            run.gamma);
          if (isSaturated(jc)) {
            rowWarning[i] = 2;
            ++run.rowSaturated[i];
            run.firstSaturated[i] = std::min(run.firstSaturated[i], j);
          }
          if (logVerbose())
            logText("  . Distance %d %d = %f.\n", static_cast<int>(i), static_cast<int>(j), d);
        });
        progressStep(pairs);
      },
      1);
  // The run's warning level is the highest of the rows'.
  for (int w : rowWarning) run.warningState = std::max(run.warningState, w);
}

// Each sequence with ambiguous sites sharpens them by its nearest
// neighbour's bases. A sequence's resolution changes only its own
// probabilities and reads only its neighbour's symbols, so the sequences are
// independent.
void resolveAmbiguities(FastDistRun& run, const DoubleMatrix& D) {
  parallelFor(
      run.n, run.workers,
      [&](std::size_t uj, int) {
        if (!hasAmbiguity(run.stats[uj])) return;
        const int j = static_cast<int>(uj);
        int k = nearestNeighbour(D, j, run.numSeqs);
        const auto uk = static_cast<std::size_t>(k);
        if (logVerbose())
          logText("  . Nearest Neightbor of %d is %d distance = %15.10f.\n", j, k, D[uj][uk]);
        PairStats pair = pairFromMasks(run.masks[uj], run.masks[uk], run.planes, run.totalWeight);
        ResolveAmbiguity(run.stats[uj], run.stats[uk], pair, run.numSites, run.model,
                         run.siteWeights);
      },
      1);
}

// The distance of every pair that holds an ambiguous site, from its
// corrected statistics.
void finalEstimates(const FastDistRun& run, DoubleMatrix& D) {
  const std::size_t rows = run.n > 0 ? run.n - 1 : 0;
  parallelFor(
      rows, run.workers,
      [&](std::size_t ui, int) {
        const int i = static_cast<int>(ui);
        for (int j = i + 1; j < run.numSeqs; ++j) {
          const auto uj = static_cast<std::size_t>(j);
          if (!hasAmbiguity(run.stats[ui]) && !hasAmbiguity(run.stats[uj])) continue;
          D[ui][uj] =
              finalDistance(i, j, run.stats, run.masks, run.planes, run.baseCounts, run.numSites,
                            run.totalWeight, run.model, run.gamma, run.siteWeights);
        }
      },
      1);
}

// The warning of the data set: long gaps, or the saturated first estimates
// (the first pair that had one, and how many more).
void warnOfTheDataSet(const FastDistRun& run, const DoubleMatrix& D) {
  if (run.warningState == 1) Warning(messages::longGaps);
  if (run.warningState != 2) return;
  const std::size_t n = run.n;
  long pairs = 0;
  std::size_t first = n;
  for (std::size_t i = 0; i < n; ++i) {
    pairs += run.rowSaturated[i];
    if (first == n && run.rowSaturated[i] > 0) first = i;
  }
  const std::string more =
      pairs > 1 ? strFormat(messages::morePairs, pairs - 1, pairs > 2 ? "s" : "") : "";
  Warning(std::string(messages::saturatedDataset) + "\n " +
              strFormat(messages::saturatedFirstEstimate, static_cast<int>(first) + 1,
                        static_cast<int>(run.firstSaturated[first]) + 1, more.c_str(),
                        D[first][run.firstSaturated[first]]),
          messages::saturatedPairs, pairs);
}

}  // namespace

DoubleMatrix FastDist(const std::vector<std::string>& sequences, int numSeqs, int numSites,
                      DnaModel model, double gamma, const std::vector<int>& siteWeights,
                      int threads) {
  DoubleMatrix D = initDoubleMatrix(static_cast<std::size_t>(numSeqs));
  if (logVerbose()) logText("  . Getting statistics of input data.\n");
  FastDistRun run(sequences, numSeqs, numSites, model, gamma, siteWeights);
  // The verbose trace is printed pair by pair, so it keeps the loops to one
  // worker; so does a model ComputeDistance refuses, whose failure must stop
  // the run from the calling thread at the pair where one thread meets it.
  const bool knownModel = model == DnaModel::F84 || model == DnaModel::TN93 ||
                          model == DnaModel::K2P || model == DnaModel::JC69;
  run.workers = logVerbose() || !knownModel ? 1 : threads;
  run.totalWeight = totalWeightOf(siteWeights, numSites);
  gatherStatistics(run);

  if (logVerbose())
    logText("  . Start computing distance matrix of model TN93, F84, K2P or JC69.\n");
  firstEstimates(run, D);
  mirrorUpperTriangle(D, run);  // the nearest neighbours read whole rows of D

  if (logVerbose()) logText("  . Computing Ambiguities probabilities using nearest neighbor.\n");
  if (numSeqs > 1) resolveAmbiguities(run, D);

  if (logVerbose()) {
    logText("  . Correcting statistics using ambiguity probabilities.\n");
    logText("  . Finalizing distance computation.\n");
  }
  if (std::any_of(run.stats.begin(), run.stats.end(), hasAmbiguity)) {
    finalEstimates(run, D);
    mirrorUpperTriangle(D, run);
  }

  for (std::size_t i = 0; i < run.n; ++i) D[i][i] = 0.0;
  clampToCap(D, numSeqs, run.workers);
  warnOfTheDataSet(run, D);
  return D;
}

}  // namespace dendrix
