// The real binary keeps what the input says: names cut between whole
// characters, branch lengths untouched by the support step.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

  Outcome run(const std::string& fixture, std::vector<std::string> args) {
    std::string dir = testing::makeTempDir();
    dirs_.push_back(dir);
    std::string input = testing::copyFixture(fixture, dir);
    args.insert(args.begin(), {"-i", input, "-o", "tree.txt"});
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

// The text without the support count after each ")".
std::string withoutSupport(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    plain += text[i];
    if (text[i] == ')')
      while (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') ++i;
  }
  return plain;
}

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
    EXPECT_EQ(withoutSupport(firstLine(supported.tree)), tree);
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

}  // namespace
}  // namespace dendrix
