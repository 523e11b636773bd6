// The settings of a run: the command line, the help screen, the recognisers
// of option values, the derived output names and the console answers shared
// with the interactive menu.
//
// Every failure throws a FatalError; the help screen and --version stop the
// run before it starts, with status 0.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "app/input_look.h"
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

// Parses argv into `options` with getopt_long, left to right (a later option
// overrides an earlier one). Restarts getopt's scan itself, so it may be
// called repeatedly. getopt_long may permute argv. False when -h or
// --version was met: its screen is written and the run stops with status 0.
bool Get_Input_CommandLine(Options* options, int argc, char** argv);

// Writes the help screen on standard output.
void Usage();
// The bytes Usage writes.
std::string usageText();
// "dendrix <version>", the line --version writes.
std::string versionText();

// Recognisers of option values. Each upper-cases `text` in place and accepts
// only whole words of its vocabulary; testW accepts N and NONE only when
// `allowNone` is set.
bool testM(std::string& text);
bool testN(std::string& text);
bool testW(std::string& text, bool allowNone);
// The code of a text the matching test accepted (BAL for anything else).
Method getM(const std::string& text);
NniType getN(const std::string& text);
BranchLength getW(const std::string& text);

// True when `name` can be opened for reading and is not a directory; asked
// without opening it.
bool Filexists(const std::string& name);
// Converts every lower-case ASCII letter to upper case, in place.
void Uppercase(std::string& text);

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

// Console answers. They read the console input (standard input unless
// redirected by setConsole) and end the run through Exit when it has no more
// bytes: asking again on a closed input would never end.
//
// One line, whatever its length, without its line feed.
void Getstring_Stdin(std::string& buffer);
// Writes `prompt` to the console output, then reads a line.
void askOption(const std::string& prompt, std::string& buffer);
// A one-letter answer, upper-cased: a bare line feed is the letter X;
// otherwise the character after the letter (its line feed) is dropped.
int readAnswerLetter();

// Where the dialogue reads and writes; nullptr restores standard input or
// standard output. Tests point these at temporary files.
void setConsole(std::FILE* input, std::FILE* output);
std::FILE* consoleInput();
std::FILE* consoleOutput();

// Interactive mode only: when some output files already exist, names them
// and asks "Replace or Append"; sets openMode to "w" or "a". The eleventh
// answer ends the run whatever it is.
void askReplaceOrAppend(Options* options);

}  // namespace dendrix
