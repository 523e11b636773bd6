// Bit-packed bases and site weights for counting over pairs of sequences 64
// sites at a time (nucleotide distances).
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <string_view>
#include <vector>

namespace dendrix {

// A sequence's definite bases as bit masks, 64 sites per word; bits past the
// last site are 0.
struct BaseMasks {
  std::uint64_t a = 0, c = 0, g = 0, t = 0;
};

// The site weights split into binary digits: bit b of a site's weight is bit
// (site % 64) of planes[b][site / 64]. Weighted counts then become sums of
// 2^b * popcount(mask & plane b).
struct WeightPlanes {
  std::vector<std::vector<std::uint64_t>> planes;
  bool unit = true;  // every weight is 1: counts are plain popcounts
};

// The counting kernels are built twice, once for processors with a popcount
// instruction (chosen at run time) and once without, so that the program
// needs no particular instruction set.
#if defined(__x86_64__) || defined(__i386__)
#define DENDRIX_POPCOUNT_TARGET __attribute__((target("popcnt")))
inline bool hardwarePopcount() {
  static const bool has = __builtin_cpu_supports("popcnt");
  return has;
}
#else
#define DENDRIX_POPCOUNT_TARGET
inline bool hardwarePopcount() { return false; }
#endif

inline std::size_t wordCount(int numSites) {
  return (static_cast<std::size_t>(numSites) + 63) / 64;
}

// Precondition: every weight is non-negative.
inline WeightPlanes makePlanes(const std::vector<int>& w, int numSites) {
  WeightPlanes p;
  int maxWeight = 0;
  for (int s = 0; s < numSites; ++s) {
    assert(w[static_cast<std::size_t>(s)] >= 0);
    if (w[static_cast<std::size_t>(s)] != 1) p.unit = false;
    maxWeight = std::max(maxWeight, w[static_cast<std::size_t>(s)]);
  }
  if (p.unit) return p;
  const int bits = std::bit_width(static_cast<unsigned>(maxWeight));
  p.planes.assign(static_cast<std::size_t>(bits),
                  std::vector<std::uint64_t>(wordCount(numSites), 0));
  for (int s = 0; s < numSites; ++s) {
    const auto value = static_cast<unsigned>(w[static_cast<std::size_t>(s)]);
    for (int b = 0; b < bits; ++b)
      if ((value >> b) & 1u)
        p.planes[static_cast<std::size_t>(b)][static_cast<std::size_t>(s) / 64] |= std::uint64_t{1}
                                                                                   << (s % 64);
  }
  return p;
}

// `code` maps a symbol to 0..3 for A, C, G, T and to anything else for a
// symbol that is no definite base.
template <class Code>
std::vector<BaseMasks> makeMasks(std::string_view seq, int numSites, Code code) {
  std::vector<BaseMasks> m(wordCount(numSites));
  for (int s = 0; s < numSites; ++s) {
    const std::uint64_t bit = std::uint64_t{1} << (s % 64);
    BaseMasks& w = m[static_cast<std::size_t>(s) / 64];
    switch (code(seq[static_cast<std::size_t>(s)])) {
      case 0:
        w.a |= bit;
        break;
      case 1:
        w.c |= bit;
        break;
      case 2:
        w.g |= bit;
        break;
      case 3:
        w.t |= bit;
        break;
      default:
        break;
    }
  }
  return m;
}

// The pairs (i, j), i < j, of n sequences in blocks of `rows` consecutive
// rows i. Within a block each column j meets the block's rows one after
// another, so the block's masks stay in cache while the other sequences'
// stream past once per block instead of once per row. With rows = 1 the
// pairs come in row order.
inline std::size_t pairBlockCount(std::size_t n, std::size_t rows) {
  return n < 2 ? 0 : (n - 1 + rows - 1) / rows;
}

template <class Pair>
void forPairsOfBlock(std::size_t block, std::size_t rows, std::size_t n, Pair pair) {
  const std::size_t first = block * rows;
  const std::size_t last = std::min(n - 1, first + rows);
  for (std::size_t j = first + 1; j < n; ++j)
    for (std::size_t i = first; i < last && i < j; ++i) pair(i, j);
}

// Rows per block: 16 sequences of 5000 sites take 40 KB of masks.
constexpr std::size_t pairBlockRows = 16;

}  // namespace dendrix
