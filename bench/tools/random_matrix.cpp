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
#include <vector>

#include "random_distances.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: random_matrix N SEED [uniform|tree|equal|ints|rints]\n");
    return 2;
  }
  const int n = std::atoi(argv[1]);
  const std::vector<float> d =
      bench::randomDistances(n, std::strtoull(argv[2], nullptr, 10), argc > 3 ? argv[3] : "");
  auto at = [&](int i, int j) { return d[static_cast<std::size_t>(i) * n + j]; };
  std::printf("%d\n", n);
  for (int i = 0; i < n; ++i) {
    std::printf("t%-9d", i);
    for (int j = 0; j < n; ++j) std::printf(" %.6f", at(i, j));
    std::printf("\n");
  }
  return 0;
}
