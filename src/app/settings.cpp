#include "app/settings.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "app/distinct_files.h"
#include "app/input_look.h"
#include "app/menu.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/log.h"
#include "core/output_file.h"
#include "core/progress.h"
#include "core/warning.h"
#include "sequence/fasta_reader.h"

namespace dendrix {

namespace {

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

// Messages of the settings, by condition (the shape of the command line has
// its own group below).
namespace messages {
const char* const badDatasets =
    "\n. Error: -d option: '%s' invalid value for number of datasets.\n";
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
const char* const badFormat = "\n. Error: --format option: '%s' is not a sequence format: %s.\n";
const char* const badDnaModel = "\n. Error: --dna option: '%s' is not a DNA model: %s.\n";
const char* const badProteinModel =
    "\n. Error: --protein option: '%s' is not a protein model: %s.\n";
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
const char* const inputMissing = "\n. Error: -i option: '%s' file does not exist.\n";
const char* const badMethod = "\n. Error: -m option: '%s' invalid method.\n";
const char* const badNNI = "\n. Error: -n option: '%s' invalid NNI type.\n";
const char* const badBranchLength = "\n. Error: -w option: '%s' invalid branch length type.\n";
// The hints of the three above, whose messages show the word upper-cased:
// the word as typed and the valid ones.
const char* const notAMethod = "'%s' is not a method: %s.";
const char* const notAnNNIType = "'%s' is not an NNI type: %s.";
const char* const notALengthType = "'%s' is not a branch length type: %s.";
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
const char* const lengthsOfTheNNI =
    "-w option: with %s NNI the branch lengths are those of the NNI; -w sets them only with "
    "-n none.";
const char* const gammaUnused = "--gamma has no effect with %s, which takes no rate variation.";
const char* const seedUnused =
    "--seed has no effect without --bootstrap on an alignment: nothing is drawn.";
const char* const outputBootUnused =
    "--output_boot has no effect without --bootstrap on an alignment: no replicate tree is "
    "written.";
const char* const formatOnMatrix =
    "--format has no effect on a distance matrix: it is the layout of an alignment.";
const char* const outputMatrixOnMatrix =
    "--output_matrix writes the distances computed from an alignment; the input is a distance "
    "matrix, so the file stays empty.";
const char* const removeGapOnMatrix = "--remove_gap has no effect on a distance matrix.";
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
const char* const closestOption = "'%s' is not an option; did you mean %s?";
const char* const fileAfterSpace =
    "'%s %s': write %s=%s (the file of %s follows '=', not a space).";
const char* const helpHint = "Run 'dendrix -h' for the options.\n";
}  // namespace commandLineMessages

[[noreturn]] void commandLineError(const std::string& line) {
  optionError("\n. Error: " + line + "\n" + commandLineMessages::helpHint);
}

// The long option `word` names ("--name" or "--name=value", a unique prefix
// of the name allowed as getopt_long allows it, '-' for '_'); nullptr when
// none does.
const option* longOptionOf(const std::string& word) {
  if (word.rfind("--", 0) != 0) return nullptr;
  std::string name =
      word.substr(2, word.find('=') == std::string::npos ? std::string::npos : word.find('=') - 2);
  for (char& c : name)
    if (c == '-') c = '_';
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

// The edit distance of two names, letters compared without case.
std::size_t nameDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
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
  const std::size_t allowed = name.size() >= 5 ? 2 : 1;
  std::string best;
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

// Names the word getopt_long refused (it writes no diagnostic of its own)
// and what is wrong with it. A long option's word is the argument just read;
// a short option is named by its letter, as it may sit inside a cluster such
// as -sx.
[[noreturn]] void parserError(int argc, char** argv) {
  namespace m = commandLineMessages;
  std::string last = optind > 0 && optind <= argc ? argv[optind - 1] : "";
  if (optopt == 0) {  // an unknown long name, or a prefix of several
    const std::string closest = closestLongOption(last);
    if (!closest.empty())
      commandLineError(strFormat(m::closestOption, last.c_str(), closest.c_str()));
    commandLineError(strFormat(m::notAnOption, last.c_str()));
  }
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

// A whole positive integer, quoted as typed when it is not one: 1e3 or 1.5
// read as their leading integer would run another number of data sets
// than asked for.
void setDatasets(Options* options, const char* text) {
  const std::optional<int> count = positiveCountOf(text);
  if (!count) optionError(strFormat(messages::badDatasets, text));
  options->datasets = *count;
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

void setGamma(Options* options, const char* text) {
  const std::optional<double> shape = gammaShapeOf(text);
  if (!shape) optionError(strFormat(messages::badGamma, text));
  options->gamma = *shape;
}

void setFormat(Options* options, const char* text) {
  std::string word = text;
  Uppercase(word);
  const std::optional<AlignmentLayout> layout = layoutOf(word);
  if (!layout) optionError(strFormat(messages::badFormat, text, formatChoices));
  options->layout = *layout;
}

void setDnaModel(Options* options, const char* text) {
  std::string word = text;
  Uppercase(word);
  const std::optional<DnaModel> model = dnaModelOf(word);
  if (!model) optionError(strFormat(messages::badDnaModel, text, dnaModelChoices));
  options->inputType = DataType::DNA;
  options->dnaModel = *model;
}

void setProteinModel(Options* options, const char* text) {
  std::string word = text;
  Uppercase(word);
  const std::optional<ProteinModel> model = proteinModelOf(word);
  if (!model) optionError(strFormat(messages::badProteinModel, text, proteinModelChoices));
  options->inputType = DataType::PROTEIN;
  options->proteinModel = *model;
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

// The settings a bootstrap split over several runs needs, checked before any
// default is filled in (treeNamed: -o was given).
void checkSplitBootstrap(const Options* options, bool treeNamed) {
  bool range = replicateRange(options), merge = supportMerge(options);
  if (!range && !merge) return;
  const char* option = range ? "--replicates" : "--support_from";
  if (range && merge) Exit(messages::rangeAndMerge);
  if (options->inputType == DataType::MATRIX)
    Exit(strFormat(messages::splitNeedsAlignment, option));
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

bool Filexists(const std::string& name) {
  // Asked without opening: opening a FIFO would take it from the run (its
  // writer sees the reader go), and a directory opens for reading and fails
  // only on its first read.
  struct stat info {};
  if (stat(name.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return access(name.c_str(), R_OK) == 0;
}

std::string baseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string derivedName(const std::string& inputName, const char* suffix) {
  return derivedBase(inputName) + suffix;
}

std::string derivedBase(const std::string& inputName) {
  if (inputName == standardInputName) return "stdin";
  struct stat info {};
  struct stat input {};
  if (stat(inputName.c_str(), &info) != 0) return inputName;
  // /dev/stdin and its other names, whatever standard input is.
  if (fstat(STDIN_FILENO, &input) == 0 && info.st_dev == input.st_dev &&
      info.st_ino == input.st_ino)
    return "stdin";
  if (S_ISREG(info.st_mode)) return inputName;
  return baseName(inputName);
}

namespace {

// What the model options said, for the checks of the whole line: a scoring
// matrix file beside another model would be silently dropped.
// Which options were given, for the warnings of options a run would
// ignore.
struct ModelRequests {
  std::string requestedBy;        // "--dna" or "--protein", the last given
  std::string option;             // that option as "--dna=MODEL", upper case
  bool scoring = false;           // that option asked for scoring-matrix distances
  bool scoringFileGiven = false;  // -S was given
  bool gammaGiven = false;
  bool formatGiven = false;
  bool branchLengthGiven = false;
};

void setInputData(Options* options, const char* value) {
  fileValue("-i", value);
  if (std::string(value) != standardInputName && !Filexists(value))
    throw FatalError(strFormat(messages::inputMissing, value), notAFileHint(value));
  options->inputDataName = value;
}

// -S selects scoring-matrix distances of proteins, unless --dna=S already
// chose them for nucleotides: the data type a model option names holds in
// either order.
void setScoringFile(Options* options, const char* value, ModelRequests& models) {
  models.scoringFileGiven = true;
  options->inputScoringName = fileValue("-S", value);
  if (options->inputType == DataType::DNA && options->dnaModel == DnaModel::SCOREDIST) return;
  options->proteinModel = ProteinModel::SCOREDIST;
  options->inputType = DataType::PROTEIN;
}

void setModel(Options* options, int letter, const char* value, ModelRequests& models) {
  if (letter == 'D')
    setDnaModel(options, value);
  else
    setProteinModel(options, value);
  models.requestedBy = letter == 'D' ? "--dna" : "--protein";
  std::string word = value;
  Uppercase(word);
  models.option = models.requestedBy + "=" + word;
  models.scoring = scoringDistances(options);
}

// -m, -n and -w: a word of their vocabularies.
void setMethod(Options* options, const char* value) {
  std::string text = value;
  if (!testM(text))
    throw FatalError(strFormat(messages::badMethod, text.c_str()),
                     strFormat(messages::notAMethod, value, methodChoices));
  options->method = getM(text);
}

void setNNI(Options* options, const char* value) {
  std::string text = value;
  if (!testN(text))
    throw FatalError(strFormat(messages::badNNI, text.c_str()),
                     strFormat(messages::notAnNNIType, value, nniChoices));
  options->nni = getN(text);
}

void setBranchLength(Options* options, const char* value) {
  std::string text = value;
  if (!testW(text, true))
    throw FatalError(strFormat(messages::badBranchLength, text.c_str()),
                     strFormat(messages::notALengthType, value, lengthChoices));
  options->branchLength = getW(text);
}

// -v and --quiet undo each other: the later one holds.
void setVerbosity(Options* options, bool verbose) {
  options->verbose = verbose;
  options->quiet = !verbose;
}

// Applies one option of the table (`letter` as getopt_long returns it) to
// the record. False when it wrote a screen (-h, --version): the run stops.
bool applyOption(Options* options, int letter, const char* value, ModelRequests& models) {
  switch (letter) {
    case 'i':
      setInputData(options, value);
      break;
    case 'T':
      options->inputTopologyName = fileValue("-T", value);
      options->method = Method::USER;
      break;
    case 'S':
      setScoringFile(options, value, models);
      break;
    case 'o':
      options->outputTreeName = fileValue("-o", value);
      break;
    case 'I':
      options->outputInfoName = fileValue("-I", value);
      break;
    // Without =FILE these two keep the derived name, <input>_dendrix_mat.txt
    // or <input>_dendrix_boot.txt.
    case 'O':
      options->outputMatrixName = value ? fileValue("--output_matrix", value) : "";
      options->writeMatrix = true;
      break;
    case 'B':
      options->outputBootName = value ? fileValue("--output_boot", value) : "";
      options->bootNamed = true;
      break;
    case 'f':
      setFormat(options, value);
      models.formatGiven = true;
      break;
    case 'd':
      setDatasets(options, value);
      break;
    case 'b':
      setBootstraps(options, value);
      break;
    case 'z':
      setSeed(options, value);
      break;
    case 'm':
      setMethod(options, value);
      break;
    case 'n':
      setNNI(options, value);
      break;
    case 'w':
      setBranchLength(options, value);
      models.branchLengthGiven = true;
      break;
    case 'D':
    case 'P':
      setModel(options, letter, value, models);
      break;
    case 'g':
      setGamma(options, value);
      models.gammaGiven = true;
      break;
    case 'r':
      options->removeGaps = true;
      break;
    case 'a':
      options->openMode = "a";
      break;
    case 's':
      options->spr = true;
      break;
    case 't':
      options->tbr = true;
      break;
    case 'v':
      setVerbosity(options, true);
      break;
    case quietOption:
      setVerbosity(options, false);
      break;
    case 'h':
      Usage();
      return false;
    case threadsOption:
      setThreads(options, value);
      break;
    case replicatesOption:
      setReplicates(options, value);
      break;
    case supportFromOption:
      setSupportFrom(options, value);
      break;
    case versionOption:
      writeScreen(versionText() + "\n");
      return false;
  }
  return true;
}

// The checks of options that depend on one another, once all are read.
void checkModelRequests(const Options* options, const ModelRequests& models) {
  if (models.scoringFileGiven && !models.option.empty() && !models.scoring)
    optionError(strFormat(messages::scoringFileWithOtherModel, models.option.c_str(),
                          models.requestedBy.c_str()));
  if (scoringDistances(options) && options->inputScoringName.empty())
    optionError(strFormat(messages::scoringNeedsFile,
                          models.requestedBy.empty() ? "-S" : models.requestedBy.c_str()));
}

// Options that the rest of the line makes ineffective are run without, as
// before, but no longer silently.
void warnIneffectiveOptions(const Options* options, const ModelRequests& given) {
  namespace m = messages;
  const bool matrix = options->inputType == DataType::MATRIX;
  if (given.branchLengthGiven && options->nni != NniType::NONE)
    Warning(strFormat(m::lengthsOfTheNNI, options->nni == NniType::OLS ? "OLS" : "balanced"));
  if (given.gammaGiven) {
    const char* without =
        matrix                      ? "a distance matrix"
        : scoringDistances(options) ? "scoring-matrix distances"
        : options->inputType == DataType::DNA && options->dnaModel == DnaModel::LOGDET ? "LogDet"
                                                                                       : nullptr;
    if (without) Warning(strFormat(m::gammaUnused, without));
  }
  const bool replicates = options->bootstraps > 0 && !matrix;
  if (options->seedGiven && !replicates) Warning(m::seedUnused);
  if (options->bootNamed && !replicates) Warning(m::outputBootUnused);
  if (!matrix) return;
  if (given.formatGiven) Warning(m::formatOnMatrix);
  if (options->writeMatrix) Warning(m::outputMatrixOnMatrix);
  if (options->removeGaps) Warning(m::removeGapOnMatrix);
}

void checkUserTree(const Options* options) {
  if (options->method == Method::USER && options->inputTopologyName.empty())
    optionError(messages::userTreeNeedsFile);
  // A later -m overrides -T's user method: the tree file is then left unread.
  if (options->method != Method::USER && !options->inputTopologyName.empty())
    Warning(strFormat(messages::treeFileUnused, options->inputTopologyName.c_str()));
}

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

// --output_matrix and --output_boot take their file after '=' only; a file
// after a space would be left over, so it is refused with the spelling that
// works.
void checkNoFileAfterSpace(int letter, const char* value, int argc, char** argv,
                           const ParsedWords& words) {
  if ((letter != 'O' && letter != 'B') || value || optind >= argc || argv[optind][0] == '-') return;
  const char* typedOption = words.typed(argv[optind - 1]);
  const char* file = words.typed(argv[optind]);
  commandLineError(strFormat(commandLineMessages::fileAfterSpace, typedOption, file, typedOption,
                             file, typedOption));
}

// The typed words in argv order, for the messages of parserError.
std::vector<char*> typedArgv(int argc, char** argv, const ParsedWords& words) {
  std::vector<char*> typed;
  for (int k = 0; k < argc; ++k) typed.push_back(const_cast<char*>(words.typed(argv[k])));
  typed.push_back(nullptr);
  return typed;
}

}  // namespace

bool Get_Input_CommandLine(Options* options, int argc, char** argv) {
  ParsedWords words(argc, argv);
  const int count = words.argc();
  char** read = words.argv();
  ModelRequests models;
  optind = 0;  // restarts the scan (and glibc's permutation state)
  opterr = 0;  // the word refused is named once, by parserError
  int letter = 0;
  while ((letter = getopt_long(count, read, shortOptions, longOptions, nullptr)) != -1) {
    if (letter == '?' || letter == ':') {
      std::vector<char*> typed = typedArgv(count, read, words);
      parserError(count, typed.data());
    }
    checkNoFileAfterSpace(letter, optarg, count, read, words);
    if (!applyOption(options, letter, words.typed(optarg), models)) return false;
  }
  if (optind < count)
    commandLineError(strFormat(commandLineMessages::unexpectedArgument, words.typed(read[optind])));
  checkModelRequests(options, models);
  checkUserTree(options);
  warnIneffectiveOptions(options, models);
  return true;
}

std::optional<Options> chooseSettings(int argc, char** argv, const InputOpener& openInputFile) {
  auto options = std::make_unique<Options>();
  Set_Defaults_Input(options.get());
  options->commandLine = shellQuoted(argc, argv);
  bool interactive = argc <= 1;
  if (interactive)
    Get_Input_Interactive(options.get());
  else if (!Get_Input_CommandLine(options.get(), argc, argv))
    return std::nullopt;

  if (options->inputDataName.empty()) Exit(messages::noInputFile);
  checkSplitBootstrap(options.get(), !options->outputTreeName.empty());
  const InputLook look = openInputFile(*options);
  // Refused before any output is written, rather than after the first data set.
  if (options->datasets > 1) {
    // The form is the first bytes': a stream that fails there fails here.
    if (!look.failure.empty()) Exit(look.failure);
    AlignmentForm form = look.form;
    if (options->inputType != DataType::MATRIX &&
        (options->layout == AlignmentLayout::FASTA || form == AlignmentForm::fasta))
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
  if (options->inputType == DataType::MATRIX && options->bootstraps > 0) {
    Warning("Bootstraps can only be used when inputting aligned sequences.");
    options->bootstraps = 0;
  }
  // A merge writes the replicate trees again only when asked to.
  if (options->bootstraps > 0 && options->outputBootName.empty() &&
      (options->bootNamed || !supportMerge(options.get())))
    options->outputBootName = derivedName(options->inputDataName, bootSuffix);
  checkDistinctFiles(options.get());

  if (interactive) askReplaceOrAppend(options.get());
  return *options;
}

Options settingsOf(const std::vector<NamedOption>& given) {
  Options options;
  Set_Defaults_Input(&options);
  ModelRequests models;
  for (const NamedOption& named : given) {
    const std::string word = "--" + named.name;
    const option* entry = longOptions;
    while (entry->name && named.name != entry->name) ++entry;
    // The screens are the command line's own: a record has no use for them.
    if (!entry->name || entry->val == 'h' || entry->val == versionOption)
      commandLineError(strFormat(commandLineMessages::notAnOption, word.c_str()));
    if (entry->has_arg == required_argument && !named.value)
      commandLineError(strFormat(commandLineMessages::needsValue, word.c_str()));
    if (entry->has_arg == no_argument && named.value)
      commandLineError(strFormat(commandLineMessages::takesNoValue, word.c_str()));
    applyOption(&options, entry->val, named.value ? named.value->c_str() : nullptr, models);
  }
  checkModelRequests(&options, models);
  checkUserTree(&options);
  warnIneffectiveOptions(&options, models);
  return options;
}

}  // namespace dendrix
