// Reading an alignment in FASTA form: each sequence is a header line
// ">name description" followed by its states on any number of lines. A file
// holds exactly one data set, read to its end.
//
// The records, the species set and the symbol checks are those of the PHYLIP
// readers (alignment_reader.h), so the two forms of one alignment give the
// same data set. Errors are written on standard output through Fatal, like
// every error of the alignment itself; each names the sequence concerned.
#pragma once

#include <vector>

#include "core/input_file.h"
#include "sequence/alignment_reader.h"
#include "tree/tree.h"

namespace dendrix {

// Skips the white space in front of the next data set and tells whether it
// begins with '>'. The skipped bytes are ones the PHYLIP header reader skips
// too, so calling this before it changes nothing there.
bool Starts_Fasta(InputFile& in);

// Reads every sequence up to the end of `file` and returns the array of
// numSeqs records (owned by the caller, released with Free_Seq), appending one
// leaf per sequence to `speciesSet` (the head cell of an empty set) with
// index2 = its position. A name is the header's first word, kept whole; the
// rest of the header line is a description and is ignored. Never returns an empty data set: a file
// without any sequence stops the run.
Seq** Read_Seq_Fasta(InputFile* file, int& numSeqs, set* speciesSet,
                     const ReadingRules& rules = {});

// The records of (name, text) pairs as this reader makes them from the
// FASTA file of the same sequences: each name is kept whole (any byte but
// NUL; a name that cannot name a taxon, or one given twice, is refused), each
// text is read as a sequence's lines are (white space skipped, a full stop
// copying the first sequence's state), and every sequence must be as long as
// the first. At least one record is needed.
Seq** Read_Seq_Records(const std::vector<SequenceRecord>& records, int& numSeqs, set* speciesSet,
                       const ReadingRules& rules = {});

}  // namespace dendrix
