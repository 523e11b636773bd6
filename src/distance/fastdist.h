// Nucleotide distances under JC69, K2P, F84 and TN93, with ambiguous
// symbols (IUPAC codes, N, X, ?) resolved through each sequence's nearest
// neighbour.
//
// Memory is n^2 doubles for D plus about half a byte per sequence and site
// for the base bit masks; probability vectors are kept only at the sites
// where a sequence holds an ambiguous symbol.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/codes.h"
#include "core/matrix.h"

namespace dendrix {

using BaseProbs = std::array<double, 4>;                        // A, C, G, T
using TransitionMatrix = std::array<std::array<double, 4>, 4>;  // rows and columns A, C, G, T

// State index of a symbol after upper-casing ('.' reads as '-'): 0 to 3 for
// A, C, G, T, 4 for a gap, 5 for an ambiguous symbol of the IUPAC table, and
// -1 for a symbol the models do not know (which stops the run).
int stateIndex(char symbol);

// The probabilities of A, C, G, T that an IUPAC symbol stands for; X and ?
// read as N. Precondition: stateIndex(symbol) is 0 to 3 or 5.
BaseProbs GetFre(char symbol);

// Per-sequence statistics.
struct SeqStats {
  std::string_view sequence;             // the caller's states; must outlive the record
  std::array<std::int64_t, 6> counts{};  // weighted counts by state index
  std::vector<int> ambiguousSites;       // increasing sites with state index 5
  std::vector<BaseProbs> siteProbs;      // the vector of each site in ambiguousSites
};

// Per-pair statistics. The three sums are weighted; `deleted` is the weight
// of the sites at which either sequence has a gap or an ambiguous symbol, so
// the proportions are over the weight of the comparable sites: a site of
// weight w counts as w sites, in the sums and in `deleted` alike.
struct PairStats {
  double ts_purine = 0.0;
  double ts_pyrimidine = 0.0;
  double tv = 0.0;
  double ts_purine_prob = 0.0;
  double ts_pyrimidine_prob = 0.0;
  double tv_prob = 0.0;
  double identical_prob = 0.0;
  int deleted = 0;
};

// The distance matrix of `numSeqs` sequences of at least `numSites` symbols.
// `model` is F84, TN93, K2P or JC69; `gamma` the shape of gamma rates, 0 for
// none. `siteWeights` (non-negative, one per site) is only read. A symbol
// outside the IUPAC table stops the run. Every entry lies in [0, 5]; the
// entries put at 5 are reported on standard output. The pairs are shared
// among `threads` workers; D and everything printed are the same for any
// number of them. With weights (a bootstrap replicate), D is that of the
// alignment with each site repeated as often as its weight.
DoubleMatrix FastDist(const std::vector<std::string>& sequences, int numSeqs, int numSites,
                      DnaModel model, double gamma, const std::vector<int>& siteWeights,
                      int threads = 1);

// The steps of FastDist, usable on their own. `totalWeight` is the sum of
// the site weights (the number of sites when every weight is 1).
SeqStats Statistic(std::string_view sequence, int numSites, const std::vector<int>& siteWeights);
PairStats StatisticIJ(std::string_view sequenceI, std::string_view sequenceJ, int numSites,
                      const std::vector<int>& siteWeights);
// Sets the four proportions from the sums and `deleted`.
void setPairProportions(PairStats& pair, int totalWeight);
// 5 for a pair without a comparable site (`deleted` is the whole weight).
double ComputeDistance(DnaModel model, const PairStats& pair,
                       const std::array<std::int64_t, 4>& baseCounts, int totalWeight,
                       double gamma);
TransitionMatrix ComputeTP(DnaModel model, const PairStats& pair);
// Sharpens each ambiguous site of non-zero weight once by the neighbour's
// base there.
void ResolveAmbiguity(SeqStats& seq, const SeqStats& neighbour, const PairStats& pair, int numSites,
                      DnaModel model, const std::vector<int>& siteWeights);
// Adds the expected differences of every site where either sequence is
// ambiguous (a site of weight w w times) and takes its weight out of `deleted`.
void CorrectStatisticsIJ(PairStats& pair, const SeqStats& seqI, const SeqStats& seqJ,
                         int totalWeight, DnaModel model, const std::vector<int>& siteWeights);
void CompAmbStatistic(const TransitionMatrix& TP, const BaseProbs& probsI, const BaseProbs& probsJ,
                      double& outPurine, double& outPyrimidine, double& outTransversion);

}  // namespace dendrix
