// Reading aligned sequences in the two PHYLIP layouts (interleaved and
// sequential), one data set per call, from a shared open input.
//
// Errors of the alignment itself are written on standard output and end the
// run with status 1 (through Fatal); the header checks go through Exit.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/codes.h"
#include "core/input_file.h"
#include "tree/tree.h"

namespace dendrix {

// PHYLIP names keep at most this many characters; the rest of a longer name
// token is read as states of that sequence (unless names are kept whole).
constexpr std::size_t maxSeqName = 64;

// A sequence given by its name and its text.
struct SequenceRecord {
  std::string name;
  std::string text;
};

// One aligned sequence. After a successful read, `state` holds `len`
// upper-case symbols, one per site; no terminator or padding is relied on.
struct Seq {
  std::string name;             // as read (PHYLIP: at most maxSeqName characters when cut)
  int len = 0;                  // symbols stored so far; the alignment length after reading
  std::string state;            // the symbols, state.size() == len
  std::vector<short> isAmbigu;  // empty in records made here; filled for compacted sequences
};

// How the readers take what the PHYLIP design refuses or cuts: PHYLIP names
// cut or whole (phylipLabel), and '*', the stop a translated protein
// alignment may hold, refused or read (then stored as '*'; Get_Seq makes it
// unknown).
struct ReadingRules {
  PhylipNames names = PhylipNames::cut;
  bool stops = false;
};

// A symbol a sequence may hold under `rules`: acceptedSymbol's, and '*' when
// the rules read stops.
bool readSymbol(int upper, const ReadingRules& rules);

// The forms an alignment comes in, as its first bytes announce them.
enum class AlignmentForm { phylip, fasta, nexus, stockholm };

// The form the first bytes of a data set announce, white space before them
// skipped: '>' FASTA, "#NEXUS" (any case) NEXUS, "# STOCKHOLM" Stockholm,
// anything else PHYLIP. The one judge of forms: the readers, the settings'
// checks and the hints all ask it.
AlignmentForm alignmentFormOf(std::string_view text);
// Skips the white space in front of the next data set (bytes every reader
// skips there) and names the form it begins with (alignmentFormOf).
AlignmentForm sniffAlignment(InputFile& in);

// Reads the next data set from `file` in the given layout (the two PHYLIP
// layouts, or FASTA); a data set
// whose first non-blank byte is '>' is read as FASTA whatever the layout, and
// FASTA is refused for any data set after the first; a file that begins
// with "#NEXUS" is read as NEXUS (nexus_alignment.h, one data set), a data
// set that begins with "# STOCKHOLM" as Stockholm (stockholm_reader.h);
// `numSeqs` and `numSites` receive n and the alignment length; `dataType` is
// DNA or PROTEIN and decides how N is normalised. One leaf per sequence is
// appended to `speciesSet` (the head cell of an empty set, owned by the
// caller) with index2 = its position. `dataSet` (counted from 1) only names
// the data set when the file ends before its header, which stops the run:
// every call returns a complete array of numSeqs records, owned by the
// caller and released with Free_Seq. A PHYLIP data set the layout's reading
// refuses is read again in strict PHYLIP form (strict_phylip.h) and taken
// when it reads completely; otherwise the first refusal stops the run.
// `names` says how PHYLIP names become labels (phylipLabel); the other forms
// keep their names whole. A protein data set may hold '*' (a stop codon's
// translation), read as the unknown state X with one warning per data set;
// DNA refuses it, as every symbol the readers do not know.
Seq** Get_Seq(InputFile* file, AlignmentLayout layout, int& numSeqs, int& numSites,
              DataType dataType, set* speciesSet, int dataSet = 1,
              PhylipNames names = PhylipNames::cut);

// The reading half of Get_Seq: the records as read (upper case, full stops
// copied, gaps, undetermined and stop symbols as written), under `rules`;
// Get_Seq then normalises them. For a caller that shows an alignment as its
// file holds it (the Python module's reader).
Seq** Read_Seq(InputFile* file, AlignmentLayout layout, int& numSeqs, int& numSites,
               set* speciesSet, int dataSet, const ReadingRules& rules);

// A data set given as (name, sequence text) pairs instead of a file, by a
// caller that holds its sequences (the Python module): read as the FASTA
// reader reads them (Read_Seq_Records, fasta_reader.h), names kept whole,
// then finished as Get_Seq finishes a data set read from a file.
Seq** Get_Seq_Records(const std::vector<SequenceRecord>& records, int& numSeqs, int& numSites,
                      DataType dataType, set* speciesSet, int dataSet = 1);

// The two layouts. Each returns the array of n records, or nullptr (and
// numSeqs 0) when the file ends before a header. With PhylipNames::whole a
// name is its whole token; cut, it keeps maxSeqName characters and its leaf
// the label phylipLabel gives.
Seq** Read_Seq_Interleaved(InputFile* file, int& numSeqs, set* speciesSet,
                           const ReadingRules& rules = {});
Seq** Read_Seq_Sequential(InputFile* file, int& numSeqs, set* speciesSet,
                          const ReadingRules& rules = {});

// Appends the states on the rest of the current line to seqs[index]. Returns
// 1 after a line end (a CR LF pair counts as one), 0 at the end of the file.
int Read_One_Line_Seq(Seq** seqs, int index, InputFile* file, const ReadingRules& rules = {});

// Releases the `count` records and the array.
void Free_Seq(Seq** seqs, int count);

// Pieces shared by the PHYLIP and FASTA readers, so that both forms of one
// alignment fill the same records and species set in the same way.

// Records under construction: owned by the reader until the whole data set
// has been read, so that a run stopped by an error half-way releases them.
using SeqList = std::vector<std::unique_ptr<Seq>>;

// Hands the records over as the caller-owned array Get_Seq returns (empty
// records in `seqs` after); `numSeqs` receives their count.
Seq** releaseSeqs(SeqList& seqs, int& numSeqs);

// The last cell of a set, where the next leaf goes. Readers keep it from one
// name to the next, because walking the list for every name (as addToSet
// does) made a data set of n names cost n * n steps.
set* lastCell(set* S);

// Appends the leaf of sequence `index` (index2 = index), labelled `label`,
// after `tail`, the set's last cell, which then moves to the new cell; then
// refuses a label that cannot name a taxon (nameFault), naming the sequence
// by its position from 1. The readers that count lines refuse such names
// first, at their line.
void appendLeaf(const std::string& label, int index, set*& tail);

// The symbols a sequence may hold, upper-cased: the 25 letters without J,
// '?', '-' and '.' (a full stop copies the first sequence's state).
bool acceptedSymbol(int upper);

// Skips white space; the next byte is then the first non-blank one, or EOF.
void skipBlanks(InputFile& in);

}  // namespace dendrix
