// The settings of a run: the command line, the help screen, the recognisers
// of option values, the derived output names and the console answers shared
// with the interactive menu.
//
// Every failure throws a FatalError; the help screen and --version stop the
// run before it starts, with status 0.
#pragma once

#include <cstdio>
#include <string>

#include "app/options.h"

namespace dendrix {

// The single entry used by the driver. Fills the defaults, reads the command
// line (or runs the menu when argv holds only the program name), checks the
// record, derives the missing output names and, in interactive mode, asks
// whether existing output files are replaced or appended to. The record is
// owned by the caller and released with Free_Input. Null when the command
// line asked for the help screen or the version, which are written: the run
// stops there with status 0.
Options* chooseSettings(int argc, char** argv);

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
int getM(const std::string& text);
int getN(const std::string& text);
int getW(const std::string& text);

// True when `name` can be opened for reading and is not a directory.
bool Filexists(const std::string& name);
// Converts every lower-case ASCII letter to upper case, in place.
void Uppercase(std::string& text);

// Suffixes of the output names derived from the input name.
inline constexpr const char* treeSuffix = "_dendrix_tree.txt";
inline constexpr const char* infoSuffix = "_dendrix_stat.txt";
inline constexpr const char* matrixSuffix = "_dendrix_mat.txt";
inline constexpr const char* bootSuffix = "_dendrix_boot.txt";
// The input name followed by `suffix`. The name is never cut: a shortened
// path could point into another directory.
std::string derivedName(const std::string& inputName, const char* suffix);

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
