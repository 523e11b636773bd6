// Non-parametric bootstrap resampling of alignment sites. A replicate is
// never a new alignment: for nucleotide and scoring-matrix distances it is an
// array of site multiplicities. All draws come from the program's generator
// (bootstrap/random.h), so a seed reproduces every replicate of a run.
#pragma once

#include <vector>

namespace dendrix {

// Draws numSites sites with replacement, uniformly, and adds 1 to the weight
// of each drawn site. The caller passes a zeroed array of at least numSites
// entries; afterwards the first numSites entries add up to numSites more than
// before. Does nothing when numSites < 1.
void bootstrapSelect(int numSites, std::vector<int>& siteWeights);

}  // namespace dendrix
