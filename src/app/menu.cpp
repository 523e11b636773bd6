/*
 * Runs a text dialogue on the console that fills an Options object in place. The input file is
 * asked for first, the three output names are derived from it, and then a loop draws the settings,
 * reads one letter and changes the matching setting until Y is given. Settings with several values
 * are asked for by helpers that repeat the question until the answer parses and then store it,
 * while yes/no settings flip at once. A refusal that has to outlive the next redraw travels in a
 * notice string, which the loop hands to the screen.
 */
#include "app/menu.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/settings.h"
#include "core/codes.h"
#include "core/fatal.h"
#include "core/format.h"

namespace dendrix {

namespace {

// Each question accepts ten unusable answers; the eleventh ends the run.
constexpr int allowedFailures = 10;

// Written with fputs, so a percent sign in a file name is printed as it stands. Nothing is flushed
// here; a caller that waits for input after a prompt without a newline has to flush first.
void say(const std::string& text) { std::fputs(text.c_str(), consoleOutput()); }

// Counts one unusable answer; past the allowance the run ends with `fatal`.
void countFailure(int& failures, const std::string& fatal) {
  // The count rises before it is compared, so failures 1 to 10 pass and number 11 gives 11 > 10.
  // Callers count before they complain, so the last failure shows the fatal text without the usual
  // complaint.
  if (++failures > allowedFailures) Exit(fatal);
}

// Reads a file name until it names a readable file.
void askExistingFile(const std::string& prompt, std::string& name) {
  // The answer goes straight into the caller's string, which therefore holds the refused name
  // while the loop runs and a name that passed Filexists on return. The failure count is local, so
  // each call starts with the full allowance.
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

// An answer that is a whole positive integer, as -d takes it.
bool positiveCount(const std::string& answer, int& value) {
  // A refused answer leaves value untouched, so the caller may read it only after true is
  // returned.
  const std::optional<int> count = positiveCountOf(answer);
  if (count) value = *count;
  return count.has_value();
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
  // Stored only once an answer has passed; until then the earlier count stays in the options.
  options->datasets = value;
}

// Asks `prompt` until `accepts` takes the answer; returns the accepted,
// upper-cased answer.
template <typename Accepts>
std::string askWord(const std::string& prompt, Accepts accepts, const std::string& fatal,
                    const std::string& complaint) {
  // The predicate receives this string by reference and may rewrite it, for example to upper case.
  // The rewritten text is what gets returned, so a caller can parse it again with the function
  // that accepted it.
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
    // An empty answer counts as yes, as the capital Y in the prompt announces. Any other answer
    // that does not start with Y or y keeps the present file name.
    if (!answer.empty() && answer[0] != 'Y' && answer[0] != 'y') return;
  }
  say("\n");
  askExistingFile("Enter the starting tree topology file name > ", options->inputTopologyName);
}

// Choosing a building method also resets the branch lengths: OLS and BAL take their own kind and
// the NJ family takes NONE. A choice made earlier under W is overwritten, so W has to be answered
// after M to last.
void askMethod(Options* options) {
  std::string answer = askWord(
      "Choose your method: (b)alanced_GME, (O)LS_GME, B(I)ONJ, (N)J, (U)NJ or u(s)er > ",
      [](std::string& text) { return testM(text); }, "\nErr : invalid method choosen\n",
      "\nInvalid method choosen");
  options->method = getM(answer);
  switch (options->method) {
    case Method::OLS:
      options->branchLength = BranchLength::OLS;
      break;
    case Method::BAL:
      options->branchLength = BranchLength::BAL;
      break;
    case Method::NJ:
    case Method::UNJ:
    case Method::BIONJ:
      options->branchLength = BranchLength::NONE;
      break;
    case Method::USER:
      askStartingTree(options);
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
bool needsLengths(Method method) {
  // Used both for the question and for the label on the screen, so the two agree on whether none
  // is offered.
  return method == Method::OLS || method == Method::BAL || method == Method::USER;
}

void askBranchLengths(Options* options) {
  // One flag selects the prompt and is passed to the check, so none is refused exactly when the
  // prompt leaves it out.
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

const char* yesNo(bool flag) { return flag ? "yes" : "no"; }

// The settings of an alignment's distances, asked for by the letters the
// information file's settings block shows beside them (I, E, B, G, R, O).
void askDataType(Options* options) {
  std::string answer = askWord(
      "Choose your input data type: (M)atrix, (D)NA or (P)rotein > ",
      [](std::string& text) {
        Uppercase(text);
        return dataTypeOf(text).has_value();
      },
      "\nErr : invalid data type chosen\n", "\nInvalid data type chosen");
  // The dereference relies on askWord having returned the same upper-cased text that the predicate
  // just parsed. Going back to a matrix hides the alignment settings on the screen but leaves
  // their values in the options.
  options->inputType = *dataTypeOf(answer);
}

// Scoring-matrix distances need their matrix, which the command line gives
// with -S.
void askScoringFile(Options* options) {
  say("\n");
  askExistingFile("Enter the scoring matrix file name > ", options->inputScoringName);
}

void askModel(Options* options, std::string& notice) {
  if (options->inputType == DataType::MATRIX) {
    // The message is handed back instead of printed, because the next redraw clears the screen
    // before the user could read it. The options stay unchanged.
    notice = "E: a model is chosen for an alignment; choose DNA or protein input first (I).";
    return;
  }
  if (options->inputType == DataType::DNA) {
    std::string answer = askWord(
        "Choose your DNA model: (F)84, (T)N93, (K)2P, (J)C69, t(R)ansversion_only, (L)ogDet or "
        "(S)coredist > ",
        [](std::string& text) {
          Uppercase(text);
          return dnaModelOf(text).has_value();
        },
        "\nErr : invalid DNA model chosen\n", "\nInvalid DNA model chosen");
    options->dnaModel = *dnaModelOf(answer);
  } else {
    std::string answer = askWord(
        "Choose your protein model: (W)AG, (J)TT, (L)G, day(H)off, (D)CMut, (M)tREV, (R)tREV, "
        "(C)pREV, (V)T or (S)coredist > ",
        [](std::string& text) {
          Uppercase(text);
          return proteinModelOf(text).has_value();
        },
        "\nErr : invalid protein model chosen\n", "\nInvalid protein model chosen");
    options->proteinModel = *proteinModelOf(answer);
  }
  // Has to follow the assignments above, since the test looks at the options and must see the
  // model just chosen.
  if (scoringDistances(options)) askScoringFile(options);
}

void askBootstraps(Options* options) {
  std::string answer = askWord(
      "Number of bootstrap replicates (0 for none) > ",
      [](std::string& text) { return replicateCountOf(text).has_value(); },
      "\nErr : the number of replicates must be a whole number\n",
      "\nThe number of replicates must be a whole number");
  // Zero is an accepted answer and means no replicates, so the predicate tests whether a value is
  // present, not whether it is non-zero.
  options->bootstraps = *replicateCountOf(answer);
}

void askGamma(Options* options) {
  std::string answer = askWord(
      "Gamma shape of rates across sites (0 for no rate variation) > ",
      [](std::string& text) {
        const std::optional<double> shape = gammaShapeOf(text);
        // The presence test comes first, so an answer that does not parse is never dereferenced.
        // Only the upper limit is compared here; the lower end rests on gammaShapeOf. Both
        // messages spell the limit out as a number and have to change together with maxGammaShape.
        return shape && *shape <= maxGammaShape;
      },
      "\nErr : the gamma shape must be a number from 0 to 1000000\n",
      "\nThe gamma shape must be a number from 0 to 1000000");
  options->gamma = *gammaShapeOf(answer);
}

// A setting line: its letter, its description right-aligned, its value.
void settingLine(std::FILE* out, char letter, const char* description, const std::string& value) {
  // The value starts after 2 + 1 + 65 + 2 = 70 characters, the same column as in the hand-spaced
  // lines of drawScreen. The widths only pad: a description over 65 characters is not cut but
  // pushes its value out of line.
  std::fprintf(out, "  %c%65s  %-15s \n", letter, description, value.c_str());
}

void drawAlignmentSettings(std::FILE* out, const Options* options) {
  settingLine(out, 'I', "Input data type (matrix, DNA or protein)",
              constantToStr(options->inputType));
  // For a matrix the list ends here, as the settings below concern distances computed from an
  // alignment.
  if (options->inputType == DataType::MATRIX) return;
  settingLine(
      out, 'E',
      options->inputType == DataType::DNA ? "DNA evolutionary model" : "Protein evolutionary model",
      modelText(options));
  settingLine(out, 'B', "Bootstrap: number of replicates", std::to_string(options->bootstraps));
  settingLine(out, 'G', "Gamma shape of rates across sites (0: none)",
              strFormat("%f", options->gamma));
  settingLine(out, 'R', "Remove sites with gaps", yesNo(options->removeGaps));
  settingLine(out, 'O', "Output calculated distance matrices", yesNo(options->writeMatrix));
}

void drawScreen(const Options* options, const std::string& notice) {
  std::FILE* out = consoleOutput();
  // Terminal escape codes that clear the screen and move the cursor to the top left. Whatever a
  // question printed before this is wiped.
  std::fputs("\033[2J\033[H", out);
  std::fprintf(out, "\n - Dendrix %s - \n\n\n", DENDRIX_VERSION);
  std::fputs("Settings for this run:\n\n", out);
  std::fprintf(out,
               "  M                                       Initial tree: build method\n"
               "              (balanced_GME, OLS_GME, BIONJ, NJ or UNJ) or user tree  %-15s \n",
               constantToStr(options->method).c_str());
  drawAlignmentSettings(out, options);
  std::fprintf(out,
               "  D                                               Number of datasets  %-15d \n",
               options->datasets);
  settingLine(out, 'F', "PHYLIP names kept whole (not cut to 20 characters)",
              yesNo(options->fullNames));
  std::fprintf(out,
               "  N            Type of tree swapping (balanced_NNI, OLS_NNI or none)  %-15s \n",
               constantToStr(options->nni).c_str());
  // The line appears only while no tree swapping is chosen, the same condition under which the
  // menu loop acts on W.
  if (options->nni == NniType::NONE) {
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
  // Passed as an argument, not as the format, because the notice may quote a typed character such
  // as a percent sign.
  if (!notice.empty()) std::fprintf(out, "%s\n", notice.c_str());
  std::fputs("\nAre these settings correct? (type  Y  or letter for one to change)  ", out);
}

}  // namespace

// Returns only on Y, with the choices left in the options. The output names are derived once,
// right after the input name they depend on; no letter of the menu changes the input name, so they
// stay in step.
void Get_Input_Interactive(Options* options) {
  askExistingFile("Enter your input data file name > ", options->inputDataName);
  options->outputTreeName = derivedName(options->inputDataName, treeSuffix);
  options->outputInfoName = derivedName(options->inputDataName, infoSuffix);
  options->outputBootName = derivedName(options->inputDataName, bootSuffix);

  std::string notice;
  for (;;) {
    drawScreen(options, notice);
    // Cleared after drawing and before the switch, so a notice is shown on one screen and a new
    // one set below survives until the next.
    notice.clear();
    bool bareLineFeed = false;
    const int letter = readAnswerLetter(&bareLineFeed);
    switch (letter) {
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
        // With tree swapping chosen, the letter just redraws the screen, which shows no W line
        // then.
        if (options->nni == NniType::NONE) askBranchLengths(options);
        break;
      case 'S':
        // Flipped without a question; the redraw shows the new value.
        options->spr = !options->spr;
        break;
      case 'T':
        options->tbr = !options->tbr;
        break;
      case 'I':
        askDataType(options);
        break;
      case 'E':
        askModel(options, notice);
        break;
      case 'B':
        askBootstraps(options);
        break;
      case 'G':
        askGamma(options);
        break;
      case 'R':
        options->removeGaps = !options->removeGaps;
        break;
      case 'O':
        options->writeMatrix = !options->writeMatrix;
        break;
      case 'F':
        options->fullNames = !options->fullNames;
        break;
      default:  // redraw; a letter that names no setting says so
        // A bare line feed redraws silently. Unknown letters are not passed to countFailure, so
        // they do not use up an allowance.
        if (!bareLineFeed)
          notice = strFormat("Unknown letter '%c': type Y, or the letter of a setting.", letter);
        break;
    }
  }
}

}  // namespace dendrix
