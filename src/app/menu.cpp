#include "app/menu.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/settings.h"
#include "core/codes.h"
#include "core/fatal.h"

namespace dendrix {

namespace {

// Each question accepts ten unusable answers; the eleventh ends the run.
constexpr int allowedFailures = 10;

void say(const std::string& text) { std::fputs(text.c_str(), consoleOutput()); }

// Counts one unusable answer; past the allowance the run ends with `fatal`.
void countFailure(int& failures, const std::string& fatal) {
  if (++failures > allowedFailures) Exit(fatal);
}

// Reads a file name until it names a readable file.
void askExistingFile(const std::string& prompt, std::string& name) {
  say(prompt);
  std::fflush(nullptr);
  Getstring_Stdin(name);
  int failures = 0;
  while (!Filexists(name)) {
    countFailure(failures, "\nErr : the file '" + name + "' doesn't exist\n");
    say("The file '" + name + "' doesn't exist\n");
    say(prompt);
    std::fflush(nullptr);
    Getstring_Stdin(name);
  }
}

// The leading integer of an answer when it is positive and fits an int.
bool positiveCount(const std::string& answer, int& value) {
  errno = 0;
  long number = std::strtol(answer.c_str(), nullptr, 10);
  if (errno == ERANGE || number <= 0 || number > INT_MAX) return false;
  value = static_cast<int>(number);
  return true;
}

void askDatasets(Options* options) {
  std::string answer;
  askOption("Number of datatsets > ", answer);
  int failures = 0;
  int value = 0;
  while (!positiveCount(answer, value)) {
    countFailure(failures, "\nErr : the number of datasets must be a positive integer\n");
    say("\nThe number of datasets must be a positive integer\n");
    askOption("Enter a new value > ", answer);
  }
  options->datasets = value;
}

// Asks `prompt` until `accepts` takes the answer; returns the accepted,
// upper-cased answer.
template <typename Accepts>
std::string askWord(const std::string& prompt, Accepts accepts, const std::string& fatal,
                    const std::string& complaint) {
  std::string answer;
  askOption(prompt, answer);
  int failures = 0;
  while (!accepts(answer)) {
    countFailure(failures, fatal);
    say(complaint + "\n");
    askOption("Enter a new value > ", answer);
  }
  return answer;
}

void askStartingTree(Options* options) {
  if (!options->inputTopologyName.empty()) {
    say("\nStarting tree topology file: '" + options->inputTopologyName + "'\n");
    std::string answer;
    askOption("Do you wish to change ? (Y/n) > ", answer);
    if (!answer.empty() && answer[0] != 'Y' && answer[0] != 'y') return;
  }
  say("\n");
  askExistingFile("Enter the starting tree topology file name > ", options->inputTopologyName);
}

void askMethod(Options* options) {
  std::string answer = askWord(
      "Choose your method: (b)alanced_GME, (O)LS_GME, B(I)ONJ, (N)J, (U)NJ or u(s)er > ",
      [](std::string& text) { return testM(text); }, "\nErr : invalid method choosen\n",
      "\nInvalid method choosen");
  options->method = getM(answer);
  switch (options->method) {
    case OLS:
    case BAL:
      options->branchLength = options->method;
      break;
    case NJ:
    case UNJ:
    case BIONJ:
      options->branchLength = NONE;
      break;
    case USER:
      askStartingTree(options);
      break;
    default:
      break;
  }
}

void askNNI(Options* options) {
  std::string answer = askWord(
      "Choose your tree swapping: (b)alanced_NNI, (O)LS_NNI or (n)one > ",
      [](std::string& text) { return testN(text); }, "\nErr : invalid NNI choosen\n",
      "\nInvalid NNI choosen");
  options->nni = getN(answer);
}

// Methods whose trees need assigned lengths: none is not offered for them.
bool needsLengths(int method) { return method == OLS || method == BAL || method == USER; }

void askBranchLengths(Options* options) {
  bool allowNone = !needsLengths(options->method);
  std::string prompt =
      allowNone
          ? "Choose your branch lengths to assign to the topology: (b)alanced, (O)LS) or (n)one > "
          : "Choose your branch lengths to assign to the topology: (b)alanced or (O)LS) > ";
  std::string answer = askWord(
      prompt, [allowNone](std::string& text) { return testW(text, allowNone); },
      "\nErr : invalid branch length\n", "\nInvalid branch length");
  options->branchLength = getW(answer);
}

const char* yesNo(unsigned char flag) { return flag ? "yes" : "no"; }

void drawScreen(const Options* options) {
  std::FILE* out = consoleOutput();
  std::fputs("\033[2J\033[H", out);
  std::fprintf(out, "\n - Dendrix %s - \n\n\n", DENDRIX_VERSION);
  std::fputs("Settings for this run:\n\n", out);
  std::fprintf(out,
               "  M                                       Initial tree: build method\n"
               "              (balanced_GME, OLS_GME, BIONJ, NJ or UNJ) or user tree  %-15s \n",
               constantToStr(options->method).c_str());
  std::fprintf(out,
               "  D                                               Number of datasets  %-15d \n",
               options->datasets);
  std::fprintf(out,
               "  N            Type of tree swapping (balanced_NNI, OLS_NNI or none)  %-15s \n",
               constantToStr(options->nni).c_str());
  if (options->nni == NONE) {
    if (needsLengths(options->method))
      std::fprintf(out,
                   "  W        Branch lengths assigned to the topology (balanced or OLS)  %-15s \n",
                   constantToStr(options->branchLength).c_str());
    else
      std::fprintf(out,
                   "  W  Branch lengths assigned to the topology (balanced, OLS or none)  %-15s \n",
                   constantToStr(options->branchLength).c_str());
  }
  std::fprintf(out,
               "  S                                               SPR postprocessing  %-15s \n",
               yesNo(options->spr));
  std::fprintf(out,
               "  T                                               TBR postprocessing  %-15s \n",
               yesNo(options->tbr));
  std::fputs("\n", out);
  std::fputs("\nAre these settings correct? (type  Y  or letter for one to change)  ", out);
}

}  // namespace

void Get_Input_Interactive(Options* options) {
  askExistingFile("Enter your input data file name > ", options->inputDataName);
  options->outputTreeName = derivedName(options->inputDataName, treeSuffix);
  options->outputInfoName = derivedName(options->inputDataName, infoSuffix);
  options->outputBootName = derivedName(options->inputDataName, bootSuffix);

  for (;;) {
    drawScreen(options);
    switch (readAnswerLetter()) {
      case 'Y':
        return;
      case 'D':
        askDatasets(options);
        break;
      case 'M':
        askMethod(options);
        break;
      case 'N':
        askNNI(options);
        break;
      case 'W':
        if (options->nni == NONE) askBranchLengths(options);
        break;
      case 'S':
        options->spr = !options->spr;
        break;
      case 'T':
        options->tbr = !options->tbr;
        break;
      default:
        break;  // redraw
    }
  }
}

}  // namespace dendrix
