// Starting trees from -T: labels of internal nodes are dropped (one warning
// for the file), a file of one tree per data set serves every replicate of
// that data set, a file of one tree per pass is read in pass order, and a
// file that runs short is refused before any work.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_binary.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::RunResult;

// The tree: support values of another program on its clades.
const std::string labelled =
    "((((human,chimpanzee)0.9,gorilla)0.7,(orang-utan,gibbon)0.8),((ce_macaque,s_monkey)0.6,"
    "(tarsier,lemur)0.5));\n";
const std::string unlabelled =
    "((((human,chimpanzee),gorilla),(orang-utan,gibbon)),((ce_macaque,s_monkey),(tarsier,lemur)));"
    "\n";
const std::string droppedWarning =
    "\n Warning: the trees of 'user.nwk' carry labels on internal nodes (such as '0.7'); they are "
    "dropped, as they would not follow their clades once the tree is re-rooted and rearranged.\n";

class UserTrees : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::makeTempDir();
    std::filesystem::copy_file(std::string(DENDRIX_TEST_DATA) + "/../../examples/primates_9.phy",
                               dir_ + "/primates_9.phy");
    testing::copyFixture("alignments/dna_9_888_primates.phy", dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void put(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  std::string file(const std::string& name) const { return testing::readFile(dir_ + "/" + name); }

  // A run whose tree, information and replicate-tree files are out_<tag>.
  RunResult run(std::vector<std::string> args, const std::string& tag) const {
    for (const char* option : {"-o", "-I"})
      args.insert(args.end(), {option, "out_" + tag + option});
    return testing::runDendrix(args, dir_);
  }

  std::string dir_;
};

TEST_F(UserTrees, InternalLabelsAreDroppedWithOneWarning) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"matrix, balanced NNI", {"-i", "primates_9.phy"}},
      {"matrix, no NNI", {"-i", "primates_9.phy", "-n", "none"}},
      // The tree is read for the data set and each of its five replicates.
      {"bootstrap",
       {"-i", "dna_9_888_primates.phy", "--dna=F84", "--bootstrap=5", "--seed=2", "--threads=2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-T", "user.nwk"});
    put("user.nwk", unlabelled);
    RunResult plain = run(args, "plain");
    ASSERT_EQ(plain.status, 0) << plain.err;
    put("user.nwk", labelled);
    RunResult labels = run(args, "labels");
    ASSERT_EQ(labels.status, 0) << labels.err;
    // The tree is that of the unlabelled file: no label of the file moves
    // onto another clade, and only the support counted here is written.
    EXPECT_EQ(file("out_labels-o"), file("out_plain-o"));
    EXPECT_EQ(testing::withoutRunRecord(file("out_labels-I")),
              testing::withoutRunRecord(file("out_plain-I")));
    EXPECT_EQ(testing::occurrences(labels.out, droppedWarning), 1u) << labels.out;
    std::string rest = labels.out;
    rest.erase(rest.find(droppedWarning), droppedWarning.size());
    EXPECT_EQ(rest.substr(0, rest.find(" . Time used")),
              plain.out.substr(0, plain.out.find(" . Time used")));
    for (const char* value : {"0.9", "0.8", "0.7", "0.6", "0.5"})
      EXPECT_EQ(file("out_labels-o").find(std::string(")") + value), std::string::npos) << value;
  }
}

TEST_F(UserTrees, OneTreeServesEveryReplicateOfItsDataset) {
  const int replicates = 6;
  const std::vector<std::string> base = {
      "-i", "dna_9_888_primates.phy", "--dna=F84", "--bootstrap=6", "--seed=4", "-T"};
  std::string copies;
  for (int pass = 0; pass <= replicates; ++pass) copies += unlabelled;
  put("one.nwk", unlabelled);
  put("copies.nwk", copies);
  struct Case {
    const char* name;
    std::vector<std::string> extra;
  };
  const Case cases[] = {
      {"one thread", {}},
      {"three threads", {"--threads=3"}},
      {"replicate range", {"--replicates=3-5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool range = !c.extra.empty() && c.extra[0].rfind("--replicates", 0) == 0;
    std::vector<std::string> outputs = {"-I", "info", "--output_boot=boot"};
    if (!range) outputs.insert(outputs.end(), {"-o", "tree"});
    // A file holding the tree once per pass gives the replicates the same
    // starting tree, read the way the file of one pass per tree is read.
    std::vector<std::string> results[2];
    for (int k = 0; k < 2; ++k) {
      std::vector<std::string> args = base;
      args.push_back(k == 0 ? "one.nwk" : "copies.nwk");
      args.insert(args.end(), c.extra.begin(), c.extra.end());
      args.insert(args.end(), outputs.begin(), outputs.end());
      RunResult r = testing::runDendrix(args, dir_);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      results[k] = {range ? "" : file("tree"), file("boot"),
                    testing::withoutRunRecord(file("info"))};
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_FALSE(results[0][1].empty());
  }
}

TEST_F(UserTrees, AFileThatRunsShortIsRefusedBeforeAnyWork) {
  const std::string two = unlabelled + unlabelled;
  struct Case {
    const char* name;
    std::string trees;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"two trees, six passes",
       two,
       {"-i", "dna_9_888_primates.phy", "--dna=F84", "--bootstrap=5", "--seed=1"},
       "\n Error: the -T file 'user.nwk' holds 2 trees; this run needs 1 (one per data set, each "
       "replicate starting from its data set's tree) or 6 (one for each data set and each of its "
       "replicates, in the order they run).\n"},
      {"one tree, three data sets",
       unlabelled,
       {"-i", "primates_9.phy", "-d", "3"},
       "\n Error: the -T file 'user.nwk' holds 1 tree; this run needs 3 (one per data set).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("user.nwk", c.trees);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-T", "user.nwk", "-o", "tree", "-I", "info"});
    RunResult r = testing::runDendrix(args, dir_);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    // Nothing was analysed: not a line of a data set, no output file.
    EXPECT_EQ(r.out.find("Analysing dataset"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/tree"));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/info"));
  }
}

}  // namespace
}  // namespace dendrix
