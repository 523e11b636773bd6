// Times the agglomeration of NJ, BIONJ or UNJ alone (no matrix file to
// read), at several thread counts and with the scan of every pair, and checks
// that every run gives the tree text of the first:
//   join_timer [-r REPEAT] N SEED KIND METHOD RUN...
// KIND is one of random_matrix's (uniform, tree, equal, ints, rints); the matrix is the
// one random_matrix N SEED KIND writes, read back to six decimals. METHOD is
// nj, bionj or unj. A RUN is a thread count, or "full" for the scan of every
// pair on one thread. Prints one line per run: the run, wall seconds (the
// fastest of REPEAT runs, default 1: on a shared machine the fastest is the
// one least disturbed), the search's counters per join (lists walked,
// criteria computed, head refills, joins settled by the full scan, rows
// those scans read) and
// "same" or "DIFFERENT" (every repeat's tree text against the first run's).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "construct/bionj.h"
#include "construct/unj.h"
#include "core/parallel.h"
#include "random_distances.h"
#include "tree/newick_writer.h"
#include "tree/tree.h"

namespace {

// random_matrix's values, as its text gives them back.
dendrix::DoubleMatrix makeMatrix(int n, unsigned long long seed, const char* kind) {
  const std::vector<float> d = bench::randomDistances(n, seed, kind);
  auto at = [&](int i, int j) { return d[static_cast<std::size_t>(i) * n + j]; };
  dendrix::DoubleMatrix D = dendrix::initDoubleMatrix(n);
  char text[64];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      std::snprintf(text, sizeof text, "%.6f", at(i, j));
      D[i][j] = std::strtod(text, nullptr);
    }
  return D;
}

dendrix::set* speciesSet(int n) {
  dendrix::set* S = nullptr;
  for (int i = n - 1; i >= 0; --i) {
    dendrix::set* cell = new dendrix::set;
    cell->firstNode = dendrix::makeNode("t" + std::to_string(i), -1);
    cell->secondNode = S;
    S = cell;
  }
  return S;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace dendrix;
  int repeat = 1;
  if (argc > 2 && std::strcmp(argv[1], "-r") == 0) {
    repeat = std::max(1, std::atoi(argv[2]));
    argv += 2;
    argc -= 2;
  }
  if (argc < 6) {
    std::fprintf(stderr, "usage: join_timer [-r REPEAT] N SEED KIND METHOD RUN...\n");
    return 2;
  }
  const int n = std::atoi(argv[1]);
  const DoubleMatrix D = makeMatrix(n, std::strtoull(argv[2], nullptr, 10), argv[3]);
  const std::string method = argv[4];
  set* species = speciesSet(n);
  std::string first;
  for (int a = 5; a < argc; ++a) {
    const bool full = std::strcmp(argv[a], "full") == 0;
    const int threads = full ? 1 : std::atoi(argv[a]);
    std::optional<WorkerTeam> team;
    if (threads > 1) team.emplace(threads);
    PairSearchCounters counters;
    JoinSettings settings;
    settings.team = team ? &*team : nullptr;
    settings.fullScan = full;
    settings.counters = &counters;
    double seconds = 0.0;
    bool same = true;
    for (int round = 0; round < repeat; ++round) {
      const auto start = std::chrono::steady_clock::now();
      tree* T = method == "unj" ? unj(D, species, n, settings)
                                : bionj(D, species, n, method == "nj" ? 1 : 0, settings);
      const double took =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (round == 0 || took < seconds) seconds = took;
      std::string text;
      NewickPrintTreeStr(T, text);
      freeTree(T);
      if (first.empty()) first = text;
      same = same && text == first;
    }
    const double joins = counters.searches > 0 ? static_cast<double>(counters.searches) : 1.0;
    const double scans = counters.fullScans > 0 ? static_cast<double>(counters.fullScans) : 1.0;
    std::printf(
        "%-5s %8.3f s  walked %8.1f  evaluated %9.1f  refills %7.2f  full %lld  rows/scan %7.1f  "
        "%s\n",
        argv[a], seconds, counters.listsWalked / joins, counters.pairsEvaluated / joins,
        counters.refills / joins, static_cast<long long>(counters.fullScans),
        counters.rowsScanned / scans, same ? "same" : "DIFFERENT");
    std::fflush(stdout);
  }
  freeSet(species);
  return 0;
}
