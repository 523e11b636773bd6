#include "bootstrap/resample.h"

#include <cassert>
#include <cstddef>

#include "bootstrap/random.h"

namespace dendrix {

void bootstrapSelect(int numSites, std::vector<int>& siteWeights) {
  if (numSites < 1) return;
  assert(siteWeights.size() >= static_cast<std::size_t>(numSites));
  for (int i = 0; i < numSites; ++i) {
    // u < 1, so the product truncates to a site in 0..numSites-1.
    int site = static_cast<int>(genrand() * numSites);
    ++siteWeights[static_cast<std::size_t>(site)];
  }
}

}  // namespace dendrix
