#include "bootstrap/random.h"

#include <algorithm>

namespace dendrix {

std::array<std::uint32_t, mtN> mt{};
int mti = mtN + 1;

namespace {

constexpr std::uint32_t upperMask = 0x80000000u;
constexpr std::uint32_t lowerMask = 0x7fffffffu;
constexpr std::uint32_t mag01[2] = {0x0u, 0x9908b0dfu};

std::uint32_t twist(std::uint32_t upper, std::uint32_t lower, std::uint32_t shifted) {
  std::uint32_t y = (upper & upperMask) | (lower & lowerMask);
  return shifted ^ (y >> 1) ^ mag01[y & 0x1u];
}

// Regenerates all 624 words in one pass.
void regenerate() {
  int k = 0;
  for (; k < mtN - mtM; ++k) mt[k] = twist(mt[k], mt[k + 1], mt[k + mtM]);
  for (; k < mtN - 1; ++k) mt[k] = twist(mt[k], mt[k + 1], mt[k + (mtM - mtN)]);
  mt[mtN - 1] = twist(mt[mtN - 1], mt[0], mt[mtM - 1]);
  mti = 0;
}

}  // namespace

void sgenrand(std::uint32_t seed) {
  // Unsigned arithmetic wraps modulo 2^32, which is the recurrence wanted.
  for (int i = 0; i < mtN; ++i) {
    mt[i] = seed & 0xffff0000u;
    seed = 69069u * seed + 1u;
    mt[i] |= (seed & 0xffff0000u) >> 16;
    seed = 69069u * seed + 1u;
  }
  mti = mtN;
}

std::uint32_t genrandWord() {
  if (mti >= mtN) {
    if (mti == mtN + 1) sgenrand(4357u);
    regenerate();
  }
  std::uint32_t y = mt[mti++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

void genrandSkip(std::uint64_t count) {
  while (count > 0) {
    if (mti >= mtN) {
      if (mti == mtN + 1) sgenrand(4357u);
      regenerate();
    }
    auto step =
        static_cast<int>(std::min<std::uint64_t>(count, static_cast<std::uint64_t>(mtN - mti)));
    mti += step;
    count -= static_cast<std::uint64_t>(step);
  }
}

double genrand() { return static_cast<double>(genrandWord()) * 2.3283064365386963e-10; }

}  // namespace dendrix
