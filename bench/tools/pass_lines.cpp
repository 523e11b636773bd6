// The memory traffic of the default run's passes (balanced insertion,
// balanced NNI, the balanced lengths) on a distance matrix: for each pass,
// its seconds, the table entries its pair corrections correct, and the
// distinct cache lines those corrections touch (each line counted once per
// table update, the least the update can fetch), with the rates they make:
//   pass_lines FILE [--table=square|symmetric|tree] [--threads=N] [--no-count] [--touch]
// The timed run and the counted run are separate runs on fresh tables
// (counting is slow); both give the same tree. Compare the rates with
// line_rate's figures for a table of the same size: lines a second against
// the machine's random read-modify-writes a second. With several threads the
// team touches the table's pages first, as a pass does; --touch has one
// thread do it on a single-thread run, so that the passes' seconds leave out
// the system's zeroing of fresh pages (shown apart).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include "construct/bme_insertion.h"
#include "core/input_file.h"
#include "core/matrix.h"
#include "core/parallel.h"
#include "criterion/balanced_averages.h"
#include "distance/matrix_file.h"
#include "refine/bnni.h"
#include "tree/newick_writer.h"
#include "tree/tree.h"

namespace {

using namespace dendrix;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct PassFigures {
  double touch = 0.0;
  double seconds[3] = {0, 0, 0};
  LineTally tally[3];
  std::string newick;
  int interchanges = 0;
};

const char* const passNames[3] = {"insertion", "balanced NNI", "lengths"};

template <class Table>
PassFigures runPasses(const DoubleMatrix& D, set* species, int n, WorkerTeam* team, bool count,
                      bool touch) {
  PassFigures figures;
  const std::size_t order = 2 * static_cast<std::size_t>(n) - 2;
  Table A;
  std::size_t bytes = 0;
  if constexpr (std::is_same_v<Table, DoubleMatrix>) {
    A = initDoubleMatrix(order);
    bytes = order * order * sizeof(double);
  } else if constexpr (std::is_same_v<Table, SymmetricMatrix>) {
    A = initSymmetricMatrix(order);
    bytes = symmetricCells(order) * sizeof(double);
  } else {
    A = initTreeOrderTable(order);
    bytes = symmetricCells(order) * sizeof(double);
  }
  // As a pass on several threads does, the workers zero the pages first;
  // with --touch, one thread does it before the timing.
  double* cells = nullptr;
  if constexpr (std::is_same_v<Table, TreeOrderTable>)
    cells = A.cells.cells;
  else
    cells = A.cells;
  const auto touchStart = Clock::now();
  if (team) {
    touchZeroedPages(cells, bytes, *team);
  } else if (touch) {
    for (std::size_t at = 0; at < bytes; at += 4096)
      reinterpret_cast<volatile char*>(cells)[at] = 0;
  }
  figures.touch = secondsSince(touchStart);
  std::FILE* log = std::fopen("/dev/null", "w");
  TableWorkers workers;
  workers.team = team;
  auto start = Clock::now();
  workers.tally = count ? &figures.tally[0] : nullptr;
  BMEInsertionContext context;
  context.workers = workers;
  tree* T = nullptr;
  for (set* cell = species; cell; cell = cell->secondNode)
    if (cell->firstNode) T = BMEaddSpecies(T, copyNode(cell->firstNode), D, A, context);
  figures.seconds[0] = secondsSince(start);

  start = Clock::now();
  workers.tally = count ? &figures.tally[1] : nullptr;
  bNNI(T, A, &figures.interchanges, log, workers);
  figures.seconds[1] = secondsSince(start);

  start = Clock::now();
  assignBMEWeights(T, A, team);
  figures.seconds[2] = secondsSince(start);
  NewickPrintTreeStr(T, figures.newick);
  freeTree(T);
  std::fclose(log);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(
        stderr,
        "usage: pass_lines FILE [--table=square|symmetric|tree] [--threads=N] [--no-count]\n");
    return 2;
  }
  std::string kind = "square";
  int threads = 1;
  bool count = true;
  bool touch = false;
  for (int a = 2; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg.rfind("--table=", 0) == 0)
      kind = arg.substr(8);
    else if (arg.rfind("--threads=", 0) == 0)
      threads = std::atoi(arg.c_str() + 10);
    else if (arg == "--no-count")
      count = false;
    else if (arg == "--touch")
      touch = true;
  }
  const auto readStart = Clock::now();
  InputFile* in = openInput(argv[1]);
  set* species = new set;
  int n = 0;
  MatrixReading parsing;
  parsing.threads = threads;
  DoubleMatrix D = loadMatrix(in, &n, species, parsing);
  closeInput(in);
  const double reading = secondsSince(readStart);

  std::optional<WorkerTeam> team;
  if (threads > 1) team.emplace(threads);
  WorkerTeam* workers = team ? &*team : nullptr;
  auto run = [&](bool counted) {
    if (kind == "tree") return runPasses<TreeOrderTable>(D, species, n, workers, counted, touch);
    return kind == "symmetric" ? runPasses<SymmetricMatrix>(D, species, n, workers, counted, touch)
                               : runPasses<DoubleMatrix>(D, species, n, workers, counted, touch);
  };
  const PassFigures timed = run(false);
  std::printf(
      "%d taxa, %s table, %d thread(s); reading the matrix %.2f s; first touch of the table %.2f "
      "s; "
      "%d interchanges\n",
      n, kind.c_str(), threads, reading, timed.touch, timed.interchanges);
  std::printf("%-13s %9s %12s %12s %11s %11s %11s\n", "pass", "seconds", "Mentries", "Mlines",
              "lines/entry", "Mentries/s", "Mlines/s");
  if (!count) {
    for (int p = 0; p < 3; ++p) std::printf("%-13s %9.3f\n", passNames[p], timed.seconds[p]);
    return 0;
  }
  const PassFigures counted = run(true);
  for (int p = 0; p < 3; ++p) {
    const LineTally& t = counted.tally[p];
    const double s = timed.seconds[p];
    const double entries = static_cast<double>(t.entries) / 1e6;
    const double lines = static_cast<double>(t.lines) / 1e6;
    std::printf("%-13s %9.3f %12.1f %12.1f %11.3f %11.1f %11.1f\n", passNames[p], s, entries, lines,
                entries > 0 ? lines / entries : 0.0, s > 0 ? entries / s : 0.0,
                s > 0 ? lines / s : 0.0);
  }
  if (counted.newick != timed.newick) {
    std::printf("the counted run gave another tree\n");
    return 1;
  }
  return 0;
}
