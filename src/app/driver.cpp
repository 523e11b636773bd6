#include "app/driver.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <new>
#include <optional>
#include <string>

#include "app/alignment_passes.h"
#include "app/dataset_run.h"
#include "app/info_file.h"
#include "app/input_look.h"
#include "app/memory_plan.h"
#include "app/options.h"
#include "app/run_files.h"
#include "app/settings.h"
#include "app/unread_data.h"
#include "app/user_trees.h"
#include "core/codes.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/memory_room.h"
#include "core/output_file.h"
#include "core/parallel.h"
#include "core/progress.h"
#include "core/scope_exit.h"
#include "distance/matrix_file.h"
#include "tree/tree.h"

namespace dendrix {

namespace {

void writeDatasetHeadings(const Options* options, const RunFiles& files, int d) {
  std::fprintf(files.outputInfo, "Dataset n° %d\n", d);
  if (options->datasets <= 1) return;
  if (d > 1) std::fputc('\n', files.outputTree);
  std::fprintf(files.outputTree, "Dataset n° %d\n", d);
  if (options->bootstraps > 0) {
    if (d > 1) std::fputc('\n', files.outputBoot);
    std::fprintf(files.outputBoot, "Dataset n° %d\n", d);
  }
  if (options->writeMatrix) std::fprintf(files.outputMatrix, "Dataset n° %d\n", d);
}

void analyseDataset(const Options* options, const RunFiles& files, AlignmentRun& run,
                    UserTrees& userTrees, int d) {
  Dataset data;
  data.number = d;
  data.userTrees = &userTrees;
  data.files = &files;
  data.species = new set;
  if (!logQuiet()) std::printf("\n#  Analysing dataset n° %d\n", d);
  if (d == 1) printOptions(options, files.outputInfo);
  writeDatasetHeadings(options, files, d);

  // The file's first bytes explain the commonest failures of its first data
  // set: an alignment read as a matrix, proteins read as DNA, a file that is
  // empty or not text.
  InputLook look;
  if (d == 1) {
    look = files.inputLook;
    data.hint = inputHint(look, options);
  }
  explainFailures(data.hint, [&] {
    if (options->inputType == DataType::MATRIX) {
      MatrixReading reading;
      reading.dataset = d;
      reading.names = options->fullNames ? PhylipNames::whole : PhylipNames::cut;
      reading.peakBytes = [options](std::size_t order) { return datasetPeakBytes(options, order); };
      reading.threads = usableThreads(options->threads);
      data.D = loadMatrix(files.inputData, &data.n, data.species, reading);
      warnCutNames(d, reading.cutNames);
    } else {
      readAlignment(options, files.inputData, run, data.alignment, data.n, data.species, d);
    }
    checkReadDataset(options, look, data);
  });
  // The sequences are in; every large table is still to come.
  if (options->inputType != DataType::MATRIX)
    ensureMemoryAvailable(datasetPeakBytes(options, static_cast<std::size_t>(data.n)));

  analyseReadDataset(options, run, data);
}

int runToTheEnd(int argc, char** argv) {
  RunFiles files;
  // The output streams belong to the output files' module.
  ScopeExit releaseFiles([&files] { closeRunFiles(files); });
  const std::optional<Options> settings = chooseSettings(
      argc, argv, [&files](const Options& chosen) { return openInputData(&chosen, files); });
  if (!settings) return 0;  // the help screen or the version was asked for
  const Options* options = &*settings;
  setLogLevel({options->verbose, options->quiet});
  setProgressShown(!logQuiet() && !logVerbose() && isatty(STDERR_FILENO));
  std::time_t start = std::time(nullptr);
  installInterruptHandlers();
  OpenFiles(options, files);
  UserTrees userTrees(options, files.inputTopology);
  AlignmentRun run;
  ScopeExit releaseRun([&run] { releaseAlignmentRun(run); });
  prepareAlignmentRun(options, files.inputScoring, run);
  warnIfGapRemovalIgnored(options);
  if (!logQuiet()) std::printf("\n");
  std::fflush(stdout);
  std::fflush(stderr);
  run.random.sgenrand(options->seed);

  const bool oneDataset = holdsOneDatasetOnly(files.inputLook);
  for (int d = 1; d <= options->datasets; ++d) {
    analyseDataset(options, files, run, userTrees, d);
    checkOutputs();
  }
  if (!oneDataset) warnIfDataLeft(*files.inputData, options->datasets);

  if (!logQuiet()) std::printf("\n");
  std::fflush(stdout);
  std::fflush(stderr);
  long elapsed = static_cast<long>(std::time(nullptr) - start);
  if (!logQuiet())
    std::printf("\n . Time used %ldh%ldm%lds\n\n", elapsed / 3600,
                elapsed / 60 - 60 * (elapsed / 3600), elapsed % 60);
  // The output files take their places only now: a run that failed or was
  // interrupted before this point has changed none of them.
  commitOutputs();
  return 0;
}

}  // namespace

namespace {

// The one place a failure is reported. The run's temporary outputs are
// removed, so every earlier result stays as it was.
int endOnFailure(const FatalError& error) {
  discardOutputs();
  stopProgressLine();
  std::fputs(error.report().c_str(), stderr);
  std::fflush(nullptr);
  return error.status;
}

}  // namespace

int runDendrix(int argc, char** argv) {
  try {
    try {
      return runToTheEnd(argc, argv);
    } catch (const std::bad_alloc&) {
      lowMemory();
    }
  } catch (const FatalError& error) {
    return endOnFailure(error);
  }
}

}  // namespace dendrix
