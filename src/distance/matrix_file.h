// Distance-matrix files: reading one data set, and writing a matrix.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/input_file.h"
#include "core/matrix.h"
#include "distance/matrix_entries.h"

namespace dendrix {

struct set;

// Reads the next data set of `stream`: its size, then one row per taxon
// (name and n distances). PHYLIP's lower- and upper-triangular layouts
// (no diagonal) are read too when the square reading would reject the
// first row and the matrix has three taxa or more; a triangle that does not
// read completely ends with the square reading's message. A data set this
// reading refuses is read again in strict PHYLIP form (strict_matrix.h) and
// taken when it reads completely; otherwise the first refusal stops the run.
// A file that begins with "#NEXUS" is read by loadNexusMatrix (nexus_matrix.h). Appends one leaf
// per taxon to `species` (index -1, index2 = row) and returns D. Every format error ends the run
// with its message. Names that become equal once cut to 20 characters (PHYLIP names, unless kept
// whole) are refused as well: their leaves could not be told apart.
DoubleMatrix loadMatrix(InputFile* stream, int* n, set* species);

// What a reading checks and reports beside D.
struct MatrixReading {
  int dataset = 1;  // the number of the data set, for messages
  // The bytes the run will need at its peak for a matrix of this order, D
  // included; checked against the memory room as soon as the size is read,
  // before any row. Unset: D alone.
  std::function<double(std::size_t order)> peakBytes;
  std::vector<std::string> cutNames;  // names longer than a label holds, as written, in row order
  PhylipNames names = PhylipNames::cut;  // how the names of a PHYLIP matrix become labels
  // Threads that parse the rows of a large square matrix side by side: the
  // same values and the same messages at any number.
  int threads = 1;
};
DoubleMatrix loadMatrix(InputFile* stream, int* n, set* species, MatrixReading& reading);

// The pair of taxa whose two cells of D differ the most: `upper` is D[i][j]
// and `lower` D[j][i], with i < j; among equal differences the first pair in
// row order. `found` is false when D is symmetric.
struct Asymmetry {
  bool found = false;
  std::size_t i = 0, j = 0;
  double upper = 0.0, lower = 0.0;
};
Asymmetry largestAsymmetry(const DoubleMatrix& D);

// Writes D in the order of `species`: the size, one row per taxon with
// "%8.5lf" values, and an empty line. Every value is preceded by at least
// one blank (a value of 100 or more, or of -10 or less, fills the width and
// gets one more), and a value that prints as "-0.00000" is written
// " 0.00000", so the file reads back whatever the distances.
void printMatrix(const DoubleMatrix& D, int n, set* species, std::FILE* stream);

// Refuses species labels that repeat (after the cut to 20 characters, which
// the message names unless `rule` kept the names whole). `dataset` numbers
// the data set in the message.
void checkTaxonLabels(set* species, int dataset, PhylipNames rule = PhylipNames::cut);

}  // namespace dendrix
