// What an input file looks like, judged once from its first bytes as the
// run reads them (decompressed when gzip), and the hint that names the fix
// when reading it fails: an alignment given without --dna or --protein, a
// protein alignment given with --dna, a file that is empty, binary or
// compressed in a way that is not read. The look explains a failure, warns,
// and lets the settings refuse more data sets than a FASTA or NEXUS file
// holds: it never changes how a file is read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sequence/alignment_reader.h"

namespace dendrix {

struct Options;
struct InputFile;

enum class InputKind {
  Unknown,     // text of no recognised alignment format (a matrix, say)
  Empty,       // no byte at all
  Blank,       // only white space
  Binary,      // NUL bytes or control characters
  Compressed,  // a compression format that is not read (gzip is)
  Alignment,   // FASTA, PHYLIP with a site count, NEXUS or Stockholm
};

struct InputLook {
  InputKind kind = InputKind::Unknown;
  std::string compression;                     // Compressed: the format's name, as "bzip2"
  bool nucleotide = false;                     // Alignment: its letters are nucleotides
  bool protein = false;                        // Alignment: its letters are amino acids
  AlignmentForm form = AlignmentForm::phylip;  // the form the first bytes announce
  std::string failure;  // the stream failed within the looked bytes: its message
};

// Judges the text (the first bytes of a file, decompressed when gzip).
InputLook lookAtText(const std::string& text);
// Judges the first 64 KiB of the open input, without consuming them: the
// reader gets every byte, from a pipe as from a file.
InputLook lookAtInput(InputFile& in);

// The hint for a failure to read the input of a run with these settings,
// empty when the look explains nothing. The texts:
//   "'<name>' is empty." / "'<name>' holds only white space."
//   "'<name>' holds binary data, not text."
//   "'<name>' is compressed with <format>: decompress it first (gzip files are read as they
//   stand)." matrix runs:  "This looks like a DNA alignment: give --dna=MODEL or --protein=MODEL."
//                 "This looks like a protein alignment: give --dna=MODEL or --protein=MODEL."
//   --dna runs:   "This looks like a protein alignment: give --protein=MODEL."
std::string inputHint(const InputLook& look, const Options* options);

// The warning for a DNA model that takes any letter without refusing it
// (transversion-only, LogDet: a protein alignment gives distances of 0 or
// the cap) when the file looks like a protein alignment and the data set
// holds a symbol no nucleotide alignment has (one that holdsOnlyNucleotides
// refuses): the text of the --dna hint, "This looks like a protein alignment:
// give --protein=MODEL."; empty otherwise. The run goes on.
std::string proteinAsDnaWarning(const InputLook& look, const Options* options,
                                const std::vector<std::string_view>& sequences);

// The hint for an input name that is not a file: "'<name>' is a directory."
// for a directory, empty otherwise.
std::string notAFileHint(const std::string& name);

// True when every symbol is a nucleotide (A C G T U, the ambiguity codes
// R Y K M S W B D H V N, and X), a gap or a missing mark, in either case, and
// at least one is A, C, G, T or U. A protein alignment never is: L, E, I, F,
// P and Q are among the commonest amino acids.
bool holdsOnlyNucleotides(const std::vector<std::string_view>& sequences);

// The warning for likelihood protein distances on such data (the run goes
// on): "dataset <d> holds only nucleotide symbols; for a DNA alignment give
// --dna=MODEL."
std::string nucleotidesAsProteinWarning(int dataset);

}  // namespace dendrix
