// The Python module `dendrix`: the engine's analyses of a distance matrix
// or of aligned sequences held in Python (app/analysis.h), and its readers.
//
// Every call turns its arguments into the settings record the command line
// would make (settingsOf) and into the engine's data, then runs with the
// interpreter's lock released, in a run scope of its own: quiet unless
// verbose=True, its warnings kept and given to Python's warnings afterwards
// as DendrixWarning, a point for the decimal separator whatever the locale,
// and a stop check that, about twenty times a second, takes the lock on the
// calling thread to let Python run its signal handlers, so that Ctrl-C
// (KeyboardInterrupt) stops a long call between two steps of its work. The
// engine's failures become InputError (a ValueError) with the program's
// message, LowMemory a MemoryError.
#include <locale.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/analysis.h"
#include "app/options.h"
#include "app/settings.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/memory_room.h"
#include "core/run_scope.h"
#include "sequence/alignment_reader.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace dendrix::python {
namespace {

// Messages of the module, by condition.
namespace messages {
const char* const namesNeeded = "names are needed: a sequence of str, one for each row of D";
const char* const notSquare = "D must be a square matrix (%zd x %zd given)";
const char* const notAMatrix = "D must be a square matrix (an array of %zd dimensions given)";
const char* const oneModel =
    "give one of dna=, protein= and scoring= (scoring with dna=\"S\" for "
    "a DNA scoring matrix)";
const char* const noModel =
    "distances need a model: dna=\"F84\" (or another DNA model), "
    "protein=\"LG\" (or another protein model) or scoring=FILE";
const char* const notSequences =
    "sequences must be a dict of name: text, a list of (name, text) pairs, records with .id "
    "and .seq, or the (names, texts) pair dendrix.read gives";
}  // namespace messages

// Both types are set while the module is imported; the functions below use them with the
// interpreter's lock held.
py::object inputError;  // dendrix.InputError
py::object dendrixWarning;

// How often the calling thread lets Python look for a pending signal.
constexpr auto signalPoll = std::chrono::milliseconds(50);

locale_t pointLocale() {
  // Made at the first call and shared by later ones. It is not freed, since the scopes of running
  // calls may still point to it.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

// The scope of one call.
class CallScope {
 public:
  // Has to be built on the thread that entered from Python, because caller_ decides which thread
  // may poll for signals. The two callbacks below hold this, so the object must stay where it was
  // built.
  explicit CallScope(bool verbose) : caller_(std::this_thread::get_id()) {
    if (verbose)
      scope_.level.verbose = true;
    else
      scope_.level.quiet = true;
    scope_.numbers = pointLocale();
    scope_.warning = [this](const std::string& message) {
      // Work may warn from a worker thread while the interpreter's lock is released, so the text
      // is just stored under lock_ and reaches Python in giveWarnings.
      std::lock_guard<std::mutex> hold(lock_);
      warnings_.push_back(message);
    };
    scope_.stopRequested = [this] { return stopRequested(); };
  }

  const RunScope* scope() const { return &scope_; }

  // Python's warnings, once the lock is held again.
  void giveWarnings() {
    // lock_ is not taken here, as the work is over by now. PyErr_WarnEx returns nonzero when the
    // user's filters turn the warning into an exception; that one is raised and the messages after
    // it are dropped.
    for (const std::string& message : warnings_)
      if (PyErr_WarnEx(dendrixWarning.ptr(), message.c_str(), 2) != 0)
        throw py::error_already_set();
  }

 private:
  // A stop found once stays found: the flag is read first, without a lock, so worker threads see
  // it too, while polling is left to the calling thread. That keeps lastPoll_ to one thread, which
  // is why it needs no lock of its own.
  bool stopRequested() {
    if (stopped_.load(std::memory_order_relaxed)) return true;
    if (std::this_thread::get_id() != caller_) return false;
    const auto now = std::chrono::steady_clock::now();
    // A question 10 ms after the last poll is answered with no, without touching the interpreter's
    // lock; one after 60 ms goes on to poll.
    if (now - lastPoll_ < signalPoll) return false;
    lastPoll_ = now;
    // runEngine gave the lock up on this thread, so it is taken back for the check and dropped on
    // return. PyErr_CheckSignals runs handlers on Python's main thread and returns 0 on others, so
    // calls made elsewhere go on.
    py::gil_scoped_acquire lock;
    // A handler that raised (KeyboardInterrupt) leaves its exception set for
    // the call's end to raise.
    if (PyErr_CheckSignals() != 0) stopped_ = true;
    return stopped_.load();
  }

  RunScope scope_;
  std::thread::id caller_;
  std::chrono::steady_clock::time_point lastPoll_ = std::chrono::steady_clock::now();
  std::atomic<bool> stopped_{false};
  std::mutex lock_;
  std::vector<std::string> warnings_;
};

// A failure's text as the program writes it, without the blank lines around.
std::string messageOf(const FatalError& failure) {
  std::string text = failure.report();
  const std::size_t first = text.find_first_not_of(" \n");
  const std::size_t last = text.find_last_not_of(" \n");
  // Line feeds and spaces at the two ends go, those inside stay: for "\n Error: bad\n" first is 2
  // and last is 11, so 10 characters are kept. A text of blanks alone becomes empty instead of
  // using npos as a start.
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// Builds the exception object first, since report and status are attributes that need an instance
// to sit on. str(error) is the trimmed message, while report is the text untouched. Needs the
// interpreter's lock.
[[noreturn]] void raiseInputError(const FatalError& failure) {
  py::object error = inputError(messageOf(failure));
  error.attr("report") = failure.report();
  error.attr("status") = failure.status;
  PyErr_SetObject(inputError.ptr(), error.ptr());
  throw py::error_already_set();
}

// Runs `work` without the interpreter's lock, in a scope of its own, and
// gives its warnings and failures to Python.
template <class Work>
auto runEngine(bool verbose, Work&& work) -> decltype(work()) {
  // The work must use no Python object, for the lock is released while it runs; callers convert
  // their arguments beforehand. Failures are caught inside the unlocked block and turned into
  // Python exceptions after it, when the lock is held again. The work has to return a value,
  // because std::optional cannot hold void.
  CallScope call(verbose);
  std::optional<decltype(work())> result;
  std::exception_ptr failure;
  {
    py::gil_scoped_release unlocked;
    RunScopeGuard inScope(call.scope());
    try {
      result.emplace(work());
    } catch (...) {
      failure = std::current_exception();
    }
    // C's stdout has a buffer of its own, so the detail lines are pushed out before Python code
    // can print after them.
    if (verbose) std::fflush(stdout);
  }
  if (failure) {
    // Exceptions that match no clause below leave through rethrow_exception as they are, for
    // pybind11 to translate, and without the warnings.
    try {
      std::rethrow_exception(failure);
    } catch (const RunStopped&) {
      // If a signal handler raised in stopRequested, its exception is still pending and is the one
      // raised, whatever its type. KeyboardInterrupt stands in if nothing is pending. The warnings
      // are skipped here, since Python's warning machinery must not be called with an exception
      // set.
      if (PyErr_Occurred()) throw py::error_already_set();
      PyErr_SetNone(PyExc_KeyboardInterrupt);
      throw py::error_already_set();
    } catch (const LowMemory& lowMemory) {
      // This clause has to stay above the one for FatalError: a LowMemory is one as well and would
      // come out as InputError there. If giveWarnings throws, its exception takes the place of the
      // MemoryError.
      call.giveWarnings();
      PyErr_SetString(PyExc_MemoryError, messageOf(lowMemory).c_str());
      throw py::error_already_set();
    } catch (const FatalError& error) {
      call.giveWarnings();
      raiseInputError(error);
    } catch (const std::bad_alloc&) {
      call.giveWarnings();
      throw;
    }
  }
  // Comes before the result is handed over: a warning that the filters turn into an exception
  // discards the result.
  call.giveWarnings();
  return std::move(*result);
}

// ---- arguments -------------------------------------------------------------

std::string numberText(double value) {
  // std::to_chars without a format writes the shortest digits that read back as the same double,
  // with a point in any locale: 0.1 gives "0.1". It adds no NUL, so the length comes from
  // written.ptr; 64 characters are more than a double needs in this form.
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

// The options a call's arguments give, as a user would type them: options
// left at the program's default are not given, so that the warnings of
// ineffective options come only for what was asked.
struct Given {
  std::vector<NamedOption> options;
  void flag(const char* name, bool on) {
    if (on) options.push_back({name, std::nullopt});
  }
  void value(const char* name, const std::string& text) { options.push_back({name, text}); }
  void word(const char* name, const std::string& text, const char* byDefault) {
    // With the default "balanced", "nj" is passed on and "balanced" is left out, so writing the
    // default and omitting it come to the same.
    if (text != byDefault) value(name, text);
  }
};

// The options of the tree search, shared by tree and bootstrap.
void treeOptions(Given& given, const std::string& method, const std::string& nni, bool spr,
                 bool tbr, const std::string& lengths, bool start, int threads, bool verbose) {
  // The value is the fixed word start, not the tree: the Newick text goes to the engine separately
  // as userTrees.
  if (start) given.value("input_topology", "start");
  given.word("method", method, "balanced");
  given.word("NNI", nni, "balanced");
  given.word("branch_length", lengths, "balanced");
  given.flag("SPR", spr);
  given.flag("TBR", tbr);
  given.value("threads", std::to_string(threads));
  given.flag(verbose ? "verbose" : "quiet", true);
}

std::string pathText(const py::object& path) {
  return py::str(py::module_::import("os").attr("fspath")(path));
}

// The options of the distance model, shared by distances and bootstrap.
void modelOptions(Given& given, const std::optional<std::string>& dna,
                  const std::optional<std::string>& protein, const py::object& scoring,
                  double gamma, bool removeGaps) {
  const bool scoringGiven = !scoring.is_none();
  // Scoring beside dna or protein passes these two tests and goes on to settingsOf as two options.
  if (dna && protein) throw py::value_error(messages::oneModel);
  if (!dna && !protein && !scoringGiven) throw py::value_error(messages::noModel);
  if (dna) given.value("dna", *dna);
  if (protein) given.value("protein", *protein);
  if (scoringGiven) given.value("input_scoring", pathText(scoring));
  // 1 is the default and is left out; 0 differs from it and is passed on as "0".
  if (gamma != 1.0) given.value("gamma", numberText(gamma));
  given.flag("remove_gap", removeGaps);
}

Options settingsOfCall(const Given& given, CallScope& call) {
  // The record's checks warn and fail as the engine's steps do.
  std::optional<Options> options;
  std::exception_ptr failure;
  {
    RunScopeGuard inScope(call.scope());
    try {
      options = settingsOf(given.options);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) {
    // FatalError alone is translated; other exceptions pass on to pybind11. Either way the
    // function is left, so options holds a value at the return below.
    try {
      std::rethrow_exception(failure);
    } catch (const FatalError& error) {
      call.giveWarnings();
      raiseInputError(error);
    }
  }
  call.giveWarnings();
  return *options;
}

Options settingsOfCall(const Given& given, bool verbose) {
  // A scope apart from runEngine's: warnings about the options are given before the work starts
  // and are not repeated after it.
  CallScope call(verbose);
  return settingsOfCall(given, call);
}

bool isSkbioDistanceMatrix(const py::handle& D) {
  // Goes by the module name of the object's type, so skbio need not be imported here. rfind from
  // position 0 is a prefix test, and a subclass defined in another module does not match.
  const std::string module = py::str(py::type::handle_of(D).attr("__module__"));
  return module.rfind("skbio", 0) == 0 && py::hasattr(D, "ids") && py::hasattr(D, "data");
}

std::vector<std::string> stringsOf(const py::handle& items) {
  std::vector<std::string> strings;
  for (const py::handle& item : py::iter(items)) strings.push_back(py::cast<std::string>(item));
  return strings;
}

// Names given by the caller win over the ids of an skbio matrix; with neither, the call is
// refused. The result owns a copy of the cells, so the engine can work on it with the
// interpreter's lock released and the caller's array stays as it was.
NamedMatrix matrixOf(const py::object& D, const py::object& names) {
  NamedMatrix matrix;
  py::object values = D;
  if (isSkbioDistanceMatrix(D)) {
    values = D.attr("data");
    if (names.is_none()) matrix.names = stringsOf(D.attr("ids"));
  }
  if (!names.is_none()) matrix.names = stringsOf(names);
  if (names.is_none() && matrix.names.empty()) throw py::type_error(messages::namesNeeded);
  // c_style gives one contiguous block in row order, which the memcpy below depends on, and
  // forcecast converts integers or float32 to double. ensure returns a null object instead of
  // throwing, hence the test after it.
  auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(values);
  if (!array) throw py::type_error("D must be an array of numbers");
  if (array.ndim() != 2) throw py::value_error(strFormat(messages::notAMatrix, array.ndim()));
  if (array.shape(0) != array.shape(1))
    throw py::value_error(strFormat(messages::notSquare, array.shape(0), array.shape(1)));
  const std::size_t n = static_cast<std::size_t>(array.shape(0));
  matrix.D = initDoubleMatrix(n);
  if (n) std::memcpy(matrix.D.cells, array.data(), n * n * sizeof(double));
  return matrix;
}

std::vector<SequenceRecord> recordsOf(const py::object& sequences) {
  std::vector<SequenceRecord> records;
  // The dict has to be caught first: iterating over one further down would give its keys without
  // the texts.
  if (py::isinstance<py::dict>(sequences)) {
    for (const auto& [name, text] : py::reinterpret_borrow<py::dict>(sequences))
      records.push_back({py::cast<std::string>(name), py::cast<std::string>(py::str(text))});
    return records;
  }
  // A str is iterable too, one character at a time, so it is refused explicitly.
  if (py::isinstance<py::str>(sequences) || !py::hasattr(sequences, "__iter__"))
    throw py::type_error(messages::notSequences);
  // (names, texts), as dendrix.read gives an alignment.
  if (py::isinstance<py::tuple>(sequences) && py::len(sequences) == 2) {
    py::tuple pair = py::reinterpret_borrow<py::tuple>(sequences);
    // ("a", "ACGT") has a str in front, so it is not taken for names and texts; it falls to the
    // loop below, which refuses its str items. A tuple of two whose first member is another
    // iterable is read as (names, texts), so two (name, text) pairs have to come in a list.
    if (!py::isinstance<py::str>(pair[0]) && py::hasattr(pair[0], "__iter__")) {
      const std::vector<std::string> names = stringsOf(pair[0]);
      const std::vector<std::string> texts = stringsOf(pair[1]);
      if (names.size() != texts.size()) throw py::value_error(messages::notSequences);
      for (std::size_t i = 0; i < names.size(); ++i) records.push_back({names[i], texts[i]});
      return records;
    }
  }
  for (const py::handle& item : py::iter(sequences)) {
    if (py::hasattr(item, "id") && py::hasattr(item, "seq")) {  // Biopython's SeqRecord
      records.push_back({py::cast<std::string>(py::str(item.attr("id"))),
                         py::cast<std::string>(py::str(item.attr("seq")))});
      continue;
    }
    // The str test comes first because "AB" has length 2 and would pass as the pair A and B.
    if (py::isinstance<py::str>(item) || py::len(item) != 2)
      throw py::type_error(messages::notSequences);
    records.push_back({py::cast<std::string>(item[py::int_(0)]),
                       py::cast<std::string>(py::str(item[py::int_(1)]))});
  }
  return records;
}

py::array_t<double> arrayOf(const DoubleMatrix& D) {
  const auto n = static_cast<py::ssize_t>(D.order);
  // A new numpy array with cells of its own, so it does not depend on how long the engine's matrix
  // lives. This makes a Python object, so the interpreter's lock must be held.
  py::array_t<double> array({n, n});
  if (n) std::memcpy(array.mutable_data(), D.cells, D.order * D.order * sizeof(double));
  return array;
}

std::string startText(const py::object& start) {
  return start.is_none() ? std::string() : py::cast<std::string>(start);
}

// ---- the functions ---------------------------------------------------------

std::string treeCall(const py::object& D, const py::object& names, const std::string& method,
                     const std::string& nni, bool spr, bool tbr, const std::string& lengths,
                     const py::object& start, int threads, bool verbose) {
  NamedMatrix matrix = matrixOf(D, names);
  const std::string userTrees = startText(start);
  Given given;
  treeOptions(given, method, nni, spr, tbr, lengths, !start.is_none(), threads, verbose);
  const Options options = settingsOfCall(given, verbose);
  // The move gives matrix away, so the lambda can run just once, as runEngine does.
  return runEngine(verbose,
                   [&] { return analyseMatrix(options, std::move(matrix), userTrees).tree; });
}

py::tuple distancesCall(const py::object& sequences, const std::optional<std::string>& dna,
                        const std::optional<std::string>& protein, const py::object& scoring,
                        double gamma, bool removeGaps, int threads, bool verbose) {
  // Copied out of Python first, as the lambda below reads records without the interpreter's lock.
  const std::vector<SequenceRecord> records = recordsOf(sequences);
  Given given;
  modelOptions(given, dna, protein, scoring, gamma, removeGaps);
  given.value("threads", std::to_string(threads));
  given.flag(verbose ? "verbose" : "quiet", true);
  const Options options = settingsOfCall(given, verbose);
  NamedMatrix matrix = runEngine(verbose, [&] { return distancesOfAlignment(options, records); });
  return py::make_tuple(matrix.names, arrayOf(matrix.D));
}

py::tuple bootstrapCall(const py::object& sequences, long long replicates, long long seed,
                        const std::optional<std::string>& dna,
                        const std::optional<std::string>& protein, const py::object& scoring,
                        double gamma, bool removeGaps, const std::string& method,
                        const std::string& nni, bool spr, bool tbr, const std::string& lengths,
                        const py::object& start, int threads, bool verbose) {
  const std::vector<SequenceRecord> records = recordsOf(sequences);
  const std::string userTrees = startText(start);
  Given given;
  modelOptions(given, dna, protein, scoring, gamma, removeGaps);
  treeOptions(given, method, nni, spr, tbr, lengths, !start.is_none(), threads, verbose);
  given.value("bootstrap", std::to_string(replicates));
  // Without replicates the seed has nothing to act on, so it is not given and cannot bring a
  // warning about an ineffective option; a bootstrap of 0 is itself passed on.
  if (replicates != 0) given.value("seed", std::to_string(seed));
  const Options options = settingsOfCall(given, verbose);
  AnalysisTexts texts =
      runEngine(verbose, [&] { return analyseAlignment(options, records, userTrees); });
  return py::make_tuple(texts.tree, texts.replicateTrees);
}

py::tuple readCall(const py::object& path, const std::string& format, bool fullNames) {
  const std::string name = pathText(path);
  struct stat status {};
  // Asked here so that a path stat cannot look up raises Python's own exception, not InputError.
  // "-" is standard input and has no file to look up.
  if (name != "-" && stat(name.c_str(), &status) != 0) {
    // Saved at once, because later calls may change errno. FileNotFoundError built from (number,
    // text, name) fills errno, strerror and filename, and the number may be one other than ENOENT.
    const int error = errno;
    PyErr_SetObject(PyExc_FileNotFoundError,
                    py::make_tuple(error, std::strerror(error), name).ptr());
    throw py::error_already_set();
  }
  // The layout as --format takes it, with its message; an alignment run's
  // record, so that no warning says the layout is lost on a matrix.
  Given given;
  given.value("dna", "F84");
  given.value("format", format);
  const Options options = settingsOfCall(given, false);
  InputData data = runEngine(false, [&] {
    return readInputData(name, options.layout, fullNames ? PhylipNames::whole : PhylipNames::cut);
  });
  if (data.matrix) return py::make_tuple(data.names, arrayOf(data.D));
  return py::make_tuple(data.names, data.sequences);
}

// ---- docstrings ------------------------------------------------------------

const char* const moduleDoc = R"(Distance-based phylogeny: the Dendrix engine.

Trees from distance matrices by balanced or OLS minimum-evolution insertion,
BIONJ, NJ or UNJ, refined by NNI, SPR and TBR; nucleotide, protein
maximum-likelihood and scoring-matrix distances; bootstrap support. Every
result is the text or the matrix the dendrix program writes for the same data
and options.

Every call releases the interpreter's lock while it works, may run on
several Python threads at once, and stops with KeyboardInterrupt on Ctrl-C
between two steps of its work (a call on the main thread, where Python
handles signals). Bad input raises InputError (a ValueError)
with the program's message; a data set too large for the memory left raises
MemoryError. Warnings are DendrixWarning. Nothing is printed unless
verbose=True, which writes the program's detail lines to standard output.
)";

const char* const treeDoc =
    R"(tree(D, names=None, method="balanced", nni="balanced", spr=False, tbr=False, lengths="balanced", start=None, threads=1, verbose=False) -> str

The tree of a distance matrix, as the Newick line (ending in ";\n") that the
program writes to its tree file for the same matrix and options.

D        a square matrix of distances: any array-like of numbers (read as
         float64), or an skbio.DistanceMatrix (its ids are the names).
         Distances are finite numbers, 0 or more; an asymmetric matrix is
         used as it stands, with a warning.
names    a sequence of str, one per row (whole names, all distinct).
method   "balanced" (balanced minimum-evolution insertion, the default),
         "ols", "bionj", "nj", "unj", or "user" (with start); also the
         program's letters ("b", "o", "i", "n", "u", "s").
nni      "balanced" (default), "ols" or "none".
spr, tbr SPR and TBR after NNI (balanced criterion).
lengths  branch lengths when nni="none": "balanced" (default), "ols", or
         "none" (the NJ family's own lengths).
start    a Newick string: the tree search starts from this tree (the
         program's -T; sets method "user" unless another method is given).
threads  worker threads, as the program's --threads.
)";

const char* const distancesDoc =
    R"(distances(sequences, dna=None, protein=None, scoring=None, gamma=1.0, remove_gaps=False, threads=1, verbose=False) -> (names, ndarray)

The distance matrix of aligned sequences: the matrix the program writes with
--output_matrix, to the last bit (the file prints it rounded to 5 decimals).

sequences    a dict {name: text}, a list of (name, text) pairs, records with
             .id and .seq (Biopython), or the (names, texts) pair that
             dendrix.read gives for an alignment. Names are kept whole.
dna          a DNA model: "F84", "TN93", "K2P", "JC69", "TransversionOnly"
             (or "R"), "LogDet", or "S" with scoring.
protein      a protein model for maximum-likelihood distances: "WAG",
             "Dayhoff", "JTT", "MtREV", "RtREV", "CpREV", "DCMut", "VT",
             "LG"; or "S" with scoring.
scoring      the path of a scoring matrix file (the program's -S): scoring-
             matrix distances of proteins, or of DNA with dna="S".
gamma        gamma shape of rates across sites (0: none).
remove_gaps  remove every site that holds a gap (the program's --remove_gap).
threads      worker threads for the pairs.
Give exactly one of dna and protein, or scoring alone.
)";

const char* const bootstrapDoc =
    R"(bootstrap(sequences, replicates, seed, dna=None, protein=None, scoring=None, gamma=1.0, remove_gaps=False, method="balanced", nni="balanced", spr=False, tbr=False, lengths="balanced", start=None, threads=1, verbose=False) -> (str, list[str])

The tree of aligned sequences with bootstrap support, and the replicate
trees: the program's tree file and replicate-tree file (--output_boot) for
the same seed, options and thread count, text for text. replicates=0 gives
the tree alone and no replicate tree.

sequences, dna, protein, scoring, gamma, remove_gaps as for distances();
method, nni, spr, tbr, lengths, threads as for tree(); seed the random
generator's seed (the program's --seed). start: Newick text holding one tree
(every replicate starts from it) or one tree for the data set and each
replicate, in order, as the program's -T file.
)";

const char* const readDoc =
    R"(read(path, format="interleaved") -> (names, ndarray) | (names, list[str])

The first data set of any input file the program reads, gzip-compressed or
not: a distance matrix (PHYLIP square, lower or upper triangle, strict
PHYLIP, NEXUS) as its names and a float64 ndarray, or an alignment (PHYLIP
interleaved or sequential, FASTA, NEXUS, Stockholm) as its names and the
sequences as read (upper case, gaps as written). A file is an alignment when
its first bytes show one (FASTA, NEXUS or Stockholm, or PHYLIP with a site
count); anything else is read as a matrix. format is the PHYLIP layout of an
alignment, as --format: "interleaved" (default), "sequential" or "fasta".
Names are the labels the program's trees carry: PHYLIP names cut to 20
characters, with a warning, or kept whole with full_names=True (the
program's --full_names). A data set the program refuses once read (fewer
than two taxa, names that collide) raises InputError. "-" reads standard
input.
)";

}  // namespace
}  // namespace dendrix::python

PYBIND11_MODULE(dendrix, m) {
  using namespace dendrix::python;
  m.doc() = moduleDoc;
  m.attr("__version__") = DENDRIX_VERSION;
  // PyErr_NewExceptionWithDoc returns a new reference, so reinterpret_steal takes it over without
  // raising the count. Setting m.attr then adds the module's own reference.
  dendrixWarning = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
      "dendrix.DendrixWarning", "A warning of the engine: the analysis went on.", PyExc_UserWarning,
      nullptr));
  m.attr("DendrixWarning") = dendrixWarning;
  inputError = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
      "dendrix.InputError",
      "Input the engine refuses: str(error) is the program's message; .report holds the bytes "
      "the program writes to standard error, .status its exit status.",
      PyExc_ValueError, nullptr));
  m.attr("InputError") = inputError;

  // pybind11 matches these names to treeCall's parameters by position, so their order must follow
  // it: method and nni are both strings, and swapping them would still compile.
  m.def("tree", &treeCall, treeDoc, "D"_a, "names"_a = py::none(), "method"_a = "balanced",
        "nni"_a = "balanced", "spr"_a = false, "tbr"_a = false, "lengths"_a = "balanced",
        "start"_a = py::none(), "threads"_a = 1, "verbose"_a = false);
  m.def("distances", &distancesCall, distancesDoc, "sequences"_a, "dna"_a = py::none(),
        "protein"_a = py::none(), "scoring"_a = py::none(), "gamma"_a = 1.0,
        "remove_gaps"_a = false, "threads"_a = 1, "verbose"_a = false);
  m.def("bootstrap", &bootstrapCall, bootstrapDoc, "sequences"_a, "replicates"_a, "seed"_a,
        "dna"_a = py::none(), "protein"_a = py::none(), "scoring"_a = py::none(), "gamma"_a = 1.0,
        "remove_gaps"_a = false, "method"_a = "balanced", "nni"_a = "balanced", "spr"_a = false,
        "tbr"_a = false, "lengths"_a = "balanced", "start"_a = py::none(), "threads"_a = 1,
        "verbose"_a = false);
  m.def("read", &readCall, readDoc, "path"_a, "format"_a = "interleaved", "full_names"_a = false);
}
