// The real binary with scoring matrices: the labelled layout that NCBI and
// EMBOSS ship gives the output files of the counted layout, byte for byte,
// and -S beside another model is refused before any file is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_binary.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

const char* const outputNames[] = {"aln_dendrix_tree.txt", "aln_dendrix_stat.txt", "aln_mat",
                                   "aln_dendrix_boot.txt"};

class ScoringEndToEnd : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& dir : dirs_) std::filesystem::remove_all(dir);
  }

  // A directory holding the alignment as "aln" and the matrix as "scores",
  // so that every name in the outputs is the same whatever the layout.
  std::string prepare(const std::string& matrixFixture) {
    std::string dir = testing::makeTempDir();
    dirs_.push_back(dir);
    std::filesystem::copy_file(fixture("protein_6_48_scoring.phy"), dir + "/aln");
    std::filesystem::copy_file(fixture(matrixFixture), dir + "/scores");
    return dir;
  }

  static std::string fixture(const std::string& name) {
    return std::string(DENDRIX_TEST_DATA) + "/scoring/" + name;
  }

  std::vector<std::string> dirs_;
};

TEST_F(ScoringEndToEnd, BothLayoutsGiveTheSameOutputFiles) {
  std::vector<std::string> files[2];
  const char* layouts[2] = {"blosum62_counted.txt", "blosum62_labelled.txt"};
  for (int k = 0; k < 2; ++k) {
    std::string dir = prepare(layouts[k]);
    testing::RunResult r = testing::runDendrix(
        {"-i", "aln", "-S", "scores", "--output_matrix=aln_mat", "--bootstrap=4", "--seed=7"}, dir);
    ASSERT_EQ(r.status, 0) << layouts[k] << r.err << r.out;
    for (const char* name : outputNames) files[k].push_back(testing::readFile(dir + "/" + name));
  }
  for (std::size_t f = 0; f < files[0].size(); ++f) {
    EXPECT_FALSE(files[0][f].empty()) << outputNames[f];
    EXPECT_EQ(files[0][f], files[1][f]) << outputNames[f];
  }
}

TEST_F(ScoringEndToEnd, ScoringMatrixBesideAnotherModelTouchesNoFile) {
  std::string dir = prepare("blosum62_labelled.txt");
  ASSERT_EQ(testing::runDendrix({"-i", "aln", "-S", "scores"}, dir).status, 0);
  const std::string tree = testing::readFile(dir + "/aln_dendrix_tree.txt");
  for (std::vector<std::string> args :
       {std::vector<std::string>{"-i", "aln", "-S", "scores", "--protein=wag"},
        std::vector<std::string>{"--dna=k2p", "-i", "aln", "-S", "scores"}}) {
    testing::RunResult r = testing::runDendrix(args, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.err.rfind(
            "\n. Error: -S option: a scoring matrix file gives scoring-matrix distances, but ", 0),
        0u)
        << r.err;
    EXPECT_EQ(testing::readFile(dir + "/aln_dendrix_tree.txt"), tree);
  }
}

// --dna=S names nucleotides, whose N is unknown; -S alone reads proteins,
// whose N is asparagine. The data type named holds whichever comes first.
TEST_F(ScoringEndToEnd, DnaScoringHoldsInEitherOrderOfTheOptions) {
  std::string dir = prepare("blosum62_labelled.txt");
  std::ofstream(dir + "/dna") << "4 8\na ACGTNNAC\nb ACGANNAC\nc ACTTACNN\nd TCGTACGN\n";
  auto matrix = [&](const std::vector<std::string>& model) {
    std::vector<std::string> args = {"-i", "dna", "-o", "t", "-I", "i", "--output_matrix=m"};
    args.insert(args.end(), model.begin(), model.end());
    testing::RunResult r = testing::runDendrix(args, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    return testing::readFile(dir + "/m");
  };
  const std::string after = matrix({"-S", "scores", "--dna=S"});
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(matrix({"--dna=S", "-S", "scores"}), after);
  EXPECT_NE(matrix({"-S", "scores"}), after);
}

}  // namespace
}  // namespace dendrix
