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
std::mt19937 engineWithOurState() {
  std::ostringstream state;
  for (std::uint32_t word : mt) state << word << ' ';
  state << mti;
  std::istringstream in(state.str());
  std::mt19937 engine;
  in >> engine;
  EXPECT_TRUE(in) << "the engine did not accept the state";
  return engine;
}

std::vector<std::uint32_t> words(int count) {
  std::vector<std::uint32_t> out;
  for (int i = 0; i < count; ++i) out.push_back(genrandWord());
  return out;
}

TEST(Random, SeedingFillsTheFirstWordsAsTheCongruentialRecurrenceGives) {
  // seed 1: word 0 = (1 & 0xffff0000) | high16(69070) = 0x1;
  // 69069 * 69070 + 1 = 4770595831 = 475628535 (mod 2^32) = 0x1c5968f7, whose
  // high half starts word 1, the next step's high half 0xc359 ends it.
  sgenrand(1u);
  EXPECT_EQ(mti, 624);
  EXPECT_EQ(mt[0], 0x00000001u);
  EXPECT_EQ(mt[1], 0x1c59c359u);
  EXPECT_EQ(mt[2], 0x2e13e723u);
  EXPECT_EQ(mt[623], 0x2c0d46feu);
  // seed 4357: 4357 & 0xffff0000 = 0 and 69069 * 4357 + 1 = 300933634 = 0x11efe202.
  sgenrand(4357u);
  EXPECT_EQ(mt[0], 0x000011efu);
  EXPECT_EQ(mt[1], 0x6d945a49u);
  EXPECT_EQ(mt[2], 0x2ff5db0fu);
  EXPECT_EQ(mt[623], 0xd727bde6u);
}

TEST(Random, StreamAgreesWithTheStandardEngineOnTheSameState) {
  for (std::uint32_t seed : {0u, 1u, 4357u, 19650218u, 0xffffffffu}) {
    sgenrand(seed);
    std::mt19937 engine = engineWithOurState();
    // 2,000 draws regenerate the state three times.
    for (int i = 0; i < 2000; ++i)
      ASSERT_EQ(genrandWord(), engine()) << "seed " << seed << " draw " << i;
    // Mid-stream (mti between regenerations) the state still agrees.
    std::mt19937 again = engineWithOurState();
    for (int i = 0; i < 700; ++i)
      ASSERT_EQ(genrandWord(), again()) << "seed " << seed << " draw " << i;
  }
}

TEST(Random, UnseededGeneratorSeedsItselfWith4357) {
  mti = mtN + 1;  // as at process start
  std::vector<std::uint32_t> unseeded = words(1000);
  sgenrand(4357u);
  EXPECT_EQ(words(1000), unseeded);
}

TEST(Random, SameSeedSameStreamAndUniformValuesInTheUnitInterval) {
  sgenrand(20261222u);
  std::vector<std::uint32_t> first = words(1500);
  sgenrand(20261222u);
  std::vector<std::uint32_t> second = words(1500);
  EXPECT_EQ(first, second);
  sgenrand(20261223u);
  EXPECT_NE(words(1500), first);

  sgenrand(7u);
  std::vector<std::uint32_t> w = words(5000);
  sgenrand(7u);
  double lowest = 1.0, highest = 0.0;
  for (std::uint32_t word : w) {
    double u = genrand();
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
  const std::vector<std::uint64_t> counts = {0, 1, 100, 623, 624, 625, 1247, 1248, 10000, 123457};
  for (std::uint64_t lead : {0u, 5u, 624u}) {
    for (std::uint64_t count : counts) {
      sgenrand(11u);
      words(static_cast<int>(lead));
      words(static_cast<int>(count));
      std::vector<std::uint32_t> drawn = words(700);
      sgenrand(11u);
      words(static_cast<int>(lead));
      genrandSkip(count);
      ASSERT_EQ(words(700), drawn) << "lead " << lead << " skip " << count;
    }
  }
  mti = mtN + 1;
  words(900);
  std::vector<std::uint32_t> drawn = words(10);
  mti = mtN + 1;
  genrandSkip(900);
  EXPECT_EQ(words(10), drawn);
}

}  // namespace
}  // namespace dendrix
