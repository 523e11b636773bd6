#include "sequence/alignment_reader.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "core/codes.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/log.h"
#include "core/nexus_lexer.h"
#include "core/progress.h"
#include "core/second_reading.h"
#include "core/warning.h"
#include "sequence/fasta_reader.h"
#include "sequence/nexus_alignment.h"
#include "sequence/stockholm_reader.h"
#include "sequence/strict_phylip.h"

namespace dendrix {

namespace {

// Messages of this module, by condition.
namespace messages {
const char* const badSymbol = "\n Error: bad symbol: \"%c\" at position %d of species %s.\n";
const char* const dotInFirstSequence = "Symbol \".\" should not appear in the first sequence.";
const char* const dotWithoutState =
    "\n Error: symbol \".\" at position %d of species %s has no state of the "
    "first sequence to copy.\n";
const char* const badFormat = "Problem with sequence format.";
const char* const checkLength = "\n Error: Check sequence '%s' length.\n";
const char* const missingSequences = "\n Error: One or more missing sequences in block %d.\n";
const char* const lengthMismatch =
    "\n Error: Problem with species %s's sequence.\n"
    "\n        Observed length=%d expected length=%d.\n";
const char* const sequenceProblem = "\n Error: Problem with species %s's sequence.\n";
const char* const sequenceProblemShort = "\n Err: Problem with species %s's sequence.\n";
const char* const sequenceProblemCheckFormat =
    "\n Err: Problem with species %s's sequence (check the format).\n";
const char* const fastaOneDataset =
    "\n Error: FASTA files hold one data set; data set %d cannot be read.\n";
const char* const endsBeforeHeader =
    "\n Error: the input file ends before the header of data set %d.\n";
const char* const tooManyStates = "\n Error: the sequence of %s holds more than %d states.\n";
const char* const nameTooLong = "a name of more than %zu bytes begins '%s...'.";
const char* const nothingComparable =
    "\n Error: dataset %d: no site holds a state in two sequences (the other symbols are gaps or "
    "undetermined), so no pair of sequences can be compared.\n";
const char* const badName = "\n Error: the name of sequence %d ('%s') %s.\n";
const char* const readSequential =
    "dataset %d does not read in the interleaved layout and is read in the sequential one "
    "(--format=S).";
const char* const stopsAsUnknown =
    "dataset %d: %lld stop%s ('*') read as the unknown amino acid X.";
}  // namespace messages

constexpr char acceptedSymbols[] = "ABCDEFGHIKLMNOPQRSTUVWXYZ?-.";

// The leading decimal value of a token, as atoi reads it, but clamped to the
// int range instead of overflowing.
int leadingInt(const std::string& token) {
  errno = 0;
  long value = std::strtol(token.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// After a CR, a following LF belongs to the same line end.
void finishLineEnd(int c, InputFile& in) {
  if (c == '\r' && peekChar(in) == '\n') getChar(in);
}

// Appends the rest of the current line to `seq`. `first` is the first
// sequence of the data set, whose state a full stop copies; nullptr when
// `seq` is the first sequence itself. States past the first `kept` are
// checked and counted but not stored: a sequence that long is refused by
// its length, and a few megabytes of gzip must not fill memory before.
int appendLine(Seq& seq, const Seq* first, InputFile& in, const ReadingRules& rules, int kept) {
  for (;;) {
    int c = getChar(in);
    if (c == EOF) return 0;
    if (c == '\n' || c == '\r') {
      finishLineEnd(c, in);
      return 1;
    }
    if (c == ' ' || c == '\t') continue;
    int upper = std::toupper(c);
    if (!readSymbol(upper, rules)) {
      Fatal(strFormat(messages::badSymbol, upper, seq.len, seq.name.c_str()));
    }
    if (upper == '.') {
      if (!first) Exit(messages::dotInFirstSequence);
      // The first sequence must already hold this site, or there is no state
      // to copy (a shorter first line in the block).
      if (seq.len >= first->len) {
        Fatal(strFormat(messages::dotWithoutState, seq.len, seq.name.c_str()));
      }
      if (seq.len < kept)
        upper = static_cast<unsigned char>(first->state[static_cast<std::size_t>(seq.len)]);
    }
    if (seq.len == INT_MAX) Fatal(strFormat(messages::tooManyStates, seq.name.c_str(), INT_MAX));
    if (seq.len < kept) seq.state.push_back(static_cast<char>(upper));
    ++seq.len;
  }
}

int appendLine(SeqList& seqs, int index, InputFile& in, const ReadingRules& rules, int length) {
  const Seq* first = index == 0 ? nullptr : seqs[0].get();
  return appendLine(*seqs[static_cast<std::size_t>(index)], first, in, rules, length);
}

// Reads n and L. False when the file ends before the first token.
bool readHeader(InputFile& in, int& n, int& length) {
  std::string token;
  if (!readToken(in, token)) return false;
  n = leadingInt(token);
  if (n <= 0) Exit(messages::badFormat);
  if (!readToken(in, token)) Exit(messages::badFormat);
  length = leadingInt(token);
  if (length <= 0) Exit(messages::badFormat);
  // readToken has consumed the one separator after the length; whatever else
  // stands on the line is the start of the first name.
  return true;
}

// Reads a name token (cut: of at most maxSeqName characters), leaving the
// character after it in the stream. False when the file ends before any name
// character.
bool readName(InputFile& in, std::string& name, PhylipNames rule) {
  name.clear();
  skipBlanks(in);
  int c = peekChar(in);
  if (c == EOF) return false;
  const std::size_t most = rule == PhylipNames::cut ? maxSeqName : maxWordBytes;
  while (c != EOF && !std::isspace(c) && name.size() < most) {
    name.push_back(static_cast<char>(getChar(in)));
    c = peekChar(in);
  }
  if (rule == PhylipNames::whole && c != EOF && !std::isspace(c))
    Exit(strFormat(messages::nameTooLong, maxWordBytes, name.substr(0, 20).c_str()));
  return true;
}

// Creates record `index`, reads its name and adds its leaf after `tail`, the
// set's last cell, which then moves to the new cell. The first name missing
// means the file ended right after the header.
void startSequence(SeqList& seqs, int index, InputFile& in, set*& tail, PhylipNames rule) {
  auto seq = std::make_unique<Seq>();
  if (!readName(in, seq->name, rule) && index == 0) Exit(messages::badFormat);
  appendLeaf(phylipLabel(seq->name, rule), index, tail);
  seqs.push_back(std::move(seq));
}

bool allOfLength(const SeqList& seqs, int length) {
  for (const auto& s : seqs)
    if (s->len != length) return false;
  return true;
}

void finalLengthCheck(const SeqList& seqs, int length) {
  for (const auto& s : seqs) {
    if (s->len != length) Fatal(strFormat(messages::checkLength, s->name.c_str()));
  }
}

// A separator line between blocks. Returns false at the end of the file;
// otherwise the line must be empty.
bool readSeparator(InputFile& in, int blocks) {
  int c = getChar(in);
  if (c == EOF) return false;
  if (c != '\n' && c != '\r') Fatal(strFormat(messages::missingSequences, blocks));
  finishLineEnd(c, in);
  return true;
}

// Appends a line of an interleaved block to sequence j of n. False when the
// file ends there, which only the last sequence may do; `problem` names the
// sequence of any other.
bool readBlockLine(SeqList& seqs, int j, int n, InputFile& in, const ReadingRules& rules,
                   int length, const char* problem) {
  if (appendLine(seqs, j, in, rules, length) != 0) return true;
  if (j == n - 1) return false;
  Fatal(strFormat(problem, seqs[static_cast<std::size_t>(j)]->name.c_str()));
}

void readInterleavedBlocks(SeqList& seqs, int n, int length, InputFile& in,
                           const ReadingRules& rules) {
  if (seqs[0]->len == length) return;  // one block only
  for (int blocks = 1;; ++blocks) {
    if (!readSeparator(in, blocks)) return;
    if (allOfLength(seqs, length)) return;
    for (int j = 0; j < n; ++j) {
      const Seq& s = *seqs[static_cast<std::size_t>(j)];
      if (s.len > length) {
        Fatal(strFormat(messages::lengthMismatch, s.name.c_str(), s.len, length));
      }
      if (!readBlockLine(seqs, j, n, in, rules, length, messages::sequenceProblem)) return;
    }
  }
}

// Sequence i's states in the sequential layout: lines until it holds the
// header's length, which it must reach.
void readWholeSequence(SeqList& seqs, int i, InputFile& in, const ReadingRules& rules, int length) {
  const Seq& s = *seqs[static_cast<std::size_t>(i)];
  bool more = true;
  while (s.len < length && more) more = appendLine(seqs, i, in, rules, length) == 1;
  if (s.len != length) {
    Fatal(strFormat(messages::sequenceProblemCheckFormat, s.name.c_str()));
  }
}

// Both PHYLIP layouts: the header, then each sequence started by its name.
// Interleaved, the rest of the name's line is the first block's share and
// the later blocks follow; sequential, each sequence is read whole before
// the next name. Returns nullptr when the file ends before the header.
Seq** readPhylipLayout(InputFile& in, bool interleaved, int& numSeqs, set* speciesSet,
                       const ReadingRules& rules) {
  int n = 0;
  int length = 0;
  numSeqs = 0;
  if (!readHeader(in, n, length)) return nullptr;
  SeqList seqs;
  set* tail = lastCell(speciesSet);
  bool ended = false;  // the file ends on the last sequence's first line
  for (int i = 0; i < n && !ended; ++i) {
    startSequence(seqs, i, in, tail, rules.names);
    if (interleaved)
      ended = !readBlockLine(seqs, i, n, in, rules, length, messages::sequenceProblemShort);
    else
      readWholeSequence(seqs, i, in, rules, length);
  }
  if (interleaved) {
    if (!ended) readInterleavedBlocks(seqs, n, length, in, rules);
    finalLengthCheck(seqs, length);
  }
  return releaseSeqs(seqs, numSeqs);
}

// Replaces the gap, undetermined and stop symbols and reports the sites at
// which no sequence has a determined state. Returns the number of stops
// ('*') made unknown.
long long normaliseStates(Seq** seqs, int n, int length, DataType dataType) {
  long long stops = 0;
  for (int i = 0; i < n; ++i) {
    for (char& c : seqs[i]->state) {
      if (c == '*') ++stops;
      if (c == '?' || c == '-' || c == '*' || (dataType == DataType::DNA && c == 'N'))
        c = 'X';
      else if (c == 'U')
        c = 'T';
    }
  }
  int undetermined = 0;
  for (int s = 0; s < length; ++s) {
    bool all = true;
    for (int i = 0; i < n && all; ++i) all = seqs[i]->state[static_cast<std::size_t>(s)] == 'X';
    if (all) ++undetermined;
  }
  if (undetermined > 0 && !logQuiet()) {
    if (dataType == DataType::DNA)
      logText(
          "\n . %d sites are made from completely undetermined states ('X', '-', '?' or 'N')...\n",
          undetermined);
    else
      logText("\n . %d sites are made from completely undetermined states ('X', '-', '?')...\n",
              undetermined);
  }
  return stops;
}

// Whether some site holds a determined state (not X, which the gaps and
// undetermined symbols have become) in two sequences: without one, no
// distance has any site to be computed from, and every model would write a
// tree of made-up lengths.
bool someSiteComparable(Seq** seqs, int n, int length) {
  for (int s = 0; s < length; ++s) {
    int determined = 0;
    for (int i = 0; i < n; ++i)
      if (seqs[i]->state[static_cast<std::size_t>(s)] != 'X' && ++determined == 2) return true;
  }
  return false;
}

// Whether `reading` reads the data set to its end; a refusal only says no
// (a later reading, or the first one's message, takes over).
bool readsCompletely(const std::function<void()>& reading) { return !refusalOf(reading); }

// One PHYLIP data set: the layout's reading, then, when that refuses the
// bytes, the strict reading of the same bytes. A data set the interleaved
// readings refuse is read in the sequential layout, relaxed then strict,
// and taken when it reads completely there (`sequentialTaken` then tells);
// otherwise the first refusal stands.
Seq** readPhylip(InputFile& in, bool interleaved, int& numSeqs, set* speciesSet,
                 const ReadingRules& rules, bool& sequentialTaken) {
  Seq** seqs = nullptr;
  sequentialTaken = false;
  SetEnd end = setEnd(speciesSet);
  auto again = [&] {
    truncateSet(end);
    return rewindInput(in);
  };
  readWithSecondChance(
      in,
      [&] {
        seqs = interleaved ? Read_Seq_Interleaved(&in, numSeqs, speciesSet, rules)
                           : Read_Seq_Sequential(&in, numSeqs, speciesSet, rules);
      },
      [&] { truncateSet(end); },
      [&] {
        seqs = Read_Seq_Strict(&in, interleaved, numSeqs, speciesSet, rules);
        if (seqs || !interleaved) return seqs != nullptr;
        sequentialTaken = (again() && readsCompletely([&] {
                             seqs = Read_Seq_Sequential(&in, numSeqs, speciesSet, rules);
                           }) &&
                           seqs) ||
                          (again() && (seqs = Read_Seq_Strict(&in, 0, numSeqs, speciesSet, rules)));
        if (!sequentialTaken) truncateSet(end);
        return sequentialTaken;
      });
  return seqs;
}

}  // namespace

bool acceptedSymbol(int upper) {
  return upper != 0 && std::strchr(acceptedSymbols, upper) != nullptr;
}

bool readSymbol(int upper, const ReadingRules& rules) {
  return acceptedSymbol(upper) || (rules.stops && upper == '*');
}

Seq** releaseSeqs(SeqList& seqs, int& numSeqs) {
  numSeqs = static_cast<int>(seqs.size());
  auto** array = new Seq*[seqs.size()];
  for (std::size_t i = 0; i < seqs.size(); ++i) array[i] = seqs[i].release();
  return array;
}

set* lastCell(set* S) {
  while (S->secondNode) S = S->secondNode;
  return S;
}

void appendLeaf(const std::string& label, int index, set*& tail) {
  node* v = makeNode(label, -1);
  v->index2 = index;
  appendToSet(v, tail);
  const std::string fault = nameFault(label);
  if (!fault.empty())
    Fatal(strFormat(messages::badName, index + 1, printableName(label).c_str(), fault.c_str()));
}

void skipBlanks(InputFile& in) {
  int c = peekChar(in);
  while (c != EOF && std::isspace(c)) {
    getChar(in);
    c = peekChar(in);
  }
}

int Read_One_Line_Seq(Seq** seqs, int index, InputFile* file, const ReadingRules& rules) {
  const Seq* first = index == 0 ? nullptr : seqs[0];
  // A later sequence longer than the first is refused by its length.
  return appendLine(*seqs[index], first, *file, rules, first ? first->len : INT_MAX);
}

Seq** Read_Seq_Interleaved(InputFile* file, int& numSeqs, set* speciesSet,
                           const ReadingRules& rules) {
  return readPhylipLayout(*file, true, numSeqs, speciesSet, rules);
}

Seq** Read_Seq_Sequential(InputFile* file, int& numSeqs, set* speciesSet,
                          const ReadingRules& rules) {
  return readPhylipLayout(*file, false, numSeqs, speciesSet, rules);
}

AlignmentForm alignmentFormOf(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  text.remove_prefix(start);
  if (!text.empty() && text[0] == '>') return AlignmentForm::fasta;
  if (text.size() >= 6) {
    std::string head(text.substr(0, 6));
    for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (head == "#NEXUS") return AlignmentForm::nexus;
  }
  if (text.substr(0, 11) == "# STOCKHOLM") return AlignmentForm::stockholm;
  return AlignmentForm::phylip;
}

AlignmentForm sniffAlignment(InputFile& in) {
  skipBlanks(in);
  return alignmentFormOf(peekText(in, 11));
}

Seq** Read_Seq(InputFile* file, AlignmentLayout layout, int& numSeqs, int& numSites,
               set* speciesSet, int dataSet, const ReadingRules& rules) {
  Seq** seqs = nullptr;
  AlignmentForm form = sniffAlignment(*file);
  if (form == AlignmentForm::nexus) {
    seqs = Read_Seq_Nexus(file, numSeqs, speciesSet, rules);
  } else if (form == AlignmentForm::stockholm) {
    seqs = Read_Seq_Stockholm(file, numSeqs, speciesSet, rules);
  } else if (layout == AlignmentLayout::FASTA || form == AlignmentForm::fasta) {
    if (dataSet > 1) Fatal(strFormat(messages::fastaOneDataset, dataSet));
    seqs = Read_Seq_Fasta(file, numSeqs, speciesSet, rules);
  } else {
    bool sequential = false;
    seqs = readPhylip(*file, layout == AlignmentLayout::INTERLEAVED, numSeqs, speciesSet, rules,
                      sequential);
    if (sequential) Warning(strFormat(messages::readSequential, dataSet));
  }
  if (!seqs) {
    Fatal(strFormat(messages::endsBeforeHeader, dataSet));
  }
  numSites = seqs[0]->len;
  return seqs;
}

namespace {

ReadingRules rulesOf(DataType dataType, PhylipNames names) {
  ReadingRules rules;
  rules.names = names;
  rules.stops = dataType == DataType::PROTEIN;
  return rules;
}

// What every reading of a data set ends with: the states normalised, and a
// data set refused where no pair can be compared. Releases the records when
// it refuses them.
Seq** finishDataset(Seq** seqs, int numSeqs, int numSites, DataType dataType, int dataSet) {
  if (logVerbose()) {
    logText("  . Number of sequences: %d.\n", numSeqs);
    logText("  . Length of sequences: %d.\n", numSites);
  }
  const long long stops = normaliseStates(seqs, numSeqs, numSites, dataType);
  if (stops > 0)
    Warning(strFormat(messages::stopsAsUnknown, dataSet, stops, stops == 1 ? "" : "s"));
  if (numSeqs >= 2 && !someSiteComparable(seqs, numSeqs, numSites)) {
    Free_Seq(seqs, numSeqs);
    Fatal(strFormat(messages::nothingComparable, dataSet));
  }
  return seqs;
}

}  // namespace

Seq** Get_Seq(InputFile* file, AlignmentLayout layout, int& numSeqs, int& numSites,
              DataType dataType, set* speciesSet, int dataSet, PhylipNames names) {
  Seq** seqs =
      Read_Seq(file, layout, numSeqs, numSites, speciesSet, dataSet, rulesOf(dataType, names));
  return finishDataset(seqs, numSeqs, numSites, dataType, dataSet);
}

Seq** Get_Seq_Records(const std::vector<SequenceRecord>& records, int& numSeqs, int& numSites,
                      DataType dataType, set* speciesSet, int dataSet) {
  Seq** seqs =
      Read_Seq_Records(records, numSeqs, speciesSet, rulesOf(dataType, PhylipNames::whole));
  numSites = seqs[0]->len;
  return finishDataset(seqs, numSeqs, numSites, dataType, dataSet);
}

void Free_Seq(Seq** seqs, int count) {
  if (!seqs) return;
  for (int i = 0; i < count; ++i) delete seqs[i];
  delete[] seqs;
}

}  // namespace dendrix
