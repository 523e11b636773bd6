// The settings of a run: the command-line parser that applies each option
// to the record, the checks of the whole record and the derived output
// names. Beside them, in their own files: the option table and the words of
// argv (command_line.h), the help screen (help_text.h), the recognisers of
// option values (option_values.h) and the console answers shared with the
// menu (console.h).
//
// Every failure throws a FatalError; the help screen and --version stop the
// run before it starts, with status 0.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/help_text.h"
#include "app/input_look.h"
#include "app/option_values.h"
#include "app/options.h"

namespace dendrix {

// Opens the run's input, once, and returns the look at its first bytes: the
// driver's, which keeps the stream for the run.
using InputOpener = std::function<InputLook(const Options& settings)>;

// The single entry used by the driver. Fills the defaults, reads the command
// line (or runs the menu when argv holds only the program name), checks the
// record (opening the input through `openInputFile` once the checks that
// need no file have passed), derives the missing output names and, in
// interactive mode, asks whether existing output files are replaced or
// appended to. Empty when the command line asked for the help screen or the
// version, which are written: the run stops there with status 0.
std::optional<Options> chooseSettings(int argc, char** argv, const InputOpener& openInputFile);

// An option by its long name in the option table ("method", "NNI",
// "branch_length", "dna", "input_scoring", ...) and its value as it would be
// typed after '=' (none for an option without a value).
struct NamedOption {
  std::string name;
  std::optional<std::string> value;
};

// The settings record of options given by name instead of a command line,
// for a caller that analyses data it holds (the Python module): the
// defaults, each option applied in order as the command line applies it
// (with its messages for a refused value), then the checks of the whole
// record a command line ends with (a model that needs a scoring matrix file,
// a user tree that needs its trees) and the warnings of options the rest
// makes ineffective. A name outside the table, -h and --version are refused
// as unknown options. getopt is not used, so records may be made on several
// threads at once. No file is opened.
Options settingsOf(const std::vector<NamedOption>& given);

// Parses argv into `options` with getopt_long, left to right (a later option
// overrides an earlier one). Restarts getopt's scan itself, so it may be
// called repeatedly. getopt_long may permute argv. False when -h or
// --version was met: its screen is written and the run stops with status 0.
bool Get_Input_CommandLine(Options* options, int argc, char** argv);

// True when `name` can be opened for reading and is not a directory; asked
// without opening it.
bool Filexists(const std::string& name);

// Suffixes of the output names derived from the input name.
inline constexpr const char* treeSuffix = "_dendrix_tree.txt";
inline constexpr const char* infoSuffix = "_dendrix_stat.txt";
inline constexpr const char* matrixSuffix = "_dendrix_mat.txt";
inline constexpr const char* bootSuffix = "_dendrix_boot.txt";
// The base of the derived names followed by `suffix`. The name is never cut:
// a shortened path could point into another directory.
std::string derivedName(const std::string& inputName, const char* suffix);
// The base of the derived names: the input name itself for a regular file;
// "stdin" for standard input ("-", /dev/stdin and its other names); the last
// part of the name, in the current folder, for anything else that is not a
// regular file (a FIFO, /dev/fd/63 of a process substitution), whose folder
// is no place for results.
std::string derivedBase(const std::string& inputName);
// The part of a path after its last '/'.
std::string baseName(const std::string& path);

}  // namespace dendrix
