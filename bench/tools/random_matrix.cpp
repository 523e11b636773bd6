// Writes a random square distance matrix in PHYLIP layout to standard output:
//   random_matrix N SEED [uniform|tree|equal|ints|rints]
// "uniform": every distance uniform in [0.1, 1.0].
// "equal": every distance 1.0 (the extreme of many equal distances).
// "ints": d(i, j) = 1 + (7919 i + 104729 j) mod 4 for i > j, a structured
// matrix of four values whose joins are full of near ties.
// "rints": every distance a random integer in [1, 4].
// "tree": path lengths of a random tree (each new leaf hangs off a random
// existing edge, lengths uniform in [0.01, 0.2]) times a noise factor
// uniform in [0.9, 1.1], so that the data have a tree-like structure.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: random_matrix N SEED [uniform|tree|equal|ints|rints]\n");
    return 2;
  }
  const int n = std::atoi(argv[1]);
  std::mt19937_64 rng(std::strtoull(argv[2], nullptr, 10));
  const bool treeLike = argc > 3 && std::strcmp(argv[3], "tree") == 0;
  const bool equal = argc > 3 && std::strcmp(argv[3], "equal") == 0;
  const bool structured = argc > 3 && std::strcmp(argv[3], "ints") == 0;
  const bool smallIntegers = argc > 3 && std::strcmp(argv[3], "rints") == 0;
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
  std::printf("%d\n", n);
  for (int i = 0; i < n; ++i) {
    std::printf("t%-9d", i);
    for (int j = 0; j < n; ++j) std::printf(" %.6f", at(i, j));
    std::printf("\n");
  }
  return 0;
}
