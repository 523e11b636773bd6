#include "app/dataset_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "app/input_look.h"
#include "app/memory_plan.h"
#include "app/options.h"
#include "app/pass.h"
#include "app/run_files.h"
#include "app/user_trees.h"
#include "bootstrap/random.h"
#include "bootstrap/replicate_trees.h"
#include "bootstrap/support.h"
#include "core/codes.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/log.h"
#include "core/matrix.h"
#include "core/memory_room.h"
#include "core/output_file.h"
#include "core/parallel.h"
#include "core/progress.h"
#include "core/scope_exit.h"
#include "core/warning.h"
#include "distance/matrix_file.h"
#include "tree/tree.h"

namespace dendrix {

Dataset::~Dataset() {
  releaseAlignment(alignment);
  freeSet(species);
}

namespace {

// Messages of this module, by condition.
namespace messages {
const char* const tooFewTaxa = "dataset %d holds %d taxa; a tree needs at least two.";
}  // namespace messages

// Transversion-only and LogDet distances take protein letters without a
// word (the other DNA models refuse them, with the hint): the look of the
// first data set warns instead, and the run goes on as it always did.
void warnIfProteinAsDna(const Options* options, const InputLook& look,
                        const AlignmentSet& alignment) {
  const std::vector<std::string_view> sequences(alignment.sequences.begin(),
                                                alignment.sequences.end());
  const std::string warning = proteinAsDnaWarning(look, options, sequences);
  if (!warning.empty()) Warning(warning);
}

// The bootstrap progress bar: a dot per replicate, closed every 20. `done`
// counts the replicates of this run so far, out of `total`.
void showProgress(int done, int total) {
  if (logVerbose() || logQuiet() || total <= 1 || done < 1) return;
  if (done == 1) std::printf("\n . Non parametric bootstrap analysis\n\n  [");
  std::printf(".");
  if (done % 20 == 0) {
    std::printf("] %d/%d\n", done, total);
    if (done < total) std::printf("  [");
  } else if (done == total) {
    std::printf("] %d/%d\n", done, total);
  }
  std::fflush(stdout);
}

// The replicates a run computes: every one, or its range.
struct ReplicateSpan {
  int first = 1;
  int last = 0;
  int count() const { return last - first + 1; }
};

ReplicateSpan computedReplicates(const Options* options) {
  if (replicateRange(options)) return {options->firstReplicate, options->lastReplicate};
  return {1, options->bootstraps};
}

void showProgress(const ReplicateSpan& span, int pass) {
  showProgress(pass - span.first + 1, span.count());
}

// A range run starts where the whole run stands after its main pass and the
// replicates before the range: the generator past their draws, the user-tree
// file past their trees.
void skipToRange(const Options* options, AlignmentRun& run, Dataset& data,
                 const ReplicateSpan& span) {
  skipResamples(options, data.alignment, span.first - 1, run.random);
  if (options->method != Method::USER) return;
  freeTree(data.userTrees->forDataset(data.n));
  for (int pass = 1; pass < span.first; ++pass) freeTree(data.userTrees->forReplicate(data.n));
}

void runFirstPass(const Options* options, AlignmentRun& run, Dataset& data) {
  const RunFiles& files = *data.files;
  computeDistances(options, run, data);
  set* species = copySet(data.species);
  PassInput input{&data.D, species, data.n, data.number, 0, nullptr};
  if (!data.keepD) input.spareD = &data.D;  // read no more once the pass is done
  ScopeExit release([&] {
    freeTree(input.userTree);  // still here when the pass did not take it over
    freeSet(species);
  });
  input.userTree = data.userTrees->forDataset(data.n);
  PassOutput output{files.outputInfo, files.outputTree, files.outputBoot,
                    options->bootstraps > 0 ? &data.mainTree : nullptr};
  analysePass(options, input, output);
}

// One replicate pass, its resample already drawn; the pass takes the user
// tree over (`userTree` is null after the call). Writes to the given
// streams, which are the output files or, beside other workers, buffers.
// Its warnings come back in short, one line per kind (a replicate of a
// saturated alignment would list every capped pair again), for the caller
// to give in replicate order.
std::vector<std::string> runReplicate(const Options* options, const AlignmentRun& run,
                                      Dataset& data, int pass, Resample& resample, tree*& userTree,
                                      Model* model, std::FILE* info, std::FILE* matrix,
                                      std::FILE* boot) {
  WarningsGathered warnings;
  DoubleMatrix D = alignmentDistances(options, run, data.alignment, &resample, model);
  releaseResample(resample);
  set* species = copySet(data.species);
  PassInput input{&D, species, data.n, data.number, pass, std::exchange(userTree, nullptr)};
  input.spareD = &D;  // read no more once the pass is done
  ScopeExit release([&] {
    freeTree(input.userTree);
    freeSet(species);
  });
  if (options->writeMatrix) printMatrix(D, data.n, species, matrix);
  PassOutput output{info, nullptr, boot, &data.replicateTrees[static_cast<std::size_t>(pass - 1)]};
  analysePass(options, input, output);
  return warnings.lines();
}

void warnOfReplicate(int pass, const std::vector<std::string>& warnings) {
  for (const std::string& line : warnings) Warning(strFormat("replicate %d: ", pass) + line);
}

void writeBootstrapHeading(const RunFiles& files, int pass) {
  std::fprintf(files.outputInfo, "\t##### Boostraps n°%d #####\n", pass);
}

void runReplicatesInOrder(const Options* options, AlignmentRun& run, Dataset& data,
                          const ReplicateSpan& span, ProgressPhase& phase) {
  const RunFiles& files = *data.files;
  for (int pass = span.first; pass <= span.last; ++pass) {
    writeBootstrapHeading(files, pass);
    showProgress(span, pass);
    Resample resample = drawResample(options, run, data.alignment, run.random);
    tree* userTree = nullptr;
    ScopeExit release([&] {
      releaseResample(resample);
      freeTree(userTree);
    });
    userTree = data.userTrees->forReplicate(data.n);
    warnOfReplicate(pass, runReplicate(options, run, data, pass, resample, userTree, run.model,
                                       files.outputInfo, files.outputMatrix, files.outputBoot));
    phase.advance();
    checkOutputs();  // a full disk stops a long bootstrap at once
  }
}

// A replicate's work and its output while other workers run beside it.
struct ReplicateJob {
  int pass = 0;
  Resample resample;
  tree* userTree = nullptr;
  char* info = nullptr;
  char* matrix = nullptr;
  char* boot = nullptr;
  std::size_t infoSize = 0, matrixSize = 0, bootSize = 0;
  std::vector<std::string> warnings;

  ReplicateJob() = default;
  ReplicateJob(const ReplicateJob&) = delete;
  ReplicateJob& operator=(const ReplicateJob&) = delete;
  ~ReplicateJob() {
    releaseResample(resample);
    freeTree(userTree);
    for (char* text : {info, matrix, boot}) std::free(text);
  }
};

void copyOut(char*& text, std::size_t size, std::FILE* to) {
  if (to && size) std::fwrite(text, 1, size, to);
  std::free(text);
  text = nullptr;
}

// Replicates in batches: each batch is drawn in replicate order, analysed by
// the workers, and written in replicate order, so the files are byte for
// byte those of a run on one thread. A failure, while drawing or in a
// worker, is reported for the lowest replicate that failed, after the
// output of every replicate before it, as one thread would.
void runReplicatesInParallel(const Options* options, AlignmentRun& run, Dataset& data,
                             const ReplicateSpan& span, ProgressPhase& phase) {
  const RunFiles& files = *data.files;
  int workers = usableThreads(options->threads);
  std::vector<Model*> models(static_cast<std::size_t>(workers), nullptr);
  ScopeExit releaseModels([&models] {
    for (Model* model : models) freeWorkerModel(model);
  });
  for (Model*& model : models) model = newWorkerModel(options, data.n);
  int batch = workers * 4;
  for (int first = span.first; first <= span.last; first += batch) {
    int count = std::min(batch, span.last - first + 1);
    std::vector<ReplicateJob> jobs(static_cast<std::size_t>(count));
    std::exception_ptr failure;
    std::size_t drawn = 0;
    try {
      for (; drawn < jobs.size(); ++drawn) {
        ReplicateJob& job = jobs[drawn];
        job.pass = first + static_cast<int>(drawn);
        job.resample = drawResample(options, run, data.alignment, run.random);
        job.userTree = data.userTrees->forReplicate(data.n);
      }
    } catch (const FatalError&) {
      failure = std::current_exception();
    }
    std::vector<char> done(drawn, 0);
    try {
      parallelFor(
          drawn, workers,
          [&](std::size_t k, int worker) {
            ReplicateJob& job = jobs[k];
            std::FILE* info = open_memstream(&job.info, &job.infoSize);
            std::FILE* matrix = open_memstream(&job.matrix, &job.matrixSize);
            std::FILE* boot = open_memstream(&job.boot, &job.bootSize);
            ScopeExit close([&] {
              for (std::FILE* stream : {info, matrix, boot})
                if (stream) std::fclose(stream);
            });
            if (!info || !matrix || !boot) lowMemory();
            job.warnings =
                runReplicate(options, run, data, job.pass, job.resample, job.userTree,
                             models[static_cast<std::size_t>(worker)], info, matrix, boot);
            done[k] = 1;
            phase.advance();
          },
          1);
    } catch (const FatalError&) {
      failure = std::current_exception();  // a lower replicate than any drawing failure
    }
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      ReplicateJob& job = jobs[k];
      writeBootstrapHeading(files, first + static_cast<int>(k));
      showProgress(span, first + static_cast<int>(k));
      if (k >= drawn || !done[k]) std::rethrow_exception(failure);
      copyOut(job.matrix, job.matrixSize, files.outputMatrix);
      copyOut(job.info, job.infoSize, files.outputInfo);
      copyOut(job.boot, job.bootSize, files.outputBoot);
      warnOfReplicate(job.pass, job.warnings);
    }
    checkOutputs();
  }
}

void runReplicates(const Options* options, AlignmentRun& run, Dataset& data,
                   const ReplicateSpan& span) {
  // The replicates' own phases are silent: the line counts replicates. Where
  // the counter of standard output is drawn on the same terminal, the two
  // would write over one another: the counter alone is shown.
  const bool counterShown = !logVerbose() && !logQuiet() && span.count() > 1;
  ProgressPhase phase("Bootstrap replicates", span.count(), "done", false,
                      !(counterShown && standardOutputSharesTheLine()));
  if (options->threads > 1)
    runReplicatesInParallel(options, run, data, span, phase);
  else
    runReplicatesInOrder(options, run, data, span, phase);
}

// Only the range's replicates: their trees go to the replicate-tree file and
// their passes to the information file. Without the other replicates no
// support can be counted, so no tree is written at all.
void runReplicateRange(const Options* options, AlignmentRun& run, Dataset& data) {
  ReplicateSpan span = computedReplicates(options);
  skipToRange(options, run, data, span);
  data.replicateTrees.assign(static_cast<std::size_t>(options->bootstraps), std::string());
  runReplicates(options, run, data, span);
}

std::vector<std::string> taxonNames(const set* species) {
  std::vector<std::string> names;
  for (const set* cell = species; cell; cell = cell->secondNode)
    if (cell->firstNode) names.push_back(cell->firstNode->label);
  return names;
}

// The main tree as the whole run computes it, its support counted over the
// replicate trees of the ranges' files. They are read and checked first, so
// a wrong file costs no analysis.
void runSupportMerge(const Options* options, AlignmentRun& run, Dataset& data) {
  const RunFiles& files = *data.files;
  if (!logVerbose() && !logQuiet()) std::printf("\n . Reading the replicate trees...\n");
  data.replicateTrees =
      readReplicateTrees(options->supportFromNames, taxonNames(data.species), options->bootstraps);
  // The pass must find its room beside the trees now held (a matrix's D is
  // held already, and counted once).
  const auto n = static_cast<double>(data.n);
  ensureMemoryAvailable(datasetPeakBytes(options, static_cast<std::size_t>(data.n)) -
                        (options->inputType == DataType::MATRIX ? n * n * sizeof(double) : 0.0));
  runFirstPass(options, run, data);
  if (files.outputBoot)
    for (const std::string& text : data.replicateTrees) std::fputs(text.c_str(), files.outputBoot);
  boot(data.mainTree, data.replicateTrees, options->bootstraps, files.outputTree);
}

// Which taxon each row of D belongs to.
std::vector<const node*> leavesByRow(set* species, std::size_t rows) {
  std::vector<const node*> leaves(rows, nullptr);
  for (set* cell = species; cell; cell = cell->secondNode)
    if (cell->firstNode && static_cast<std::size_t>(cell->firstNode->index2) < rows)
      leaves[static_cast<std::size_t>(cell->firstNode->index2)] = cell->firstNode;
  return leaves;
}

}  // namespace

void computeDistances(const Options* options, AlignmentRun& run, Dataset& data) {
  std::fflush(stdout);
  if (options->inputType == DataType::MATRIX) return;
  if (!logVerbose() && !logQuiet()) std::printf("\n . Computing pairwise distances...\n");
  explainFailures(data.hint, [&] {
    ProgressPhase phase("Distances", static_cast<long>(data.n) * (data.n - 1) / 2, "pairs");
    data.D = alignmentDistances(options, run, data.alignment, nullptr, run.model);
    if (options->writeMatrix) printMatrix(data.D, data.n, data.species, data.files->outputMatrix);
  });
}

// A square matrix is used as it stands; one warning names its worst pair.
void warnIfAsymmetric(const Options* options, const Dataset& data) {
  const Asymmetry pair = largestAsymmetry(data.D);
  if (!pair.found) return;
  const std::vector<const node*> leaves = leavesByRow(data.species, data.D.order);
  Warning(
      asymmetryWarning(options, data.number, pair, leaves[pair.i]->label, leaves[pair.j]->label));
}

void checkReadDataset(const Options* options, const InputLook& look, Dataset& data) {
  if (options->inputType == DataType::MATRIX) {
    warnIfAsymmetric(options, data);
  } else {
    checkTaxonLabels(data.species, data.number,
                     options->fullNames ? PhylipNames::whole : PhylipNames::cut);
    warnIfProteinAsDna(options, look, data.alignment);
  }
  checkTaxonCount(data);
}

void checkTaxonCount(const Dataset& data) {
  if (data.n < 2) Exit(strFormat(messages::tooFewTaxa, data.number, data.n));
}

void analyseReadDataset(const Options* options, AlignmentRun& run, Dataset& data) {
  const RunFiles& files = *data.files;
  if (replicateRange(options)) {
    runReplicateRange(options, run, data);
  } else if (supportMerge(options)) {
    runSupportMerge(options, run, data);
    std::fputc('\n', files.outputTree);
  } else {
    runFirstPass(options, run, data);
    if (options->bootstraps > 0) {
      data.replicateTrees.assign(static_cast<std::size_t>(options->bootstraps), std::string());
      runReplicates(options, run, data, computedReplicates(options));
      boot(data.mainTree, data.replicateTrees, options->bootstraps, files.outputTree);
    }
    std::fputc('\n', files.outputTree);
  }
}

}  // namespace dendrix
