// The command line's option table and the words of argv as the parser reads
// them: long names respelt, typed words kept for the messages, and the
// messages that name a word the parser refuses. settings.cpp applies the
// options to the record.
#pragma once

#include <getopt.h>

#include <string>
#include <vector>

namespace dendrix {

// Values returned by getopt_long for options without a short letter of
// their own; above every character so that no short form can reach them.
constexpr int versionOption = 256;
constexpr int threadsOption = 257;
constexpr int replicatesOption = 258;
constexpr int supportFromOption = 259;
constexpr int quietOption = 260;
constexpr int fullNamesOption = 261;

// The short-option string and the long options, for getopt_long. The
// letters O, B, f, b, z, D, P, g and r are absent from the short-option
// string: those settings are reached by their long names only.
extern const char* const shortOptions;
extern const option longOptions[];

// The words of argv as the parser reads them: long option names with '-'
// for '_' spelled as the table has them (--output-matrix is
// --output_matrix), up to a "--" that ends the options. Every message names
// a word as it was typed: a rewritten word keeps its length, so a pointer
// into it finds the typed text at the same place.
class ParsedWords {
 public:
  ParsedWords(int argc, char** argv) {
    bool optionsEnded = false;
    for (int k = 0; k < argc; ++k) {
      typed_.emplace_back(argv[k]);
      std::string word = argv[k];
      if (k > 0 && !optionsEnded && word == "--") optionsEnded = true;
      if (k > 0 && !optionsEnded && word.size() > 2 && word.rfind("--", 0) == 0)
        for (std::size_t c = 2; c < word.size() && word[c] != '='; ++c)
          if (word[c] == '-') word[c] = '_';
      read_.push_back(std::move(word));
    }
    for (std::string& word : read_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
  }
  ParsedWords(const ParsedWords&) = delete;
  ParsedWords& operator=(const ParsedWords&) = delete;

  int argc() const { return static_cast<int>(read_.size()); }
  // getopt_long may permute these pointers; the words stay where they are.
  char** argv() { return pointers_.data(); }

  // The typed text at `p`, a pointer into one of the words read (or null).
  const char* typed(const char* p) const {
    if (!p) return nullptr;
    for (std::size_t k = 0; k < read_.size(); ++k) {
      const char* begin = read_[k].c_str();
      if (p >= begin && p <= begin + read_[k].size()) return typed_[k].c_str() + (p - begin);
    }
    return p;
  }

 private:
  std::vector<std::string> typed_;
  std::vector<std::string> read_;
  std::vector<char*> pointers_;
};

// Ends the run: "\n. Error: <line>\n" and the pointer at the help screen.
[[noreturn]] void commandLineError(const std::string& line);

// Names the word getopt_long refused (it writes no diagnostic of its own)
// and what is wrong with it; argv holds the typed words (typedArgv).
[[noreturn]] void parserError(int argc, char** argv);

// The typed words of argv, in its order now, for parserError.
std::vector<char*> typedArgv(int argc, char** argv, const ParsedWords& words);

// A file name that looks like an option is almost always an option whose
// file was left out (-o --seed=1): refused. A lone "-" is left to be a name;
// a file whose name begins with '-' can be given as ./-name.
const char* fileValue(const char* option, const char* value);

// --output_matrix and --output_boot take their file after '=' only; a file
// after a space would be left over, so it is refused with the spelling that
// works.
void checkNoFileAfterSpace(int letter, const char* value, int argc, char** argv,
                           const ParsedWords& words);

// After the scan: a word no option took (getopt_long leaves them from
// optind on) is refused, naming the first.
void checkNoWordLeft(int argc, char** argv, const ParsedWords& words);

// The table's entry of the long option `name` (exactly as the table spells
// it), given with or without a value, for settings made from named options:
// a name outside the table, -h and --version are refused as unknown
// options, a missing or unwanted value as the parser refuses it.
const option& namedOption(const std::string& name, bool valueGiven);

}  // namespace dendrix
