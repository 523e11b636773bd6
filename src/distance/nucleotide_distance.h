// The distance frame of aligned sequences: makeDistMatrix turns the
// sequences of one data set (or one bootstrap replicate of it, through the
// site weights) into D. JC69, K2P, F84 and TN93 go to FastDist, SCOREDIST to
// the scoring-matrix distances; transversion-only and LogDet distances are
// computed here from each pair's weighted 4 x 4 divergence matrix, taken
// over the sites where both sequences hold a base (A, C, G or T): a pair's
// distance does not depend on how many sites either sequence lacks, and
// identical sequences are at 0 whatever their gaps. A pair with no such site
// is saturated.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/codes.h"
#include "core/matrix.h"

namespace dendrix {

// The cap of transversion-only and LogDet distances.
constexpr double divergenceCap = 3.0;

using DivergenceMatrix =
    std::array<std::array<double, 4>, 4>;  // rows sequence i, columns j: A, C, G, T

// A new D (order numSeqs, owned by the caller) for `model`. `sequences` hold
// at least numSites upper-case symbols each; `siteWeights` (one
// non-negative int per site) may be changed: with `removeGaps` set, the site
// filter puts 0 at every site holding a gap or a non-standard symbol.
// `scoreMatrix`, `scoreMatrixSize` and `scoreAlphabet` come from
// loadScoreMatrix and are used only by SCOREDIST (`scoreMatrix` may be null
// otherwise). Stops the run for a model without sequence distances, or when
// no site is left. The pairs are shared among `threads` workers; D and
// everything printed are the same for any number of them.
DoubleMatrix makeDistMatrix(const std::vector<std::string>& sequences, int numSeqs, int numSites,
                            double gamma, DnaModel model, DataType dataType,
                            std::vector<int>& siteWeights, const DoubleMatrix* scoreMatrix,
                            int scoreMatrixSize, const std::string& scoreAlphabet, bool removeGaps,
                            int threads = 1);

// The site filter: a weight of 0 at every site where some sequence holds a
// symbol outside the alphabet of `dataType` (ACGT for DNA) or '*', '?', '-'.
void gapCheckFilter(std::vector<int>& siteWeights, DataType dataType, int numSites, int numSeqs,
                    const std::vector<std::string>& sequences);

// The pair filter: the number of sites of non-zero weight at which both
// sequences hold one of A, C, G, T. The shared weights are left as they are
// (such a site adds to no cell of the divergence matrix anyway), so no pair
// depends on the pairs before it.
int ijFilter(const std::vector<int>& siteWeights, const std::string& sequenceI,
             const std::string& sequenceJ, DataType dataType, int numSites);

// The transversion-only distance from the purine and pyrimidine frequencies
// (pooled over all sequences, as fractions of the alignment's bases), the
// pair's proportion of transversions among its comparable sites and the
// gamma shape (0: no gamma).
double XX(double purines, double pyrimidines, double transversions, double gamma);

// The LogDet (paralinear) distance of a pair's divergence matrix P (its
// cells sum to 1) and the two sequences' base compositions, which are P's
// row and column sums.
double logdet(const DivergenceMatrix& P, const std::array<double, 4>& compositionI,
              const std::array<double, 4>& compositionJ);

// The determinant of the leading n x n block (n <= 4) by permutation expansion.
double det(const DivergenceMatrix& matrix, int n);

}  // namespace dendrix
