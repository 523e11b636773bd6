#include "bootstrap/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

namespace dendrix {
namespace {

// std::mt19937 shares the recurrence and tempering of MT19937 but seeds
// differently; loaded with our state words it must give the same stream.
std::mt19937 engineWithOurState(const RandomGenerator& g) {
  std::ostringstream state;
  for (std::uint32_t word : g.stateWords()) state << word << ' ';
  state << g.position();
  std::istringstream in(state.str());
  std::mt19937 engine;
  in >> engine;
  EXPECT_TRUE(in) << "the engine did not accept the state";
  return engine;
}

std::vector<std::uint32_t> words(RandomGenerator& g, int count) {
  std::vector<std::uint32_t> out;
  for (int i = 0; i < count; ++i) out.push_back(g.genrandWord());
  return out;
}

TEST(Random, SeedingFillsTheFirstWordsAsTheCongruentialRecurrenceGives) {
  RandomGenerator g;
  // seed 1: word 0 = (1 & 0xffff0000) | high16(69070) = 0x1;
  // 69069 * 69070 + 1 = 4770595831 = 475628535 (mod 2^32) = 0x1c5968f7, whose
  // high half starts word 1, the next step's high half 0xc359 ends it.
  g.sgenrand(1u);
  EXPECT_EQ(g.position(), 624);
  EXPECT_EQ(g.stateWords()[0], 0x00000001u);
  EXPECT_EQ(g.stateWords()[1], 0x1c59c359u);
  EXPECT_EQ(g.stateWords()[2], 0x2e13e723u);
  EXPECT_EQ(g.stateWords()[623], 0x2c0d46feu);
  // seed 4357: 4357 & 0xffff0000 = 0 and 69069 * 4357 + 1 = 300933634 = 0x11efe202.
  g.sgenrand(4357u);
  EXPECT_EQ(g.stateWords()[0], 0x000011efu);
  EXPECT_EQ(g.stateWords()[1], 0x6d945a49u);
  EXPECT_EQ(g.stateWords()[2], 0x2ff5db0fu);
  EXPECT_EQ(g.stateWords()[623], 0xd727bde6u);
}

TEST(Random, StreamAgreesWithTheStandardEngineOnTheSameState) {
  RandomGenerator g;
  for (std::uint32_t seed : {0u, 1u, 4357u, 19650218u, 0xffffffffu}) {
    g.sgenrand(seed);
    std::mt19937 engine = engineWithOurState(g);
    // 2,000 draws regenerate the state three times.
    for (int i = 0; i < 2000; ++i)
      ASSERT_EQ(g.genrandWord(), engine()) << "seed " << seed << " draw " << i;
    // Mid-stream (mti between regenerations) the state still agrees.
    std::mt19937 again = engineWithOurState(g);
    for (int i = 0; i < 700; ++i)
      ASSERT_EQ(g.genrandWord(), again()) << "seed " << seed << " draw " << i;
  }
}

TEST(Random, UnseededGeneratorSeedsItselfWith4357) {
  RandomGenerator g;
  g = RandomGenerator{};  // never seeded
  std::vector<std::uint32_t> unseeded = words(g, 1000);
  g.sgenrand(4357u);
  EXPECT_EQ(words(g, 1000), unseeded);
}

TEST(Random, SameSeedSameStreamAndUniformValuesInTheUnitInterval) {
  RandomGenerator g;
  g.sgenrand(20261222u);
  std::vector<std::uint32_t> first = words(g, 1500);
  g.sgenrand(20261222u);
  std::vector<std::uint32_t> second = words(g, 1500);
  EXPECT_EQ(first, second);
  g.sgenrand(20261223u);
  EXPECT_NE(words(g, 1500), first);

  g.sgenrand(7u);
  std::vector<std::uint32_t> w = words(g, 5000);
  g.sgenrand(7u);
  double lowest = 1.0, highest = 0.0;
  for (std::uint32_t word : w) {
    double u = g.genrand();
    ASSERT_EQ(u, static_cast<double>(word) / 4294967296.0);
    lowest = std::min(lowest, u);
    highest = std::max(highest, u);
  }
  EXPECT_GE(lowest, 0.0);
  EXPECT_LT(highest, 1.0);
  EXPECT_LT(lowest, 0.01);
  EXPECT_GT(highest, 0.99);
}

// Skipping k words then drawing gives the words a plain stream draws after
// its first k, for counts inside one block, across block ends, several blocks
// at once, and from an unseeded generator.
TEST(Random, SkippingLeavesTheStreamWhereDrawingWould) {
  RandomGenerator g;
  const std::vector<std::uint64_t> counts = {0, 1, 100, 623, 624, 625, 1247, 1248, 10000, 123457};
  for (std::uint64_t lead : {0u, 5u, 624u}) {
    for (std::uint64_t count : counts) {
      g.sgenrand(11u);
      words(g, static_cast<int>(lead));
      words(g, static_cast<int>(count));
      std::vector<std::uint32_t> drawn = words(g, 700);
      g.sgenrand(11u);
      words(g, static_cast<int>(lead));
      g.genrandSkip(count);
      ASSERT_EQ(words(g, 700), drawn) << "lead " << lead << " skip " << count;
    }
  }
  g = RandomGenerator{};
  words(g, 900);
  std::vector<std::uint32_t> drawn = words(g, 10);
  g = RandomGenerator{};
  g.genrandSkip(900);
  EXPECT_EQ(words(g, 10), drawn);
}

}  // namespace
}  // namespace dendrix
