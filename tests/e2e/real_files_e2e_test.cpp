// Real files of Debian packages (tests/data/real, see its README) through the
// real binary, as users run them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_binary.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::RunResult;

class RealFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::makeTempDir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs on the file of tests/data/real; the tree file's text.
  std::string treeOf(const std::string& file, std::vector<std::string> args, RunResult& result) {
    testing::copyFixture("real/" + file, dir_);
    args.insert(args.begin(), {"-i", file, "-o", "tree.txt", "-I", "info.txt"});
    result = testing::runDendrix(args, dir_);
    return testing::readFile(dir_ + "/tree.txt");
  }

  std::string text(const std::string& file) {
    return testing::readFile(std::string(DENDRIX_TEST_DATA) + "/real/" + file);
  }

  std::string dir_;
};

// The leaf names of a Newick line whose names need no quotes.
std::vector<std::string> leavesOf(const std::string& tree) {
  std::vector<std::string> leaves;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    if (tree[i] != '(' && tree[i] != ',') continue;
    if (i + 1 < tree.size() && tree[i + 1] == '(') continue;
    std::size_t end = tree.find(':', i + 1);
    leaves.push_back(tree.substr(i + 1, end - i - 1));
  }
  std::sort(leaves.begin(), leaves.end());
  return leaves;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The first words of the FASTA header lines.
std::vector<std::string> fastaNames(const std::string& text) {
  std::vector<std::string> names;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] == '>') names.push_back(line.substr(1, line.find(' ') - 1));
  return names;
}

// The first words of the rows of a NEXUS MATRIX, comment lines left out.
std::vector<std::string> nexusRowNames(const std::string& text) {
  std::vector<std::string> names;
  std::istringstream lines(text);
  bool inMatrix = false;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    if (first == "matrix") {
      inMatrix = true;
    } else if (first == ";") {
      inMatrix = false;
    } else if (inMatrix && first[0] != '[') {
      names.push_back(first);
    }
  }
  return names;
}

// Names kept whole: MrBayes' example, refused while names were cut (two of
// them share their first 20 bytes), and jModelTest's, whose long names were
// cut; every leaf is a name of the file, whole, and nothing is cut.
TEST_F(RealFiles, LongNamesReachTheTreeWhole) {
  struct Case {
    const char* file;
    const char* model;
    std::vector<std::string> names;
    std::size_t longer;  // names of more than 20 bytes
  };
  const Case cases[] = {
      {"avian_ovomucoids.nex", "--protein=W", nexusRowNames(text("avian_ovomucoids.nex")), 27},
      {"gusanos16S.mafft.fas", "--dna=K", fastaNames(text("gusanos16S.mafft.fas")), 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RunResult r;
    const std::string tree = treeOf(c.file, {c.model}, r);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("names cut"), std::string::npos) << r.out;
    EXPECT_EQ(leavesOf(tree), sorted(c.names));
    EXPECT_EQ(std::count_if(c.names.begin(), c.names.end(),
                            [](const std::string& name) { return name.size() > 20; }),
              static_cast<long>(c.longer));
  }
}

// ExaML's protein test alignment holds four stops ('*'): they are read as
// the unknown amino acid, with one warning, and every taxon reaches the
// tree.
TEST_F(RealFiles, StopsInAProteinAlignmentAreUnknown) {
  RunResult r;
  const std::string tree = treeOf("140.gz", {"--protein=W"}, r);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(testing::occurrences(r.out,
                                 "\n Warning: dataset 1: 4 stops ('*') read as the unknown "
                                 "amino acid X.\n"),
            1u)
      << r.out;
  std::vector<std::string> names;
  for (int k = 1; k <= 140; ++k) names.push_back("Seq" + std::to_string(k));
  EXPECT_EQ(leavesOf(tree), sorted(names));
}

// PAML's sequential files, names on lines of their own, read without
// --format=S: the interleaved reading refuses them, the sequential one
// takes them with one warning, and the tree is that of --format=S.
TEST_F(RealFiles, SequentialFilesAreReadWithoutTheirLayout) {
  for (const char* file : {"brown.nuc", "lysozymeSmall.nuc"}) {
    SCOPED_TRACE(file);
    RunResult stated;
    const std::string want = treeOf(file, {"--dna=K", "--format=S"}, stated);
    ASSERT_EQ(stated.status, 0) << stated.err;
    RunResult r;
    EXPECT_EQ(treeOf(file, {"--dna=K"}, r), want);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testing::occurrences(r.out,
                                   " Warning: dataset 1 does not read in the interleaved "
                                   "layout and is read in the sequential one (--format=S)."),
              1u)
        << r.out;
    EXPECT_EQ(testing::occurrences(stated.out, "interleaved layout"), 0u) << stated.out;
  }
}

}  // namespace
}  // namespace dendrix
