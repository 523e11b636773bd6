// Reading an alignment from a NEXUS file: the first DATA or CHARACTERS
// block (with the TAXA block before it, when there is one). DNA, RNA,
// NUCLEOTIDE and PROTEIN data; INTERLEAVE, MISSING, GAP and MATCHCHAR are
// honoured, other blocks and commands are skipped. A file holds one data
// set: whatever follows the block is skipped.
//
// The records, the species set and the symbol rules are those of the
// PHYLIP readers (alignment_reader.h), so every form of one alignment gives
// the same data set: a missing state is stored as '?', a gap as '-', a
// match character as the first row's state. Names are the words as
// written, quotes removed and blanks made underscores (blankFreeName), kept
// whole; the taxa come in the order of the matrix rows. Errors are
// written on standard output through Fatal, each with its line number.
#pragma once

#include "core/input_file.h"
#include "sequence/alignment_reader.h"
#include "tree/tree.h"

namespace dendrix {

// Reads the alignment of `file`, which starts with "#NEXUS" (startsNexus),
// and returns the array of numSeqs records (owned by the caller, released
// with Free_Seq), appending one leaf per row to `speciesSet` with index2 =
// its position. The end of the file is consumed with the block's end.
Seq** Read_Seq_Nexus(InputFile* file, int& numSeqs, set* speciesSet,
                     const ReadingRules& rules = {});

}  // namespace dendrix
