// One data set's analysis once it is read: its own pass, then the bootstrap
// replicates and the support of its tree, a range of replicates, or the
// support counted over replicate-tree files, as the settings ask, written to
// the run's output streams. The driver runs it on every data set its input
// file holds; an analysis of data held in memory (analysis.h) runs it with
// streams in memory, so that both give the same bytes.
#pragma once

#include <string>
#include <vector>

#include "app/alignment_passes.h"
#include "core/matrix.h"

namespace dendrix {

struct InputLook;
struct Options;
struct RunFiles;
struct set;
class UserTrees;

// What one data set holds while its passes run.
struct Dataset {
  int number = 0;  // from 1
  int n = 0;
  set* species = nullptr;                   // the species as read; passes work on copies
  DoubleMatrix D;                           // matrix input: as read; alignments: pass 0's
  AlignmentSet alignment;                   // alignment input only
  std::string hint;                         // names the fix when reading or measuring fails
  std::string mainTree;                     // with replicates: pass 0's tree
  std::vector<std::string> replicateTrees;  // with replicates: one per replicate
  UserTrees* userTrees = nullptr;           // the run's -T trees
  const RunFiles* files = nullptr;          // the run's open files
  bool keepD = false;  // the caller reads D after the passes: no pass may give up its rows

  Dataset() = default;
  Dataset(const Dataset&) = delete;
  Dataset& operator=(const Dataset&) = delete;
  ~Dataset();
};

// Runs the data set's passes as the settings ask, writing to data.files'
// streams; the tree file gets the data set's tree (with support when
// replicates ran) and the line end that closes it. The replicate trees stay
// in data.replicateTrees, the main tree's text in data.mainTree (replicate
// runs), and an alignment's distances in data.D.
void analyseReadDataset(const Options* options, AlignmentRun& run, Dataset& data);

// An alignment's distances for its own pass, into data.D (and the matrix
// file when the settings write it); nothing for a matrix.
void computeDistances(const Options* options, AlignmentRun& run, Dataset& data);

// A square matrix is used as it stands; one warning names its worst pair.
void warnIfAsymmetric(const Options* options, const Dataset& data);

// What the driver checks of a data set just read (data.n, data.species and
// D or the alignment): a matrix's asymmetry is warned of; an alignment's
// labels must differ, and proteins under a DNA model that takes any letter
// are warned of, as `look` (the input's first bytes) suggests them; fewer
// than two taxa end the run.
void checkReadDataset(const Options* options, const InputLook& look, Dataset& data);

// The last of those checks: fewer than two taxa end the run.
void checkTaxonCount(const Dataset& data);

}  // namespace dendrix
