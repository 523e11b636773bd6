// Times how a range run passes over the draws of the replicates before it:
// genrandSkip against drawing the same words (what computing the resamples
// would cost in draws alone), and checks that both leave the generator at
// the same word:
//   skip_timer SITES REPLICATES
// Prints the words skipped, the seconds of genrandSkip, the seconds of
// bootstrapSelect for those replicates, and "same" or "DIFFERENT".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bootstrap/random.h"
#include "bootstrap/resample.h"

namespace {

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace dendrix;
  if (argc != 3) {
    std::fprintf(stderr, "usage: skip_timer SITES REPLICATES\n");
    return 2;
  }
  const int sites = std::atoi(argv[1]);
  const int replicates = std::atoi(argv[2]);
  const std::uint64_t words =
      static_cast<std::uint64_t>(sites) * static_cast<std::uint64_t>(replicates);

  RandomGenerator skipping;
  skipping.sgenrand(7u);
  auto start = std::chrono::steady_clock::now();
  skipping.genrandSkip(words);
  const double skipped = since(start);
  const std::uint32_t afterSkip = skipping.genrandWord();

  RandomGenerator drawing;
  drawing.sgenrand(7u);
  start = std::chrono::steady_clock::now();
  std::vector<int> weights(static_cast<std::size_t>(sites));
  for (int r = 0; r < replicates; ++r) {
    std::fill(weights.begin(), weights.end(), 0);
    bootstrapSelect(sites, weights, drawing);
  }
  const double drawn = since(start);
  const std::uint32_t afterDraws = drawing.genrandWord();

  std::printf("%llu %.6f %.6f %s\n", static_cast<unsigned long long>(words), skipped, drawn,
              afterSkip == afterDraws ? "same" : "DIFFERENT");
  return afterSkip == afterDraws ? 0 : 1;
}
