/*
 * Turns the first DATA or CHARACTERS block of a NEXUS file into the same records and leaves the
 * PHYLIP readers make. Commands are taken in file order: DIMENSIONS and FORMAT fill one Format,
 * which MATRIX then reads its rows by, so settings count only for a matrix that follows them. Each
 * word of the matrix is either a name, which selects a row, or states, which are mapped to PHYLIP
 * symbols and added to that row. Rows stay owned by the reader until their counts match NTAX and
 * NCHAR; then the leaves are appended and the array is handed over.
 */
#include "sequence/nexus_alignment.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/fatal.h"
#include "core/format.h"
#include "core/nexus_lexer.h"
#include "sequence/strict_phylip.h"

namespace dendrix {

namespace {

// Messages of this module, by condition.
namespace messages {
const char* const failure = "\n Error: NEXUS alignment, %s\n";
const char* const notOneCharacter = "%s=%s is not one character.";
const char* const unreadDataType =
    "DATATYPE=%s: only DNA, RNA, NUCLEOTIDE and PROTEIN data are read.";
const char* const unreadLayout = "%s is not read; write the matrix one taxon per row, with names.";
const char* const matchWithoutFirst =
    "the match character '%c' at site %d of taxon %s has no state of the first taxon to copy.";
const char* const unreadSymbol =
    "taxon %s: the symbol '%c' at site %d is not read (one state letter, the missing, gap or match "
    "character).";
const char* const tooManyStates = "taxon %s has more than NCHAR=%d states.";
const char* const emptyName = "a row of the matrix has an empty name.";
const char* const nulInName = "the name '%s' holds a NUL byte.";
const char* const rowTwice = "taxon %s has two rows.";
const char* const rowBeyondNtax = "the row of %s is one more than NTAX=%d.";
const char* const matrixBeforeNchar = "MATRIX comes before DIMENSIONS NCHAR.";
const char* const matrixBeforeNtax = "MATRIX comes before NTAX (DIMENSIONS or a TAXA block).";
const char* const unendedMatrix = "the MATRIX begun here does not end with ';'.";
const char* const rowCount = "the matrix holds %zu rows; NTAX is %d.";
const char* const stateCount = "taxon %s holds %d states; NCHAR is %d.";
const char* const noDataBlock = "the file has no DATA or CHARACTERS block.";
const char* const noMatrix = "the %s block has no MATRIX.";
}  // namespace messages

// Builds the error without raising it; Read_Seq_Nexus gives this function to its NexusReader, so
// that errors found while reading carry the alignment's wording.
FatalError failAlignment(const std::string& message) {
  return FatalError(strFormat(messages::failure, message.c_str()));
}

struct Format {
  // For both counts 0 means not given yet, which readMatrix refuses.
  int ntax = 0;
  int nchar = 0;
  char missing = '?';
  char gap = '-';
  char matchchar = 0;  // none unless given
  bool interleave = false;
  ReadingRules rules;  // what the caller reads beyond the PHYLIP symbols
};

// An empty value is refused as well as a longer one, so value[0] exists on return.
char settingChar(NexusReader& reader, const std::string& key, const std::string& value) {
  if (value.size() != 1)
    nexusError(reader, reader.line,
               strFormat(messages::notOneCharacter, key.c_str(), value.c_str()));
  return value[0];
}

// A count that is not named keeps its value: after a TAXA block of 5 taxa, DIMENSIONS NCHAR=100
// leaves ntax at 5, while an NTAX given here replaces it.
void readDimensions(NexusReader& reader, Format& format) {
  for (const auto& [key, value] : readNexusSettings(reader)) {
    if (key == "NTAX") format.ntax = nexusCount(reader, key, value);
    if (key == "NCHAR") format.nchar = nexusCount(reader, key, value);
  }
}

// DATATYPE is only checked, not stored, and a key not listed here is ignored. The layouts refused
// would change what a word of the matrix means, so passing over them would misread the rows.
void readFormat(NexusReader& reader, Format& format) {
  // Kept before the settings are read, so that a refusal names the line where the command was met.
  long long line = reader.line;
  for (const auto& [key, value] : readNexusSettings(reader)) {
    if (key == "DATATYPE") {
      if (!sameWord(value, "DNA") && !sameWord(value, "RNA") && !sameWord(value, "NUCLEOTIDE") &&
          !sameWord(value, "PROTEIN"))
        nexusError(reader, line, strFormat(messages::unreadDataType, value.c_str()));
    } else if (key == "MISSING") {
      format.missing = settingChar(reader, key, value);
    } else if (key == "GAP") {
      format.gap = settingChar(reader, key, value);
    } else if (key == "MATCHCHAR") {
      format.matchchar = settingChar(reader, key, value);
    } else if (key == "INTERLEAVE") {
      // A bare INTERLEAVE counts as yes; INTERLEAVE=NO turns it off.
      format.interleave = value.empty() || sameWord(value, "YES");
    } else if (key == "TRANSPOSE" || key == "NOLABELS" || key == "EQUATE" || key == "ITEMS" ||
               key == "STATESFORMAT") {
      nexusError(reader, line, strFormat(messages::unreadLayout, key.c_str()));
    }
  }
}

// The two members grow together in rowOf, so a name's index is its position in `seqs`. The records
// sit behind pointers, so a reference to a row stays valid while the vector grows.
struct Rows {
  SeqList seqs;
  std::unordered_map<std::string, std::size_t> index;  // name -> row
};

// Appends the states of one word to `seq`, mapped to the PHYLIP symbols.
void appendStates(NexusReader& reader, const Format& format, Rows& rows, Seq& seq,
                  const NexusToken& word) {
  const Seq* first = rows.seqs.front().get();
  for (char c : word.text) {
    // std::toupper is undefined for negative values, which a byte above 127 gives where char is
    // signed.
    int state = static_cast<unsigned char>(c);
    if (format.matchchar && c == format.matchchar) {
      // The first row must already hold the same site. With MATCHCHAR=. and a first row ACGT, the
      // row ..GA is stored as ACGA; in the interleaved form the first row's line must come earlier
      // in the block.
      if (&seq == first || seq.len >= first->len)
        nexusError(reader, word.line,
                   strFormat(messages::matchWithoutFirst, c, seq.len + 1, seq.name.c_str()));
      state = static_cast<unsigned char>(first->state[static_cast<std::size_t>(seq.len)]);
    } else if (c == format.missing) {
      state = '?';
    } else if (c == format.gap) {
      state = '-';
    } else {
      state = std::toupper(state);
      // A full stop that is not one of the file's own special characters is refused, since a
      // PHYLIP reader would take it as a copy of the first sequence's state.
      if (state == '.' || !readSymbol(state, format.rules))
        nexusError(reader, word.line,
                   strFormat(messages::unreadSymbol, seq.name.c_str(), c, seq.len + 1));
    }
    // Tested before the symbol is stored, so a row never grows past NCHAR and `len` stays equal to
    // state.size().
    if (seq.len >= format.nchar)
      nexusError(reader, word.line,
                 strFormat(messages::tooManyStates, seq.name.c_str(), format.nchar));
    seq.state.push_back(static_cast<char>(state));
    ++seq.len;
  }
}

// The row a name starts: a new taxon while the matrix still lacks some, or
// (interleaved) one seen in an earlier block.
Seq& rowOf(NexusReader& reader, const Format& format, Rows& rows, const NexusToken& word,
           bool again) {
  std::string name = blankFreeName(word.text);
  if (name.empty()) nexusError(reader, word.line, messages::emptyName);
  if (!nameFault(name).empty())
    nexusError(reader, word.line, strFormat(messages::nulInName, printableName(name).c_str()));
  auto found = rows.index.find(name);
  // In the interleaved form the row found goes on growing from where its last block ended.
  if (found != rows.index.end()) {
    if (!again) nexusError(reader, word.line, strFormat(messages::rowTwice, name.c_str()));
    return *rows.seqs[found->second];
  }
  // Only a new name is counted against NTAX, so later interleaved blocks pass even when all the
  // rows exist.
  if (static_cast<int>(rows.seqs.size()) == format.ntax)
    nexusError(reader, word.line, strFormat(messages::rowBeyondNtax, name.c_str(), format.ntax));
  auto seq = std::make_unique<Seq>();
  seq->name = name;
  rows.index.emplace(name, rows.seqs.size());
  rows.seqs.push_back(std::move(seq));
  return *rows.seqs.back();
}

// Without INTERLEAVE, line ends play no part and the count of states alone closes a row. With
// NCHAR=6, `a ACG TTA b` reads TTA as states, because row a holds 3, and b as a name, because it
// then holds 6.
void readMatrix(NexusReader& reader, const Format& format, Rows& rows) {
  long long start = reader.line;
  if (format.nchar == 0) nexusError(reader, start, messages::matrixBeforeNchar);
  if (format.ntax == 0) nexusError(reader, start, messages::matrixBeforeNtax);
  // A row's states may be one word; none needs more than NCHAR.
  reader.wordLimit = std::max(maxWordBytes, static_cast<std::size_t>(format.nchar) + 1);
  NexusToken word;
  // Set by the first word, which is taken as a name wherever it stands on its line; no states are
  // added before that.
  Seq* row = nullptr;
  bool first = true;
  while (nextNexusWord(reader, word, true)) {
    if (isSemicolon(word)) return;
    // A name begins every row: in the interleaved form each line, in the
    // other a row that holds all its states.
    bool name = first || (format.interleave ? word.lineStart : row->len == format.nchar);
    first = false;
    if (name)
      row = &rowOf(reader, format, rows, word, format.interleave);
    else
      appendStates(reader, format, rows, *row, word);
  }
  nexusError(reader, start, messages::unendedMatrix);
}

// rowOf and appendStates stop at one row or state too many, so this chiefly finds what is lacking,
// such as a last row cut short by the semicolon.
void checkRows(NexusReader& reader, const Format& format, const Rows& rows, long long line) {
  if (static_cast<int>(rows.seqs.size()) != format.ntax)
    nexusError(reader, line, strFormat(messages::rowCount, rows.seqs.size(), format.ntax));
  for (const auto& seq : rows.seqs)
    if (seq->len != format.nchar)
      nexusError(reader, line,
                 strFormat(messages::stateCount, seq->name.c_str(), seq->len, format.nchar));
}

}  // namespace

Seq** Read_Seq_Nexus(InputFile* file, int& numSeqs, set* speciesSet, const ReadingRules& rules) {
  numSeqs = 0;
  NexusReader reader{*file, failAlignment};
  readNexusHeader(reader);
  Format format;
  format.rules = rules;
  Rows rows;
  for (;;) {
    std::string block = nextNexusBlock(reader);
    if (block.empty()) nexusError(reader, reader.line, messages::noDataBlock);
    if (block == "TAXA") {
      // Its labels are not needed: the matrix rows carry the names.
      format.ntax = readNexusTaxa(reader).ntax;
      continue;
    }
    if (block != "DATA" && block != "CHARACTERS") {
      skipNexusBlock(reader);
      continue;
    }
    NexusToken word;
    bool matrixRead = false;
    while (nextNexusWord(reader, word)) {
      if (endsNexusBlock(word)) break;
      if (sameWord(word.text, "DIMENSIONS")) {
        readDimensions(reader, format);
      } else if (sameWord(word.text, "FORMAT")) {
        readFormat(reader, format);
      } else if (sameWord(word.text, "MATRIX")) {
        readMatrix(reader, format, rows);
        // readMatrix reads into a token of its own, so `word` is still the MATRIX command and
        // gives the line to report.
        checkRows(reader, format, rows, word.line);
        matrixRead = true;
      } else {
        skipNexusCommand(reader);
      }
    }
    if (!matrixRead) nexusError(reader, reader.line, strFormat(messages::noMatrix, block.c_str()));
    break;
  }
  // One data set per file: the rest is not read.
  while (getChar(*file) != EOF) {
  }
  // The leaves wait until the whole matrix has been checked, so a refused matrix adds nothing to
  // `speciesSet`; their order is that in which the names first appeared.
  set* tail = lastCell(speciesSet);
  for (std::size_t i = 0; i < rows.seqs.size(); ++i)
    appendLeaf(rows.seqs[i]->name, static_cast<int>(i), tail);
  return releaseSeqs(rows.seqs, numSeqs);
}

}  // namespace dendrix
