/*
 * Checks that bootstrap weights are counts of random site draws. The plain tests call
 * bootstrapSelect on a weight per site; the protein tests call p_bootstraps, which maps each drawn
 * site to its pattern through siteIndex and returns a reweighted copy. Expected values come from
 * reseeding the generator and repeating the draws by hand, so each comparison depends on both
 * sides starting from the same seed and drawing in the same order.
 */
#include "bootstrap/resample.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "bootstrap/random.h"
#include "core/fatal.h"
#include "sequence/site_patterns.h"

namespace dendrix {
namespace {

// The weights start at zero, and a site count of zero or less still gets one element, so the
// vector is never empty.
std::vector<int> replicate(int numSites, RandomGenerator& g) {
  std::vector<int> weights(static_cast<std::size_t>(numSites > 0 ? numSites : 1), 0);
  bootstrapSelect(numSites, weights, g);
  return weights;
}

TEST(Resample, WeightsCountDrawsAndAddUpToTheSiteCount) {
  RandomGenerator g;
  g.sgenrand(99u);
  for (int numSites : {1, 2, 7, 1000, 4099}) {
    std::vector<int> weights = replicate(numSites, g);
    EXPECT_EQ(std::accumulate(weights.begin(), weights.end(), 0), numSites);
    for (int w : weights) {
      EXPECT_GE(w, 0);
      EXPECT_LE(w, numSites);
    }
    // With one site the only draw has nowhere else to go.
    if (numSites == 1) {
      EXPECT_EQ(weights[0], 1);
    }
  }
}

TEST(Resample, NoSitesLeavesTheWeightsAsTheyAre) {
  RandomGenerator g;
  g.sgenrand(5u);
  std::vector<int> weights{3, 4};
  bootstrapSelect(0, weights, g);
  bootstrapSelect(-2, weights, g);
  EXPECT_EQ(weights, (std::vector<int>{3, 4}));
  // Nothing was drawn either.
  std::uint32_t next = g.genrandWord();
  g.sgenrand(5u);
  EXPECT_EQ(g.genrandWord(), next);
}

TEST(Resample, EachDrawIsTheIntegerPartOfUTimesTheSiteCount) {
  RandomGenerator g;
  const int numSites = 613;
  g.sgenrand(12345u);
  std::vector<int> expected(numSites, 0);
  // genrand stays below 1, so the index runs from 0 to 612; u = 0.5 gives 306.5 and so site 306.
  for (int i = 0; i < numSites; ++i) ++expected[static_cast<std::size_t>(g.genrand() * numSites)];
  g.sgenrand(12345u);
  EXPECT_EQ(replicate(numSites, g), expected);
}

TEST(Resample, SameSeedSameReplicatesAndTheStreamCarriesOn) {
  RandomGenerator g;
  g.sgenrand(42u);
  std::vector<std::vector<int>> first;
  for (int r = 0; r < 5; ++r) first.push_back(replicate(300, g));
  // One reseed replays all five replicates, since replicate never reseeds between them.
  g.sgenrand(42u);
  for (int r = 0; r < 5; ++r) EXPECT_EQ(replicate(300, g), first[static_cast<std::size_t>(r)]) << r;
  // Consecutive replicates continue the stream: they differ from each other.
  for (int r = 1; r < 5; ++r) EXPECT_NE(first[static_cast<std::size_t>(r)], first[0]);
}

// Three sequences over four patterns of weights 3, 1, 2, 4 (ten sites);
// siteIndex lists the pattern of every site, pattern by pattern.
Cseq* fourPatterns(std::vector<int>& siteIndex) {
  // These give siteIndex 0,0,0,1,2,2,3,3,3,3. Each string in columns is one pattern read down the
  // sequences, so s3 holds A, N, W, G. The caller frees the result with Free_Cseq.
  const int weights[] = {3, 1, 2, 4};
  const char* columns[] = {"AAA", "ARN", "CCW", "GGG"};
  Cseq* c = Make_Cseq(3, 4, 10, {"s1", "s2", "s3"});
  siteIndex.clear();
  for (int p = 0; p < 4; ++p) {
    c->weights[p] = weights[p];
    for (int i = 0; i < 3; ++i) c->seqs[i]->state[p] = columns[p][i];
    siteIndex.insert(siteIndex.end(), weights[p], p);
  }
  for (Seq* seq : c->seqs) seq->len = 4;
  return c;
}

TEST(ProteinResample, PatternWeightsCountTheDrawnSitesOfEachPattern) {
  RandomGenerator g;
  std::vector<int> siteIndex;
  Cseq* patterns = fourPatterns(siteIndex);
  g.sgenrand(2024u);
  std::vector<int> expected(4, 0);
  // The hand count draws a site, then looks up its pattern: u = 0.65 gives site 6, which is
  // pattern 3.
  for (int i = 0; i < 10; ++i) ++expected[siteIndex[static_cast<std::size_t>(g.genrand() * 10)]];
  // The expected weights belong to seed 2024 only; the other seed is held to the sum and the
  // frequencies.
  for (std::uint32_t seed : {2024u, 2025u}) {
    g.sgenrand(seed);
    Cseq* copy = p_bootstraps(patterns, 20, siteIndex, g);
    EXPECT_EQ(std::accumulate(copy->weights.begin(), copy->weights.end(), 0), 10);
    if (seed == 2024u) {
      EXPECT_EQ(copy->weights, expected);
    }
    // The copy's frequencies follow its own weights: count the A's.
    double aCount = 0.0;
    for (int p = 0; p < 4; ++p)
      for (const Seq* seq : copy->seqs)
        if (seq->state[p] == 'A') aCount += copy->weights[p];
    // The divisor is 10 sites times 3 sequences. Under the source weights the A's would be 3 * 3 +
    // 1 * 1 = 10, a frequency of 1/3.
    EXPECT_NEAR(copy->baseFreqs[0], aCount / 30.0, 1e-12);
    // The source is untouched.
    EXPECT_EQ(patterns->weights, (std::vector<int>{3, 1, 2, 4}));
    Free_Cseq(copy);
  }
  Free_Cseq(patterns);
}

TEST(ProteinResample, SameSeedSameReplicate) {
  RandomGenerator g;
  std::vector<int> siteIndex;
  Cseq* patterns = fourPatterns(siteIndex);
  std::vector<std::vector<int>> runs[2];
  for (auto& run : runs) {
    g.sgenrand(77u);
    for (int r = 0; r < 6; ++r) {
      Cseq* copy = p_bootstraps(patterns, 20, siteIndex, g);
      run.push_back(copy->weights);
      Free_Cseq(copy);
    }
  }
  EXPECT_EQ(runs[0], runs[1]);
  Free_Cseq(patterns);
}

TEST(ProteinResample, ASiteListThatDoesNotFitThePatternsStops) {
  RandomGenerator g;
  std::vector<int> siteIndex;
  Cseq* patterns = fourPatterns(siteIndex);
  // The first list is one site short of the ten the weights add up to; the other two keep their
  // length and get one bad pattern number.
  std::vector<int> wrong[] = {std::vector<int>(siteIndex.begin(), siteIndex.end() - 1), siteIndex,
                              siteIndex};
  // Patterns are numbered 0 to 3, so 4 is the first value past the end.
  wrong[1].back() = 4;
  wrong[2].front() = -1;
  for (const auto& list : wrong) {
    try {
      // The copy is freed at once in case the call returns instead of throwing; patterns stays
      // with the test throughout.
      Free_Cseq(p_bootstraps(patterns, 20, list, g));
      ADD_FAILURE() << "no error";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.text, "\n Error: Problem when copying sequences for bootstrap.\n");
    }
  }
  Free_Cseq(patterns);
}

}  // namespace
}  // namespace dendrix
