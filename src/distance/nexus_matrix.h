// Reading a distance matrix from a NEXUS file: the first DISTANCES block,
// with the TAXA block before it when the rows carry no names. TRIANGLE
// LOWER (the default), UPPER or BOTH, with or without the DIAGONAL (present
// by default), LABELS or NOLABELS; other blocks and commands are skipped.
// A file holds one data set: whatever follows the block is skipped.
//
// The matrix, the species set and the name checks are those of loadMatrix
// (matrix_file.h): a triangle is mirrored, names are the words as written
// with quotes removed and blanks made underscores, kept whole. Errors end the run
// through Exit, each with its line number.
#pragma once

#include <cstddef>
#include <functional>

#include "core/input_file.h"
#include "core/matrix.h"

namespace dendrix {

struct set;

// Reads the matrix of `stream`, which starts with "#NEXUS" (startsNexus),
// into D, appending one leaf per taxon to `species` (index -1, index2 =
// row); n receives the number of taxa. The end of the file is consumed.
// `peakBytes`, when set, gives what the run needs at its peak for a matrix
// of a given order (D included): it is checked against the memory room as
// soon as NTAX is known, before any row; unset, D alone is.
DoubleMatrix loadNexusMatrix(InputFile* stream, int* n, set* species,
                             const std::function<double(std::size_t order)>& peakBytes = {});

}  // namespace dendrix
