// The console of the interactive settings: the answers shared by the menu
// and the replace-or-append question. They read the console input (standard
// input unless redirected by setConsole) and end the run through Exit when it
// has no more bytes: asking again on a closed input would never end.
#pragma once

#include <cstdio>
#include <string>

namespace dendrix {

struct Options;

// One line, whatever its length, without its line feed.
void Getstring_Stdin(std::string& buffer);
// Writes `prompt` to the console output, then reads a line.
void askOption(const std::string& prompt, std::string& buffer);
// A one-letter answer, upper-cased: a bare line feed is the letter X (and
// sets `bareLineFeed` when given); otherwise the character after the letter
// (its line feed) is dropped.
int readAnswerLetter(bool* bareLineFeed = nullptr);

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
