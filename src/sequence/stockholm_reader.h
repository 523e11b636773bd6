// Reading an alignment in Stockholm form (Pfam, HMMER, Rfam): a header line
// "# STOCKHOLM 1.0", blocks of "name states" lines, mark-up lines beginning
// with '#' ("#=GF", "#=GS", "#=GR", "#=GC"), which are skipped, and "//"
// closing the alignment. A file may hold several alignments one after the
// other; each is a data set.
//
// The records, the species set and the symbol rules are those of the
// PHYLIP readers (alignment_reader.h): lower-case (insert) states are read
// as upper case, and '.' is a gap, as '-' is. Errors are written on
// standard output through Fatal, each with its line number in the data set.
#pragma once

#include "core/input_file.h"
#include "sequence/alignment_reader.h"
#include "tree/tree.h"

namespace dendrix {

// Skips white space and tells whether "# STOCKHOLM" follows.
bool Starts_Stockholm(InputFile& in);

// Reads one alignment, up to and including its "//" line, and returns the
// array of numSeqs records (owned by the caller, released with Free_Seq),
// appending one leaf per sequence, in the order the names first appear, to
// `speciesSet` with index2 = its position.
Seq** Read_Seq_Stockholm(InputFile* file, int& numSeqs, set* speciesSet,
                         const ReadingRules& rules = {});

}  // namespace dendrix
