/*
 * Keeps the option table for getopt_long and turns a refused word into one error line that ends
 * the run. parserError works from getopt's globals: optopt says what was refused, and optind - 1
 * is where its word is looked for. The two check functions read optind as well, so one belongs
 * right after an option is returned and the other after the whole scan. Messages quote words
 * through ParsedWords, so the user sees the spelling that was typed. namedOption applies the same
 * table to names given without an argv.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/fatal.h"
#include "core/format.h"

namespace dendrix {

// A ':' marks a letter that takes a value. parserError reads these marks too, so they must agree
// with has_arg in longOptions.
const char* const shortOptions = "i:T:S:o:I:d:m:n:w:astvh";

// The entry with a null name ends each loop over the table, so it must stay last. The order also
// matters to closestLongOption, which keeps the earlier of two equally near names.
const option longOptions[] = {
    {"input_data", required_argument, nullptr, 'i'},
    {"input_topology", required_argument, nullptr, 'T'},
    {"input_scoring", required_argument, nullptr, 'S'},
    {"output_tree", required_argument, nullptr, 'o'},
    {"output_matrix", optional_argument, nullptr, 'O'},
    {"output_info", required_argument, nullptr, 'I'},
    {"output_boot", optional_argument, nullptr, 'B'},
    {"format", required_argument, nullptr, 'f'},
    {"datasets", required_argument, nullptr, 'd'},
    {"bootstrap", required_argument, nullptr, 'b'},
    {"method", required_argument, nullptr, 'm'},
    {"NNI", required_argument, nullptr, 'n'},
    {"branch_length", required_argument, nullptr, 'w'},
    {"seed", required_argument, nullptr, 'z'},
    {"append", no_argument, nullptr, 'a'},
    {"SPR", no_argument, nullptr, 's'},
    {"TBR", no_argument, nullptr, 't'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"dna", required_argument, nullptr, 'D'},
    {"protein", required_argument, nullptr, 'P'},
    {"gamma", required_argument, nullptr, 'g'},
    {"remove_gap", no_argument, nullptr, 'r'},
    {"version", no_argument, nullptr, versionOption},
    {"threads", required_argument, nullptr, threadsOption},
    {"replicates", required_argument, nullptr, replicatesOption},
    {"support_from", required_argument, nullptr, supportFromOption},
    {"quiet", no_argument, nullptr, quietOption},
    {"full_names", no_argument, nullptr, fullNamesOption},
    {nullptr, 0, nullptr, 0},
};

namespace {

// Mistakes in the shape of the command line. Each names the word, then
// points at the help screen: a run that guessed what was meant would write
// results nobody asked for.
namespace commandLineMessages {
const char* const notAnOption = "'%s' is not an option.";
const char* const needsValue = "'%s' needs a value.";
const char* const takesNoValue = "'%s' takes no value.";
const char* const unexpectedArgument = "unexpected argument '%s'.";
const char* const valueIsAnOption = "%s option: '%s' is an option, not a file name.";
const char* const closestOption = "'%s' is not an option; did you mean %s?";
// Filled in the order option, file, option, file, option.
const char* const fileAfterSpace =
    "'%s %s': write %s=%s (the file of %s follows '=', not a space).";
const char* const helpHint = "Run 'dendrix -h' for the options.\n";
}  // namespace commandLineMessages

// The long option `word` names ("--name" or "--name=value", a unique prefix
// of the name allowed as getopt_long allows it, '-' for '_'); nullptr when
// none does.
const option* longOptionOf(const std::string& word) {
  if (word.rfind("--", 0) != 0) return nullptr;
  // The '=' is found in the whole word, so 2 is taken off for the dashes: in "--seed=7" it stands
  // at 6, which leaves the 4 letters of "seed".
  std::string name =
      word.substr(2, word.find('=') == std::string::npos ? std::string::npos : word.find('=') - 2);
  // parserError passes words as typed, where '-' may still stand for '_'.
  for (char& c : name)
    if (c == '-') c = '_';
  const option* found = nullptr;
  for (const option* o = longOptions; o->name; ++o) {
    if (name == o->name) return o;
    // "--output_t" fits output_tree alone and is found; "--output" fits several names, and the
    // second fit gives nullptr.
    if (!name.empty() && std::strncmp(o->name, name.c_str(), name.size()) == 0) {
      if (found) return nullptr;
      found = o;
    }
  }
  return found;
}

// The edit distance of two names, letters compared without case.
std::size_t nameDistance(const std::string& a, const std::string& b) {
  // One row of the edit-distance table is enough: after round i, row[j] is the distance between
  // the first i letters of a and the first j of b. Before the first round it is j, the cost of
  // inserting j letters.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Keeps the previous round's value at j - 1, which the loop overwrites before the next column
    // needs it.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      // The cheapest of dropping a letter of a, inserting one of b, or pairing the two, which is
      // free when they match.
      const std::size_t next = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = row[j];
      row[j] = next;
    }
  }
  return row[b.size()];
}

// The long option nearest to the unknown word "--name[=value]" ("--bootstrap"
// for "--bootstrp"), or "" when none is near: one letter off for a short
// name, two for a longer one.
std::string closestLongOption(const std::string& word) {
  if (word.rfind("--", 0) != 0) return "";
  std::string name =
      word.substr(2, word.find('=') == std::string::npos ? std::string::npos : word.find('=') - 2);
  for (char& c : name)
    if (c == '-') c = '_';
  // Measured on the typed name: "sed" has 3 letters and may be one edit off, which reaches seed;
  // "bootstrp" has 8 and may be two off. As case is ignored, "--nni" is at distance 0 from NNI.
  const std::size_t allowed = name.size() >= 5 ? 2 : 1;
  std::string best;
  // Starting one above the limit means a name that is too far never gets in, and best stays empty.
  std::size_t bestDistance = allowed + 1;
  for (const option* o = longOptions; o->name; ++o) {
    const std::size_t distance = nameDistance(name, o->name);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = std::string("--") + o->name;
    }
  }
  return best;
}

}  // namespace

// Callers count on this not returning: fileValue and namedOption would otherwise hand back what
// they had just refused.
[[noreturn]] void commandLineError(const std::string& line) {
  Fatal("\n. Error: " + line + "\n" + commandLineMessages::helpHint);
}

[[noreturn]] void parserError(int argc, char** argv) {
  namespace m = commandLineMessages;
  // In a group of short letters optind may not have moved past the word yet, so this can be the
  // word before the refused one. The test of known->val against optopt below guards against
  // blaming it.
  std::string last = optind > 0 && optind <= argc ? argv[optind - 1] : "";
  if (optopt == 0) {  // an unknown long name, or a prefix of several
    const std::string closest = closestLongOption(last);
    if (!closest.empty())
      commandLineError(strFormat(m::closestOption, last.c_str(), closest.c_str()));
    commandLineError(strFormat(m::notAnOption, last.c_str()));
  }
  // For a long option with a missing or unwanted value, optopt holds the val of its entry:
  // "--quiet=1" gives quietOption and is told that it takes no value.
  if (const option* known = longOptionOf(last); known && known->val == optopt) {
    bool withValue = last.find('=') != std::string::npos;
    if (withValue && known->has_arg == no_argument)
      commandLineError(strFormat(m::takesNoValue, last.c_str()));
    if (!withValue && known->has_arg == required_argument && optind >= argc)
      commandLineError(strFormat(m::needsValue, last.c_str()));
  }
  // What remains is a short letter. One followed by ':' in shortOptions was known but had no
  // value, as with a final "-i"; others are unknown.
  std::string letter = std::string("-") + static_cast<char>(optopt);
  const char* inShort = std::strchr(shortOptions, optopt);
  if (inShort && inShort[1] == ':') commandLineError(strFormat(m::needsValue, letter.c_str()));
  commandLineError(strFormat(m::notAnOption, letter.c_str()));
}

// Returns the value unchanged, so the call can stand where the name is used. The value must not be
// null; an empty one passes.
const char* fileValue(const char* option, const char* value) {
  if (value[0] == '-' && value[1] != '\0')
    commandLineError(strFormat(commandLineMessages::valueIsAnOption, option, value));
  return value;
}

void checkNoFileAfterSpace(int letter, const char* value, int argc, char** argv,
                           const ParsedWords& words) {
  // With an optional argument getopt_long leaves the value null unless '=' was used, and optind is
  // then at the next word. If that word begins with '-' it is taken as the next option, and the
  // option simply has no file.
  if ((letter != 'O' && letter != 'B') || value || optind >= argc || argv[optind][0] == '-') return;
  const char* typedOption = words.typed(argv[optind - 1]);
  const char* file = words.typed(argv[optind]);
  commandLineError(strFormat(commandLineMessages::fileAfterSpace, typedOption, file, typedOption,
                             file, typedOption));
}

// Follows the order getopt_long has left argv in, so optind - 1 means the same word in both
// arrays. The pointers lead into `words`, which must outlive the result.
std::vector<char*> typedArgv(int argc, char** argv, const ParsedWords& words) {
  std::vector<char*> typed;
  for (int k = 0; k < argc; ++k) typed.push_back(const_cast<char*>(words.typed(argv[k])));
  typed.push_back(nullptr);
  return typed;
}

void checkNoWordLeft(int argc, char** argv, const ParsedWords& words) {
  if (optind < argc)
    commandLineError(strFormat(commandLineMessages::unexpectedArgument, words.typed(argv[optind])));
}

// Needs the full name, with no prefixes and no '-' for '_'. The reference is into the static
// table, so it stays valid for the whole run.
const option& namedOption(const std::string& name, bool valueGiven) {
  const std::string word = "--" + name;
  const option* entry = longOptions;
  while (entry->name && name != entry->name) ++entry;
  // The screens are the command line's own: a record has no use for them.
  if (!entry->name || entry->val == 'h' || entry->val == versionOption)
    commandLineError(strFormat(commandLineMessages::notAnOption, word.c_str()));
  // Entries with an optional argument, such as output_matrix, pass both this test and the next,
  // with or without a value.
  if (entry->has_arg == required_argument && !valueGiven)
    commandLineError(strFormat(commandLineMessages::needsValue, word.c_str()));
  if (entry->has_arg == no_argument && valueGiven)
    commandLineError(strFormat(commandLineMessages::takesNoValue, word.c_str()));
  return *entry;
}

}  // namespace dendrix
