// The real binary on the FASTA and PHYLIP forms of the same alignments: the
// output files must not differ by a byte.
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

std::string alignmentFixture(const std::string& path) {
  return testing::readFile(std::string(DENDRIX_TEST_DATA) + "/" + path);
}

// CR LF line ends and blank lines between the records.
std::string crLfWithBlankLines(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '>' && i > 0) out += "\r\n";
    if (text[i] == '\n') out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

// Standard output without the closing time report, which follows the clock.
std::string withoutTime(const std::string& out) {
  std::size_t at = out.find(" . Time used ");
  return at == std::string::npos ? out : out.substr(0, at);
}

const char* const outputNames[] = {"aln_dendrix_tree.txt", "aln_dendrix_stat.txt", "aln_mat",
                                   "aln_dendrix_boot.txt"};

struct Outputs {
  RunResult result;
  std::vector<std::string> files;  // contents of outputNames, "" when absent
};

class FastaEndToEnd : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& dir : dirs_) std::filesystem::remove_all(dir);
  }

  // Runs on `text` saved as "aln" in a directory of its own, so that every
  // name in the outputs is the same whatever form the input has.
  Outputs run(const std::string& text, const std::vector<std::string>& args) {
    std::string dir = testing::makeTempDir();
    dirs_.push_back(dir);
    std::ofstream(dir + "/aln", std::ios::binary) << text;
    std::vector<std::string> all = {"-i", "aln", "--output_matrix=aln_mat"};
    all.insert(all.end(), args.begin(), args.end());
    Outputs r;
    r.result = testing::runDendrix(all, dir);
    for (const char* name : outputNames) {
      std::string path = dir + "/" + name;
      // The information file names the input's form on its command line.
      r.files.push_back(
          std::filesystem::exists(path) ? testing::withoutRunRecord(testing::readFile(path)) : "");
    }
    return r;
  }

  std::vector<std::string> dirs_;
};

TEST_F(FastaEndToEnd, SameOutputsAsThePhylipForm) {
  struct Case {
    const char* phylip;
    const char* fasta;
    std::vector<std::string> phylipArgs;  // the layout of the PHYLIP form
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"alignments/dna_9_888_primates.phy", "alignments/dna_9_888_primates.fasta", {}, {"--dna=F"}},
      {"alignments/dna_9_888_primates.phy",
       "alignments/dna_9_888_primates.fasta",
       {},
       {"--dna=T", "-m", "N", "--bootstrap=6", "--seed=11"}},
      {"driver/protein_6_130_lysozyme_sequential.phy",
       "alignments/protein_6_130_lysozyme.fasta",
       {"--format=S"},
       {"--protein=W", "--bootstrap=4", "--seed=5"}},
      {"driver/protein_6_130_lysozyme_sequential.phy",
       "alignments/protein_6_130_lysozyme.fasta",
       {"--format=S"},
       {"--protein=L", "--gamma=0"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> phylipArgs = c.args;
    phylipArgs.insert(phylipArgs.end(), c.phylipArgs.begin(), c.phylipArgs.end());
    Outputs phylip = run(alignmentFixture(c.phylip), phylipArgs);
    ASSERT_EQ(phylip.result.status, 0) << phylip.result.out << phylip.result.err;
    ASSERT_FALSE(phylip.files[0].empty());

    const std::string fasta = alignmentFixture(c.fasta);
    std::vector<std::string> asked = c.args;
    asked.push_back("--format=fasta");
    const std::pair<const char*, Outputs> variants[] = {
        {"found by '>'", run(fasta, c.args)},
        {"--format=fasta", run(fasta, asked)},
        {"CR LF and blank lines", run(crLfWithBlankLines(fasta), c.args)},
    };
    for (const auto& [what, r] : variants) {
      SCOPED_TRACE(std::string(c.fasta) + ", " + what + ", " + c.args[0]);
      ASSERT_EQ(r.result.status, 0) << r.result.out << r.result.err;
      for (std::size_t k = 0; k < r.files.size(); ++k)
        EXPECT_EQ(r.files[k], phylip.files[k]) << outputNames[k];
      EXPECT_EQ(withoutTime(r.result.out), withoutTime(phylip.result.out));
      EXPECT_EQ(r.result.err, phylip.result.err);
    }
  }
}

// More than one data set from a FASTA file is refused before any output.
TEST_F(FastaEndToEnd, SeveralDataSetsAreRefusedBeforeAnyOutput) {
  const std::string fasta = alignmentFixture("alignments/dna_3_20_wrapped.fasta");
  const std::string phylip = alignmentFixture("alignments/dna_3_20_interleaved.phy");
  struct Case {
    const std::string* text;
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {&fasta,
       {"--dna=J", "-d", "2"},
       "\n Error: FASTA files hold one data set; 2 were asked for.\n"},
      {&phylip,
       {"--dna=J", "-d", "3", "--format=F"},
       "\n Error: FASTA files hold one data set; 3 were asked for.\n"},
  };
  for (const Case& c : cases) {
    Outputs r = run(*c.text, c.args);
    EXPECT_EQ(r.result.status, 1);
    EXPECT_EQ(r.result.err, c.err);
    EXPECT_EQ(r.files[0], "");
    EXPECT_EQ(r.files[1], "");
  }
}

}  // namespace
}  // namespace dendrix
