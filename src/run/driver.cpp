/*
 * Carries a run from the settings to the written trees. runDendrix opens the files and seeds the
 * random generator, then hands each data set to analyseDataset, which calls runPass once for the
 * data as given (pass 0) and once per bootstrap replicate. A pass builds a tree, refines it and
 * copies of it by the chosen searches, and writes the shortest. One averages table A serves all
 * the trees of a pass and describes a single tree at a time, so it has to be refilled before a
 * search moves to another tree.
 */
#include "run/driver.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "build/bionj.h"
#include "build/bme_insertion.h"
#include "build/ols_insertion.h"
#include "build/unj.h"
#include "refine/bnni.h"
#include "refine/nni.h"
#include "refine/spr.h"
#include "refine/tbr.h"
#include "bootstrap/random.h"
#include "bootstrap/support.h"
#include "run/alignment_passes.h"
#include "run/codes.h"
#include "run/info_file.h"
#include "run/matrix_file.h"
#include "run/options.h"
#include "run/settings.h"
#include "run/utils.h"
#include "tree/newick_reader.h"
#include "tree/newick_writer.h"
#include "tree/tree.h"

namespace dendrix {

namespace {

// Moves made by the refinements of one pass.
struct PassCounters {
  // One set of counters is handed to all the trees of a pass, so the TBR figure, for example,
  // includes moves made on trees that chooseShortest then frees.
  int nni = 0;
  int spr = 0;
  int tbr = 0;
};

// What one data set holds while its passes run.
struct Dataset {
  int number = 0;  // from 1
  int n = 0;
  set* species = nullptr;   // changed by construction and compareSets
  set* pristine = nullptr;  // the species as read, for later passes
  DoubleMatrix D;
  AlignmentSet alignment;   // alignment input only
  std::string mainTree;                  // with replicates: pass 0's tree
  std::vector<std::string> replicateTrees;  // with replicates: one per replicate
};

// Bytes a pass needs beyond D: the averages table of order 2n-2, and the
// trees (a few hundred bytes a node, several trees when SPR or TBR run).
double passBytes(int n) {
  // Computed in double so that a large n cannot overflow an int. For n = 100 the order is 198, so
  // the table takes 198 * 198 * 8 = 313632 bytes and the trees are allowed 409600.
  double order = 2.0 * n - 2.0;
  return order * order * sizeof(double) + 4096.0 * n;
}

// Builds the starting tree. BAL and OLS start from a null tree and insert the species one at a
// time in list order, updating A on the way, and return at once. The other methods leave A
// untouched and go on to compareSets and partitionSizes, so refineByNNI has to fill the table for
// them.
tree* buildTree(Options* options, Dataset& data, DoubleMatrix& A) {
  tree* T = nullptr;
  switch (options->method) {
    case BAL:
    case OLS:
      for (set* cell = data.species; cell; cell = cell->secondNode) {
        if (!cell->firstNode) continue;
        // The insertion gets a copy, so the node held by data.species is not linked into a tree
        // that runPass frees.
        node* leafCopy = copyNode(cell->firstNode);
        T = options->method == BAL ? BMEaddSpecies(T, leafCopy, data.D, A)
                                   : GMEaddSpecies(T, leafCopy, data.D, A);
      }
      return T;
    case NJ:
      // The same routine serves NJ and BIONJ; its last argument, 1 here and 0 below, tells them
      // apart.
      T = bionj(data.D, data.species, data.n, 1);
      break;
    case UNJ:
      T = unj(data.D, data.species, data.n);
      break;
    case BIONJ:
      T = bionj(data.D, data.species, data.n, 0);
      break;
    case USER:
      T = detrifurcate(loadNewickTree(options->inputTopologyFile, data.n));
      break;
    default:
      Exit("Invalid value for the tree building method.");
  }
  compareSets(T, data.species);
  partitionSizes(T);
  return T;
}

// Topology search and branch lengths chosen by `nni`. Returns T1, the tree
// refined by balanced NNI when SPR or TBR follow (T then stays as built), or
// null.
tree* refineByNNI(Options* options, Dataset& data, tree* T, DoubleMatrix& A,
                  PassCounters& counters) {
  // The searches and the length assignments read A, so each branch first makes A match its own
  // criterion. When null is returned, any SPR or TBR starts from T alone.
  switch (options->nni) {
    case OLS:
      // Only an OLS build is relied on to have set the size fields already. The OLS averages are
      // refilled whatever the builder was.
      if (options->method != OLS) assignAllSizeFields(T);
      makeOLSAveragesTable(T, data.D, A);
      NNI(T, A, &counters.nni, options->outputInfoFile);
      assignOLSWeights(T, A);
      return nullptr;
    case BAL: {
      // After a BAL build A already holds the balanced averages of T, so the refill is skipped.
      if (options->method != BAL) makeBMEAveragesTable(T, data.D, A);
      if (options->spr || options->tbr) {
        // The search runs on a copy so that SPR and TBR can start both from the tree as built and
        // from its NNI refinement. From here on A follows T1 and no longer describes T.
        tree* T1 = copyTree(T);
        bNNI(T1, A, &counters.nni, options->outputInfoFile);
        assignBMEWeights(T1, A);
        return T1;
      }
      bNNI(T, A, &counters.nni, options->outputInfoFile);
      assignBMEWeights(T, A);
      return nullptr;
    }
    case NONE:
      switch (options->branchLength) {
        case OLS:
          if (options->method != OLS) assignAllSizeFields(T);
          makeOLSAveragesTable(T, data.D, A);
          assignOLSWeights(T, A);
          return nullptr;
        case BAL:
          if (options->method != BAL) makeBMEAveragesTable(T, data.D, A);
          assignBMEWeights(T, A);
          return nullptr;
        case NONE:
          // NONE leaves the tree as its builder returned it, which is accepted for NJ, UNJ, BIONJ
          // and USER trees but refused for the two insertion methods.
          if (options->method == OLS || options->method == BAL)
            Exit("Invalid value for branch length.");
          return nullptr;
        default:
          Exit("Invalid value for branch length.");
      }
    default:
      Exit("Invalid value for NNI type.");
  }
}

// Keeps the shortest of T and the candidates, the earlier on ties.
tree* chooseShortest(tree* T, tree* candidates[3]) {
  // With no candidate there is nothing to compare, and T is returned without being weighed.
  bool any = candidates[0] || candidates[1] || candidates[2];
  if (!any) return T;
  weighTree(T);
  for (int k = 0; k < 3; ++k)
    if (candidates[k]) weighTree(candidates[k]);
  for (int k = 0; k < 3; ++k) {
    tree* X = candidates[k];
    if (!X) continue;
    // Takes ownership of every tree passed in and frees each loser. With T at 5.0, T1 and T2 both
    // at 4.8 and no T3, T1 replaces T, then T2 is freed because the test is strict.
    if (T->weight > X->weight) {
      freeTree(T);
      T = X;
    } else {
      freeTree(X);
    }
  }
  return T;
}

// The bootstrap progress bar: a dot per replicate, closed every 20.
void showProgress(const Options* options, int pass) {
  // With 50 replicates the bar closes after 20, 40 and 50, and a new one opens after 20 and 40.
  // With 40, the last close comes from the multiple of 20, and the pass < total test keeps an
  // empty bar from opening.
  int total = options->bootstraps;
  if (verbose || total <= 1 || pass < 1) return;
  if (pass == 1) std::printf("\n . Non parametric bootstrap analysis\n\n  [");
  std::printf(".");
  if (pass % 20 == 0) {
    std::printf("] %d/%d\n", pass, total);
    if (pass < total) std::printf("  [");
  } else if (pass == total) {
    std::printf("] %d/%d\n", pass, total);
  }
}

// Runs one pass, from distances to written tree. A and up to four trees live only within the call;
// what outlasts it is the output, the tree text stored in data, and a newly computed D.
void runPass(Options* options, AlignmentRun& run, Dataset& data, int pass) {
  showProgress(options, pass);
  std::fflush(stdout);
  if (options->inputType != MATRIX) {
    // Matrix input keeps the D read for the data set; alignments get a new
    // one in every pass.
    if (!verbose && pass == 0) std::printf("\n . Computing pairwise distances...\n");
    data.D = alignmentDistances(options, run, data.alignment, pass);
    if (options->writeMatrix) printMatrix(data.D, data.n, data.species, options->outputMatrixFile);
  }
  if (!verbose && pass == 0) std::printf("\n . Computing tree...\n");
  ensureMemoryAvailable(passBytes(data.n));
  // Relies on analyseDataset having refused n below 2: for n = 0 the unsigned 2n-2 would wrap to a
  // huge order.
  DoubleMatrix A = initDoubleMatrix(2 * static_cast<std::size_t>(data.n) - 2);
  PassCounters counters;

  tree* T = buildTree(options, data, A);
  if (!verbose && pass == 0 && options->nni != NONE) std::printf("\n . Performing NNI...\n");
  tree* T1 = refineByNNI(options, data, T, A, counters);
  tree* T2 = nullptr;
  tree* T3 = nullptr;
  std::FILE* info = options->outputInfoFile;
  if (options->spr) {
    if (!verbose && pass == 0) std::printf("\n . Performing SPR...\n");
    if (options->tbr) {
      // TBR follows, so SPR works on copies and lengths come after TBR.
      T2 = copyTree(T);
      // Refilled for each tree just before its search, because the NNI or the previous SPR may
      // have left A describing another tree.
      makeBMEAveragesTable(T2, data.D, A);
      SPR(T2, data.D, A, &counters.spr, info);
      if (T1) {
        T3 = copyTree(T1);
        makeBMEAveragesTable(T3, data.D, A);
        SPR(T3, data.D, A, &counters.spr, info);
      }
    } else {
      // Without TBR the trees are refined in place, and each gets its lengths while A still
      // belongs to it, before the next refill.
      for (tree* X : {T, T1}) {
        if (!X) continue;
        makeBMEAveragesTable(X, data.D, A);
        SPR(X, data.D, A, &counters.spr, info);
        assignBMEWeights(X, A);
      }
    }
  }
  if (options->tbr) {
    if (!verbose && pass == 0) std::printf("\n . Performing TBR...\n");
    // Up to four starting points: the tree T, its balanced NNI refinement T1, and the SPR results
    // T2 and T3 obtained from them. Null entries are searches that did not run.
    for (tree* X : {T, T1, T2, T3}) {
      if (!X) continue;
      makeBMEAveragesTable(X, data.D, A);
      TBR(X, A, data.D, &counters.tbr, info);
      assignBMEWeights(X, A);
    }
  }
  tree* candidates[3] = {T1, T2, T3};
  // After this call only T may be used: each other tree has been freed or has become T.
  T = chooseShortest(T, candidates);

  if (options->bootstraps == 0) {
    NewickPrintTree(T, options->outputTreeFile);
  } else if (pass == 0) {
    // With replicates the main tree is kept as text, since boot needs it together with all the
    // replicate trees after the last pass.
    NewickPrintTreeStr(T, data.mainTree);
  } else {
    // Pass 0 is the main tree, so replicate pass 1 fills slot 0.
    NewickPrintTreeStr(T, data.replicateTrees[static_cast<std::size_t>(pass - 1)]);
    NewickPrintTree(T, options->outputBootFile);
  }
  freeMatrix(A);
  freeTree(T);

  if (verbose && (options->nni != NONE || options->spr))
    std::printf("\n  . Performed %d NNI(s), %d SPR(s) and %d TBR(s) on dataset n°%d.\n",
                counters.nni, counters.spr, counters.tbr, data.number);
  std::fprintf(options->outputInfoFile, "\tPerformed %d NNI(s), %d SPR(s) and %d TBR(s).\n\n",
               counters.nni, counters.spr, counters.tbr);
}

void writeDatasetHeadings(Options* options, int d) {
  std::fprintf(options->outputInfoFile, "Dataset n° %d\n", d);
  // With a single data set the tree, bootstrap and matrix files get no heading and hold just the
  // results.
  if (options->datasets <= 1) return;
  if (d > 1) std::fputc('\n', options->outputTreeFile);
  std::fprintf(options->outputTreeFile, "Dataset n° %d\n", d);
  if (options->bootstraps > 0) {
    if (d > 1) std::fputc('\n', options->outputBootFile);
    std::fprintf(options->outputBootFile, "Dataset n° %d\n", d);
  }
  // No blank line is added first, because printMatrix already ends each matrix with one.
  if (options->writeMatrix) std::fprintf(options->outputMatrixFile, "Dataset n° %d\n", d);
}

void analyseDataset(Options* options, AlignmentRun& run, int d) {
  Dataset data;
  data.number = d;
  // Starts as one empty cell, which the readers fill before appending more.
  data.species = new set;
  std::printf("\n#  Analysing dataset n° %d\n", d);
  if (d == 1) printOptions(options);
  writeDatasetHeadings(options, d);

  if (options->inputType == MATRIX) {
    data.D = loadMatrix(options->inputDataFile, &data.n, data.species);
  } else {
    readAlignment(options, run, data.alignment, data.n, data.species, d);
    checkTaxonLabels(data.species, d);
  }
  if (data.n < 2)
    Exit(strFormat("dataset %d holds %d taxa; a tree needs at least two.", d, data.n));

  // Must be taken before the first pass, since building a tree changes data.species.
  data.pristine = copySet(data.species);
  if (options->bootstraps > 0)
    data.replicateTrees.assign(static_cast<std::size_t>(options->bootstraps), std::string());
  // Runs bootstraps + 1 passes: with 100 replicates, pass goes from 0 to 100.
  for (int pass = 0; pass <= options->bootstraps; ++pass) {
    runPass(options, run, data, pass);
    // The species are restored only when another pass follows; the last working set is freed at
    // the end of the function.
    if (pass < options->bootstraps) {
      freeSet(data.species);
      data.species = copySet(data.pristine);
      std::fprintf(options->outputInfoFile, "\t##### Boostraps n°%d #####\n", pass + 1);
    }
  }
  if (options->bootstraps > 0)
    boot(data.mainTree, data.replicateTrees, options->bootstraps, options->outputTreeFile);

  std::fputc('\n', options->outputTreeFile);
  freeMatrix(data.D);
  releaseAlignment(data.alignment);
  freeSet(data.species);
  freeSet(data.pristine);
}

}  // namespace

// Files are opened once for all data sets. The optional ones are opened under the conditions that
// later guard their use, so a change to one condition must be made in both places.
void OpenFiles(Options* options) {
  const char* mode = options->openMode.c_str();
  options->inputDataFile = openInput(options->inputDataName);
  options->outputTreeFile = Openfile(options->outputTreeName, mode);
  options->outputInfoFile = Openfile(options->outputInfoName, mode);
  if (options->bootstraps > 0) options->outputBootFile = Openfile(options->outputBootName, mode);
  if (options->writeMatrix) options->outputMatrixFile = Openfile(options->outputMatrixName, mode);
  if (options->method == USER) options->inputTopologyFile = openInput(options->inputTopologyName);
  if (options->model == SCOREDIST) options->inputScoringFile = openInput(options->inputScoringName);
}

int runDendrix(int argc, char** argv) {
  Options* options = chooseSettings(argc, argv);
  std::time_t start = std::time(nullptr);
  OpenFiles(options);
  AlignmentRun run;
  prepareAlignmentRun(options, run);
  std::printf("\n");
  std::fflush(stdout);
  std::fflush(stderr);
  // Seeded once for the run, not per data set or pass, so all of them draw from one continuing
  // sequence.
  sgenrand(options->seed);

  for (int d = 1; d <= options->datasets; ++d) analyseDataset(options, run, d);
  releaseAlignmentRun(run);

  std::printf("\n");
  std::fflush(stdout);
  std::fflush(stderr);
  Free_Input(options);
  long elapsed = static_cast<long>(std::time(nullptr) - start);
  // Whole hours are taken out of the minutes: 3725 seconds print as 1h, 62 - 60 = 2m and 5s.
  std::printf("\n . Time used %ldh%ldm%lds\n\n", elapsed / 3600, elapsed / 60 - 60 * (elapsed / 3600),
              elapsed % 60);
  return 0;
}

}  // namespace dendrix
