// Times the sequence distances alone (makeDistMatrix) at several thread
// counts, and checks that every count gives the matrix and the standard
// output of the first bit for bit:
//   dna_threads_timer FILE MODEL GAMMA REPEATS THREADS...
// MODEL is F84, TN93, K2P, JC69, LOGDET or TRANSVERSION; FILE a DNA alignment
// in the sequential layout. Each count is timed REPEATS times and the
// fastest run kept (the machine is shared). Prints one line per count:
// threads, wall seconds, CPU seconds of all threads in that run (about the
// same at every count when the threads add no work, so that a speed-up below
// the count shows a machine busy with other work), "same" or "DIFFERENT".
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "distance/nucleotide_distance.h"
#include "dna_alignment.h"

int main(int argc, char** argv) {
  using namespace dendrix;
  if (argc < 6) {
    std::fprintf(stderr, "usage: dna_threads_timer FILE MODEL GAMMA REPEATS THREADS...\n");
    return 2;
  }
  const std::string name = argv[2];
  const DnaModel model = nucleotideModel(name);
  const double gamma = std::atof(argv[3]);
  const int repeats = std::max(1, std::atoi(argv[4]));

  set* species = new set;
  int sites = 0;
  const std::vector<std::string> states = readDnaStates(argv[1], species, sites);
  const int n = static_cast<int>(states.size());

  // The distances' own messages go to a scratch file, compared between
  // counts; the timings are written to the terminal's descriptor.
  std::FILE* report = fdopen(dup(fileno(stdout)), "w");
  char scratch[] = "/tmp/dna_threads_timerXXXXXX";
  const int scratchFd = mkstemp(scratch);
  if (scratchFd < 0 || !report) return 1;
  std::vector<double> first;
  std::string firstOutput;
  for (int a = 5; a < argc; ++a) {
    const int threads = std::atoi(argv[a]);
    double bestWall = 0.0;
    double bestCpu = 0.0;
    bool same = true;
    for (int r = 0; r < repeats; ++r) {
      std::fflush(stdout);
      if (ftruncate(scratchFd, 0) != 0 || lseek(scratchFd, 0, SEEK_SET) != 0) return 1;
      const int saved = dup(fileno(stdout));
      dup2(scratchFd, fileno(stdout));
      std::vector<int> weights(static_cast<std::size_t>(sites), 1);
      const auto start = std::chrono::steady_clock::now();
      const std::clock_t cpuStart = std::clock();
      DoubleMatrix D = makeDistMatrix(states, n, sites, gamma, model, DataType::DNA, weights,
                                      nullptr, 0, "", 0, threads);
      const std::clock_t cpuEnd = std::clock();
      const auto done = std::chrono::steady_clock::now();
      std::fflush(stdout);
      dup2(saved, fileno(stdout));
      close(saved);

      std::string output;
      lseek(scratchFd, 0, SEEK_SET);
      char buffer[65536];
      for (ssize_t got; (got = read(scratchFd, buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(got));
      const std::size_t cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
      std::vector<double> now(D.cells, D.cells + cells);
      if (first.empty()) {
        first = now;
        firstOutput = output;
      }
      same = same && std::memcmp(first.data(), now.data(), cells * sizeof(double)) == 0 &&
             output == firstOutput;
      const double wall = std::chrono::duration<double>(done - start).count();
      if (r == 0 || wall < bestWall) {
        bestWall = wall;
        bestCpu = static_cast<double>(cpuEnd - cpuStart) / CLOCKS_PER_SEC;
      }
    }
    std::fprintf(report, "%d %.3f %.3f %s\n", threads, bestWall, bestCpu,
                 same ? "same" : "DIFFERENT");
    std::fflush(report);
  }
  close(scratchFd);
  unlink(scratch);
  std::fclose(report);
  freeSet(species);
  return 0;
}
