/*
 * Reads an alignment in one forward pass: a line is skipped, ends the loop, or is split into a
 * name and states that join the record of that name, so later blocks extend earlier ones.
 * Starts_Stockholm peeks at the header, and Read_Seq_Stockholm then drops that first line without
 * checking it, so the test belongs before the read. Errors go through stockholmError, which does
 * not return, so code after a check can rely on it.
 */
#include "sequence/stockholm_reader.h"

#include <cctype>
#include <climits>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/fatal.h"
#include "core/format.h"

namespace dendrix {

namespace {

// Messages of this module, by condition.
namespace messages {
const char* const failure = "\n Error: Stockholm alignment, line %lld: %s\n";
const char* const unreadSymbol = "the symbol '%c' at site %d of %s is not read.";
const char* const unended = "the alignment does not end with a line \"//\".";
const char* const noSequence = "the alignment holds no sequence.";
const char* const unequalLengths = "%s holds %d states and %s %d.";
const char* const noState = "the sequences hold no state.";
const char* const nameTooLong = "a name of more than %zu bytes begins '%s...'.";
const char* const tooManyStates = "%s holds more than %d states.";
const char* const badName = "the name '%s' %s.";
}  // namespace messages

constexpr char header[] = "# STOCKHOLM";

[[noreturn]] void stockholmError(long long line, const std::string& what) {
  Fatal(strFormat(messages::failure, line, what.c_str()));
}

bool blank(int c) { return c == ' ' || c == '\t'; }
bool lineEnd(int c) { return c == '\n' || c == '\r'; }

// Consumes the rest of the line and its end (LF, CR or CR LF).
void skipRestOfLine(InputFile& in) {
  for (int c = getChar(in); c != EOF; c = getChar(in)) {
    if (c == '\n') return;
    if (c == '\r') {
      // CR LF is one line end; an LF left behind would count as an extra empty line and shift the
      // line numbers in later messages.
      if (peekChar(in) == '\n') getChar(in);
      return;
    }
  }
}

// The name that starts a line, up to a blank or the line end. A name is
// never longer than a word may be.
std::string readName(InputFile& in, long long lineNumber) {
  std::string name;
  for (int c = peekChar(in); c != EOF && !lineEnd(c) && !blank(c); c = peekChar(in)) {
    // Tested before the byte is added, so a name of exactly maxWordBytes passes and a longer one
    // stops the read without growing further.
    if (name.size() == maxWordBytes)
      stockholmError(lineNumber,
                     strFormat(messages::nameTooLong, maxWordBytes, name.substr(0, 20).c_str()));
    name.push_back(static_cast<char>(getChar(in)));
  }
  return name;
}

// Appends the states of the rest of the line, read as they come (a line is
// never held whole), and consumes its end.
void appendStates(Seq& seq, InputFile& in, long long lineNumber, const ReadingRules& rules) {
  for (int c = getChar(in); c != EOF; c = getChar(in)) {
    if (lineEnd(c)) {
      if (c == '\r' && peekChar(in) == '\n') getChar(in);
      return;
    }
    if (blank(c)) continue;
    // A full stop becomes a gap before readSymbol sees it, since here it does not stand for the
    // first sequence's state.
    int state = c == '.' ? '-' : std::toupper(c);
    if (state == '.' || !readSymbol(state, rules))
      stockholmError(lineNumber,
                     strFormat(messages::unreadSymbol, c, seq.len + 1, seq.name.c_str()));
    // Tested before the increment, because len is an int and would overflow.
    if (seq.len == INT_MAX)
      stockholmError(lineNumber, strFormat(messages::tooManyStates, seq.name.c_str(), INT_MAX));
    seq.state.push_back(static_cast<char>(state));
    ++seq.len;
  }
}

}  // namespace

bool Starts_Stockholm(InputFile& in) {
  skipBlanks(in);
  // The terminating null is left out, so 11 characters are compared and the version after them is
  // not.
  return peekText(in, sizeof header - 1) == header;
}

Seq** Read_Seq_Stockholm(InputFile* file, int& numSeqs, set* speciesSet,
                         const ReadingRules& rules) {
  InputFile& in = *file;
  numSeqs = 0;
  skipRestOfLine(in);        // the header
  long long lineNumber = 1;  // wide: a file may hold more than 2^31 lines
  SeqList seqs;
  std::unordered_map<std::string, std::size_t> rows;  // name -> position
  for (;;) {
    if (atEndOfInput(in)) stockholmError(lineNumber, messages::unended);
    ++lineNumber;
    while (blank(peekChar(in))) getChar(in);
    int c = peekChar(in);
    // At the end of input nothing is left to skip, and the next pass reports the missing closing
    // line.
    if (c == EOF || lineEnd(c) || c == '#') {
      skipRestOfLine(in);
      continue;
    }
    // Tested before a name is read, or the closing line would start a sequence named "//".
    if (peekText(in, 2) == "//") {
      skipRestOfLine(in);
      break;
    }
    std::string name = readName(in, lineNumber);
    const std::string fault = nameFault(name);
    if (!fault.empty())
      stockholmError(lineNumber,
                     strFormat(messages::badName, printableName(name).c_str(), fault.c_str()));
    // seqs.size() is the position a new record is about to take; a known name keeps its old one.
    // For lines A, B, A, B the map holds A at 0 and B at 1, and the third line extends record 0.
    auto [where, added] = rows.emplace(name, seqs.size());
    if (added) {
      seqs.push_back(std::make_unique<Seq>());
      seqs.back()->name = name;
    }
    appendStates(*seqs[where->second], in, lineNumber, rules);
  }
  if (seqs.empty()) stockholmError(lineNumber, messages::noSequence);
  // Lengths can differ while blocks are still arriving, so they are compared only after the
  // closing line.
  for (const auto& seq : seqs)
    if (seq->len != seqs.front()->len)
      stockholmError(lineNumber, strFormat(messages::unequalLengths, seq->name.c_str(), seq->len,
                                           seqs.front()->name.c_str(), seqs.front()->len));
  if (seqs.front()->len == 0) stockholmError(lineNumber, messages::noState);
  set* tail = lastCell(speciesSet);
  for (std::size_t i = 0; i < seqs.size(); ++i)
    appendLeaf(seqs[i]->name, static_cast<int>(i), tail);
  return releaseSeqs(seqs, numSeqs);
}

}  // namespace dendrix
