/*
 * Resamples sites by counting how often each is drawn, in the caller's array or as pattern weights
 * of a copy. Both ways take one random word per site, so the generator advances by the site count.
 */
#include "bootstrap/resample.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

#include "bootstrap/random.h"
#include "core/fatal.h"
#include "sequence/site_patterns.h"

namespace dendrix {

void bootstrapSelect(int numSites, std::vector<int>& siteWeights, RandomGenerator& random) {
  if (numSites < 1) return;
  assert(siteWeights.size() >= static_cast<std::size_t>(numSites));
  for (int i = 0; i < numSites; ++i) {
    // u < 1, so the product truncates to a site in 0..numSites-1.
    int site = static_cast<int>(random.genrand() * numSites);
    ++siteWeights[static_cast<std::size_t>(site)];
  }
}

Cseq* p_bootstraps(const Cseq* cseq, int numStates, const std::vector<int>& siteIndex,
                   RandomGenerator& random) {
  const int numSites = cseq->nSites;
  bool fits = siteIndex.size() == static_cast<std::size_t>(numSites);
  for (std::size_t s = 0; fits && s < siteIndex.size(); ++s)
    fits = siteIndex[s] >= 0 && siteIndex[s] < cseq->nPatterns;
  // Refused before copying or drawing, since the entries later index the weights unchecked.
  if (!fits) Exit("Problem when copying sequences for bootstrap.");

  Cseq* copy = Copy_Cseq(cseq, cseq->nPatterns, numStates);
  std::fill(copy->weights.begin(), copy->weights.end(), 0);
  for (int i = 0; i < numSites; ++i) {
    auto site = static_cast<std::size_t>(random.genrand() * numSites);
    // Sites sharing a pattern add to one weight: with siteIndex {0, 1, 0}, drawing sites 0, 2, 1
    // gives weights 2 and 1.
    ++copy->weights[static_cast<std::size_t>(siteIndex[site])];
  }
  Get_AA_Freqs(copy);
  return copy;
}

}  // namespace dendrix
