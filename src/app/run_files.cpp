/*
 * Opens and closes the streams of one run, held in a RunFiles record. The data input may be opened
 * early for its first bytes; OpenFiles then reuses that stream.
 */
#include "app/run_files.h"

#include "app/options.h"
#include "core/output_file.h"

namespace dendrix {

InputLook openInputData(const Options* options, RunFiles& files) {
  files.inputData = openInput(options->inputDataName);
  files.inputLook = lookAtInput(*files.inputData);
  return files.inputLook;
}

void OpenFiles(const Options* options, RunFiles& files) {
  const std::string& mode = options->openMode;
  if (!files.inputData) openInputData(options, files);
  if (!replicateRange(options)) files.outputTree = openOutput(options->outputTreeName, mode);
  files.outputInfo = openOutput(options->outputInfoName, mode);
  // The name stays empty for a merge not asked to write replicate trees, so both are tested.
  if (options->bootstraps > 0 && !options->outputBootName.empty())
    files.outputBoot = openOutput(options->outputBootName, mode);
  if (options->writeMatrix) files.outputMatrix = openOutput(options->outputMatrixName, mode);
  if (options->method == Method::USER) files.inputTopology = openInput(options->inputTopologyName);
  if (scoringDistances(options)) files.inputScoring = openInput(options->inputScoringName);
}

void closeRunFiles(RunFiles& files) {
  closeInput(files.inputData);
  closeInput(files.inputTopology);
  closeInput(files.inputScoring);
  // Nulls the closed inputs too, so a later OpenFiles opens the data again.
  files = RunFiles{};
}

}  // namespace dendrix
