// Strict PHYLIP distance matrices, as PHYLIP's own programs write them: each
// row starts on a new line with its name in the first ten columns (blanks
// allowed inside) and its values from column 11 on, wrapped over further
// lines when long. Square, lower-triangular and upper-triangular rows (no
// diagonal in the triangles). The run reads this form only where the relaxed
// reading of matrix_file.h refuses the bytes, and only when the whole data
// set reads completely in it, so that no file read before reads differently.
#pragma once

#include "core/input_file.h"
#include "core/matrix.h"
#include "distance/matrix_entries.h"

namespace dendrix {

struct set;

// Reads one data set from `in`, which must be marked (markInput) at its
// start: each layout is read from there in turn, square, lower, upper, and
// the first that reads completely is taken. A complete data set fills D and
// n and appends one leaf per row to `species` (as loadMatrix); names with
// blanks get underscores (blankFreeName). Returns false, with `species`
// untouched and the input read to an unspecified point, when no layout reads
// completely or the mark was dropped. The name checks of loadMatrix apply to
// a complete data set and stop the run with their messages; `names`
// receives the names read.
bool loadStrictMatrix(InputFile& in, DoubleMatrix& D, int* n, set* species, TaxonNames& names);

}  // namespace dendrix
