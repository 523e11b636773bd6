#include "app/pass.h"

#include <initializer_list>
#include <optional>
#include <type_traits>
#include <utility>

#include "app/memory_plan.h"
#include "app/options.h"
#include "construct/bionj.h"
#include "construct/bme_insertion.h"
#include "construct/ols_insertion.h"
#include "construct/unj.h"
#include "core/codes.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/log.h"
#include "core/matrix.h"
#include "core/memory_room.h"
#include "core/parallel.h"
#include "core/progress.h"
#include "core/scope_exit.h"
#include "refine/bnni.h"
#include "refine/nni.h"
#include "refine/spr.h"
#include "refine/tbr.h"
#include "tree/newick_writer.h"
#include "tree/tree.h"
#include "tree/tree_checks.h"

namespace dendrix {

namespace {

// Messages of this module, by condition.
namespace messages {
const char* const badMethod = "Invalid value for the tree building method.";
const char* const badBranchLength = "Invalid value for branch length.";
const char* const badNNI = "Invalid value for NNI type.";
}  // namespace messages

// Moves made by the refinements of one pass.
struct PassCounters {
  int nni = 0;
  int spr = 0;
  int tbr = 0;
};

// Whether a table is the square one, the only kind the OLS steps take.
template <class Table>
constexpr bool squareTable = std::is_same_v<Table, DoubleMatrix>;

// Whether the pass keeps of D only the later row of each pair: when the
// caller hands D over, the pass reads no other (the balanced insertion, and
// no table rebuilt from D), and the taxa come in the order of their rows.
bool keepsLaterRows(const Options* options, const PassInput& input) {
  if (!input.spareD || input.spareD != input.D || cellUse(options) != CellUse::laterRow)
    return false;
  int previous = -1;
  for (set* cell = input.species; cell; cell = cell->secondNode) {
    if (!cell->firstNode) continue;
    if (cell->firstNode->index2 <= previous) return false;
    previous = cell->firstNode->index2;
  }
  return true;
}

template <class Table>
tree* buildTree(const Options* options, PassInput& input, Table& A, const TableWorkers& workers,
                bool laterRowsOnly) {
  const DoubleMatrix& D = *input.D;
  tree* T = nullptr;
  // A failure or a stop between two insertions leaves the tree built so far.
  ScopeExit releaseOnFailure([&T] { freeTree(T); });
  switch (options->method) {
    case Method::BAL: {
      BMEInsertionContext context;
      context.workers = workers;
      context.touchAhead = std::is_same_v<Table, TreeOrderTable>;
      const LaterRows rows = laterRowsOnly ? LaterRows(D.cells, D.order) : LaterRows(D);
      std::size_t released = 0;  // the rows read are returned as the table grows
      for (set* cell = input.species; cell; cell = cell->secondNode) {
        if (!cell->firstNode) continue;
        T = BMEaddSpecies(T, copyNode(cell->firstNode), rows, A, context);
        if (laterRowsOnly)
          releaseReadRows(*input.spareD, static_cast<std::size_t>(cell->firstNode->index2) + 1,
                          released);
        progressStep();
      }
      return std::exchange(T, nullptr);
    }
    case Method::OLS:
      if constexpr (squareTable<Table>) {
        for (set* cell = input.species; cell; cell = cell->secondNode) {
          if (!cell->firstNode) continue;
          T = GMEaddSpecies(T, copyNode(cell->firstNode), D, A);
          progressStep();
        }
      }
      return std::exchange(T, nullptr);
    case Method::NJ:
      T = bionj(D, input.species, input.n, 1, JoinSettings{workers.team});
      break;
    case Method::UNJ:
      T = unj(D, input.species, input.n, JoinSettings{workers.team});
      break;
    case Method::BIONJ:
      T = bionj(D, input.species, input.n, 0, JoinSettings{workers.team});
      break;
    case Method::USER:
      T = input.userTree;
      input.userTree = nullptr;
      break;
    default:
      Exit(messages::badMethod);
  }
  compareSets(T, input.species);
  partitionSizes(T);
  return std::exchange(T, nullptr);
}

// The progress line of the tree's construction: the taxa inserted, or the
// joins made.
ProgressPhase buildPhase(const Options* options, int n) {
  switch (options->method) {
    case Method::BAL:
      return ProgressPhase("Balanced insertion", n, "taxa");
    case Method::OLS:
      return ProgressPhase("OLS insertion", n, "taxa");
    // The joins before the last three taxa are joined at once.
    case Method::NJ:
      return ProgressPhase("NJ", n > 3 ? n - 3 : 0, "joins");
    case Method::UNJ:
      return ProgressPhase("UNJ", n > 3 ? n - 3 : 0, "joins");
    case Method::BIONJ:
      return ProgressPhase("BIONJ", n > 3 ? n - 3 : 0, "joins");
    default:
      return ProgressPhase("User tree", 0, "");
  }
}

// Topology search and branch lengths chosen by `nni`. Returns T1, the tree
// refined by balanced NNI when SPR or TBR follow (T then stays as built), or
// null.
template <class Table>
tree* refineByNNI(const Options* options, const DoubleMatrix& D, tree* T, Table& A,
                  PassCounters& counters, std::FILE* info, const TableWorkers& workers) {
  switch (options->nni) {
    case NniType::OLS:
      if constexpr (squareTable<Table>) {
        if (options->method != Method::OLS) assignAllSizeFields(T);
        makeOLSAveragesTable(T, D, A);
        NNI(T, A, &counters.nni, info);
        assignOLSWeights(T, A);
      }
      return nullptr;
    case NniType::BAL: {
      if (options->method != Method::BAL) makeBMEAveragesTable(T, D, A, workers.team);
      if (options->spr || options->tbr) {
        tree* T1 = copyTree(T);
        ScopeExit releaseOnFailure([&T1] { freeTree(T1); });
        bNNI(T1, A, &counters.nni, info, workers);
        assignBMEWeights(T1, A, workers.team);
        return std::exchange(T1, nullptr);
      }
      bNNI(T, A, &counters.nni, info, workers);
      assignBMEWeights(T, A, workers.team);
      return nullptr;
    }
    case NniType::NONE:
      switch (options->branchLength) {
        case BranchLength::OLS:
          if constexpr (squareTable<Table>) {
            if (options->method != Method::OLS) assignAllSizeFields(T);
            makeOLSAveragesTable(T, D, A);
            assignOLSWeights(T, A);
          }
          return nullptr;
        case BranchLength::BAL:
          if (options->method != Method::BAL) makeBMEAveragesTable(T, D, A, workers.team);
          assignBMEWeights(T, A, workers.team);
          return nullptr;
        case BranchLength::NONE:
          if (options->method == Method::OLS || options->method == Method::BAL)
            Exit(messages::badBranchLength);
          return nullptr;
        default:
          Exit(messages::badBranchLength);
      }
    default:
      Exit(messages::badNNI);
  }
}

}  // namespace

bool squareTableChosen(const Options* options, std::size_t n, double room) {
  if (options->method == Method::OLS || options->nni == NniType::OLS ||
      (options->nni == NniType::NONE && options->branchLength == BranchLength::OLS))
    return true;
  if (!options->spr && !options->tbr) return false;
  const double order = 2.0 * static_cast<double>(n) - 2.0;
  return room < 0 || order * order * sizeof(double) <= 0.5 * room;
}

bool squareTableChosen(const Options* options, std::size_t n) {
  return squareTableChosen(options, n, memoryRoomBytes());
}

CellUse cellUse(const Options* options) {
  const bool refined = options->spr || options->tbr;
  const bool lengthsOnly = options->nni == NniType::NONE;
  // A balanced table is rebuilt from D unless the balanced insertion built
  // it (refineByNNI); SPR and TBR rebuild it for every candidate.
  if (options->method == Method::BAL && !refined &&
      (options->nni == NniType::BAL || (lengthsOnly && options->branchLength == BranchLength::BAL)))
    return CellUse::laterRow;
  if (refined || !lengthsOnly || options->branchLength != BranchLength::NONE)
    return CellUse::either;
  switch (options->method) {
    case Method::NJ:
    case Method::BIONJ:
    case Method::UNJ:
      return CellUse::mean;  // Symmetrize averages the two before joining
    case Method::USER:
      return CellUse::none;
    default:
      return CellUse::either;  // insertion without lengths is refused anyway
  }
}

std::string asymmetryWarning(const Options* options, int dataset, const Asymmetry& pair,
                             const std::string& first, const std::string& second) {
  std::string use;
  switch (cellUse(options)) {
    case CellUse::laterRow:
      use = strFormat("The tree uses %.10g, the value in the later row.", pair.lower);
      break;
    case CellUse::mean:
      use = strFormat("The tree uses their mean, %.10g.", 0.5 * (pair.upper + pair.lower));
      break;
    case CellUse::either:
      use = "The tree uses one or the other, as the places of the two taxa in it decide.";
      break;
    case CellUse::none:
      use = "The user tree keeps its own lengths and uses neither.";
      break;
  }
  return strFormat(
      "dataset %d: the matrix is not symmetric; the largest difference is between '%s' and '%s': "
      "%.10g in the row of '%s', %.10g in the row of '%s'. %s",
      dataset, first.c_str(), second.c_str(), pair.upper, first.c_str(), pair.lower, second.c_str(),
      use.c_str());
}

namespace {

// SPR on the candidates. With TBR to follow, SPR works on copies (T2 of T,
// T3 of T1) and lengths come after TBR; otherwise on T and T1 themselves.
template <class Table>
void refineBySPR(const Options* options, const DoubleMatrix& D, tree* T, tree* T1, tree*& T2,
                 tree*& T3, Table& A, PassCounters& counters, std::FILE* info, WorkerTeam* team) {
  if (options->tbr) {
    T2 = copyTree(T);
    makeBMEAveragesTable(T2, D, A, team);
    SPR(T2, D, A, &counters.spr, info, {}, team);
    if (T1) {
      T3 = copyTree(T1);
      makeBMEAveragesTable(T3, D, A, team);
      SPR(T3, D, A, &counters.spr, info, {}, team);
    }
    return;
  }
  for (tree* X : {T, T1}) {
    if (!X) continue;
    makeBMEAveragesTable(X, D, A, team);
    SPR(X, D, A, &counters.spr, info, {}, team);
    assignBMEWeights(X, A, team);
  }
}

// The trees of a pass after a step, checked in checked builds.
void checkCandidates(std::initializer_list<const tree*> trees) {
  for (const tree* X : trees)
    if (X) DENDRIX_CHECK_TREE(X, false);
}

// Keeps the shortest of T and the candidates, the earlier on ties.
tree* chooseShortest(tree* T, tree* candidates[3]) {
  bool any = candidates[0] || candidates[1] || candidates[2];
  if (!any) return T;
  weighTree(T);
  for (int k = 0; k < 3; ++k)
    if (candidates[k]) weighTree(candidates[k]);
  for (int k = 0; k < 3; ++k) {
    tree* X = candidates[k];
    if (!X) continue;
    if (T->weight > X->weight) {
      freeTree(T);
      T = X;
    } else {
      freeTree(X);
    }
  }
  return T;
}

inline std::size_t tableBytes(const DoubleMatrix& A) { return A.order * A.order * sizeof(double); }
inline double* tableCells(DoubleMatrix& A) { return A.cells; }
inline double* tableCells(TreeOrderTable& A) { return A.cells.cells; }

// The pass from its table's allocation to the chosen tree, the table freed
// on return.
template <class Table>
tree* searchTree(const Options* options, PassInput& input, PassOutput& output,
                 PassCounters& counters, bool steps, bool laterRowsOnly, Table A) {
  const DoubleMatrix& D = *input.D;
  // The data set's own pass shares its tree search among the threads asked
  // for; replicate passes run side by side, one thread each. The workers
  // only correct table entries: what is printed stays on this thread.
  std::optional<WorkerTeam> team;
  if (input.pass == 0 && usableThreads(options->threads) > 1)
    team.emplace(usableThreads(options->threads));
  TableWorkers workers;
  workers.team = team ? &*team : nullptr;
  const bool tableUsed = options->method == Method::BAL || options->method == Method::OLS ||
                         options->nni != NniType::NONE ||
                         options->branchLength != BranchLength::NONE || options->spr ||
                         options->tbr;
  // The workers touch the table's pages first; a table that grows with the
  // balanced insertion is touched as it grows (touchAhead).
  const bool grows = options->method == Method::BAL && std::is_same_v<Table, TreeOrderTable>;
  if (team && tableUsed && !grows) touchZeroedPages(tableCells(A), tableBytes(A), *team);

  tree* T = nullptr;
  tree* T1 = nullptr;
  tree* T2 = nullptr;
  tree* T3 = nullptr;
  ScopeExit releaseOnFailure([&] {
    for (tree* X : {T, T1, T2, T3}) freeTree(X);
  });
  {
    ProgressPhase phase = buildPhase(options, input.n);
    T = buildTree(options, input, A, workers, laterRowsOnly);
  }
  // The joining methods and user trees have their sizes assigned; the
  // insertions and the refinements keep only the structure exact.
  DENDRIX_CHECK_TREE(T, options->method != Method::BAL && options->method != Method::OLS);
  if (steps && options->nni != NniType::NONE) std::printf("\n . Performing NNI...\n");
  {
    std::optional<ProgressPhase> phase;
    if (options->nni != NniType::NONE)
      phase.emplace(options->nni == NniType::OLS ? "OLS NNI" : "Balanced NNI", 0, "interchanges");
    T1 = refineByNNI(options, D, T, A, counters, output.info, workers);
  }
  checkCandidates({T, T1});
  if (options->spr) {
    if (steps) std::printf("\n . Performing SPR...\n");
    ProgressPhase phase("SPR", 0, "moves");
    refineBySPR(options, D, T, T1, T2, T3, A, counters, output.info, workers.team);
    checkCandidates({T, T1, T2, T3});
  }
  if (options->tbr) {
    if (steps) std::printf("\n . Performing TBR...\n");
    ProgressPhase phase("TBR", 0, "moves");
    for (tree* X : {T, T1, T2, T3}) {
      if (!X) continue;
      makeBMEAveragesTable(X, D, A, workers.team);
      TBR(X, A, D, &counters.tbr, output.info, {}, workers.team);
      assignBMEWeights(X, A, workers.team);
    }
    checkCandidates({T, T1, T2, T3});
  }
  tree* candidates[3] = {T1, T2, T3};
  tree* chosen = chooseShortest(T, candidates);  // frees the others
  T = T1 = T2 = T3 = nullptr;
  return chosen;
}

}  // namespace

void analysePass(const Options* options, PassInput& input, PassOutput& output) {
  bool firstPass = input.pass == 0;
  bool steps =
      !logVerbose() && !logQuiet() && firstPass;  // the short progress lines on standard output
  if (steps) std::printf("\n . Computing tree...\n");
  ensureMemoryAvailable(passTableBytes(options, static_cast<std::size_t>(input.n)));
  PassCounters counters;
  const std::size_t order = 2 * static_cast<std::size_t>(input.n) - 2;
  // Half of D is returned before the table's pages are touched.
  const bool laterRows = keepsLaterRows(options, input);
  if (laterRows) keepLaterRows(*input.spareD);
  tree* T =
      squareTableChosen(options, static_cast<std::size_t>(input.n))
          ? searchTree(options, input, output, counters, steps, laterRows, initDoubleMatrix(order))
          : searchTree(options, input, output, counters, steps, laterRows,
                       initTreeOrderTable(order));

  {
    ScopeExit release([T] { freeTree(T); });
    if (!output.text) {
      NewickPrintTree(T, output.tree);
    } else {
      NewickPrintTreeStr(T, *output.text);
      if (!firstPass) NewickPrintTree(T, output.boot);
    }
  }

  if (logVerbose() && (options->nni != NniType::NONE || options->spr))
    std::printf("\n  . Performed %d NNI(s), %d SPR(s) and %d TBR(s) on dataset n°%d.\n",
                counters.nni, counters.spr, counters.tbr, input.dataset);
  std::fprintf(output.info, "\tPerformed %d NNI(s), %d SPR(s) and %d TBR(s).\n\n", counters.nni,
               counters.spr, counters.tbr);
}

}  // namespace dendrix
