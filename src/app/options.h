// The settings record of one run: values only. The files the run opens are
// the driver's (app/run_files.h).
#pragma once

#include <string>
#include <vector>

#include "core/codes.h"

namespace dendrix {

// File names hold at most this many characters.
constexpr std::size_t maxFileName = 255;

struct Options {
  std::string inputDataName;      // distance matrices or alignments
  std::string inputTopologyName;  // user trees (Newick), read when method is USER
  std::string inputScoringName;   // scoring matrix, read by scoring-matrix distances
  std::string outputTreeName;
  std::string outputMatrixName;
  std::string outputInfoName;
  std::string outputBootName;

  bool writeMatrix = false;    // write every computed distance matrix
  std::string openMode = "w";  // "w" replace or "a" append, for every output
  AlignmentLayout layout = AlignmentLayout::INTERLEAVED;
  int datasets = 1;
  int bootstraps = 0;
  DataType inputType = DataType::MATRIX;
  Method method = Method::BAL;
  DnaModel dnaModel = DnaModel::F84;             // read when inputType is DNA
  ProteinModel proteinModel = ProteinModel::LG;  // read when inputType is PROTEIN
  double gamma = 1.0;                            // gamma shape of rates across sites
  NniType nni = NniType::BAL;
  BranchLength branchLength = BranchLength::BAL;  // lengths assigned when nni is NONE
  unsigned int seed = 0;                          // random generator seed; the clock by default
  bool removeGaps = false;
  bool fullNames = false;  // --full_names: PHYLIP names kept whole, not cut to 20 characters
  bool spr = false;
  bool tbr = false;
  bool verbose = false;  // -v: the algorithms' detail lines instead of the short progress lines
  bool quiet = false;    // --quiet: nothing on standard output but warnings
  int threads = 1;       // workers for pairwise distances and bootstrap replicates
  std::string
      commandLine;  // the arguments as given, quoted for a shell: recorded in the information file
  bool seedGiven = false;  // seed set on the command line rather than by the clock
  bool bootNamed = false;  // --output_boot given, with or without a file name

  // A bootstrap split over several runs. A range run computes only the
  // replicates firstReplicate..lastReplicate (from 1) of the run of
  // `bootstraps` replicates, exactly as that run draws them, and no main
  // tree; 0 and 0 mean every replicate. A merge run computes the main tree
  // and takes the replicate trees from the files of supportFromNames, in
  // order, instead of computing them.
  int firstReplicate = 0;
  int lastReplicate = 0;
  std::vector<std::string> supportFromNames;
};

// True for a run that computes a range of the replicates and nothing else.
inline bool replicateRange(const Options* options) { return options->firstReplicate > 0; }
// True for a run that takes its replicate trees from files.
inline bool supportMerge(const Options* options) { return !options->supportFromNames.empty(); }

// True when the alignment's distances come from a scoring matrix (-S, or
// the model S of --dna or --protein).
inline bool scoringDistances(const Options* options) {
  return (options->inputType == DataType::DNA && options->dnaModel == DnaModel::SCOREDIST) ||
         (options->inputType == DataType::PROTEIN &&
          options->proteinModel == ProteinModel::SCOREDIST);
}

// The display text of the run's evolutionary model (alignments only).
std::string modelText(const Options* options);

// Every default of the record (seed: the current time).
void Set_Defaults_Input(Options* options);

}  // namespace dendrix
