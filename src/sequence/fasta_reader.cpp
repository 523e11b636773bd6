#include "sequence/fasta_reader.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/fatal.h"
#include "core/format.h"
#include "core/scope_exit.h"

namespace dendrix {

namespace {

// Messages of this module, by condition.
namespace messages {
const char* const emptySequence = "\n Error: species %s's sequence is empty.\n";
const char* const lengthMismatch =
    "\n Error: Problem with species %s's sequence.\n"
    "\n        Observed length=%d expected length=%d.\n";
const char* const noSequence = "\n Error: the FASTA alignment holds no sequence.\n";
const char* const notFasta =
    "\n Error: a FASTA alignment begins with '>' and a sequence name, "
    "not \"%c\".\n";
const char* const headerWithoutName = "\n Error: the header of sequence %d has no name.\n";
const char* const duplicateName = "\n Error: two sequences are named %s.\n";
const char* const nameTooLong = "\n Error: a name of more than %zu bytes begins '%s...'.\n";
}  // namespace messages

bool isSpace(int c) { return c != EOF && std::isspace(c); }

// Consumes the rest of the current line and its line end (LF, CR or CR LF).
void skipLine(InputFile& in) {
  for (;;) {
    int c = getChar(in);
    if (c == EOF || c == '\n') return;
    if (c == '\r') {
      if (peekChar(in) == '\n') getChar(in);
      return;
    }
  }
}

// Reads the header line whose '>' is the next byte and returns its first
// word, uncut ("" when the header has none). Blanks between '>' and the word
// are allowed; the line end is consumed.
std::string readHeaderWord(InputFile& in) {
  getChar(in);  // '>'
  int c = peekChar(in);
  while (c == ' ' || c == '\t') {
    getChar(in);
    c = peekChar(in);
  }
  std::string word;
  while (c != EOF && !isSpace(c)) {
    if (word.size() == maxWordBytes)
      Fatal(strFormat(messages::nameTooLong, maxWordBytes, word.substr(0, 20).c_str()));
    word.push_back(static_cast<char>(getChar(in)));
    c = peekChar(in);
  }
  skipLine(in);
  return word;
}

// Reads the state lines of sequence `index` up to the next header or the end
// of the file. The records are passed as the raw view the line reader takes
// (it copies full stops from record 0).
void readStates(std::vector<Seq*>& view, int index, InputFile& in, const ReadingRules& rules) {
  for (;;) {
    int c = peekChar(in);
    if (c == EOF || c == '>') return;
    if (Read_One_Line_Seq(view.data(), index, &in, rules) == 0) return;
  }
}

void checkLength(const Seq& seq, const Seq& first) {
  if (seq.len == 0) Fatal(strFormat(messages::emptySequence, seq.name.c_str()));
  if (seq.len != first.len) {
    Fatal(strFormat(messages::lengthMismatch, seq.name.c_str(), seq.len, first.len));
  }
}

}  // namespace

bool Starts_Fasta(InputFile& in) {
  skipBlanks(in);
  return peekChar(in) == '>';
}

Seq** Read_Seq_Fasta(InputFile* file, int& numSeqs, set* speciesSet, const ReadingRules& rules) {
  InputFile& in = *file;
  numSeqs = 0;
  if (!Starts_Fasta(in)) {
    int c = peekChar(in);
    if (c == EOF) Fatal(messages::noSequence);
    Fatal(strFormat(messages::notFasta, c));
  }
  SeqList seqs;
  std::vector<Seq*> view;
  std::unordered_map<std::string, int> seen;  // header word -> position
  set* tail = lastCell(speciesSet);

  while (peekChar(in) == '>') {
    int index = static_cast<int>(seqs.size());
    std::string word = readHeaderWord(in);
    if (word.empty()) Fatal(strFormat(messages::headerWithoutName, index + 1));
    if (!seen.emplace(word, index).second) Fatal(strFormat(messages::duplicateName, word.c_str()));
    auto seq = std::make_unique<Seq>();
    seq->name = word;
    appendLeaf(seq->name, index, tail);
    view.push_back(seq.get());
    seqs.push_back(std::move(seq));
    readStates(view, index, in, rules);
    checkLength(*seqs.back(), *seqs.front());
  }

  return releaseSeqs(seqs, numSeqs);
}

Seq** Read_Seq_Records(const std::vector<SequenceRecord>& records, int& numSeqs, set* speciesSet,
                       const ReadingRules& rules) {
  numSeqs = 0;
  if (records.empty()) Fatal(messages::noSequence);
  SeqList seqs;
  std::vector<Seq*> view;
  std::unordered_map<std::string, int> seen;
  set* tail = lastCell(speciesSet);
  for (const SequenceRecord& record : records) {
    const int index = static_cast<int>(seqs.size());
    auto seq = std::make_unique<Seq>();
    seq->name = record.name;
    appendLeaf(seq->name, index, tail);
    if (!seen.emplace(record.name, index).second)
      Fatal(strFormat(messages::duplicateName, record.name.c_str()));
    view.push_back(seq.get());
    seqs.push_back(std::move(seq));
    InputFile* text = inputFromText(record.text);
    ScopeExit close([text] { closeInput(text); });
    while (Read_One_Line_Seq(view.data(), index, text, rules) == 1) {
    }
    checkLength(*seqs.back(), *seqs.front());
  }
  return releaseSeqs(seqs, numSeqs);
}

}  // namespace dendrix
