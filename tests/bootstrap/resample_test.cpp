#include "bootstrap/resample.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "bootstrap/random.h"

namespace dendrix {
namespace {

std::vector<int> replicate(int numSites) {
  std::vector<int> weights(static_cast<std::size_t>(numSites > 0 ? numSites : 1), 0);
  bootstrapSelect(numSites, weights);
  return weights;
}

TEST(Resample, WeightsCountDrawsAndAddUpToTheSiteCount) {
  sgenrand(99u);
  for (int numSites : {1, 2, 7, 1000, 4099}) {
    std::vector<int> weights = replicate(numSites);
    EXPECT_EQ(std::accumulate(weights.begin(), weights.end(), 0), numSites);
    for (int w : weights) {
      EXPECT_GE(w, 0);
      EXPECT_LE(w, numSites);
    }
    if (numSites == 1) {
      EXPECT_EQ(weights[0], 1);
    }
  }
}

TEST(Resample, NoSitesLeavesTheWeightsAsTheyAre) {
  sgenrand(5u);
  std::vector<int> weights{3, 4};
  bootstrapSelect(0, weights);
  bootstrapSelect(-2, weights);
  EXPECT_EQ(weights, (std::vector<int>{3, 4}));
  // Nothing was drawn either.
  std::uint32_t next = genrandWord();
  sgenrand(5u);
  EXPECT_EQ(genrandWord(), next);
}

TEST(Resample, EachDrawIsTheIntegerPartOfUTimesTheSiteCount) {
  const int numSites = 613;
  sgenrand(12345u);
  std::vector<int> expected(numSites, 0);
  for (int i = 0; i < numSites; ++i) ++expected[static_cast<std::size_t>(genrand() * numSites)];
  sgenrand(12345u);
  EXPECT_EQ(replicate(numSites), expected);
}

TEST(Resample, SameSeedSameReplicatesAndTheStreamCarriesOn) {
  sgenrand(42u);
  std::vector<std::vector<int>> first;
  for (int r = 0; r < 5; ++r) first.push_back(replicate(300));
  sgenrand(42u);
  for (int r = 0; r < 5; ++r) EXPECT_EQ(replicate(300), first[static_cast<std::size_t>(r)]) << r;
  // Consecutive replicates continue the stream: they differ from each other.
  for (int r = 1; r < 5; ++r) EXPECT_NE(first[static_cast<std::size_t>(r)], first[0]);
}

}  // namespace
}  // namespace dendrix
