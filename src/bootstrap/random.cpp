/*
 * Random words come from a block of 624 state words that is used up in order and then rebuilt in
 * place. Seeding fills the block but marks it used up, so the next draw or skip rebuilds it first.
 * Drawing and skipping advance the same position, so they can be mixed.
 */
#include "bootstrap/random.h"

#include <algorithm>

namespace dendrix {

namespace {

constexpr std::uint32_t upperMask = 0x80000000u;
constexpr std::uint32_t lowerMask = 0x7fffffffu;
constexpr std::uint32_t mag01[2] = {0x0u, 0x9908b0dfu};

std::uint32_t twist(std::uint32_t upper, std::uint32_t lower, std::uint32_t shifted) {
  std::uint32_t y = (upper & upperMask) | (lower & lowerMask);
  return shifted ^ (y >> 1) ^ mag01[y & 0x1u];
}

}  // namespace

// Regenerates all 624 words in one pass.
void RandomGenerator::regenerate() {
  int k = 0;
  for (; k < mtN - mtM; ++k) mt_[k] = twist(mt_[k], mt_[k + 1], mt_[k + mtM]);
  // From here k + mtM would run past the array, so the index wraps: k = 227 reads word 0, already
  // rebuilt in this pass.
  for (; k < mtN - 1; ++k) mt_[k] = twist(mt_[k], mt_[k + 1], mt_[k + (mtM - mtN)]);
  mt_[mtN - 1] = twist(mt_[mtN - 1], mt_[0], mt_[mtM - 1]);
  mti_ = 0;
}

void RandomGenerator::sgenrand(std::uint32_t seed) {
  // Unsigned arithmetic wraps modulo 2^32, which is the recurrence wanted.
  for (int i = 0; i < mtN; ++i) {
    mt_[i] = seed & 0xffff0000u;
    seed = 69069u * seed + 1u;
    mt_[i] |= (seed & 0xffff0000u) >> 16;
    seed = 69069u * seed + 1u;
  }
  mti_ = mtN;
}

std::uint32_t RandomGenerator::genrandWord() {
  if (mti_ >= mtN) {
    if (mti_ == mtN + 1) sgenrand(4357u);
    regenerate();
  }
  std::uint32_t y = mt_[mti_++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

void RandomGenerator::genrandSkip(std::uint64_t count) {
  while (count > 0) {
    if (mti_ >= mtN) {
      if (mti_ == mtN + 1) sgenrand(4357u);
      regenerate();
    }
    // A step stops at the block's end: at position 600 with count 100, it takes 24, rebuilds, then
    // takes 76.
    auto step =
        static_cast<int>(std::min<std::uint64_t>(count, static_cast<std::uint64_t>(mtN - mti_)));
    mti_ += step;
    count -= static_cast<std::uint64_t>(step);
  }
}

double RandomGenerator::genrand() {
  return static_cast<double>(genrandWord()) * 2.3283064365386963e-10;
}

}  // namespace dendrix
