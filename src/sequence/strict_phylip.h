// Strict PHYLIP alignments, as PHYLIP's own programs write and read them: a
// name fills the first ten columns of its line (blanks allowed inside, padded
// with blanks) and the states start at column 11, with or without a blank
// before them. The run reads this form only where the relaxed reading of
// alignment_reader.h refuses the bytes, and only when the whole data set
// reads completely in it, so that no file read before reads differently.
#pragma once

#include <string>
#include <string_view>

#include "core/input_file.h"
#include "sequence/alignment_reader.h"
#include "tree/tree.h"

namespace dendrix {

// The width of a strict name field.
constexpr std::size_t strictNameWidth = 10;

// Reads one data set in the layout `interleaved` selects (true: the first
// block's lines carry the names, later blocks one line per sequence in the
// same order; false, sequential: each sequence's lines follow its name).
// Blank lines are skipped; the rest of the header line after n and L is
// ignored; the states follow the rules of the relaxed reading (symbols, full
// stops). Returns the n records, appending their leaves to `speciesSet` (as
// Get_Seq), when the bytes hold a complete data set in this form whose names
// may name taxa (nameFault); nullptr otherwise, with `speciesSet` untouched
// and `file` read to an unspecified point.
Seq** Read_Seq_Strict(InputFile* file, bool interleaved, int& numSeqs, set* speciesSet,
                      const ReadingRules& rules = {});

}  // namespace dendrix
