// End-to-end runs of the real binary on distance-matrix fixtures: output
// files and their names, several data sets, append mode, messages and
// exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "run_binary.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::copyFixture;
using testing::makeTempDir;
using testing::readFile;
using testing::RunResult;

std::string expected(const std::string& name) {
  return readFile(std::string(DENDRIX_TEST_DATA) + "/driver/expected/" + name);
}

// The files are read afresh at each call, under the default names made from the input path, so a
// second run in the same folder is seen through the same Outcome. info() drops the run record
// before the text is compared; the test of the recorded seed and command line reads the file
// directly instead.
struct Outcome {
  std::string dir;
  std::string input;
  RunResult result;
  std::string tree() const { return readFile(input + "_dendrix_tree.txt"); }
  std::string info() const {
    return testing::withoutRunRecord(readFile(input + "_dendrix_stat.txt"));
  }
};

// Works on a copy of the fixture in a temporary folder made for this run, because the default
// outputs land beside the input. The status is not checked here, so that tests of failures can use
// it too.
Outcome runOn(const std::string& fixture, std::vector<std::string> extra = {}) {
  Outcome run;
  run.dir = makeTempDir();
  run.input = copyFixture("driver/" + fixture, run.dir);
  std::vector<std::string> args{"-i", run.input};
  args.insert(args.end(), extra.begin(), extra.end());
  run.result = testing::runDendrix(args, run.dir);
  return run;
}

TEST(Driver, DefaultRunWritesTreeAndInformationFiles) {
  Outcome run = runOn("matrix_primates_9.phy");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(run.result.err, "");
  EXPECT_EQ(run.tree(), expected("primates_9_default_tree.txt"));
  EXPECT_EQ(run.info(), expected("primates_9_default_stat.txt"));
  // Only the start and the end of the output are compared, since the seconds of the run stand
  // between them: the text breaks off at "0h0m" and resumes at the "s".
  const std::string progress =
      "\n\n#  Analysing dataset n° 1\n\n . Computing tree...\n\n . Performing NNI...\n\n\n . Time "
      "used 0h0m";
  EXPECT_EQ(run.result.out.substr(0, progress.size()), progress);
  EXPECT_EQ(run.result.out.substr(run.result.out.size() - 3), "s\n\n");
}

TEST(Driver, TriangularMatricesGiveTheSquareMatrixTree) {
  for (const char* fixture : {"matrix_primates_9_lower.phy", "matrix_primates_9_upper.phy"}) {
    Outcome run = runOn(fixture);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(run.tree(), expected("primates_9_default_tree.txt")) << fixture;
  }
}

TEST(Driver, CompressedInputGivesTheSameTree) {
  Outcome run;
  run.dir = makeTempDir();
  std::string input = copyFixture("driver/matrix_primates_9.phy", run.dir);
  // gzip replaces the file by one with .gz added, so the outputs carry .gz inside their names too.
  // run.input stays empty, which is why the tree is read by its path and not through tree().
  ASSERT_EQ(std::system(("gzip -f " + input).c_str()), 0);
  run.result = testing::runDendrix({"-i", input + ".gz"}, run.dir);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(readFile(input + ".gz_dendrix_tree.txt"), expected("primates_9_default_tree.txt"));
}

// Every output file of a bootstrap run, by name.
std::vector<std::string> bootstrapRun(const std::string& fixture,
                                      const std::vector<std::string>& model, int threads) {
  // The seed is fixed and the thread count is the caller's. The texts come back in this order:
  // tree, information without its run record, replicate trees, matrices.
  std::string dir = makeTempDir();
  std::string input = copyFixture("driver/" + fixture, dir);
  std::vector<std::string> args{"-i",
                                input,
                                "--format=S",
                                "--bootstrap=25",
                                "--seed=7",
                                "--output_matrix=mat.txt",
                                "--threads=" + std::to_string(threads)};
  args.insert(args.end(), model.begin(), model.end());
  RunResult result = testing::runDendrix(args, dir);
  // EXPECT, as an ASSERT needs a function that returns void; a failed run therefore still reaches
  // the reads below.
  EXPECT_EQ(result.status, 0) << result.err;
  return {readFile(input + "_dendrix_tree.txt"),
          testing::withoutRunRecord(readFile(input + "_dendrix_stat.txt")),
          readFile(input + "_dendrix_boot.txt"), readFile(dir + "/mat.txt")};
}

// The support values and every replicate tree (the same runs at other thread
// counts: tests/e2e/thread_independence_test.cpp).
TEST(Driver, BootstrapWritesSupportEveryReplicateAndItsPasses) {
  struct Case {
    const char* fixture;
    std::vector<std::string> model;
  };
  for (const Case& c :
       {Case{"dna_9_888_primates_sequential.phy", {"--dna=F84"}},
        Case{"protein_6_130_lysozyme_sequential.phy", {"--protein=LG", "--gamma=0.5"}}}) {
    std::vector<std::string> one = bootstrapRun(c.fixture, c.model, 1);
    ASSERT_FALSE(one[0].empty());
    // The first ')' closes an innermost group, and its support value follows at once: in
    // "((a:1,b:1)0.9:2,c:1)" the character after it is the digit 0.
    std::size_t close = one[0].find(')');
    ASSERT_NE(close, std::string::npos);
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(one[0][close + 1])))
        << one[0];  // a support value
    // Each tree ends with one ';', so the count equals the 25 of --bootstrap=25.
    EXPECT_EQ(std::count(one[2].begin(), one[2].end(), ';'), 25);
    EXPECT_EQ(one[1].find("\t##### Boostraps n°1 #####\n") != std::string::npos, true);
  }
}

TEST(Driver, InformationFileRecordsWhatRepeatsTheRun) {
  std::string dir = makeTempDir();
  std::string input = copyFixture("driver/dna_9_888_primates_sequential.phy", dir);
  // No seed is given, so the program picks one and must record it. The output name with a space
  // shows that the recorded command line quotes such a word.
  std::vector<std::string> args{"-i",          input, "--format=S",   "--dna=K2P", "--bootstrap=4",
                                "--threads=3", "-o",  "tree file.txt"};
  RunResult first = testing::runDendrix(args, dir);
  ASSERT_EQ(first.status, 0) << first.err;
  std::string info = readFile(input + "_dendrix_stat.txt");
  const std::string seedLabel = "Random generator seed  ";
  std::size_t at = info.find(seedLabel);
  ASSERT_NE(at, std::string::npos) << info;
  // The seed runs from the end of the label to the next space. The label has 23 characters: found
  // at 100 with the next space at 127, it leaves 127 - 100 - 23 = 4 characters.
  std::string seed = info.substr(at + seedLabel.size(),
                                 info.find(' ', at + seedLabel.size()) - at - seedLabel.size());
  EXPECT_NE(
      info.find("\n                                       Number of threads  3               \n"),
      std::string::npos)
      << info;
  std::string command = std::string("Command line  ") + DENDRIX_BINARY + " -i " + input +
                        " --format=S --dna=K2P --bootstrap=4 --threads=3 -o 'tree file.txt'\n";
  EXPECT_NE(info.find(command), std::string::npos) << info;
  // The recorded seed repeats the replicates of the clock's seed.
  std::string boot = readFile(input + "_dendrix_boot.txt");
  std::string tree = readFile(dir + "/tree file.txt");
  args.push_back("--seed=" + seed);
  ASSERT_EQ(testing::runDendrix(args, dir).status, 0);
  EXPECT_EQ(readFile(input + "_dendrix_boot.txt"), boot);
  EXPECT_EQ(readFile(dir + "/tree file.txt"), tree);
  EXPECT_NE(readFile(input + "_dendrix_stat.txt").find(seedLabel + seed + " "), std::string::npos);
  // Without replicates no seed is drawn on, and none is recorded.
  ASSERT_EQ(testing::runDendrix({"-i", input, "--format=S", "--dna=K2P"}, dir).status, 0);
  // The last run overwrote the information file, so a label left over from the seeded runs cannot
  // be found here.
  EXPECT_EQ(readFile(input + "_dendrix_stat.txt").find(seedLabel), std::string::npos);
}

TEST(Driver, DifferentSeedsGiveDifferentReplicates) {
  std::string dir = makeTempDir();
  std::string input = copyFixture("driver/dna_9_888_primates_sequential.phy", dir);
  std::string boots[2];
  // Both runs write the same file, so each text is kept before the next run replaces it. The seeds
  // are 1 and 2, with everything else equal.
  for (int k = 0; k < 2; ++k) {
    RunResult result = testing::runDendrix({"-i", input, "--format=S", "--dna=K2P", "--bootstrap=5",
                                            "--seed=" + std::to_string(k + 1)},
                                           dir);
    ASSERT_EQ(result.status, 0) << result.err;
    boots[k] = readFile(input + "_dendrix_boot.txt");
  }
  EXPECT_NE(boots[0], boots[1]);
}

// Each run has its own folder, so the command lines differ in their paths; the information texts
// can still be equal since info() leaves the run record out.
TEST(Driver, SameInputGivesIdenticalFiles) {
  Outcome first = runOn("matrix_primates_9.phy", {"-s", "-t"});
  Outcome second = runOn("matrix_primates_9.phy", {"-s", "-t"});
  ASSERT_EQ(first.result.status, 0) << first.result.err;
  EXPECT_EQ(first.tree(), second.tree());
  EXPECT_EQ(first.info(), second.info());
}

TEST(Driver, NamedOutputsAndSeveralDatasets) {
  Outcome run;
  run.dir = makeTempDir();
  std::string input = copyFixture("driver/matrix_4_5_two_datasets.phy", run.dir);
  // The names given with -o and -I are relative and end up in run.dir; the default tree file must
  // then not appear.
  RunResult result =
      testing::runDendrix({"-i", input, "-d", "2", "-o", "trees.nwk", "-I", "log.txt"}, run.dir);
  ASSERT_EQ(result.status, 0) << result.err;
  std::string trees = readFile(run.dir + "/trees.nwk");
  EXPECT_EQ(trees, expected("two_datasets_tree.txt"));
  EXPECT_FALSE(std::filesystem::exists(input + "_dendrix_tree.txt"));
  std::string info = readFile(run.dir + "/log.txt");
  EXPECT_NE(info.find("Dataset n° 1\n"), std::string::npos);
  EXPECT_NE(info.find("Dataset n° 2\n"), std::string::npos);
  EXPECT_NE(
      info.find("  D                                   Number of datasets  2               \n"),
      std::string::npos);
}

TEST(Driver, AppendModeWritesNoBannerAndKeepsEarlierOutput) {
  Outcome run = runOn("matrix_3_alpha.phy");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  std::string firstTree = run.tree();
  // Taken before the second run adds to the files; its length marks where the appended part
  // begins.
  std::string firstInfo = run.info();
  // rfind with position 0 matches at the start only, so this tests a prefix.
  EXPECT_EQ(firstInfo.rfind("\n - Dendrix ", 0), 0u);
  RunResult again = testing::runDendrix({"-i", run.input, "-a"}, run.dir);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(run.tree(), firstTree + firstTree);
  std::string appended = run.info().substr(firstInfo.size());
  EXPECT_EQ(appended.rfind("-------", 0), 0u) << appended;
  EXPECT_EQ(appended.find("Papers to be cited"), std::string::npos);
}

TEST(Driver, TwoTaxaGiveTheTwoLeafTree) {
  Outcome run = runOn("matrix_2_taxa.phy");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  // Both taxa are leaves, the length on the first: other programs read "(a:0.5)b;" as one leaf.
  EXPECT_EQ(run.tree(), "(a:0.500000,b:0.000000);\n\n");
}

// Standard error must hold the message and nothing else. The -d 2 case asks for a second data set
// from a file with one, so it fails while loading rather than on the options.
TEST(Driver, FailuresEndWithTheirMessageAndStatusOne) {
  struct Case {
    const char* fixture;
    std::vector<std::string> extra;
    const char* err;
  };
  const Case cases[] = {
      {"matrix_0_taxa.phy", {}, "\n Error: dataset 1 holds 0 taxa; a tree needs at least two.\n"},
      {"matrix_1_taxon.phy", {}, "\n Error: dataset 1 holds 1 taxa; a tree needs at least two.\n"},
      {"matrix_3_alpha.phy", {"-d", "2"}, "\n Error: Cannot load input matrix.\n"},
      {"matrix_3_alpha.phy",
       {"-n", "n", "-w", "n"},
       "\n Error: Invalid value for branch length.\n"},
  };
  for (const Case& c : cases) {
    Outcome run = runOn(c.fixture, c.extra);
    EXPECT_EQ(run.result.status, 1) << c.fixture;
    EXPECT_EQ(run.result.err, c.err) << c.fixture;
  }
}

TEST(Driver, AFailedRunLeavesNoOutputBehind) {
  // The first data set was complete when the second failed; its tree is not
  // left under the final name, nor any temporary file beside it.
  Outcome run = runOn("matrix_3_alpha.phy", {"-d", "2"});
  EXPECT_EQ(run.result.status, 1);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(run.dir))
    left.push_back(entry.path().filename().string());
  // The copied input is the one file expected to remain, so leftovers under any name fail the
  // comparison, and the order of the directory listing does not matter.
  EXPECT_EQ(left, std::vector<std::string>{"matrix_3_alpha.phy"});
}

TEST(Driver, MissingInputFile) {
  // No fixture is copied, so the named file is missing and the run fails on the option itself.
  std::string dir = makeTempDir();
  RunResult result = testing::runDendrix({"-i", "absent.phy"}, dir);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "\n. Error: -i option: 'absent.phy' file does not exist.\n");
}

TEST(Driver, UnwritableOutputIsAnOpenError) {
  Outcome run = runOn("matrix_3_alpha.phy", {"-o", "/nonexistent/dir/tree.txt"});
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.result.err,
            "\n Error: Cannot open file '/nonexistent/dir/tree.txt': No such file or directory.\n");
}

}  // namespace
}  // namespace dendrix
