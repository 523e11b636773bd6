/*
 * Splits a NEXUS stream into words, quoted words and punctuation marks, and builds on these to
 * skip commands and blocks and to read settings and the TAXA block. The reader's bytes are
 * consumed through take, which keeps the line count that tokens and messages carry. One token can
 * be handed back; it waits in the reader and is served before new bytes. nextNexusBlock stops
 * after the semicolon that ends BEGIN, where readNexusTaxa or skipNexusBlock can take over up to
 * the end of the block. Malformed input ends in nexusError, which throws.
 */
#include "core/nexus_lexer.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/format.h"

namespace dendrix {

namespace {

// Messages of this module, by condition.
namespace messages {
const char* const unclosedComment = "a comment opened here is never closed.";
const char* const unclosedQuote = "a quoted word opened here is never closed.";
const char* const unendedCommand = "a command begun here does not end with ';'.";
const char* const blockWithoutName = "BEGIN is not followed by a block name.";
const char* const blockWithoutEnd = "a block begun before here has no END;.";
const char* const settingWithoutValue = "%s= has no value.";
const char* const notACount = "%s=%s is not a positive count.";
const char* const taxaWithoutEnd = "the TAXA block has no END;.";
const char* const wordTooLong = "a word of more than %zu bytes begins '%s...'.";
}  // namespace messages

constexpr char punctuationCharacters[] = "(){}/\\,;:=*\"`+-<>";

bool isPunctuation(int c) {
  // strchr also finds the string's closing zero, so a zero byte has to be ruled out first.
  return c != EOF && c != 0 && std::strchr(punctuationCharacters, c) != nullptr;
}

bool isBlank(int c) { return c != EOF && std::isspace(c); }

int take(NexusReader& reader) {
  int c = getChar(reader.in);
  // CR LF counts as one line end: the CR is passed over when LF follows, and the LF then counts. A
  // lone CR counts by itself.
  if (c == '\n' || (c == '\r' && peekChar(reader.in) != '\n')) {
    ++reader.line;
    reader.lineEnded = true;
  }
  return c;
}

// Skips a comment whose '[' was just read.
void skipComment(NexusReader& reader) {
  // Kept so that the message names the line of the opening bracket, not the end of the file.
  long long start = reader.line;
  // Wide: a small compressed file can hold 2^31 nested brackets.
  long long depth = 1;
  // Brackets nest: in [a[b]c] the depth goes 1, 2, 1, 0, and only the last bracket ends the
  // comment.
  while (depth > 0) {
    int c = take(reader);
    if (c == EOF) nexusError(reader, start, messages::unclosedComment);
    if (c == '[') ++depth;
    if (c == ']') --depth;
  }
}

// Skips white space and comments; the next byte starts a word, or is EOF.
void skipSpace(NexusReader& reader) {
  for (;;) {
    int c = peekChar(reader.in);
    if (isBlank(c)) {
      take(reader);
    } else if (c == '[') {
      take(reader);
      skipComment(reader);
    } else {
      return;
    }
  }
}

void checkWordLength(NexusReader& reader, long long line, const std::string& word) {
  // Runs after each added byte, so a word is refused when it is one byte over the limit. The
  // message shows just its first 20 bytes.
  if (word.size() > reader.wordLimit)
    nexusError(reader, line,
               strFormat(messages::wordTooLong, reader.wordLimit, word.substr(0, 20).c_str()));
}

// Reads a quoted word whose opening quote is next.
std::string quotedWord(NexusReader& reader) {
  long long start = reader.line;
  take(reader);
  std::string word;
  for (;;) {
    int c = take(reader);
    if (c == EOF) nexusError(reader, start, messages::unclosedQuote);
    if (c == '\'') {
      // A doubled quote stands for one quote inside the word: 'it''s' gives it's. The second quote
      // is taken here and the first is added below.
      if (peekChar(reader.in) != '\'') return word;
      take(reader);
    }
    word.push_back(static_cast<char>(c));
    checkWordLength(reader, start, word);
  }
}

}  // namespace

void nexusError(NexusReader& reader, long long line, const std::string& what) {
  // Code after a call is not reached, which is why functions with a result can end on one without
  // a return.
  throw reader.fail(strFormat("line %lld: ", line) + what);
}

bool startsNexus(InputFile& in) {
  while (isBlank(peekChar(in))) getChar(in);
  // Peeking leaves the six bytes in the stream for readNexusHeader to take. Blanks before them are
  // consumed whatever the answer is.
  std::string head = peekText(in, 6);
  if (head.size() < 6) return false;
  for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return head == "#NEXUS";
}

void readNexusHeader(NexusReader& reader) {
  skipSpace(reader);
  // Takes six bytes without looking at them, so the caller must already know that the signature
  // comes next.
  for (int i = 0; i < 6; ++i) take(reader);
}

bool nextNexusWord(NexusReader& reader, NexusToken& token, bool stateWords) {
  // A token handed back returns as it was first split, even if stateWords differs now.
  if (reader.pending) {
    reader.pending = false;
    token = reader.held;
    return true;
  }
  skipSpace(reader);
  token = NexusToken{};
  // Read after the skipping above, so a line end within space or comments counts, and cleared
  // before the word's own bytes are taken.
  token.lineStart = reader.lineEnded;
  reader.lineEnded = false;
  token.line = reader.line;
  int c = peekChar(reader.in);
  if (c == EOF) return false;
  if (c == '\'') {
    token.text = quotedWord(reader);
    token.quoted = true;
    return true;
  }
  // With stateWords, A-C(GT) stays one word; without it, the same bytes give A, -, C, (, GT and ).
  // A semicolon stands alone in both modes.
  if (c == ';' || (!stateWords && isPunctuation(c))) {
    token.text.assign(1, static_cast<char>(take(reader)));
    token.punctuation = true;
    return true;
  }
  // The tests above leave a byte that passes this condition the first time, so an unquoted word
  // has at least one byte.
  while (c != EOF && !isBlank(c) && c != '[' && c != '\'' && c != ';' &&
         (stateWords || !isPunctuation(c))) {
    token.text.push_back(static_cast<char>(take(reader)));
    checkWordLength(reader, token.line, token.text);
    c = peekChar(reader.in);
  }
  return true;
}

void unreadNexusWord(NexusReader& reader, const NexusToken& token) {
  // There is one slot: handing back a second token before the first is read again would overwrite
  // it.
  reader.held = token;
  reader.pending = true;
}

std::string nexusTextToSemicolon(NexusReader& reader) {
  std::string text;
  if (reader.pending) {
    reader.pending = false;
    // The command's semicolon was already consumed with the held token, so reading on would
    // swallow the next command.
    if (reader.held.text == ";" && reader.held.punctuation) return text;
    text = reader.held.quoted ? "'" + reader.held.text + "'" : reader.held.text;
  }
  long long start = reader.line;
  for (;;) {
    int c = take(reader);
    if (c == EOF) nexusError(reader, start, messages::unendedCommand);
    if (c == ';') return text;
    if (c == '[') {
      skipComment(reader);
      // The blank keeps the words on both sides apart: a[x]b becomes "a b".
      text.push_back(' ');
      continue;
    }
    text.push_back(static_cast<char>(c));
    if (c == '\'') {
      // Copies up to the closing quote so that a semicolon or bracket inside does not act as one.
      // A doubled quote closes here and reopens on the next turn of the outer loop, so both are
      // copied.
      for (;;) {
        int q = take(reader);
        if (q == EOF) nexusError(reader, start, messages::unclosedQuote);
        text.push_back(static_cast<char>(q));
        if (q == '\'') break;
      }
    }
  }
}

bool sameWord(const std::string& word, const char* upperCase) {
  std::size_t length = std::strlen(upperCase);
  if (word.size() != length) return false;
  // Only the word is raised to capitals, so upperCase must be given in capitals to match.
  for (std::size_t i = 0; i < length; ++i)
    if (std::toupper(static_cast<unsigned char>(word[i])) != upperCase[i]) return false;
  return true;
}

void skipNexusCommand(NexusReader& reader) {
  NexusToken token;
  long long start = reader.line;
  // A quoted semicolon comes back without the punctuation flag and so does not end the command.
  while (nextNexusWord(reader, token, true))
    if (token.punctuation && token.text == ";") return;
  nexusError(reader, start, messages::unendedCommand);
}

std::string nextNexusBlock(NexusReader& reader) {
  NexusToken token;
  while (nextNexusWord(reader, token)) {
    if (!token.quoted && sameWord(token.text, "BEGIN")) {
      NexusToken name;
      if (!nextNexusWord(reader, name) || name.punctuation)
        nexusError(reader, token.line, messages::blockWithoutName);
      // Moves past the semicolon after the name, so the caller starts at the block's first
      // command.
      skipNexusCommand(reader);
      std::string upper = name.text;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return upper;
    }
  }
  return "";
}

void skipNexusBlock(NexusReader& reader) {
  NexusToken token;
  long long start = reader.line;
  bool commandStart = true;
  while (nextNexusWord(reader, token, true)) {
    // END counts only as the first word of a command, so a label or data word spelled END further
    // on does not close the block.
    if (commandStart && !token.quoted &&
        (sameWord(token.text, "END") || sameWord(token.text, "ENDBLOCK"))) {
      skipNexusCommand(reader);
      return;
    }
    commandStart = token.punctuation && token.text == ";";
  }
  nexusError(reader, start, messages::blockWithoutEnd);
}

std::vector<std::pair<std::string, std::string>> readNexusSettings(NexusReader& reader) {
  std::vector<std::pair<std::string, std::string>> settings;
  NexusToken token;
  long long start = reader.line;
  while (nextNexusWord(reader, token)) {
    if (token.punctuation && token.text == ";") return settings;
    std::string key = token.text;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string value;
    NexusToken next;
    // Keys are raised to capitals and values kept as written: "gap=- interleave;" gives GAP with
    // "-" and INTERLEAVE with an empty value. Punctuation other than a semicolon is accepted as a
    // value.
    if (nextNexusWord(reader, next)) {
      if (next.punctuation && next.text == "=") {
        if (!nextNexusWord(reader, next) || (next.punctuation && next.text == ";"))
          nexusError(reader, token.line, strFormat(messages::settingWithoutValue, key.c_str()));
        value = next.text;
      } else {
        // After a key without a value, this token is the next key or the closing semicolon, which
        // the loop still has to see.
        unreadNexusWord(reader, next);
      }
    }
    settings.emplace_back(key, value);
  }
  nexusError(reader, start, messages::unendedCommand);
}

int nexusCount(NexusReader& reader, const std::string& key, const std::string& value) {
  char* end = nullptr;
  long count = std::strtol(value.c_str(), &end, 10);
  // Text after the digits, as in 12a, is refused. A number too large for long comes back from
  // strtol as LONG_MAX and fails the upper bound, which also lets an accepted count be doubled
  // within an int.
  if (value.empty() || *end != '\0' || count <= 0 || count > INT_MAX / 2)
    nexusError(reader, reader.line, strFormat(messages::notACount, key.c_str(), value.c_str()));
  return static_cast<int>(count);
}

bool endsNexusBlock(const NexusToken& word) {
  return !word.quoted && (sameWord(word.text, "END") || sameWord(word.text, "ENDBLOCK"));
}

bool isSemicolon(const NexusToken& word) { return word.punctuation && word.text == ";"; }

NexusTaxa readNexusTaxa(NexusReader& reader) {
  NexusTaxa taxa;
  NexusToken word;
  while (nextNexusWord(reader, word)) {
    if (endsNexusBlock(word)) {
      skipNexusCommand(reader);
      return taxa;
    }
    if (sameWord(word.text, "DIMENSIONS")) {
      // Other settings are read and dropped; if NTAX is repeated, the last one holds.
      for (const auto& [key, value] : readNexusSettings(reader))
        if (key == "NTAX") taxa.ntax = nexusCount(reader, key, value);
    } else if (sameWord(word.text, "TAXLABELS")) {
      // Words end only at white space, so that a label such as Rat-x needs
      // no quotes.
      taxa.labels.clear();
      // Both lists grow together, so an index means the same label in each. A second TAXLABELS
      // replaces the first.
      taxa.lines.clear();
      // If the file ends among the labels, the outer loop finds no word either and the error below
      // is raised.
      while (nextNexusWord(reader, word, true) && !isSemicolon(word)) {
        taxa.labels.push_back(word.text);
        taxa.lines.push_back(word.line);
      }
    } else {
      skipNexusCommand(reader);
    }
  }
  nexusError(reader, reader.line, messages::taxaWithoutEnd);
}

}  // namespace dendrix
