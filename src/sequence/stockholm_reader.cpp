#include "sequence/stockholm_reader.h"

#include <cctype>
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
const char* const badName = "the name '%s' %s.";
}  // namespace messages

constexpr char header[] = "# STOCKHOLM";

[[noreturn]] void stockholmError(long long line, const std::string& what) {
  Fatal(strFormat(messages::failure, line, what.c_str()));
}

bool blank(char c) { return c == ' ' || c == '\t'; }

void appendStates(Seq& seq, const std::string& line, std::size_t from, long long lineNumber,
                  const ReadingRules& rules) {
  for (std::size_t i = from; i < line.size(); ++i) {
    char c = line[i];
    if (blank(c)) continue;
    int state = c == '.' ? '-' : std::toupper(static_cast<unsigned char>(c));
    if (state == '.' || !readSymbol(state, rules))
      stockholmError(lineNumber,
                     strFormat(messages::unreadSymbol, c, seq.len + 1, seq.name.c_str()));
    seq.state.push_back(static_cast<char>(state));
    ++seq.len;
  }
}

}  // namespace

bool Starts_Stockholm(InputFile& in) {
  skipBlanks(in);
  return peekText(in, sizeof header - 1) == header;
}

Seq** Read_Seq_Stockholm(InputFile* file, int& numSeqs, set* speciesSet,
                         const ReadingRules& rules) {
  InputFile& in = *file;
  numSeqs = 0;
  std::string line;
  readLine(in, line);        // the header
  long long lineNumber = 1;  // wide: a file may hold more than 2^31 lines
  SeqList seqs;
  std::unordered_map<std::string, std::size_t> rows;  // name -> position
  for (;;) {
    if (!readLine(in, line)) stockholmError(lineNumber, messages::unended);
    ++lineNumber;
    std::size_t start = 0;
    while (start < line.size() && blank(line[start])) ++start;
    if (start == line.size() || line[start] == '#') continue;
    if (line.compare(start, 2, "//") == 0) break;
    std::size_t end = start;
    while (end < line.size() && !blank(line[end])) ++end;
    std::string name = line.substr(start, end - start);
    const std::string fault = nameFault(name);
    if (!fault.empty())
      stockholmError(lineNumber,
                     strFormat(messages::badName, printableName(name).c_str(), fault.c_str()));
    auto [where, added] = rows.emplace(name, seqs.size());
    if (added) {
      seqs.push_back(std::make_unique<Seq>());
      seqs.back()->name = name;
    }
    appendStates(*seqs[where->second], line, end, lineNumber, rules);
  }
  if (seqs.empty()) stockholmError(lineNumber, messages::noSequence);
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
