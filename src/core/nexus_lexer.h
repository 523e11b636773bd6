// The words of a NEXUS file, shared by the readers of its DATA, CHARACTERS,
// DISTANCES and TREES blocks: comments in square brackets (nested ones
// too) are skipped, a quoted word ('...', '' for a quote) is one word, and
// the punctuation characters are words of their own. Commands and keys
// compare without regard to case.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/fatal.h"
#include "core/input_file.h"

namespace dendrix {

struct NexusToken {
  std::string text;  // the word (quotes removed) or one punctuation character
  bool quoted = false;
  bool punctuation = false;
  bool lineStart = false;  // a line end stands between this word and the one before
  long long line = 0;      // counted from 1
};

// Reads one NEXUS file. `fail` turns every message of a malformed file
// ("line N: ...") into the failure thrown: each reader words it its own way.
struct NexusReader {
  using Fail = FatalError (*)(const std::string& message);
  NexusReader(InputFile& file, Fail failure) : in(file), fail(failure) {}

  InputFile& in;
  Fail fail;
  long long line = 1;  // wide: a file may hold more than 2^31 lines
  // The longest word read: a longer one fails, naming its first bytes,
  // before it is held whole. A reader whose words are rows of states raises
  // it to what its data set declares.
  std::size_t wordLimit = maxWordBytes;
  bool lineEnded = false;  // since the last word
  bool pending = false;    // `held` is read again by the next call
  NexusToken held;
};

// Skips white space and tells whether "#NEXUS" (any case) follows.
bool startsNexus(InputFile& in);

// Consumes the "#NEXUS" that startsNexus found.
void readNexusHeader(NexusReader& reader);

// The next word; false at the end of the file. With `stateWords` only white
// space, ';', quotes and comments end a word, so that the states of a matrix
// row ("AC-?.") stay one word.
bool nextNexusWord(NexusReader& reader, NexusToken& token, bool stateWords = false);

// Hands `token` back: the next call returns it again.
void unreadNexusWord(NexusReader& reader, const NexusToken& token);

// The text up to the next ';' outside quotes and comments, comments left
// out and quotes kept as written; the ';' is consumed.
std::string nexusTextToSemicolon(NexusReader& reader);

bool sameWord(const std::string& word, const char* upperCase);

// Moves to the next "BEGIN name;" and returns the name in upper case, or ""
// at the end of the file.
std::string nextNexusBlock(NexusReader& reader);

// Skips the rest of a command, up to and including its ';'.
void skipNexusCommand(NexusReader& reader);

// Skips the rest of a block, up to and including "END;" or "ENDBLOCK;".
void skipNexusBlock(NexusReader& reader);

// Whether `word` opens the END (or ENDBLOCK) command of a block.
bool endsNexusBlock(const NexusToken& word);
bool isSemicolon(const NexusToken& word);

// What a TAXA block says: NTAX (0 when not given) and the TAXLABELS as
// written, quotes removed.
struct NexusTaxa {
  int ntax = 0;
  std::vector<std::string> labels;
  std::vector<long long> lines;  // the line of each label
};

// Reads the rest of a TAXA block whose BEGIN was just read, up to its END.
NexusTaxa readNexusTaxa(NexusReader& reader);

// The settings of a command (DIMENSIONS, FORMAT), up to its ';': each a key
// in upper case and its value ("" for a key given alone).
std::vector<std::pair<std::string, std::string>> readNexusSettings(NexusReader& reader);

// A value as a count: a positive number, or the reader fails with a message
// naming `key`.
int nexusCount(NexusReader& reader, const std::string& key, const std::string& value);

// Throws the reader's failure for "line N: " followed by `what`.
[[noreturn]] void nexusError(NexusReader& reader, long long line, const std::string& what);

}  // namespace dendrix
