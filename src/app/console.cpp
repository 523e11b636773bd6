/*
 * Asks questions on a replaceable pair of streams and reads the answers as whole lines or single
 * letters. Each read flushes the output first, so a prompt without a line feed is visible before
 * the program waits. Input that has ended before an answer begins ends the run, which keeps the
 * retry loop from spinning on a closed stream.
 */
#include "app/console.h"

#include <vector>

#include "app/options.h"
#include "app/settings.h"
#include "core/fatal.h"

namespace dendrix {

namespace {

// Messages of the console, by condition.
namespace messages {
const char* const consoleEnded = "Standard input ended before the settings were complete.";
const char* const tooManyAnswers = "\n";
}  // namespace messages

// Null stands for the standard stream, chosen anew at each call of consoleInput or consoleOutput.
std::FILE* consoleIn = nullptr;
std::FILE* consoleOut = nullptr;

[[noreturn]] void consoleEnded() { Exit(messages::consoleEnded); }

// Callers never see EOF: the run has ended by then.
int readConsoleChar() {
  std::FILE* out = consoleOutput();
  std::fflush(out);
  int c = std::fgetc(consoleInput());
  if (c == EOF) consoleEnded();
  return c;
}

}  // namespace

void setConsole(std::FILE* input, std::FILE* output) {
  consoleIn = input;
  consoleOut = output;
}

std::FILE* consoleInput() { return consoleIn ? consoleIn : stdin; }
std::FILE* consoleOutput() { return consoleOut ? consoleOut : stdout; }

// An empty line gives an empty buffer. Input "ab" without a line feed gives "ab", and the next
// call ends the run.
void Getstring_Stdin(std::string& buffer) {
  std::fflush(consoleOutput());
  std::FILE* in = consoleInput();
  buffer.clear();
  int c = std::fgetc(in);
  if (c == EOF) consoleEnded();
  // A last line without its line feed still counts as a line.
  while (c != EOF && c != '\n') {
    buffer.push_back(static_cast<char>(c));
    c = std::fgetc(in);
  }
}

void askOption(const std::string& prompt, std::string& buffer) {
  std::fputs(prompt.c_str(), consoleOutput());
  Getstring_Stdin(buffer);
}

// A typed 'x' also comes back as X, so only bareLineFeed tells it from an empty line.
int readAnswerLetter(bool* bareLineFeed) {
  int letter = readConsoleChar();
  if (bareLineFeed) *bareLineFeed = letter == '\n';
  if (letter == '\n') return 'X';
  // The character after the letter is its line feed. When the input ends
  // there the letter still counts; the next read reports the end.
  std::fflush(consoleOutput());
  std::fgetc(consoleInput());
  if (letter >= 'a' && letter <= 'z') letter = letter - 'a' + 'A';
  return letter;
}

void askReplaceOrAppend(Options* options) {
  std::vector<std::string> names = {options->outputTreeName, options->outputInfoName,
                                    options->outputBootName};
  if (options->writeMatrix) names.push_back(options->outputMatrixName);
  std::string existing;
  for (const std::string& name : names) {
    if (name.empty() || !Filexists(name)) continue;
    // Closes the quote of one name and opens the next; the format string below supplies the
    // outermost pair.
    if (!existing.empty()) existing += "'\n  '";
    existing += baseName(name);
  }
  // With nothing to overwrite, openMode keeps the value it had.
  if (existing.empty()) return;
  std::FILE* out = consoleOutput();
  std::fprintf(out, "\n The file(s):\n  '%s'\n already exist(s).\n\n", existing.c_str());
  std::fputs(" Do you want to Replace or Append ? > ", out);
  for (int attempt = 1;; ++attempt) {
    int letter = readAnswerLetter();
    // Tested before the letter is looked at, so ten answers can count.
    if (attempt == 11) Exit(messages::tooManyAnswers);
    if (letter == 'R') {
      options->openMode = "w";
      return;
    }
    if (letter == 'A') {
      options->openMode = "a";
      return;
    }
    std::fputs("Please type R or A > ", out);
  }
}

}  // namespace dendrix
