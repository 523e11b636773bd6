// The real binary on one data set written in every input form it reads: the
// output files (tree, information, matrix, replicate trees) and the messages
// must not differ by a byte from those of the PHYLIP form.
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

std::string formatFixture(const std::string& name) {
  return testing::readFile(std::string(DENDRIX_TEST_DATA) + "/formats/" + name);
}

std::string withoutTime(const std::string& out) {
  std::size_t at = out.find(" . Time used ");
  return at == std::string::npos ? out : out.substr(0, at);
}

// The information file records the command line, which names the form's
// own options (--format=S): that one line may differ between forms.
std::string withoutCommandLine(const std::string& info) {
  std::size_t at = info.find("Command line");
  if (at == std::string::npos) return info;
  const std::size_t start = info.rfind('\n', at) + 1;
  const std::size_t end = info.find('\n', at);
  return info.substr(0, start) + info.substr(end == std::string::npos ? info.size() : end + 1);
}

const char* const outputNames[] = {"data_dendrix_tree.txt", "data_dendrix_stat.txt", "data_mat",
                                   "data_dendrix_boot.txt"};

struct Outputs {
  RunResult result;
  std::vector<std::string> files;  // contents of outputNames, "" when absent
};

class FormatsEndToEnd : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& dir : dirs_) std::filesystem::remove_all(dir);
  }

  // Runs on the fixture saved as "data" (and `tree` as "tree") in a
  // directory of its own, so that every name in the outputs is the same
  // whatever form the input has.
  // `copies` data sets are the fixture written that many times.
  Outputs run(const std::string& data, const std::vector<std::string>& args,
              const std::string& tree = "", int copies = 1) {
    std::string dir = testing::makeTempDir();
    dirs_.push_back(dir);
    std::ofstream file(dir + "/data", std::ios::binary);
    for (int k = 0; k < copies; ++k) file << formatFixture(data);
    file.close();
    std::vector<std::string> all = {"-i", "data"};
    if (!tree.empty()) {
      std::ofstream(dir + "/tree", std::ios::binary) << formatFixture(tree);
      all.insert(all.end(), {"-T", "tree", "-m", "S"});
    }
    all.insert(all.end(), args.begin(), args.end());
    Outputs r;
    r.result = testing::runDendrix(all, dir);
    for (const char* name : outputNames) {
      std::string path = dir + "/" + name;
      r.files.push_back(std::filesystem::exists(path) ? withoutCommandLine(testing::readFile(path))
                                                      : "");
    }
    return r;
  }

  std::vector<std::string> dirs_;
};

struct Form {
  const char* file;
  std::vector<std::string> args;  // what this form needs beside the run's options
};

struct Case {
  const char* phylip;  // the reference form
  std::vector<std::string> args;
  std::vector<Form> forms;
  const char* tree = "";
  std::vector<const char*> trees = {};  // other forms of the user tree file
};

TEST_F(FormatsEndToEnd, EveryFormGivesTheOutputsOfThePhylipForm) {
  const std::vector<std::string> alignmentOutputs = {"--output_matrix=data_mat"};
  const Case cases[] = {
      {"dna.phy",
       {"--dna=F", "--bootstrap=4", "--seed=3", "--output_matrix=data_mat"},
       {{"dna.fasta", {}},
        {"dna_strict_interleaved.phy", {}},
        {"dna_strict_sequential.phy", {"--format=S"}},
        {"dna_interleaved.nex", {}},
        {"dna_sequential.nex", {"--format=S"}},
        {"dna.sto", {}}}},
      {"protein.phy",
       {"--protein=W", "--output_matrix=data_mat"},
       {{"protein.fasta", {}},
        {"protein_strict_interleaved.phy", {}},
        {"protein_strict_sequential.phy", {"--format=S"}},
        {"protein_interleaved.nex", {}},
        {"protein_sequential.nex", {}},
        {"protein.sto", {"--format=S"}}}},
      {"matrix.phy",
       {"-s"},
       {{"matrix_strict_square.phy", {}},
        {"matrix_strict_lower.phy", {}},
        {"matrix_strict_upper.phy", {}},
        {"matrix_lower.nex", {}},
        {"matrix_upper_unlabelled.nex", {}},
        {"matrix_square.nex", {}}}},
  };
  for (const Case& c : cases) {
    Outputs reference = run(c.phylip, c.args, c.tree);
    ASSERT_EQ(reference.result.status, 0) << reference.result.out << reference.result.err;
    ASSERT_FALSE(reference.files[0].empty());
    for (const Form& form : c.forms) {
      SCOPED_TRACE(std::string(form.file) + " against " + c.phylip);
      std::vector<std::string> args = c.args;
      args.insert(args.end(), form.args.begin(), form.args.end());
      Outputs r = run(form.file, args, c.tree);
      ASSERT_EQ(r.result.status, 0) << r.result.out << r.result.err;
      for (std::size_t k = 0; k < r.files.size(); ++k)
        EXPECT_EQ(r.files[k], reference.files[k]) << outputNames[k];
      EXPECT_EQ(withoutTime(r.result.out), withoutTime(reference.result.out));
      EXPECT_EQ(r.result.err, reference.result.err);
    }
  }
}

// A user tree file in NEXUS (TAXA, TRANSLATE, quoted labels, comments)
// gives the runs of its Newick form, one tree per data set.
TEST_F(FormatsEndToEnd, NexusTreesGiveTheRunsOfTheirNewickForm) {
  for (int sets : {1, 2}) {
    SCOPED_TRACE(sets);
    std::vector<std::string> args = {"-d", std::to_string(sets), "-n", "N", "-w", "O"};
    Outputs reference = run("matrix.phy", args, "tree.nwk", sets);
    ASSERT_EQ(reference.result.status, 0) << reference.result.out << reference.result.err;
    Outputs r = run("matrix.phy", args, "tree.nex", sets);
    ASSERT_EQ(r.result.status, 0) << r.result.out << r.result.err;
    for (std::size_t k = 0; k < r.files.size(); ++k)
      EXPECT_EQ(r.files[k], reference.files[k]) << outputNames[k];
    EXPECT_EQ(withoutTime(r.result.out), withoutTime(reference.result.out));
  }
}

// A NEXUS file holds one data set: more are refused before any output.
TEST_F(FormatsEndToEnd, SeveralNexusDataSetsAreRefusedBeforeAnyOutput) {
  for (const auto& [file, args] : {std::pair<const char*, std::vector<std::string>>{
                                       "dna_interleaved.nex", {"--dna=F", "-d", "2"}},
                                   {"matrix_lower.nex", {"-d", "3"}}}) {
    SCOPED_TRACE(file);
    Outputs r = run(file, args);
    EXPECT_EQ(r.result.status, 1);
    EXPECT_EQ(r.result.err,
              "\n Error: NEXUS files hold one data set; " + args.back() + " were asked for.\n");
    EXPECT_EQ(r.files[0], "");
    EXPECT_EQ(r.files[1], "");
  }
}

// Data sets follow one another in a Stockholm file and in strict PHYLIP
// files (each read again from its own start, the file seeking back).
TEST_F(FormatsEndToEnd, DataSetsFollowOneAnother) {
  struct Case {
    const char* phylip;
    const char* form;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"dna.phy", "dna.sto", {"--dna=F", "-d", "3"}},
      {"dna.phy", "dna_strict_interleaved.phy", {"--dna=F", "-d", "3"}},
      {"matrix.phy", "matrix_strict_lower.phy", {"-d", "3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    Outputs reference = run(c.phylip, c.args, "", 3);
    ASSERT_EQ(reference.result.status, 0) << reference.result.out << reference.result.err;
    Outputs r = run(c.form, c.args, "", 3);
    ASSERT_EQ(r.result.status, 0) << r.result.out << r.result.err;
    for (std::size_t k = 0; k < r.files.size(); ++k)
      EXPECT_EQ(r.files[k], reference.files[k]) << outputNames[k];
  }
}

}  // namespace
}  // namespace dendrix
