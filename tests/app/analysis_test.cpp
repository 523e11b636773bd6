// Analyses of data held in memory against the program's own output files:
// the goldens the binary wrote for the same inputs and settings, byte for
// byte; distances to the last bit of the driver's reading of the file;
// failures with the program's messages, stopped analyses that leave nothing
// behind, and analyses side by side that keep to their own scopes.
#include "app/analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/alignment_passes.h"
#include "app/dataset_run.h"
#include "app/options.h"
#include "app/run_files.h"
#include "app/settings.h"
#include "app/user_trees.h"
#include "core/fatal.h"
#include "core/input_file.h"
#include "core/memory_room.h"
#include "core/run_scope.h"
#include "distance/matrix_file.h"
#include "golden_files.h"
#include "tree/tree.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::readFile;
using testing::testDataPath;

// Turns words written as on a command line, without dashes, into options, splitting each at its
// first '='. So "gamma=0.5" gives the name gamma with the value 0.5, while "SPR" gives a name with
// no value at all, which differs from the empty value that "SPR=" would give. A later '=' stays in
// the value, as a path may hold one.
std::vector<NamedOption> named(const std::vector<std::string>& words) {
  std::vector<NamedOption> options;
  for (const std::string& word : words) {
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos)
      options.push_back({word, std::nullopt});
    else
      options.push_back({word.substr(0, equals), word.substr(equals + 1)});
  }
  return options;
}

std::vector<SequenceRecord> recordsOf(const InputData& data) {
  std::vector<SequenceRecord> records;
  for (std::size_t i = 0; i < data.names.size(); ++i)
    records.push_back({data.names[i], data.sequences[i]});
  return records;
}

// The matrix file's text of D.
std::string printed(const NamedMatrix& matrix) {
  // printMatrix is handed a linked list of nodes for the names, so one is built here, in row
  // order, with index2 as the row number.
  set* species = new set;
  set* last = species;
  for (std::size_t i = 0; i < matrix.names.size(); ++i) {
    node* v = makeNode(matrix.names[i], -1);
    v->index2 = static_cast<int>(i);
    // The first node goes into the cell made above; each later one gets a new cell at the tail, so
    // the list has no empty cell unless the matrix has no names.
    if (last->firstNode) last = last->secondNode = new set;
    last->firstNode = v;
  }
  char* text = nullptr;
  std::size_t size = 0;
  // The stream grows a buffer of its own, and text and size hold its final address and length only
  // once fclose has run. The buffer comes from malloc, so it is released with free after the copy.
  std::FILE* out = open_memstream(&text, &size);
  printMatrix(matrix.D, static_cast<int>(matrix.names.size()), species, out);
  std::fclose(out);
  freeSet(species);
  std::string result(text, size);
  std::free(text);
  return result;
}

// Adds no separator: the replicate trees must join to the bytes of boot.txt as they are.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

// A quiet analysis whose warnings are kept.
struct QuietScope {
  // The warning handler holds the address of this struct, so the struct must outlive the analysis;
  // the mutex, which can be neither copied nor moved, keeps it at that address. The lock is there
  // because a case may run with several threads.
  RunScope scope;
  std::vector<std::string> warnings;
  std::mutex lock;
  QuietScope() {
    scope.level.quiet = true;
    scope.warning = [this](const std::string& w) {
      std::lock_guard<std::mutex> hold(lock);
      warnings.push_back(w);
    };
  }
};

struct GoldenCase {
  const char* golden;  // folder under tests/data/goldens, as the binary wrote it
  const char* input;   // under tests/data
  std::vector<std::string> options;
};

// The settings of tests/e2e/golden_outputs_test.cpp, by long name.
const GoldenCase goldenCases[] = {
    {"balanced_default", "goldens/matrix_30_noisy.phy", {}},
    {"ols_insertion_ols_nni", "goldens/matrix_30_noisy.phy", {"method=o", "NNI=o"}},
    {"bionj_balanced_nni", "goldens/matrix_30_noisy.phy", {"method=i"}},
    {"nj_plain", "goldens/matrix_30_noisy.phy", {"method=n", "NNI=none", "branch_length=none"}},
    {"unj_ols_lengths", "goldens/matrix_30_noisy.phy", {"method=u", "NNI=none", "branch_length=o"}},
    {"balanced_lengths_no_nni", "goldens/matrix_30_noisy.phy", {"NNI=none", "branch_length=b"}},
    {"spr_tbr", "goldens/matrix_30_noisy.phy", {"SPR", "TBR"}},
    {"nj_ols_nni_tbr", "goldens/matrix_30_noisy.phy", {"method=n", "NNI=o", "TBR"}},
    {"user_tree_balanced_nni_spr",
     "goldens/matrix_30_noisy.phy",
     {"input_topology=matrix_30_caterpillar.nwk", "SPR"}},
    {"dna_f84_bootstrap",
     "driver/dna_9_888_primates_sequential.phy",
     {"format=S", "dna=F84", "bootstrap=20", "seed=3"}},
    {"dna_tn93_gamma", "driver/dna_9_888_primates_sequential.phy", {"dna=TN93", "gamma=0.5"}},
    {"dna_k2p_bionj", "driver/dna_9_888_primates_sequential.phy", {"dna=K2P", "method=i"}},
    {"dna_jc69_ols", "driver/dna_9_888_primates_sequential.phy", {"dna=JC69", "method=o", "NNI=o"}},
    {"dna_logdet_matrix", "driver/dna_9_888_primates_sequential.phy", {"dna=LogDet"}},
    {"dna_transversion_matrix", "driver/dna_9_888_primates_sequential.phy", {"dna=R"}},
    {"protein_lg_bootstrap",
     "alignments/protein_6_130_lysozyme.fasta",
     {"protein=LG", "bootstrap=10", "seed=4"}},
    {"protein_wag_gamma_nj",
     "alignments/protein_6_130_lysozyme.fasta",
     {"protein=WAG", "gamma=0.7", "method=n"}},
    {"protein_jtt_threads",
     "alignments/protein_6_130_lysozyme.fasta",
     {"protein=JTT", "threads=3"}},
};

TEST(Analysis, TextsEqualTheProgramsFilesForTheSameDataAndSettings) {
  for (const GoldenCase& c : goldenCases) {
    SCOPED_TRACE(c.golden);
    const std::string golden = testDataPath("goldens/" + std::string(c.golden)) + "/";
    const InputData input = readInputData(
        testDataPath(c.input), std::strstr(c.input, "sequential") ? AlignmentLayout::SEQUENTIAL
                                                                  : AlignmentLayout::INTERLEAVED);
    QuietScope quiet;
    // Set before the settings are made and the analysis runs, so that warnings from either land in
    // quiet and the captured output stays empty.
    RunScopeGuard inScope(&quiet.scope);
    ::testing::internal::CaptureStdout();
    const Options options = settingsOf(named(c.options));
    std::string userTrees;
    if (options.method == Method::USER)
      userTrees = readFile(testDataPath("goldens/" + options.inputTopologyName));
    AnalysisTexts texts;
    if (input.matrix) {
      ASSERT_EQ(options.inputType, DataType::MATRIX);
      texts = analyseMatrix(options, {input.names, input.D}, userTrees);
    } else {
      texts = analyseAlignment(options, recordsOf(input), userTrees);
      const NamedMatrix alone = distancesOfAlignment(options, recordsOf(input));
      // Equal orders first, so that the byte comparison stays inside both arrays. memcmp is
      // stricter than == on doubles: it tells 0.0 from -0.0.
      ASSERT_EQ(alone.D.order, texts.distances.D.order);
      EXPECT_EQ(std::memcmp(alone.D.cells, texts.distances.D.cells,
                            alone.D.order * alone.D.order * sizeof(double)),
                0);
      EXPECT_EQ(alone.names, texts.distances.names);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // warnings go to the scope
    EXPECT_EQ(texts.treeFile, readFile(golden + "tree.txt"));
    // A run without bootstraps ends its tree file with one more newline than the tree text; with
    // bootstraps the two are equal.
    EXPECT_EQ(texts.tree + (options.bootstraps > 0 ? "" : "\n"), texts.treeFile);
    EXPECT_EQ(texts.tree.substr(texts.tree.size() - 2), ";\n");
    if (options.bootstraps > 0) {
      EXPECT_EQ(joined(texts.replicateTrees), readFile(golden + "boot.txt"));
      EXPECT_EQ(texts.replicateTrees.size(), static_cast<std::size_t>(options.bootstraps));
    }
    if (std::filesystem::exists(golden + "mat.txt")) {
      // The file holds the data set's own matrix, then each replicate's.
      const std::string matrices = readFile(golden + "mat.txt");
      // Only the start of the file is compared, over the length of the printed matrix, as
      // replicate matrices may follow it.
      EXPECT_EQ(matrices.substr(0, printed(texts.distances).size()), printed(texts.distances));
    }
  }
}

// The distances of records are those the driver computes from the file, to
// the last bit, on every model and thread count.
TEST(Analysis, DistancesOfRecordsAreTheDriversToTheLastBit) {
  struct Case {
    const char* input;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"real/gusanos16S.mafft.fas", {"dna=F84"}},
      {"real/gusanos16S.mafft.fas", {"dna=TN93", "gamma=0.3", "threads=4"}},
      {"real/gusanos16S.mafft.fas", {"dna=LogDet", "remove_gap"}},
      {"real/gusanos16S.mafft.fas", {"dna=R", "threads=2"}},
      {"real/gusanos16S.mafft.fas", {"dna=K2P"}},
      {"real/gusanos16S.mafft.fas", {"dna=JC69", "gamma=0"}},
      {"real/avian_ovomucoids.nex", {"protein=WAG", "threads=3"}},
      {"real/avian_ovomucoids.nex", {"protein=LG", "gamma=0.5", "remove_gap"}},
      {"scoring/protein_6_48_scoring.phy", {"input_scoring=BLOSUM"}},
  };
  // Two paths lead to the same matrix: records handed over in memory, and the driver's own calls
  // on the file. Both use the same options, so any differing bit fails the test.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " " + c.options[0]);
    std::vector<std::string> words = c.options;
    // The table's entry input_scoring=BLOSUM is a short form; here it becomes the full path of the
    // scoring file. The words are a copy, so the case keeps its short form.
    for (std::string& word : words)
      if (word == "input_scoring=BLOSUM")
        word = "input_scoring=" + testDataPath("scoring/blosum62_labelled.txt");
    ::testing::internal::CaptureStdout();
    const Options options = settingsOf(named(words));
    const InputData input = readInputData(testDataPath(c.input));
    const NamedMatrix got = distancesOfAlignment(options, recordsOf(input));
    // The driver's way: the file read as a run reads it, then its distances.
    AlignmentRun run;
    InputFile* scoring =
        options.inputScoringName.empty() ? nullptr : openInput(options.inputScoringName);
    // run is prepared before the alignment is read, because both readAlignment and
    // alignmentDistances take it.
    prepareAlignmentRun(&options, scoring, run);
    closeInput(scoring);
    InputFile* in = openInput(testDataPath(c.input));
    AlignmentSet alignment;
    set* species = new set;
    int n = 0;
    readAlignment(&options, in, run, alignment, n, species, 1);
    closeInput(in);
    const DoubleMatrix want = alignmentDistances(&options, run, alignment, nullptr, run.model);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(got.D.order, want.order);
    EXPECT_EQ(std::memcmp(got.D.cells, want.cells, want.order * want.order * sizeof(double)), 0);
    EXPECT_EQ(got.names, input.names);
    releaseAlignment(alignment);
    releaseAlignmentRun(run);
    freeSet(species);
  }
}

// Gives the report of the FatalError that call throws, or a fixed text when it returns normally.
// Other exceptions pass through and fail the test, so a refusal by another type is not mistaken
// for the expected one.
std::string failureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const FatalError& failure) {
    return failure.report();
  }
  return "(no failure)";
}

// Each case must be refused with FatalError, and its text is compared whole. An empty message in
// the table means that the wording is left open and only the failure counts, as for the user tree
// with taxon c and the missing file.
TEST(Analysis, RefusedDataEndWithTheirMessages) {
  const Options matrixRun = settingsOf({});
  const Options dnaRun = settingsOf(named({"dna=F84"}));
  DoubleMatrix two = initDoubleMatrix(2);
  two[0][1] = two[1][0] = 0.5;
  DoubleMatrix bad = two;
  // Only the cell in row 1, column 0 is made negative, and the message names the row first: 'b'
  // and 'a'. The NaN sits in row 0, column 1, and is reported as 'a' and 'b'.
  bad[1][0] = -0.25;
  DoubleMatrix notANumber = two;
  notANumber[0][1] = std::nan("");
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string message;
  };
  const Case cases[] = {
      {"a name short",
       [&] {
         analyseMatrix(matrixRun, {{"a"}, two});
       },
       "\n Error: 1 names for a matrix of 2 rows: every row needs its name.\n"},
      {"a name twice",
       [&] {
         analyseMatrix(matrixRun, {{"a", "a"}, two});
       },
       "\n Error: two taxa are named 'a'.\n"},
      {"a negative distance",
       [&] {
         analyseMatrix(matrixRun, {{"a", "b"}, bad});
       },
       "\n Error: the distance between 'b' and 'a' is -0.25; a distance is a finite number, 0 or "
       "more.\n"},
      {"not a number",
       [&] {
         analyseMatrix(matrixRun, {{"a", "b"}, notANumber});
       },
       "\n Error: the distance between 'a' and 'b' is nan; a distance is a finite number, 0 or "
       "more.\n"},
      {"one taxon",
       [&] {
         analyseMatrix(matrixRun, {{"a"}, initDoubleMatrix(1)});
       },
       "\n Error: dataset 1 holds 1 taxa; a tree needs at least two.\n"},
      {"a user tree of other taxa",
       [&] {
         analyseMatrix(settingsOf(named({"input_topology=start"})), {{"a", "b"}, two}, "(a,c);");
       },
       ""},
      {"proteins as DNA",
       [&] {
         distancesOfAlignment(dnaRun, {{"a", "MKVLLLAIEQQ"}, {"b", "MKVLLLAIEQE"}});
       },
       "\n What is [L, 76]???\n Hint: This looks like a protein alignment: give "
       "--protein=MODEL.\n"},
      {"a missing file", [&] { readInputData("/nonexistent/m.phy"); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::testing::internal::CaptureStdout();
    const std::string message = failureOf(c.call);
    ::testing::internal::GetCapturedStdout();
    if (c.message.empty())
      EXPECT_NE(message, "(no failure)");
    else
      EXPECT_EQ(message, c.message);
  }
}

// An analysis stopped at any of its steps throws RunStopped and leaves no
// memory behind (the sanitizer build checks the leaks).
TEST(Analysis, AStopAtAnyStepEndsTheAnalysisCleanly) {
  const InputData matrix = readInputData(testDataPath("goldens/matrix_30_noisy.phy"));
  const InputData dna = readInputData(testDataPath("driver/dna_9_888_primates_sequential.phy"),
                                      AlignmentLayout::SEQUENTIAL);
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const Options spr = settingsOf(named({"SPR", "TBR", "threads=2"}));
  const Options nj = settingsOf(named({"method=nj", "NNI=o"}));
  const Options boot = settingsOf(named({"dna=F84", "bootstrap=4", "seed=1", "threads=2"}));
  const Case cases[] = {
      {"insertion, NNI, SPR, TBR",
       [&] {
         analyseMatrix(spr, {matrix.names, matrix.D});
       }},
      {"NJ, OLS NNI",
       [&] {
         analyseMatrix(nj, {matrix.names, matrix.D});
       }},
      {"distances, replicates", [&] { analyseAlignment(boot, recordsOf(dna)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Steps counted in a run that is not stopped, then a stop at some of them.
    std::atomic<long> steps{0};
    // The first run of each case is never stopped: its handler counts how often the analysis asks
    // and answers false. The count is atomic because two of the cases run with threads=2 and may
    // ask from more than one thread.
    RunScope counting;
    counting.level.quiet = true;
    counting.warning = [](const std::string&) {};
    counting.stopRequested = [&] {
      ++steps;
      return false;
    };
    {
      RunScopeGuard inScope(&counting);
      c.call();
    }
    // A count of 0 would skip the loop below and pass without testing a single stop.
    ASSERT_GT(steps.load(), 3);
    // Some forty stops spread over the steps, the first and the last included.
    const long stride = std::max(1L, steps.load() / 40);
    for (long stopAt = 1; stopAt <= steps.load(); stopAt += stride) {
      std::atomic<long> asked{0};
      RunScope stopping = counting;
      // The answer stays true once stopAt is reached, so another thread that asks later is told to
      // stop as well. With stopAt 1 the very first question stops the run. The count starts afresh
      // for each stop.
      stopping.stopRequested = [&] { return ++asked >= stopAt; };
      RunScopeGuard inScope(&stopping);
      EXPECT_THROW(c.call(), RunStopped) << "at step " << stopAt;
    }
  }
}

// Analyses on several threads at once, each in a scope of its own, give the
// texts of one alone and keep their warnings apart.
TEST(Analysis, AnalysesSideBySideGiveTheTextsOfOneAlone) {
  const InputData matrix = readInputData(testDataPath("driver/matrix_6_asymmetric.phy"));
  const InputData dna = readInputData(testDataPath("driver/dna_9_888_primates_sequential.phy"),
                                      AlignmentLayout::SEQUENTIAL);
  const Options treeRun = settingsOf(named({"SPR", "threads=2"}));
  const Options bootRun = settingsOf(named({"dna=LogDet", "bootstrap=6", "seed=9", "threads=2"}));
  auto matrixTexts = [&] { return analyseMatrix(treeRun, {matrix.names, matrix.D}); };
  auto bootTexts = [&] { return analyseAlignment(bootRun, recordsOf(dna)); };
  std::vector<std::string> alone;
  {
    RunScope quiet;
    quiet.level.quiet = true;
    std::vector<std::string> warnings;
    quiet.warning = [&](const std::string& w) { warnings.push_back(w); };
    RunScopeGuard inScope(&quiet);
    // Index 0 holds the tree of the matrix run, index 1 the replicate trees of the bootstrap run;
    // k % 2 picks between them below.
    alone = {matrixTexts().treeFile, joined(bootTexts().replicateTrees)};
    ASSERT_EQ(warnings.size(), 1u);  // the asymmetric matrix
  }
  constexpr int calls = 6;
  // Sized before the threads start, so each thread writes its own element k and no vector is
  // resized under another.
  std::vector<std::string> texts(calls);
  std::vector<std::vector<std::string>> warnings(calls);
  std::vector<std::thread> threads;
  // k is captured by value, since the loop changes it while the threads run.
  for (int k = 0; k < calls; ++k)
    threads.emplace_back([&, k] {
      RunScope scope;
      scope.level.quiet = true;
      scope.warning = [&, k](const std::string& w) { warnings[k].push_back(w); };
      RunScopeGuard inScope(&scope);
      texts[k] = k % 2 ? joined(bootTexts().replicateTrees) : matrixTexts().treeFile;
    });
  ::testing::internal::CaptureStdout();
  // Joined before the output, texts and warnings are read, as the threads write them until they
  // end.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  for (int k = 0; k < calls; ++k) {
    EXPECT_EQ(texts[k], alone[k % 2]) << k;
    // Threads 0, 2 and 4 run the matrix and get its one warning each; 1, 3 and 5 bootstrap and get
    // none.
    EXPECT_EQ(warnings[k].size(), k % 2 ? 0u : 1u) << k;
  }
}

}  // namespace
}  // namespace dendrix
