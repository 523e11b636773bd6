#include "sequence/strict_phylip.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

namespace dendrix {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// A line of the data set: its name field and states (with a blank beside
// each, at most) need no more than this; a longer line is not read (the
// first reading's message stands) and never held whole. The header takes
// `length` 0.
bool readRow(InputFile& in, std::string& line, int length) {
  const std::size_t limit = maxWordBytes + 2 * static_cast<std::size_t>(length);
  return readFilledLineWithin(in, line, limit) == TextRead::whole;
}

// The leading decimal value of a header field, clamped to the int range.
int leadingValue(const std::string& field) {
  // Text without a leading number gives 0, which readHeader refuses; "12x" gives 12.
  long value = std::strtol(field.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// n and L from the first two fields of the header line.
bool readHeader(InputFile& in, int& n, int& length) {
  std::string line;
  if (!readRow(in, line, 0)) return false;
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (fields.size() < 2 && i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    std::size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  if (fields.size() < 2) return false;
  n = leadingValue(fields[0]);
  length = leadingValue(fields[1]);
  return n > 0 && length > 0;
}

// Appends the states of `text`; false on a symbol the relaxed reading
// refuses too, or a full stop with no state of the first sequence to copy.
bool appendStates(Seq& seq, const Seq* first, std::string_view text, const ReadingRules& rules) {
  for (char c : text) {
    if (blank(c)) continue;
    int upper = std::toupper(static_cast<unsigned char>(c));
    if (!readSymbol(upper, rules)) return false;
    if (upper == '.') {
      if (!first || seq.len >= first->len) return false;
      upper = static_cast<unsigned char>(first->state[static_cast<std::size_t>(seq.len)]);
    }
    seq.state.push_back(static_cast<char>(upper));
    ++seq.len;
  }
  return true;
}

// A line that starts a sequence: the name field, then its first states.
bool startSequence(SeqList& seqs, const std::string& line, const ReadingRules& rules) {
  auto seq = std::make_unique<Seq>();
  std::string_view text = line;
  seq->name = blankFreeName(text.substr(0, strictNameWidth));
  if (seq->name.empty()) return false;
  const Seq* first = seqs.empty() ? nullptr : seqs.front().get();
  if (!appendStates(*seq, first, text.substr(std::min(text.size(), strictNameWidth)), rules))
    return false;
  seqs.push_back(std::move(seq));
  return true;
}

bool appendLine(SeqList& seqs, std::size_t index, const std::string& line, int length,
                const ReadingRules& rules) {
  const Seq* first = index == 0 ? nullptr : seqs.front().get();
  Seq& seq = *seqs[index];
  return appendStates(seq, first, line, rules) && seq.len <= length;
}

bool readInterleaved(InputFile& in, SeqList& seqs, int n, int length, const ReadingRules& rules) {
  std::string line;
  for (int i = 0; i < n; ++i) {
    if (!readRow(in, line, length) || !startSequence(seqs, line, rules) ||
        seqs.back()->len > length)
      return false;
  }
  for (;;) {
    bool complete = true;
    for (const auto& s : seqs) complete = complete && s->len == length;
    if (complete) return true;
    for (std::size_t j = 0; j < seqs.size(); ++j)
      if (!readRow(in, line, length) || !appendLine(seqs, j, line, length, rules)) return false;
  }
}

bool readSequential(InputFile& in, SeqList& seqs, int n, int length, const ReadingRules& rules) {
  std::string line;
  for (int i = 0; i < n; ++i) {
    if (!readRow(in, line, length) || !startSequence(seqs, line, rules)) return false;
    std::size_t index = seqs.size() - 1;
    while (seqs[index]->len < length)
      if (!readRow(in, line, length) || !appendLine(seqs, index, line, length, rules)) return false;
    if (seqs[index]->len != length) return false;
  }
  return true;
}

}  // namespace

Seq** Read_Seq_Strict(InputFile* file, bool interleaved, int& numSeqs, set* speciesSet,
                      const ReadingRules& rules) {
  numSeqs = 0;
  int n = 0;
  int length = 0;
  if (!readHeader(*file, n, length)) return nullptr;
  SeqList seqs;
  bool complete = interleaved ? readInterleaved(*file, seqs, n, length, rules)
                              : readSequential(*file, seqs, n, length, rules);
  if (!complete) return nullptr;
  // A name no taxon may have is no strict data set either: the relaxed
  // reading's message (which names it) stands.
  for (const auto& seq : seqs)
    if (!nameFault(seq->name).empty()) return nullptr;
  set* tail = lastCell(speciesSet);
  for (std::size_t i = 0; i < seqs.size(); ++i)
    appendLeaf(seqs[i]->name, static_cast<int>(i), tail);
  return releaseSeqs(seqs, numSeqs);
}

}  // namespace dendrix
