// One pass of the analysis: a tree built from D by the chosen method,
// refined by NNI, SPR and TBR as the settings ask, given branch lengths and
// written. Passes share nothing but the settings, so replicate passes can
// run side by side.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "core/matrix.h"
#include "distance/matrix_file.h"

namespace dendrix {

struct Options;
struct set;
struct tree;

struct PassInput {
  const DoubleMatrix* D = nullptr;
  set* species = nullptr;  // used up by construction and compareSets
  int n = 0;
  int dataset = 0;           // from 1
  int pass = 0;              // 0 for the data set itself
  tree* userTree = nullptr;  // with a user tree: this pass's, read by the caller; taken over
};

struct PassOutput {
  std::FILE* info = nullptr;    // refinement log and the "Performed" line
  std::FILE* tree = nullptr;    // the tree line, when there are no replicates
  std::FILE* boot = nullptr;    // replicate passes: the tree line
  std::string* text = nullptr;  // with replicates: the tree's Newick text
};

void analysePass(const Options* options, PassInput& input, PassOutput& output);

// Whether a pass on n taxa keeps its averages table square rather than
// once per pair at places that follow the tree (TreeOrderTable, half the
// memory): always for an OLS step, which keeps the two entries of a pair
// apart; for SPR and TBR when the square table takes at most half the
// memory the run may use now (memoryRoomBytes), since their walks read
// rows at random, which a square table serves from one row; otherwise
// never. The insertion, balanced NNI and the rebuilds correct runs of a
// subtree, which the places that follow the tree keep side by side in one
// row: they run faster on the smaller table. Both give the same bits.
bool squareTableChosen(const Options* options, std::size_t n);
// The same choice for a room of `room` bytes (negative: not known, which
// chooses the square table for SPR and TBR).
bool squareTableChosen(const Options* options, std::size_t n, double room);

// Which of a pair's two cells of D the passes read, for a matrix whose
// triangles disagree. It follows from the steps analysePass runs.
enum class CellUse {
  laterRow,  // D[j][i] for i < j, the row of the taxon listed later: insertion
             // reads it, and no later step rebuilds a table from D
  mean,      // the mean of the two: the NJ family, and no later step reads D
  either,    // some steps read one cell and some the other, as the places of
             // the two taxa in the tree decide
  none,      // D is not read: a user tree keeping its lengths
};
CellUse cellUse(const Options* options);

// The warning for a matrix whose triangles disagree at `pair`, between the
// taxa named `first` (row pair.i) and `second` (row pair.j).
std::string asymmetryWarning(const Options* options, int dataset, const Asymmetry& pair,
                             const std::string& first, const std::string& second);

}  // namespace dendrix
