// The program's only source of random draws: MT19937 with the seeding of its
// 1998 reference code. The driver owns one generator per run and seeds it
// once, so the bootstrap replicates of every data set form a single stream
// that the seed reproduces; whoever draws is handed the generator.
#pragma once

#include <array>
#include <cstdint>

namespace dendrix {

constexpr int mtN = 624;  // state words
constexpr int mtM = 397;  // shift of the recurrence

class RandomGenerator {
 public:
  // Fills the state from `seed` with the 69069 linear congruential recurrence
  // and sets the position to 624.
  void sgenrand(std::uint32_t seed);

  // The next tempered 32-bit word. A generator never seeded seeds itself with
  // sgenrand(4357) first.
  std::uint32_t genrandWord();

  // The next uniform value u = word / 2^32, so 0 <= u < 1.
  double genrand();

  // Leaves the generator as `count` calls of genrandWord would, without
  // tempering the words: a run that computes only later replicates passes
  // over the earlier replicates' draws at the cost of one regeneration per
  // 624.
  void genrandSkip(std::uint64_t count);

  // The state words and the position of the next one (mtN + 1: never
  // seeded; after seeding or regenerating, at most mtN).
  const std::array<std::uint32_t, mtN>& stateWords() const { return mt_; }
  int position() const { return mti_; }

 private:
  void regenerate();

  std::array<std::uint32_t, mtN> mt_{};
  int mti_ = mtN + 1;
};

}  // namespace dendrix
