// Times the distance computation alone on one alignment:
//   distance_timer FILE MODEL [GAMMA] [--print]
// MODEL is F84, TN93, K2P, JC69, LOGDET or TRANSVERSION; the alignment is
// read in the sequential layout. Prints "read <s> distances <s>" on standard
// error and, with --print, the lower triangle with six decimals on standard
// output (to compare with peers).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "distance/nucleotide_distance.h"
#include "dna_alignment.h"

int main(int argc, char** argv) {
  using namespace dendrix;
  if (argc < 3) {
    std::fprintf(stderr, "usage: distance_timer FILE MODEL [GAMMA] [--print]\n");
    return 2;
  }
  const std::string name = argv[2];
  const DnaModel model = nucleotideModel(name);
  const double gamma = argc > 3 && std::strcmp(argv[3], "--print") != 0 ? std::atof(argv[3]) : 0.0;
  const bool print = std::strcmp(argv[argc - 1], "--print") == 0;

  auto start = std::chrono::steady_clock::now();
  set* species = new set;
  int sites = 0;
  const std::vector<std::string> states = readDnaStates(argv[1], species, sites);
  const int n = static_cast<int>(states.size());
  auto read = std::chrono::steady_clock::now();
  std::vector<int> weights(static_cast<std::size_t>(sites), 1);
  DoubleMatrix D =
      makeDistMatrix(states, n, sites, gamma, model, DataType::DNA, weights, nullptr, 0, "", 0);
  auto done = std::chrono::steady_clock::now();
  std::fprintf(stderr, "read %.3f distances %.3f\n",
               std::chrono::duration<double>(read - start).count(),
               std::chrono::duration<double>(done - read).count());
  if (print) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < i; ++j) std::printf("%d %d %.6f\n", i, j, D[i][j]);
  }
  freeSet(species);
  return 0;
}
