// The random square distance matrices of the benchmarks, made the same way
// by random_matrix (which writes them) and join_timer (which joins them
// without a file): the same N, SEED and KIND give the same values.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace bench {

// n * n distances row after row, zero on the diagonal, for KIND uniform
// (also any unknown word), tree, equal, ints or rints (see random_matrix).
inline std::vector<float> randomDistances(int n, unsigned long long seed, const std::string& kind) {
  std::mt19937_64 rng(seed);
  const bool treeLike = kind == "tree";
  const bool equal = kind == "equal";
  const bool structured = kind == "ints";
  const bool smallIntegers = kind == "rints";
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<float> d(static_cast<std::size_t>(n) * n, 0.0f);
  auto at = [&](int i, int j) -> float& { return d[static_cast<std::size_t>(i) * n + j]; };
  if (treeLike) {
    // Leaf k hangs from a new node placed on the pendant edge of a random
    // earlier leaf p, at distance a from p: d(k, p) = a + pendant(k) and
    // d(k, i) = d(p, i) - a + pendant(k); p's pendant edge shrinks to a.
    std::vector<double> pendant(static_cast<std::size_t>(n), 0.0);
    for (int k = 0; k < n; ++k) {
      pendant[k] = 0.01 + 0.19 * uniform(rng);
      if (k == 0) continue;
      const int p = static_cast<int>(uniform(rng) * k);
      const double a = uniform(rng) * pendant[p];
      for (int i = 0; i < k; ++i) {
        const double viaP = i == p ? a : at(p, i) - a;
        at(k, i) = at(i, k) = static_cast<float>(viaP + pendant[k]);
      }
      pendant[p] = a;
    }
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < i; ++j)
        at(i, j) = at(j, i) = at(i, j) * static_cast<float>(0.9 + 0.2 * uniform(rng));
  } else if (equal) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < i; ++j) at(i, j) = at(j, i) = 1.0f;
  } else if (structured) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < i; ++j)
        at(i, j) = at(j, i) = static_cast<float>(1 + (7919LL * i + 104729LL * j) % 4);
  } else if (smallIntegers) {
    std::uniform_int_distribution<int> value(1, 4);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < i; ++j) at(i, j) = at(j, i) = static_cast<float>(value(rng));
  } else {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < i; ++j)
        at(i, j) = at(j, i) = static_cast<float>(0.1 + 0.9 * uniform(rng));
  }
  return d;
}

}  // namespace bench
