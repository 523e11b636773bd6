// The real binary keeps what the input says: names cut between whole
// characters, branch lengths untouched by the support step.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/format.h"
#include "run_binary.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::RunResult;

struct Outcome {
  RunResult result;
  std::string tree;  // the tree file
};

class OutputFidelity : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& dir : dirs_) std::filesystem::remove_all(dir);
  }

  Outcome run(const std::string& fixture, const std::vector<std::string>& args) {
    return runOnText(testing::readFile(std::string(DENDRIX_TEST_DATA) + "/" + fixture), args);
  }

  // The folder of the last run.
  const std::string& lastDir() const { return dirs_.back(); }

  Outcome runOnText(const std::string& text, std::vector<std::string> args) {
    std::string dir = testing::makeTempDir();
    dirs_.push_back(dir);
    std::ofstream(dir + "/input", std::ios::binary) << text;
    args.insert(args.begin(), {"-i", "input", "-o", "tree.txt"});
    Outcome outcome;
    outcome.result = testing::runDendrix(args, dir);
    outcome.tree = testing::readFile(dir + "/tree.txt");
    return outcome;
  }

 private:
  std::vector<std::string> dirs_;
};

// The first line of a file, without its line feed.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// With and without replicates the trees differ only by the support values,
// zero and negative lengths included.
TEST_F(OutputFidelity, SupportValuesAreTheOnlyChangeBootstrapMakes) {
  const std::string fixture = "alignments/dna_6_24_zero_and_negative_lengths.phy";
  for (const std::vector<std::string>& method :
       {std::vector<std::string>{}, {"-m", "I", "-n", "n"}, {"-s"}}) {
    std::vector<std::string> args{"--dna=J"};
    args.insert(args.end(), method.begin(), method.end());
    Outcome plain = run(fixture, args);
    args.insert(args.end(), {"--bootstrap=5", "--seed=3"});
    Outcome supported = run(fixture, args);
    ASSERT_EQ(plain.result.status, 0) << plain.result.err;
    ASSERT_EQ(supported.result.status, 0) << supported.result.err;
    const std::string tree = firstLine(plain.tree);
    EXPECT_NE(tree.find(":0.000000"), std::string::npos) << tree;
    EXPECT_NE(tree.find(":-0."), std::string::npos) << tree;
    EXPECT_NE(firstLine(supported.tree), tree) << "no support values";
    EXPECT_EQ(testing::withoutSupport(firstLine(supported.tree)), tree);
  }
}

// The name of the report: eleven letters, the last cut away whole.
TEST_F(OutputFidelity, NamesCutBetweenCharactersLeaveAUtf8TreeFile) {
  Outcome outcome = run("driver/matrix_4_utf8_name_across_cut.phy", {});
  ASSERT_EQ(outcome.result.status, 0) << outcome.result.err;
  std::string name = "a";
  for (int k = 0; k < 9; ++k) name += "\xc3\xb1";
  EXPECT_NE(outcome.tree.find("," + name + ":"), std::string::npos) << outcome.tree;
  EXPECT_EQ(outcome.tree.find("\xc3:"), std::string::npos) << outcome.tree;
}

// Each data set lists the names its reader cut, whatever the input form;
// the cut itself stays.
// PHYLIP names are cut by default, and the warning says how to keep them;
// a FASTA file keeps its names whole, and warns of nothing.
TEST_F(OutputFidelity, CutNamesAreListedOncePerDataset) {
  const std::string two =
      "\n Warning: dataset 1: 2 names cut to 20 characters: 'Homo_sapiens_neanderthalensis' as "
      "'Homo_sapiens_neander', "
      "'a\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1' as "
      "'a\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1'. --full_names "
      "keeps "
      "names whole.\n";
  const std::string longName = "Homo_sapiens_neanderthalensis";
  const std::string enye =
      "a\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1";
  struct Case {
    std::string text;
    std::vector<std::string> args;
    bool cut;
  };
  const std::vector<Case> cases = {
      {"3\n" + longName + " 0 1 2\nbeta 1 0 2\n" + enye + " 2 2 0\n", {}, true},
      {"3 8\n" + longName + " ACGTACGT\nbeta ACGTACGA\n" + enye + " ACGTTCGA\n", {"--dna=J"}, true},
      {">" + longName + " a description\nACGTACGT\n>beta\nACGTACGA\n>" + enye + "\nACGTTCGA\n",
       {"--dna=J"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Outcome outcome = runOnText(c.text, c.args);
    ASSERT_EQ(outcome.result.status, 0) << outcome.result.err;
    EXPECT_EQ(testing::occurrences(outcome.result.out, "names cut"), c.cut ? 1u : 0u)
        << outcome.result.out;
    if (c.cut) {
      EXPECT_NE(outcome.result.out.find(two), std::string::npos) << outcome.result.out;
    }
    const std::string leaf = c.cut ? "Homo_sapiens_neander:" : longName + ":";
    EXPECT_NE(outcome.tree.find(leaf), std::string::npos) << outcome.tree;
    EXPECT_NE(outcome.tree.find((c.cut ? enye.substr(0, 19) : enye) + ":"), std::string::npos)
        << outcome.tree;
  }
  // Every data set of a file in turn; a long list stops after ten names.
  std::string twelve = "12\n";
  for (int i = 0; i < 12; ++i) {
    twelve += strFormat("t%02d_with_a_very_long_name", i);
    for (int j = 0; j < 12; ++j) twelve += i == j ? " 0" : " 1";
    twelve += "\n";
  }
  Outcome sets = runOnText(twelve + "2\nshort 0 1\nnames 1 0\n" + twelve, {"-d", "3"});
  ASSERT_EQ(sets.result.status, 0) << sets.result.err;
  EXPECT_EQ(testing::occurrences(sets.result.out, "dataset 2:"), 0u);
  for (const char* set : {"1", "3"}) {
    const std::string line = std::string("\n Warning: dataset ") + set +
                             ": 12 names cut to 20 characters: 't00_with_a_very_long_name' as "
                             "'t00_with_a_very_long', 't01_with_a_very_long_name' as";
    EXPECT_NE(sets.result.out.find(line), std::string::npos) << sets.result.out;
  }
  EXPECT_EQ(
      testing::occurrences(sets.result.out,
                           "'t09_with_a_very_long_name' as 't09_with_a_very_long' and 2 more. "
                           "--full_names keeps names whole.\n"),
      2u)
      << sets.result.out;
}

// --full_names keeps PHYLIP names whole, in every output: two names that
// share their first 20 bytes are two taxa instead of a refusal, nothing is
// cut or warned of, and the matrix file, the replicate trees, the support
// tree and the merge all carry the whole names.
TEST_F(OutputFidelity, FullNamesKeepPhylipNamesWholeInEveryOutput) {
  const std::string a = "Callipepla_squamata_north", b = "Callipepla_squamata_south";
  const std::string longest(70, 'x');  // past the 64 bytes of a cut name token
  const std::string matrix =
      "4\n" + a + " 0 1 2 3\n" + b + " 1 0 2 3\nc 2 2 0 3\n" + longest + " 3 3 3 0\n";
  const std::string alignment = "4 12\n" + a + " ACGTACGTACGT\n" + b + " ACGTACGTACGA\nc " +
                                "ACGTTCGTACGT\n" + longest + " TCGTACGAACGT\n";
  const std::string sequential = "4 12\n" + a + "\nACGTACGT\nACGT\n" + b + " ACGTACGTACGA\nc\n" +
                                 "ACGTTCGTACGT\n" + longest + " TCGTACGAACGT\n";
  Outcome cut = runOnText(matrix, {});
  EXPECT_EQ(cut.result.status, 1);
  EXPECT_NE(cut.result.err.find("have the same name once cut to 20 characters"), std::string::npos)
      << cut.result.err;
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"matrix", matrix, {"--full_names"}},
      {"interleaved", alignment, {"--full_names", "--dna=J"}},
      {"sequential", sequential, {"--full_names", "--dna=J", "--format=S"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome whole = runOnText(c.text, c.args);
    ASSERT_EQ(whole.result.status, 0) << whole.result.err;
    EXPECT_EQ(whole.result.out.find("cut"), std::string::npos) << whole.result.out;
    for (const std::string& name : {a, b, longest})
      EXPECT_EQ(testing::occurrences(whole.tree, name + ":"), 1u) << whole.tree;
  }
  // The alignment's every output, and the merge of its replicate trees.
  std::vector<std::string> args = {"--full_names",          "--dna=J",
                                   "--bootstrap=3",         "--seed=5",
                                   "--output_matrix=m.txt", "--output_boot=boot.txt"};
  Outcome supported = runOnText(alignment, args);
  ASSERT_EQ(supported.result.status, 0) << supported.result.err;
  const std::string dir = lastDir();
  const std::string written = testing::readFile(dir + "/m.txt");
  const std::string boot = testing::readFile(dir + "/boot.txt");
  for (const std::string& name : {a, b, longest}) {
    EXPECT_EQ(testing::occurrences(supported.tree, name + ":"), 1u) << supported.tree;
    EXPECT_EQ(testing::occurrences(written, name + " "), 4u) << written;  // and each replicate's
    EXPECT_EQ(testing::occurrences(boot, name + ":"), 3u) << boot;
  }
  std::ofstream(dir + "/replicates.txt", std::ios::binary) << boot;
  Outcome merged = runOnText(alignment, {"--full_names", "--dna=J", "--bootstrap=3", "--seed=5",
                                         "--support_from=" + dir + "/replicates.txt"});
  ASSERT_EQ(merged.result.status, 0) << merged.result.err;
  EXPECT_EQ(merged.tree, supported.tree);
  // The matrix written reads back whole with the option, as a user tree does.
  Outcome back = runOnText(written, {"--full_names"});
  ASSERT_EQ(back.result.status, 0) << back.result.err;
  for (const std::string& name : {a, b, longest})
    EXPECT_EQ(testing::occurrences(back.tree, name + ":"), 1u) << back.tree;
  std::ofstream(dir + "/user.nwk", std::ios::binary) << back.tree;
  Outcome user = runOnText(written, {"--full_names", "-T", dir + "/user.nwk", "-n", "N"});
  ASSERT_EQ(user.result.status, 0) << user.result.err;
  EXPECT_EQ(user.tree, back.tree);
}

const char* const asymmetricFixture = "driver/matrix_6_asymmetric.phy";

// The fixture with both triangles taken from the lower one, and with the mean
// of the two cells.
const char* const lowerTriangle =
    "6\nalpha 0 2.5 4 2.5 1 2\nbeta 2.5 0 3 2.75 2.5 4\ngamma 4 3 0 2 2.75 2.25\n"
    "delta 2.5 2.75 2 0 3.25 1.75\neps 1 2.5 2.75 3.25 0 3\nzeta 2 4 2.25 1.75 3 0\n";
const char* const meanOfBoth =
    "6\nalpha 0 2.5 4 2.5 2.5 2\nbeta 2.5 0 2.25 2.75 2.25 4\ngamma 4 2.25 0 2 3.25 2.25\n"
    "delta 2.5 2.75 2 0 3.25 1.75\neps 2.5 2.25 3.25 3.25 0 3\nzeta 2 4 2.25 1.75 3 0\n";

// The matrix is used as it stands: the tree is the one of the cells the
// warning names (the fixture's trees differ with the other choices), and
// one warning per data set names the worst pair.
TEST_F(OutputFidelity, AsymmetricMatricesAreUsedAsTheyStandWithOneWarning) {
  const std::string pair =
      "\n Warning: dataset 1: the matrix is not symmetric; the largest difference is between "
      "'alpha' and 'eps': 4 in the row of 'alpha', 1 in the row of 'eps'. ";
  struct Case {
    std::vector<std::string> args;
    const char* sameTreeAs;  // nullptr: no symmetric matrix gives its tree
    std::string use;
  };
  const std::vector<Case> cases = {
      {{}, lowerTriangle, "The tree uses 1, the value in the later row.\n"},
      {{"-n", "n", "-w", "b"}, lowerTriangle, "The tree uses 1, the value in the later row.\n"},
      {{"-m", "N", "-n", "n", "-w", "n"}, meanOfBoth, "The tree uses their mean, 2.5.\n"},
      {{"-m", "I", "-n", "n", "-w", "n"}, meanOfBoth, "The tree uses their mean, 2.5.\n"},
      {{"-s"},
       nullptr,
       "The tree uses one or the other, as the places of the two taxa in it decide.\n"},
      {{"-m", "O"},
       nullptr,
       "The tree uses one or the other, as the places of the two taxa in it decide.\n"},
  };
  for (const Case& c : cases) {
    Outcome asymmetric = run(asymmetricFixture, c.args);
    ASSERT_EQ(asymmetric.result.status, 0) << asymmetric.result.err;
    EXPECT_EQ(testing::occurrences(asymmetric.result.out, "Warning: dataset"), 1u);
    EXPECT_NE(asymmetric.result.out.find(pair + c.use), std::string::npos) << asymmetric.result.out;
    if (!c.sameTreeAs) continue;
    Outcome symmetric = runOnText(c.sameTreeAs, c.args);
    EXPECT_EQ(symmetric.result.out.find("Warning: dataset"), std::string::npos);
    EXPECT_EQ(asymmetric.tree, symmetric.tree) << c.use;
  }
  // Data sets are warned about each in turn; symmetric ones not at all.
  const std::string fixture =
      testing::readFile(std::string(DENDRIX_TEST_DATA) + "/" + asymmetricFixture);
  Outcome three = runOnText(fixture + lowerTriangle + fixture, {"-d", "3"});
  ASSERT_EQ(three.result.status, 0) << three.result.err;
  EXPECT_EQ(testing::occurrences(three.result.out, "Warning: dataset 1: the matrix"), 1u);
  EXPECT_EQ(testing::occurrences(three.result.out, "Warning: dataset 2:"), 0u);
  EXPECT_EQ(testing::occurrences(three.result.out, "Warning: dataset 3: the matrix"), 1u);
}

}  // namespace
}  // namespace dendrix
