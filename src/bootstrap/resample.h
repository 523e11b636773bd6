// Non-parametric bootstrap resampling of alignment sites. A replicate is
// never a new alignment: for nucleotide and scoring-matrix distances it is an
// array of site multiplicities; for maximum-likelihood protein distances it
// is a copy of the site patterns with redrawn weights. All draws come from the run's generator
// (bootstrap/random.h), so a seed reproduces every replicate of a run.
#pragma once

#include <vector>

namespace dendrix {

struct Cseq;
class RandomGenerator;

// Draws numSites sites with replacement, uniformly, and adds 1 to the weight
// of each drawn site. The caller passes a zeroed array of at least numSites
// entries; afterwards the first numSites entries add up to numSites more than
// before. Does nothing when numSites < 1.
void bootstrapSelect(int numSites, std::vector<int>& siteWeights, RandomGenerator& random);

// A protein replicate: a copy of `cseq` (Copy_Cseq with numStates
// frequencies) whose pattern weights count cseq->nSites sites drawn with
// replacement, uniformly as bootstrapSelect draws them, and whose amino-acid
// frequencies are estimated afresh. siteIndex gives the pattern of every
// site (cseq->nSites entries, each below cseq->nPatterns); an index that does
// not fit the patterns ends the run with "Problem when copying sequences for
// bootstrap." through Exit. The caller owns the copy (Free_Cseq).
Cseq* p_bootstraps(const Cseq* cseq, int numStates, const std::vector<int>& siteIndex,
                   RandomGenerator& random);

}  // namespace dendrix
