#include "sequence/nexus_alignment.h"

#include <cctype>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/nexus_lexer.h"
#include "core/utils.h"
#include "sequence/strict_phylip.h"

namespace dendrix {

namespace {

[[noreturn]] void failAlignment(const std::string& message) {
  Fatal(stdout, "\n Error: NEXUS alignment, " + message + "\n");
}

struct Format {
  int ntax = 0;
  int nchar = 0;
  char missing = '?';
  char gap = '-';
  char matchchar = 0;  // none unless given
  bool interleave = false;
};

char settingChar(NexusReader& reader, const std::string& key, const std::string& value) {
  if (value.size() != 1) nexusError(reader, reader.line, key + "=" + value + " is not one character.");
  return value[0];
}

void readDimensions(NexusReader& reader, Format& format) {
  for (const auto& [key, value] : readNexusSettings(reader)) {
    if (key == "NTAX") format.ntax = nexusCount(reader, key, value);
    if (key == "NCHAR") format.nchar = nexusCount(reader, key, value);
  }
}

void readFormat(NexusReader& reader, Format& format) {
  int line = reader.line;
  for (const auto& [key, value] : readNexusSettings(reader)) {
    if (key == "DATATYPE") {
      if (!sameWord(value, "DNA") && !sameWord(value, "RNA") && !sameWord(value, "NUCLEOTIDE") &&
          !sameWord(value, "PROTEIN"))
        nexusError(reader, line, "DATATYPE=" + value + ": only DNA, RNA, NUCLEOTIDE and PROTEIN data are read.");
    } else if (key == "MISSING") {
      format.missing = settingChar(reader, key, value);
    } else if (key == "GAP") {
      format.gap = settingChar(reader, key, value);
    } else if (key == "MATCHCHAR") {
      format.matchchar = settingChar(reader, key, value);
    } else if (key == "INTERLEAVE") {
      format.interleave = value.empty() || sameWord(value, "YES");
    } else if (key == "TRANSPOSE" || key == "NOLABELS" || key == "EQUATE" || key == "ITEMS" ||
               key == "STATESFORMAT") {
      nexusError(reader, line, key + " is not read; write the matrix one taxon per row, with names.");
    }
  }
}

struct Rows {
  SeqList seqs;
  std::unordered_map<std::string, std::size_t> index;  // name -> row
};

// Appends the states of one word to `seq`, mapped to the PHYLIP symbols.
void appendStates(NexusReader& reader, const Format& format, Rows& rows, Seq& seq, const NexusToken& word) {
  const Seq* first = rows.seqs.front().get();
  for (char c : word.text) {
    int state = static_cast<unsigned char>(c);
    if (format.matchchar && c == format.matchchar) {
      if (&seq == first || seq.len >= first->len)
        nexusError(reader, word.line, strFormat("the match character '%c' at site %d of taxon %s has no state of "
                                                "the first taxon to copy.",
                                                c, seq.len + 1, seq.name.c_str()));
      state = first->state[static_cast<std::size_t>(seq.len)];
    } else if (c == format.missing) {
      state = '?';
    } else if (c == format.gap) {
      state = '-';
    } else {
      state = std::toupper(state);
      if (state == '.' || !acceptedSymbol(state))
        nexusError(reader, word.line, strFormat("taxon %s: the symbol '%c' at site %d is not read (one state "
                                                "letter, the missing, gap or match character).",
                                                seq.name.c_str(), c, seq.len + 1));
    }
    if (seq.len >= format.nchar)
      nexusError(reader, word.line, strFormat("taxon %s has more than NCHAR=%d states.", seq.name.c_str(),
                                              format.nchar));
    seq.state.push_back(static_cast<char>(state));
    ++seq.len;
  }
}

// The row a name starts: a new taxon while the matrix still lacks some, or
// (interleaved) one seen in an earlier block.
Seq& rowOf(NexusReader& reader, const Format& format, Rows& rows, const NexusToken& word, bool again) {
  std::string name = cutAtCharacter(blankFreeName(word.text), maxSeqName);
  if (name.empty()) nexusError(reader, word.line, "a row of the matrix has an empty name.");
  auto found = rows.index.find(name);
  if (found != rows.index.end()) {
    if (!again) nexusError(reader, word.line, "taxon " + name + " has two rows.");
    return *rows.seqs[found->second];
  }
  if (static_cast<int>(rows.seqs.size()) == format.ntax)
    nexusError(reader, word.line, strFormat("the row of %s is one more than NTAX=%d.", name.c_str(), format.ntax));
  auto seq = std::make_unique<Seq>();
  seq->name = name;
  rows.index.emplace(name, rows.seqs.size());
  rows.seqs.push_back(std::move(seq));
  return *rows.seqs.back();
}

void readMatrix(NexusReader& reader, const Format& format, Rows& rows) {
  int start = reader.line;
  if (format.nchar == 0) nexusError(reader, start, "MATRIX comes before DIMENSIONS NCHAR.");
  if (format.ntax == 0) nexusError(reader, start, "MATRIX comes before NTAX (DIMENSIONS or a TAXA block).");
  NexusToken word;
  Seq* row = nullptr;
  bool first = true;
  while (nextNexusWord(reader, word, true)) {
    if (word.punctuation && word.text == ";") return;
    // A name begins every row: in the interleaved form each line, in the
    // other a row that holds all its states.
    bool name = first || (format.interleave ? word.lineStart : row->len == format.nchar);
    first = false;
    if (name)
      row = &rowOf(reader, format, rows, word, format.interleave);
    else
      appendStates(reader, format, rows, *row, word);
  }
  nexusError(reader, start, "the MATRIX begun here does not end with ';'.");
}

void checkRows(NexusReader& reader, const Format& format, const Rows& rows, int line) {
  if (static_cast<int>(rows.seqs.size()) != format.ntax)
    nexusError(reader, line, strFormat("the matrix holds %zu rows; NTAX is %d.", rows.seqs.size(), format.ntax));
  for (const auto& seq : rows.seqs)
    if (seq->len != format.nchar)
      nexusError(reader, line, strFormat("taxon %s holds %d states; NCHAR is %d.", seq->name.c_str(), seq->len,
                                         format.nchar));
}

// A TAXA block gives NTAX to the matrix; its labels are not needed, since
// the matrix rows carry the names.
void readTaxa(NexusReader& reader, Format& format) {
  NexusToken word;
  while (nextNexusWord(reader, word)) {
    if (sameWord(word.text, "END") || sameWord(word.text, "ENDBLOCK")) {
      skipNexusCommand(reader);
      return;
    }
    if (sameWord(word.text, "DIMENSIONS")) {
      for (const auto& [key, value] : readNexusSettings(reader))
        if (key == "NTAX") format.ntax = nexusCount(reader, key, value);
    } else {
      skipNexusCommand(reader);
    }
  }
  nexusError(reader, reader.line, "the TAXA block has no END;.");
}

}  // namespace

Seq** Read_Seq_Nexus(InputFile* file, int& numSeqs, set* speciesSet) {
  numSeqs = 0;
  NexusReader reader{*file, failAlignment};
  readNexusHeader(reader);
  Format format;
  Rows rows;
  for (;;) {
    std::string block = nextNexusBlock(reader);
    if (block.empty()) nexusError(reader, reader.line, "the file has no DATA or CHARACTERS block.");
    if (block == "TAXA") {
      readTaxa(reader, format);
      continue;
    }
    if (block != "DATA" && block != "CHARACTERS") {
      skipNexusBlock(reader);
      continue;
    }
    NexusToken word;
    bool matrixRead = false;
    while (nextNexusWord(reader, word)) {
      if (sameWord(word.text, "END") || sameWord(word.text, "ENDBLOCK")) break;
      if (sameWord(word.text, "DIMENSIONS")) {
        readDimensions(reader, format);
      } else if (sameWord(word.text, "FORMAT")) {
        readFormat(reader, format);
      } else if (sameWord(word.text, "MATRIX")) {
        readMatrix(reader, format, rows);
        checkRows(reader, format, rows, word.line);
        matrixRead = true;
      } else {
        skipNexusCommand(reader);
      }
    }
    if (!matrixRead) nexusError(reader, reader.line, "the " + block + " block has no MATRIX.");
    break;
  }
  // One data set per file: the rest is not read.
  while (getChar(*file) != EOF) {
  }
  set* tail = lastCell(speciesSet);
  for (std::size_t i = 0; i < rows.seqs.size(); ++i) appendLeaf(rows.seqs[i]->name, static_cast<int>(i), tail);
  return releaseSeqs(rows.seqs, numSeqs);
}

}  // namespace dendrix
