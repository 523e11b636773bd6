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

#include "app/command_line.h"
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
const char* const gammaPastMeaning =
    "\n. Error: --gamma option: '%s' is larger than 1000000, past which the rates vary in no "
    "printed digit and rounding takes over the distances; for no rate variation give "
    "--gamma=0.\n";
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

// A whole argument of decimal digits not above `limit`.
bool parseWholeUnsigned(const char* text, unsigned long long limit, unsigned long long& value) {
  // Empty text would pass through the loop untouched and count as 0.
  if (!*text) return false;
  value = 0;
  for (const char* c = text; *c; ++c) {
    // Signs, spaces and points fail here, so "-1", " 5" and "1.5" are refused, where strtoul would
    // wrap the first and skip the space of the second.
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + static_cast<unsigned long long>(*c - '0');
    // Testing after each digit keeps the arithmetic from overflowing: value is at most `limit`
    // before the multiplication, so it reaches at most 10 * limit + 9. That holds for the limits
    // used here, up to UINT_MAX, but would fail for one close to ULLONG_MAX.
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

// 0 is accepted and means no replicates. The INT_MAX limit is what makes the cast to int lossless.
void setBootstraps(Options* options, const char* text) {
  unsigned long long value = 0;
  if (!parseWholeUnsigned(text, INT_MAX, value))
    optionError(strFormat(messages::badBootstraps, text));
  options->bootstraps = static_cast<int>(value);
}

// 0 is a valid seed, so the seed's value cannot tell whether one was given; seedGiven records it,
// and checkSplitBootstrap requires it for --replicates.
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

// The parser enforces the upper end, 1024; the lower end needs its own test because 0 parses as a
// valid number.
void setThreads(Options* options, const char* text) {
  unsigned long long value = 0;
  if (!parseWholeUnsigned(text, 1024, value) || value == 0)
    optionError(strFormat(messages::badThreads, text));
  options->threads = static_cast<int>(value);
}

void setGamma(Options* options, const char* text) {
  const std::optional<double> shape = gammaShapeOf(text);
  if (!shape) optionError(strFormat(messages::badGamma, text));
  if (*shape > maxGammaShape) optionError(strFormat(messages::gammaPastMeaning, text));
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

// "out/tree.txt" gives "tree.txt"; a path without a slash is returned whole.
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
struct GivenOptions {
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
void setScoringFile(Options* options, const char* value, GivenOptions& models) {
  models.scoringFileGiven = true;
  options->inputScoringName = fileValue("-S", value);
  if (options->inputType == DataType::DNA && options->dnaModel == DnaModel::SCOREDIST) return;
  options->proteinModel = ProteinModel::SCOREDIST;
  options->inputType = DataType::PROTEIN;
}

void setModel(Options* options, int letter, const char* value, GivenOptions& models) {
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
bool applyOption(Options* options, int letter, const char* value, GivenOptions& models) {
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
    case fullNamesOption:
      options->fullNames = true;
      break;
    case versionOption:
      writeScreen(versionText() + "\n");
      return false;
  }
  return true;
}

// The checks of options that depend on one another, once all are read.
void checkModelRequests(const Options* options, const GivenOptions& models) {
  if (models.scoringFileGiven && !models.option.empty() && !models.scoring)
    optionError(strFormat(messages::scoringFileWithOtherModel, models.option.c_str(),
                          models.requestedBy.c_str()));
  if (scoringDistances(options) && options->inputScoringName.empty())
    optionError(strFormat(messages::scoringNeedsFile,
                          models.requestedBy.empty() ? "-S" : models.requestedBy.c_str()));
}

// Options that the rest of the line makes ineffective are run without, as
// before, but no longer silently.
void warnIneffectiveOptions(const Options* options, const GivenOptions& given) {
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

}  // namespace

bool Get_Input_CommandLine(Options* options, int argc, char** argv) {
  ParsedWords words(argc, argv);
  const int count = words.argc();
  char** read = words.argv();
  GivenOptions models;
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
  checkNoWordLeft(count, read, words);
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
  GivenOptions models;
  for (const NamedOption& named : given) {
    const option& entry = namedOption(named.name, named.value.has_value());
    applyOption(&options, entry.val, named.value ? named.value->c_str() : nullptr, models);
  }
  checkModelRequests(&options, models);
  checkUserTree(&options);
  warnIneffectiveOptions(&options, models);
  return options;
}

}  // namespace dendrix
