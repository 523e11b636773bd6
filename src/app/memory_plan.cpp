#include "app/memory_plan.h"

#include <algorithm>

#include "app/alignment_passes.h"
#include "app/options.h"
#include "app/pass.h"
#include "core/codes.h"
#include "core/input_file.h"
#include "core/parallel.h"

namespace dendrix {

namespace {

double matrixBytes(double order) { return order * order * sizeof(double); }

// Every step that reads or fills the averages table; refineByNNI and the
// construction switch of the pass decide.
bool usesAverages(const Options* options) {
  if (options->method == Method::BAL || options->method == Method::OLS) return true;
  if (options->nni != NniType::NONE || options->spr || options->tbr) return true;
  return options->branchLength != BranchLength::NONE;
}

double joiningBytes(const Options* options, double n) {
  const double half = n * (n - 1) / 2 * sizeof(double);
  switch (options->method) {
    case Method::NJ:
      return half;
    case Method::BIONJ:
    case Method::UNJ:
      return 2 * half;
    default:
      return 0.0;
  }
}

// The distance step's tables beside the sequences, D included.
double distanceBytes(const Options* options, double n) {
  if (options->inputType == DataType::MATRIX || usesSequenceDistances(options))
    return matrixBytes(n);
  return 3 * matrixBytes(n);  // the estimates, their variances, then D
}

// One pass from its distances on: D and the pass tables, or the distance
// step's tables when they are larger.
double passPeak(const Options* options, double n) {
  // A pass that reads only the later row of each pair keeps only those
  // before its table fills (keepLaterRows): D, then half of it beside the table.
  const double table = passTableBytes(options, static_cast<std::size_t>(n));
  const double withD = cellUse(options) == CellUse::laterRow
                           ? std::max(matrixBytes(n), n * (n - 1) / 2 * sizeof(double) + table)
                           : matrixBytes(n) + table;
  return std::max(withD, distanceBytes(options, n));
}

// A matrix file is kept in memory while its data set is read, up to the
// limit of a second reading, should the first refuse it; the buffer keeps
// its size afterwards. Its text takes at least 9 bytes a distance.
double keptInputBytes(const Options* options, double n) {
  if (options->inputType != DataType::MATRIX)
    return 0.0;  // an alignment is in memory before the check
  return std::min(static_cast<double>(secondReadingLimit), n * (9 * n + 24));
}

int computedReplicates(const Options* options) {
  if (options->bootstraps <= 0 || !options->supportFromNames.empty()) return 0;
  if (replicateRange(options)) return options->lastReplicate - options->firstReplicate + 1;
  return options->bootstraps;
}

}  // namespace

double passTableBytes(const Options* options, std::size_t taxa) {
  const double n = static_cast<double>(taxa);
  const double order = 2 * n - 2;
  const double table = squareTableChosen(options, taxa) ? matrixBytes(order)
                                                        : order * (order + 1) / 2 * sizeof(double);
  const double averages =
      usesAverages(options) ? table + (options->tbr ? 3 * matrixBytes(order) : 0.0) : 0.0;
  return std::max(averages, joiningBytes(options, n)) + treeBytesPerTaxon * n;
}

double datasetPeakBytes(const Options* options, std::size_t taxa) {
  const double n = static_cast<double>(taxa);
  const int replicates = computedReplicates(options);
  double peak = replicateRange(options) ? 0.0 : passPeak(options, n);
  if (replicates > 0) {
    const int threads = usableThreads(options->threads);
    const int workers = threads > 1 ? std::min(threads, replicates) : 1;
    // The data set's D stays while the replicates run (a range run has none).
    double phase =
        (replicateRange(options) ? 0.0 : matrixBytes(n)) + workers * passPeak(options, n);
    // Beside other workers, each replicate's matrix text waits in memory
    // for its batch (four replicates a worker) to be written.
    if (options->writeMatrix && workers > 1)
      phase += std::min(replicates, 4 * workers) * n * (9 * n + 24);
    peak = std::max(peak, phase);
  }
  return peak + keptInputBytes(options, n) + memoryMarginBytes;
}

}  // namespace dendrix
