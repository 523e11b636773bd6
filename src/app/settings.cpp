#include "app/settings.h"

#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/distinct_files.h"
#include "app/input_look.h"
#include "app/menu.h"
#include "core/output_file.h"
#include "core/progress.h"
#include "core/utils.h"
#include "sequence/fasta_reader.h"

namespace dendrix {

namespace {

std::FILE* consoleIn = nullptr;
std::FILE* consoleOut = nullptr;

// Terminal styles of the help screen.
const std::string bold = "\033[00;01m";
const std::string underline = "\033[00;04m";
const std::string normal = "\033[00;00m";

// Values returned by getopt_long for options without a short letter of
// their own; above every character so that no short form can reach them.
constexpr int versionOption = 256;
constexpr int threadsOption = 257;
constexpr int replicatesOption = 258;
constexpr int supportFromOption = 259;
constexpr int quietOption = 260;

const char* const shortOptions = "i:T:S:o:I:d:m:n:w:astvh";

// The long options. The letters O, B, f, b, z, D, P, g and r are absent from
// the short-option string: those settings are reached by their long names
// only.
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
    {nullptr, 0, nullptr, 0},
};

struct Word {
  const char* text;
  int code;
};

// Vocabularies of the option values, upper case, whole words.
const Word methodWords[] = {{"B", BAL},       {"BALANCED", BAL}, {"BALANCED_GME", BAL},
                            {"O", OLS},       {"OLS", OLS},      {"OLS_GME", OLS},
                            {"N", NJ},        {"NJ", NJ},        {"I", BIONJ},
                            {"BIONJ", BIONJ}, {"U", UNJ},        {"UNJ", UNJ},
                            {"S", USER},      {"USER", USER}};
const Word nniWords[] = {{"B", BAL},   {"BALANCED", BAL}, {"BALANCED_NNI", BAL}, {"O", OLS},
                         {"OLS", OLS}, {"OLS_NNI", OLS},  {"N", NONE},           {"NONE", NONE}};
const Word lengthWords[] = {{"B", BAL}, {"BALANCED", BAL}, {"O", OLS}, {"OLS", OLS}};
const Word noneWords[] = {{"N", NONE}, {"NONE", NONE}};
const Word dnaModelWords[] = {{"F", F84},
                              {"F84", F84},
                              {"T", TN93},
                              {"TN93", TN93},
                              {"K", K2P},
                              {"K2P", K2P},
                              {"J", JC69},
                              {"JC69", JC69},
                              {"R", TRANSVERSION},
                              {"TRANSVERSION", TRANSVERSION},
                              {"TRANSVERSIONONLY", TRANSVERSION},
                              {"L", LOGDET},
                              {"LOGDET", LOGDET},
                              {"S", SCOREDIST},
                              {"SCOREDIST", SCOREDIST}};
const Word proteinModelWords[] = {
    {"C", CPREV},   {"CPREV", CPREV},     {"D", DCMUT},     {"DCMUT", DCMUT},
    {"H", DAYHOFF}, {"DAYHOFF", DAYHOFF}, {"J", JTT},       {"JTT", JTT},
    {"L", LG},      {"LG", LG},           {"M", MTREV},     {"MTREV", MTREV},
    {"R", RTREV},   {"RTREV", RTREV},     {"V", VT},        {"VT", VT},
    {"W", WAG},     {"WAG", WAG},         {"S", SCOREDIST}, {"SCOREDIST", SCOREDIST}};
// The layout words map to the interleaved field (1, 0 or fastaLayout).
const Word formatWords[] = {{"I", 1},          {"INTERLEAVED", 1}, {"S", 0},
                            {"SEQUENTIAL", 0}, {"F", fastaLayout}, {"FASTA", fastaLayout}};

template <std::size_t N>
const Word* findWord(const Word (&words)[N], const std::string& text) {
  for (const Word& word : words)
    if (text == word.text) return &word;
  return nullptr;
}

// Messages of the settings, by condition (the shape of the command line has
// its own group below).
namespace messages {
const char* const datasetsOutOfRange =
    "\n. Error: -d option: '%s' invalid value for number of datasets.\n";
const char* const datasetsNotPositive =
    "\n. Error: -d option: '%d' invalid value for number of datasets.\n";
const char* const badBootstraps =
    "\n. Error: --bootstrap option: '%s' invalid number of bootstrap replicates.\n";
const char* const badSeed = "\n. Error: --seed option: '%s' invalid seed.\n";
const char* const badReplicateRange =
    "\n. Error: --replicates option: '%s' invalid range of replicates; give FIRST-LAST, "
    "from 1.\n";
const char* const supportFileMissing =
    "\n. Error: --support_from option: '%s' file does not exist.\n";
const char* const badThreads = "\n. Error: --threads option: '%s' invalid number of threads.\n";
const char* const badGamma = "\n. Error: --gamma option: '%s' invalid gamma shape.\n";
const char* const gammaPastMeaning =
    "\n. Error: --gamma option: '%s' is larger than 1000000, past which the rates vary in no "
    "printed digit and rounding takes over the distances; for no rate variation give "
    "--gamma=0.\n";
const char* const badFormat = "\n. Error: --format option: '%s' invalid sequence format.\n";
const char* const badDnaModel = "\n. Error: --dna option: '%s' invalid DNA model.\n";
const char* const badProteinModel = "\n. Error: --protein option: '%s' invalid protein model.\n";
const char* const consoleEnded = "Standard input ended before the settings were complete.";
const char* const rangeAndMerge =
    "--replicates and --support_from exclude each other: a run computes a range of "
    "replicates or merges them.";
const char* const splitNeedsAlignment = "%s needs aligned sequences (--dna or --protein).";
const char* const splitNeedsBootstrap =
    "%s needs --bootstrap=N, the number of replicates of the whole run.";
const char* const splitOnOneDataset = "%s works on one data set; %d were asked for.";
const char* const rangeBeyondBootstrap =
    "--replicates=%d-%d goes beyond the %d replicates of --bootstrap.";
const char* const rangeNeedsSeed =
    "--replicates needs --seed: every range of a run draws from the same seed.";
const char* const rangeWritesNoTree =
    "--replicates writes no tree file (the support needs every replicate); drop -o.";
const char* const tooManyAnswers = "\n";
const char* const inputMissing = "\n. Error: -i option: '%s' file does not exist.\n";
const char* const badMethod = "\n. Error: -m option: '%s' invalid method.\n";
const char* const badNNI = "\n. Error: -n option: '%s' invalid NNI type.\n";
const char* const badBranchLength = "\n. Error: -w option: '%s' invalid branch length type.\n";
const char* const scoringFileWithOtherModel =
    "\n. Error: -S option: a scoring matrix file gives scoring-matrix distances, but %s asks for "
    "another model; give %s=S with -S, or leave -S out.\n";
const char* const scoringNeedsFile =
    "\n. Error: %s option: scoring-matrix distances need a scoring matrix file; "
    "give it with -S file.\n";
const char* const userTreeNeedsFile =
    "\n. Error: -m option: a user tree (-m user) needs the input tree file; give it with -T "
    "file.\n";
const char* const treeFileUnused =
    "-T option: '%s' is not used; only -m user reads an input tree file.";
const char* const noInputFile = "You must provide an input file.";
const char* const nexusHoldsOneDataset = "NEXUS files hold one data set; %d were asked for.";
const char* const fastaHoldsOneDataset = "FASTA files hold one data set; %d were asked for.";
}  // namespace messages

[[noreturn]] void optionError(const std::string& text) { Fatal(text); }

// Mistakes in the shape of the command line. Each names the word, then
// points at the help screen: a run that guessed what was meant would write
// results nobody asked for.
namespace commandLineMessages {
const char* const notAnOption = "'%s' is not an option.";
const char* const needsValue = "'%s' needs a value.";
const char* const takesNoValue = "'%s' takes no value.";
const char* const unexpectedArgument = "unexpected argument '%s'.";
const char* const valueIsAnOption = "%s option: '%s' is an option, not a file name.";
const char* const helpHint = "Run 'dendrix -h' for the options.\n";
}  // namespace commandLineMessages

[[noreturn]] void commandLineError(const std::string& line) {
  optionError("\n. Error: " + line + "\n" + commandLineMessages::helpHint);
}

// The long option `word` names ("--name" or "--name=value", a unique prefix
// of the name allowed as getopt_long allows it); nullptr when none does.
const option* longOptionOf(const std::string& word) {
  if (word.rfind("--", 0) != 0) return nullptr;
  std::string name =
      word.substr(2, word.find('=') == std::string::npos ? std::string::npos : word.find('=') - 2);
  const option* found = nullptr;
  for (const option* o = longOptions; o->name; ++o) {
    if (name == o->name) return o;
    if (!name.empty() && std::strncmp(o->name, name.c_str(), name.size()) == 0) {
      if (found) return nullptr;
      found = o;
    }
  }
  return found;
}

// getopt_long has written its own diagnostic for the word it refused; this
// names the word and what is wrong with it. A long option's word is the
// argument just read; a short option is named by its letter, as it may sit
// inside a cluster such as -sx.
[[noreturn]] void parserError(int argc, char** argv) {
  namespace m = commandLineMessages;
  std::string last = optind > 0 && optind <= argc ? argv[optind - 1] : "";
  if (optopt == 0) commandLineError(strFormat(m::notAnOption, last.c_str()));  // unknown long name
  if (const option* known = longOptionOf(last); known && known->val == optopt) {
    bool withValue = last.find('=') != std::string::npos;
    if (withValue && known->has_arg == no_argument)
      commandLineError(strFormat(m::takesNoValue, last.c_str()));
    if (!withValue && known->has_arg == required_argument && optind >= argc)
      commandLineError(strFormat(m::needsValue, last.c_str()));
  }
  std::string letter = std::string("-") + static_cast<char>(optopt);
  const char* inShort = std::strchr(shortOptions, optopt);
  if (inShort && inShort[1] == ':') commandLineError(strFormat(m::needsValue, letter.c_str()));
  commandLineError(strFormat(m::notAnOption, letter.c_str()));
}

// A file name that looks like an option is almost always an option whose
// file was left out (-o --seed=1). A lone "-" is left to be a name; a file
// whose name begins with '-' can be given as ./-name.
const char* fileValue(const char* option, const char* value) {
  if (value[0] == '-' && value[1] != '\0')
    commandLineError(strFormat(commandLineMessages::valueIsAnOption, option, value));
  return value;
}

// The help screen and --version are the two successful ways out before a
// run starts; a text that could not be written is a failure like a run's.
void writeScreen(const std::string& text) {
  writeStandardOutput(text);
  std::fflush(stderr);
}

// A whole argument of decimal digits not above `limit`.
bool parseWholeUnsigned(const char* text, unsigned long long limit, unsigned long long& value) {
  if (!*text) return false;
  value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + static_cast<unsigned long long>(*c - '0');
    if (value > limit) return false;
  }
  return true;
}

void setDatasets(Options* options, const char* text) {
  // The leading integer of the argument, as the option always read it; a
  // value beyond int cannot be shown as a number and is named by its text.
  errno = 0;
  long value = std::strtol(text, nullptr, 10);
  if (errno == ERANGE || value > INT_MAX || value < INT_MIN)
    optionError(strFormat(messages::datasetsOutOfRange, text));
  if (value <= 0) optionError(strFormat(messages::datasetsNotPositive, static_cast<int>(value)));
  options->datasets = static_cast<int>(value);
}

void setBootstraps(Options* options, const char* text) {
  unsigned long long value = 0;
  if (!parseWholeUnsigned(text, INT_MAX, value))
    optionError(strFormat(messages::badBootstraps, text));
  options->bootstraps = static_cast<int>(value);
}

void setSeed(Options* options, const char* text) {
  unsigned long long value = 0;
  if (!parseWholeUnsigned(text, UINT_MAX, value)) optionError(strFormat(messages::badSeed, text));
  options->seed = static_cast<unsigned int>(value);
  options->seedGiven = true;
}

// FIRST-LAST, two replicate numbers with 1 <= FIRST <= LAST; how far LAST
// may go depends on --bootstrap, checked once every option is read.
void setReplicates(Options* options, const char* text) {
  std::string range = text;
  std::size_t dash = range.find('-');
  unsigned long long first = 0, last = 0;
  if (dash == std::string::npos ||
      !parseWholeUnsigned(range.substr(0, dash).c_str(), INT_MAX, first) ||
      !parseWholeUnsigned(range.substr(dash + 1).c_str(), INT_MAX, last) || first < 1 ||
      first > last)
    optionError(strFormat(messages::badReplicateRange, text));
  options->firstReplicate = static_cast<int>(first);
  options->lastReplicate = static_cast<int>(last);
}

// FILE[,FILE...]: the files are read in this order. A name cannot hold a
// comma.
void setSupportFrom(Options* options, const char* text) {
  std::vector<std::string> names;
  std::string list = text;
  for (std::size_t start = 0;;) {
    std::size_t comma = list.find(',', start);
    names.push_back(
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  for (const std::string& name : names)
    if (!Filexists(name)) optionError(strFormat(messages::supportFileMissing, name.c_str()));
  options->supportFromNames = names;
}

void setThreads(Options* options, const char* text) {
  unsigned long long value = 0;
  if (!parseWholeUnsigned(text, 1024, value) || value == 0)
    optionError(strFormat(messages::badThreads, text));
  options->threads = static_cast<int>(value);
}

// The largest gamma shape the distances are computed for. With shape a the
// distances differ from those without rate variation by about d^2/a: from
// 1e6 on that is in the sixth printed decimal at most for distances below
// one, and then under it. The rounding of the gamma forms (a * (x^(-1/a) -
// 1), (a / (a - l))^a) grows as a times 2^-53 instead: it reaches the
// printed decimals near 1e10 and moves the trees from about 1e15. A larger
// shape could only add rounding error to --gamma=0.
constexpr double maxGammaShape = 1e6;

void setGamma(Options* options, const char* text) {
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(text, &end);
  if (end == text || *end || errno == ERANGE || !std::isfinite(value) || value < 0)
    optionError(strFormat(messages::badGamma, text));
  if (value > maxGammaShape) optionError(strFormat(messages::gammaPastMeaning, text));
  options->gamma = value;
}

void setFormat(Options* options, const char* text) {
  std::string word = text;
  Uppercase(word);
  const Word* found = findWord(formatWords, word);
  if (!found) optionError(strFormat(messages::badFormat, word.c_str()));
  options->interleaved = static_cast<unsigned char>(found->code);
}

void setModel(Options* options, const char* text, int inputType) {
  std::string word = text;
  Uppercase(word);
  const Word* found =
      inputType == DNA ? findWord(dnaModelWords, word) : findWord(proteinModelWords, word);
  if (!found) {
    if (inputType == DNA) optionError(strFormat(messages::badDnaModel, word.c_str()));
    optionError(strFormat(messages::badProteinModel, word.c_str()));
  }
  options->inputType = inputType;
  options->model = found->code;
}

// The form the input file's first bytes announce (sniffAlignment). Only a
// regular file is looked at: reading a pipe here would take its bytes from
// the run.
AlignmentForm inputForm(const std::string& name) {
  struct stat status;
  if (stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return AlignmentForm::phylip;
  InputFile* in = openInput(name);
  AlignmentForm form = sniffAlignment(*in);
  closeInput(in);
  return form;
}

// The words of argv joined by spaces, each that a shell would split or
// expand put between single quotes, so that the line can be run again.
std::string shellQuoted(int argc, char** argv) {
  std::string line;
  for (int k = 0; k < argc; ++k) {
    std::string word = argv[k];
    bool plain = !word.empty() && word.find_first_not_of(
                                      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                      "0123456789-_=.,/:+%@") == std::string::npos;
    if (k > 0) line += ' ';
    if (plain) {
      line += word;
      continue;
    }
    line += '\'';
    for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

std::string baseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void consoleEnded() { Exit(messages::consoleEnded); }

int readConsoleChar() {
  std::FILE* out = consoleOutput();
  std::fflush(out);
  int c = std::fgetc(consoleInput());
  if (c == EOF) consoleEnded();
  return c;
}

// One entry of the OPTIONS block: the forms, then lines indented by two tabs.
std::string entry(const std::string& forms, const std::vector<std::string>& lines) {
  std::string text = "\t" + forms + normal + "\n";
  for (const std::string& line : lines) text += "\t\t" + line + "\n";
  return text + "\n";
}

// "-x argument, --long=argument" with the letter and names in bold and the
// argument underlined.
std::string withArgument(const std::string& shortForm, const std::string& longForm,
                         const std::string& argument) {
  std::string text;
  if (!shortForm.empty()) text += bold + shortForm + " " + underline + argument + normal + ", ";
  return text + bold + longForm + "=" + underline + argument;
}

std::string flag(const std::string& shortForm, const std::string& longForm) {
  std::string text;
  if (!shortForm.empty()) text += bold + shortForm + normal + ", ";
  return text + bold + longForm;
}

std::string bracket(const std::string& letter, const std::string& argument = "") {
  std::string text = "[" + bold + letter;
  if (!argument.empty()) text += " " + underline + argument;
  return text + normal + "]";
}

// The settings a bootstrap split over several runs needs, checked before any
// default is filled in (treeNamed: -o was given).
void checkSplitBootstrap(const Options* options, bool treeNamed) {
  bool range = replicateRange(options), merge = supportMerge(options);
  if (!range && !merge) return;
  const char* option = range ? "--replicates" : "--support_from";
  if (range && merge) Exit(messages::rangeAndMerge);
  if (options->inputType == MATRIX) Exit(strFormat(messages::splitNeedsAlignment, option));
  if (options->bootstraps < 1) Exit(strFormat(messages::splitNeedsBootstrap, option));
  if (options->datasets > 1)
    Exit(strFormat(messages::splitOnOneDataset, option, options->datasets));
  if (!range) return;
  if (options->lastReplicate > options->bootstraps)
    Exit(strFormat(messages::rangeBeyondBootstrap, options->firstReplicate, options->lastReplicate,
                   options->bootstraps));
  if (!options->seedGiven) Exit(messages::rangeNeedsSeed);
  if (treeNamed) Exit(messages::rangeWritesNoTree);
}

}  // namespace

void setConsole(std::FILE* input, std::FILE* output) {
  consoleIn = input;
  consoleOut = output;
}

std::FILE* consoleInput() { return consoleIn ? consoleIn : stdin; }
std::FILE* consoleOutput() { return consoleOut ? consoleOut : stdout; }

void Uppercase(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

bool testM(std::string& text) {
  Uppercase(text);
  return findWord(methodWords, text) != nullptr;
}

bool testN(std::string& text) {
  Uppercase(text);
  return findWord(nniWords, text) != nullptr;
}

bool testW(std::string& text, bool allowNone) {
  Uppercase(text);
  return findWord(lengthWords, text) != nullptr || (allowNone && findWord(noneWords, text));
}

int getM(const std::string& text) {
  const Word* found = findWord(methodWords, text);
  return found ? found->code : BAL;
}

int getN(const std::string& text) {
  const Word* found = findWord(nniWords, text);
  return found ? found->code : BAL;
}

int getW(const std::string& text) {
  if (const Word* found = findWord(lengthWords, text)) return found->code;
  if (findWord(noneWords, text)) return NONE;
  return BAL;
}

bool Filexists(const std::string& name) {
  // A directory opens for reading and fails only on its first read.
  struct stat info {};
  if (stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return false;
  std::FILE* file = std::fopen(name.c_str(), "r");
  if (!file) return false;
  std::fclose(file);
  return true;
}

std::string derivedName(const std::string& inputName, const char* suffix) {
  return inputName + suffix;
}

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

int readAnswerLetter() {
  int letter = readConsoleChar();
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
    if (!existing.empty()) existing += "'\n  '";
    existing += baseName(name);
  }
  if (existing.empty()) return;
  std::FILE* out = consoleOutput();
  std::fprintf(out, "\n The file(s):\n  '%s'\n already exist(s).\n\n", existing.c_str());
  std::fputs(" Do you want to Replace or Append ? > ", out);
  for (int attempt = 1;; ++attempt) {
    int letter = readAnswerLetter();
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

std::string versionText() { return std::string("dendrix ") + DENDRIX_VERSION; }

std::string usageText() {
  std::string text;
  text += bold + "NAME" + normal + "\n";
  text += "\tDendrix - A distance based phylogeny reconstruction algorithm.\n\n";
  text +=
      "\tIn simulations its balanced minimum-evolution trees, refined by NNI, SPR\n"
      "\tand TBR, recover the true topology at least as often as NJ, BIONJ and\n"
      "\tUNJ, and it builds them much faster on large data sets.\n\n";
  text +=
      "\tThe methods are described in: R. Desper and O. Gascuel, Fast and accurate\n"
      "\tphylogeny reconstruction algorithms based on the minimum-evolution\n"
      "\tprinciple, J. Comput. Biol. 9(5):687-705, 2002; and R. Desper and\n"
      "\tO. Gascuel, Theoretical foundation of the balanced minimum evolution\n"
      "\tmethod of phylogenetic inference and its relationship to weighted\n"
      "\tleast-squares tree fitting, Mol. Biol. Evol. 21(3):587-598, 2004.\n"
      "\tPlease cite them when you publish results obtained with this program.\n";
  text += "\n";

  text += bold + "SYNOPSIS" + normal + "\n";
  text += "\t" + bold + "dendrix " + normal + bracket("-m", "method") + " " +
          bracket("-i", "input data file") + " " + bracket("-T", "input tree file") + "\n";
  text += "\t" + bracket("-o", "output tree file") + " " +
          bracket("-I", "output information file") + " " + bracket("-d", "datasets") + "\n";
  text += "\t" + bracket("-n", "NNI") + " " + bracket("-w", "branch") + " " + bracket("-s") + " " +
          bracket("-t") + " " + bracket("-a") + " " + bracket("-v") + " " + bracket("-h") + "\n";
  text += "\n";

  text += normal + "\tYou can use dendrix with no arguments, in this case change the value of\n";
  text += normal + "\ta parameter by typing its corresponding character as shown on screen.\n";
  text += "\n";

  text += bold + "OPTIONS" + normal + "\n";
  text += entry(flag("-a", "--append"),
                {"Use this option to append results to existing output files (if any).",
                 "By default output files will be overwritten."});
  text += entry(withArgument("-d", "--datasets", "datasets"),
                {"Use this option to indicate the number of datasets in your input",
                 "data file. By default, the number of datasets is 1."});
  text += entry(flag("-h", "--help"), {"Display this usage."});
  text += entry(withArgument("-i", "--input_data", "input data file"),
                {"The input data file contains distance matrix(ces)."});
  text += entry(withArgument("-I", "--output_info", "output information file"),
                {"Use this option if you want dendrix to write information",
                 "about its execution in the output information file."});
  text +=
      entry(withArgument("-m", "--method", "method"),
            {"dendrix computes a tree using a distance algorithm.",
             "You may choose this method from:", "(b)alanced_GME (default), (O)LS_GME, B(I)ONJ,",
             "(N)J or (U)NJ."});
  text += entry(
      withArgument("-n", "--NNI", "NNI"),
      {"This option sets the type of tree swapping (NNI)",
       "You may choose the NNI type from:", "(b)alanced_NNI (default), (O)LS_NNI or (n)one."});
  text += entry(withArgument("-o", "--output_tree", "output tree file"),
                {"dendrix will write the infered tree into the output tree file."});
  text += entry(flag("-s", "--SPR"), {"Use this option to do SPR postprocessing."});
  text += entry(withArgument("-S", "--input_scoring", "scoring matrix file"),
                {"Use this option if you want dendrix to compute distance from alignment",
                 "using data in the scoring matrix file."});
  text += entry(flag("-t", "--TBR"), {"Use this option to do TBR postprocessing."});
  text += entry(withArgument("-T", "--input_topology", "input tree file"),
                {"dendrix may use an existing topology available in the input tree file",
                 "which corresponds to the input dataset."});
  text += entry(flag("-v", "--verbose"), {"Use this option to turn dendrix in verbose mode."});
  text += entry(withArgument("-w", "--branch_length", "branch"),
                {"Use this option to indicate the branch length to assign to the tree.",
                 "You may choose the branch length from: (b)alanced (default), (O)LS",
                 "or (n)one. (n)one is only available with BIONJ, NJ or UNJ.",
                 "Only helpful when not doing NNI."});

  text += entry(withArgument("", "--dna", "model"),
                {"The input data file contains aligned nucleotide sequences.",
                 "You may choose the evolutionary model from: (F)84, (T)N93, (K)2P,",
                 "(J)C69, t(R)ansversion_only, (L)ogDet or (S)coredist; (S)coredist",
                 "needs the scoring matrix file of -S."});
  text += entry(withArgument("", "--protein", "model"),
                {"The input data file contains aligned protein sequences.",
                 "You may choose the evolutionary model from: (W)AG, (J)TT, (L)G,",
                 "day(H)off, (D)CMut, (M)tREV, (R)tREV, (C)pREV, (V)T or (S)coredist;",
                 "(S)coredist needs the scoring matrix file of -S."});
  text += entry(withArgument("", "--format", "format"),
                {"Layout of the input alignment: (I)nterleaved (default),",
                 "(S)equential or (F)ASTA. A file that begins with '>' is read",
                 "as FASTA whatever the layout; it holds one data set."});
  text += entry(withArgument("", "--gamma", "shape"),
                {"Shape of the gamma distribution of rates across sites,",
                 "a positive number, or 0 for no rate variation. By default, 1.0."});
  text += entry(flag("", "--remove_gap"),
                {"Use this option to remove the alignment sites that hold gaps."});
  text += entry(withArgument("", "--bootstrap", "replicates"),
                {"Use this option to analyse this number of bootstrap replicates of",
                 "an input alignment and write the tree with the support of its",
                 "internal branches. By default, no replicate."});
  text += entry(withArgument("", "--replicates", "first-last"),
                {"With --bootstrap and --seed, compute only these replicates of the run,",
                 "numbered from 1, each drawn as the whole run draws it, and write their",
                 "trees to the output bootstrap file; no tree file is written. The",
                 "ranges of a split run, concatenated in order, give the whole run's",
                 "output bootstrap file."});
  text += entry(withArgument("", "--support_from", "file,..."),
                {"With --bootstrap, compute the tree and take its replicate trees from",
                 "these output bootstrap files, in order, instead of computing them;",
                 "they must hold the --bootstrap number of trees over the data set's",
                 "taxa. The tree file is that of the whole run."});
  text += entry(withArgument("", "--output_boot", "output bootstrap file"),
                {"dendrix will write the trees of the bootstrap replicates into the",
                 "output bootstrap file."});
  text += entry(withArgument("", "--threads", "threads"),
                {"Use this option to compute pairwise distances and analyse bootstrap",
                 "replicates with this number of threads (1 to 1024). By default, 1.",
                 "Output files are the same whatever the number of threads."});
  text += entry(withArgument("", "--output_matrix", "output matrix file"),
                {"Use this option if you want dendrix to write every distance matrix",
                 "it computes from an alignment into the output matrix file."});
  text += entry(withArgument("", "--seed", "seed"),
                {"Seed of the random generator that draws the bootstrap replicates,",
                 "an integer from 0 to 4294967295. By default, the current time."});
  text += entry(flag("", "--quiet"),
                {"Use this option to write nothing on standard output but warnings, and",
                 "no progress line on a terminal. Errors are written as always."});
  text += entry(flag("", "--version"), {"Display the version of dendrix."});

  text += normal + "\n" + versionText() + "\n";
  return text;
}

void Usage() { writeScreen(usageText()); }

bool Get_Input_CommandLine(Options* options, int argc, char** argv) {
  // Which option asked for scoring-matrix distances without a matrix file.
  std::string scoringRequestedBy;
  // The last --dna or --protein option, as "--dna=MODEL", and its model: a
  // scoring matrix file beside another model would be silently dropped.
  std::string modelOption;
  int optionModel = 0;
  bool scoringFileGiven = false;
  optind = 0;  // restarts the scan (and glibc's permutation state)
  opterr = 1;
  int c = 0;
  while ((c = getopt_long(argc, argv, shortOptions, longOptions, nullptr)) != -1) {
    switch (c) {
      case 'i':
        fileValue("-i", optarg);
        if (!Filexists(optarg))
          throw FatalError(strFormat(messages::inputMissing, optarg), notAFileHint(optarg));
        options->inputDataName = optarg;
        break;
      case 'T':
        options->inputTopologyName = fileValue("-T", optarg);
        options->method = USER;
        break;
      case 'S':
        scoringFileGiven = true;
        options->inputScoringName = fileValue("-S", optarg);
        options->model = SCOREDIST;
        options->inputType = PROTEIN;
        break;
      case 'o':
        options->outputTreeName = fileValue("-o", optarg);
        break;
      case 'I':
        options->outputInfoName = fileValue("-I", optarg);
        break;
      // Without =FILE these two keep the derived name, <input>_dendrix_mat.txt
      // or <input>_dendrix_boot.txt.
      case 'O':
        options->outputMatrixName = optarg ? fileValue("--output_matrix", optarg) : "";
        options->writeMatrix = 1;
        break;
      case 'B':
        options->outputBootName = optarg ? fileValue("--output_boot", optarg) : "";
        options->bootNamed = true;
        break;
      case 'f':
        setFormat(options, optarg);
        break;
      case 'd':
        setDatasets(options, optarg);
        break;
      case 'b':
        setBootstraps(options, optarg);
        break;
      case 'z':
        setSeed(options, optarg);
        break;
      case 'm': {
        std::string text = optarg;
        if (!testM(text)) optionError(strFormat(messages::badMethod, text.c_str()));
        options->method = getM(text);
        break;
      }
      case 'n': {
        std::string text = optarg;
        if (!testN(text)) optionError(strFormat(messages::badNNI, text.c_str()));
        options->nni = getN(text);
        break;
      }
      case 'w': {
        std::string text = optarg;
        if (!testW(text, true)) optionError(strFormat(messages::badBranchLength, text.c_str()));
        options->branchLength = getW(text);
        break;
      }
      case 'D':
      case 'P':
        setModel(options, optarg, c == 'D' ? DNA : PROTEIN);
        scoringRequestedBy = c == 'D' ? "--dna" : "--protein";
        modelOption = optarg;
        Uppercase(modelOption);
        modelOption = scoringRequestedBy + "=" + modelOption;
        optionModel = options->model;
        break;
      case 'g':
        setGamma(options, optarg);
        break;
      case 'r':
        options->removeGaps = 1;
        break;
      case 'a':
        options->openMode = "a";
        break;
      case 's':
        options->spr = 1;
        break;
      case 't':
        options->tbr = 1;
        break;
      // -v and --quiet undo each other: the later one holds.
      case 'v':
        verbose = 1;
        quiet = 0;
        break;
      case quietOption:
        quiet = 1;
        verbose = 0;
        break;
      case 'h':
        Usage();
        return false;
      case threadsOption:
        setThreads(options, optarg);
        break;
      case replicatesOption:
        setReplicates(options, optarg);
        break;
      case supportFromOption:
        setSupportFrom(options, optarg);
        break;
      case versionOption:
        writeScreen(versionText() + "\n");
        return false;
      default:
        parserError(argc, argv);
    }
  }
  if (optind < argc)
    commandLineError(strFormat(commandLineMessages::unexpectedArgument, argv[optind]));
  if (scoringFileGiven && !modelOption.empty() && optionModel != SCOREDIST)
    optionError(strFormat(messages::scoringFileWithOtherModel, modelOption.c_str(),
                          scoringRequestedBy.c_str()));
  if (options->model == SCOREDIST && options->inputScoringName.empty())
    optionError(strFormat(messages::scoringNeedsFile,
                          scoringRequestedBy.empty() ? "-S" : scoringRequestedBy.c_str()));
  if (options->method == USER && options->inputTopologyName.empty())
    optionError(messages::userTreeNeedsFile);
  // A later -m overrides -T's user method: the tree file is then left unread.
  if (options->method != USER && !options->inputTopologyName.empty())
    Warning(strFormat(messages::treeFileUnused, options->inputTopologyName.c_str()));
  return true;
}

Options* chooseSettings(int argc, char** argv) {
  // Held by a unique_ptr until returned, so that a fatal error caught by a
  // test handler leaves nothing behind.
  auto options = std::make_unique<Options>();
  Set_Defaults_Input(options.get());
  // Before getopt_long permutes argv.
  options->commandLine = shellQuoted(argc, argv);
  bool interactive = argc <= 1;
  if (interactive)
    Get_Input_Interactive(options.get());
  else if (!Get_Input_CommandLine(options.get(), argc, argv))
    return nullptr;

  if (options->inputDataName.empty()) Exit(messages::noInputFile);
  checkSplitBootstrap(options.get(), !options->outputTreeName.empty());
  // Refused before any output is written, rather than after the first data set.
  if (options->datasets > 1) {
    AlignmentForm form = inputForm(options->inputDataName);
    if (options->inputType != MATRIX &&
        (options->interleaved == fastaLayout || form == AlignmentForm::fasta))
      Exit(strFormat(messages::fastaHoldsOneDataset, options->datasets));
    if (form == AlignmentForm::nexus)
      Exit(strFormat(messages::nexusHoldsOneDataset, options->datasets));
  }
  if (options->outputTreeName.empty())
    options->outputTreeName = derivedName(options->inputDataName, treeSuffix);
  if (options->outputInfoName.empty())
    options->outputInfoName = derivedName(options->inputDataName, infoSuffix);
  if (options->writeMatrix && options->outputMatrixName.empty())
    options->outputMatrixName = derivedName(options->inputDataName, matrixSuffix);
  if (options->inputType == MATRIX && options->bootstraps > 0) {
    Warning("Bootstraps can only be used when inputting aligned sequences.");
    options->bootstraps = 0;
  }
  // A merge writes the replicate trees again only when asked to.
  if (options->bootstraps > 0 && options->outputBootName.empty() &&
      (options->bootNamed || !supportMerge(options.get())))
    options->outputBootName = derivedName(options->inputDataName, bootSuffix);
  checkDistinctFiles(options.get());

  if (interactive) askReplaceOrAppend(options.get());
  return options.release();
}

}  // namespace dendrix
