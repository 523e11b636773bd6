// The real binary where a model quietly does less than the command line
// asks: --remove_gap under a model that fills gaps in, protein letters under
// a DNA model that takes any letter, a scoring matrix without the X row the
// reader's gaps need. Each run ends as it always did, with the same output
// files, and a warning (or, after a failure, a hint) says what happened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_binary.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

const std::string gapRemovalIgnored =
    ": that model reads a gap as an unknown base and fills it in from the nearest sequence.\n";
const std::string proteinWarning =
    "\n Warning: This looks like a protein alignment: give --protein=MODEL.\n";
const std::string xRowHint =
    " Hint: the gaps '-' and '?' (and N in DNA) are read as X: the scoring matrix needs an X "
    "row.\n";

// Gaps, '?' and N where the sequences differ, so that the sites the option
// drops matter to every pair.
const std::string gappedDna =
    "4 24\n"
    "a ACGTACGTACGTACGTACGTACGT\n"
    "b ACGTACGTACGTACGTACGAACGC\n"
    "c TCGAACGTACGAACGTACGTACGT\n"
    "d ----ACGTACGTTCGTACG?ANGT\n";

std::string fixture(const std::string& path) {
  return testing::readFile(std::string(DENDRIX_TEST_DATA) + "/" + path);
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Every output of a run in its own directory: the input as "in" (or read
// from standard input), the tree and the matrix under fixed names.
struct Outputs {
  testing::RunResult result;
  std::string tree;
  std::string matrix;
};

class ModelWarnings : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& dir : dirs_) std::filesystem::remove_all(dir);
  }

  Outputs run(const std::string& input, std::vector<std::string> args, bool fromPipe = false) {
    std::string dir = testing::makeTempDir();
    dirs_.push_back(dir);
    std::ofstream(dir + "/in", std::ios::binary) << input;
    std::ofstream(dir + "/scores", std::ios::binary) << scores_;
    std::vector<std::string> all = {"-i",   fromPipe ? "/dev/stdin" : "in", "-o", "tree", "-I",
                                    "info", "--output_matrix=mat"};
    all.insert(all.end(), args.begin(), args.end());
    Outputs o;
    o.result = testing::runDendrix(all, dir, fromPipe ? input : "");
    if (o.result.status == 0) {
      o.tree = testing::readFile(dir + "/tree");
      o.matrix = testing::readFile(dir + "/mat");
    }
    return o;
  }

  std::string scores_;
  std::vector<std::string> dirs_;
};

TEST_F(ModelWarnings, GapRemovalUnderAModelThatFillsGapsInWarnsOnceAndChangesNothing) {
  // Two data sets and bootstrap replicates: still one warning per run.
  const std::string twoSets = gappedDna + fixture("alignments/dna_4_8_undetermined.phy");
  const char* const fillingModels[] = {"F84", "TN93", "K2P", "JC69"};
  for (const char* model : fillingModels) {
    SCOPED_TRACE(model);
    const std::vector<std::string> args = {std::string("--dna=") + model, "-d", "2",
                                           "--bootstrap=2", "--seed=5"};
    std::vector<std::string> withOption = args;
    withOption.push_back("--remove_gap");
    Outputs warned = run(twoSets, withOption);
    Outputs plain = run(twoSets, args);
    ASSERT_EQ(warned.result.status, 0) << warned.result.out << warned.result.err;
    ASSERT_EQ(plain.result.status, 0) << plain.result.out << plain.result.err;
    const std::string warning =
        std::string("\n Warning: --remove_gap has no effect with ") + model + gapRemovalIgnored;
    EXPECT_EQ(count(warned.result.out, warning), 1u) << warned.result.out;
    EXPECT_EQ(plain.result.out.find("--remove_gap"), std::string::npos) << plain.result.out;
    EXPECT_EQ(warned.tree, plain.tree);
    EXPECT_EQ(warned.matrix, plain.matrix);
    // Under --quiet too, before any other output.
    withOption.push_back("--quiet");
    EXPECT_EQ(run(twoSets, withOption).result.out.find(warning), 0u);
  }
}

TEST_F(ModelWarnings, GapRemovalWhereItActsGivesNoWarning) {
  // The warning is true only where the option changes nothing: here it does.
  for (const char* model : {"R", "L"}) {
    SCOPED_TRACE(model);
    Outputs removed = run(gappedDna, {std::string("--dna=") + model, "--remove_gap"});
    Outputs kept = run(gappedDna, {std::string("--dna=") + model});
    ASSERT_EQ(removed.result.status, 0) << removed.result.out << removed.result.err;
    EXPECT_EQ(removed.result.out.find("--remove_gap"), std::string::npos) << removed.result.out;
    EXPECT_NE(removed.matrix, kept.matrix);
  }
}

TEST_F(ModelWarnings, ProteinLettersUnderModelsThatTakeAnyLetterWarnAndRunAsBefore) {
  const std::string lysozyme = fixture("alignments/protein_6_130_lysozyme.fasta");
  const std::string shortProtein = "3 10\na MKLVWQERTY\nb MKLVWQERSY\nc MKIVWQDRTY\n";
  // Ambiguity codes by the dozen, yet every symbol a nucleotide one: DNA.
  const std::string ambiguousDna = "3 12\na RYKMSWACGTNN\nb RYKMSWACGANN\nc RYKMSWACCTBD\n";
  struct Case {
    const char* what;
    std::string input;
    const char* model;
    bool warns;
  };
  const Case cases[] = {
      {"FASTA protein, transversion-only", lysozyme, "--dna=R", true},
      {"FASTA protein, LogDet", lysozyme, "--dna=L", true},
      {"PHYLIP protein, transversion-only", shortProtein, "--dna=TransversionOnly", true},
      {"PHYLIP protein, LogDet", shortProtein, "--dna=LogDet", true},
      {"DNA, LogDet", fixture("alignments/dna_9_888_primates.phy"), "--dna=L", false},
      {"DNA of ambiguity codes, transversion-only", ambiguousDna, "--dna=R", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outputs looked = run(c.input, {c.model});
    ASSERT_EQ(looked.result.status, 0) << looked.result.out << looked.result.err;
    EXPECT_EQ(count(looked.result.out, proteinWarning), c.warns ? 1u : 0u) << looked.result.out;
    EXPECT_EQ(looked.result.err.find("Hint"), std::string::npos) << looked.result.err;
    // The input is looked at as it is read, so the same bytes through a
    // pipe give the same warning and the same files.
    Outputs piped = run(c.input, {c.model}, true);
    ASSERT_EQ(piped.result.status, 0) << piped.result.out << piped.result.err;
    EXPECT_EQ(count(piped.result.out, proteinWarning), c.warns ? 1u : 0u) << piped.result.out;
    EXPECT_EQ(looked.tree, piped.tree);
    EXPECT_EQ(looked.matrix, piped.matrix);
  }
  // The models that refuse protein letters keep their message and hint only.
  Outputs refused = run(shortProtein, {"--dna=F84"});
  EXPECT_EQ(refused.result.status, 1);
  EXPECT_EQ(refused.result.out.find("Warning"), std::string::npos) << refused.result.out;
  EXPECT_NE(refused.result.err.find(
                "\n What is [L, 76]???\n Hint: This looks like a protein alignment: give "
                "--protein=MODEL.\n"),
            std::string::npos)
      << refused.result.err;
}

TEST_F(ModelWarnings, ScoringMatrixWithoutAnXRowNamesTheReadersGap) {
  const std::string gapped = "3 8\na ARND?RND\nb ARNDARN-\nc ARNNARND\n";
  const std::string noGap = "3 8\na ARNDARND\nb ARNDARNQ\nc ARNNARND\n";
  const std::string rows = "A 4 -1 -2 -2 0\nR -1 5 0 -2 0\nN -2 0 6 1 0\nD -2 -2 1 6 0\n";
  struct Case {
    const char* what;
    std::string input;
    std::string scores;
    std::vector<std::string> args;
    int status;
    std::string message;  // on standard error, closing it
  };
  const std::string missingX = "\n Error looking for character X in protein string\n" + xRowHint;
  const Case cases[] = {
      {"gaps, no X row",
       gapped,
       "4\nA 4 -1 -2 -2\nR -1 5 0 -2\nN -2 0 6 1\nD -2 -2 1 6\n",
       {},
       1,
       missingX},
      {"gaps, a '-' row", gapped, "5\n" + rows + "- 0 0 0 0 0\n", {}, 1, missingX},
      {"gaps, a '-' row, labelled",
       gapped,
       "A R N D -\n" + rows + "- 0 0 0 0 0\n",
       {},
       1,
       missingX},
      {"gaps, a '-' row, on threads",
       gapped,
       "5\n" + rows + "- 0 0 0 0 0\n",
       {"--threads=3", "--bootstrap=2", "--seed=1"},
       1,
       missingX},
      {"gaps, an X row", gapped, "5\n" + rows + "X 0 0 0 0 0\n", {}, 0, ""},
      {"another symbol missing",
       noGap,
       "5\n" + rows + "X 0 0 0 0 0\n",
       {},
       1,
       "\n Error looking for character Q in protein string\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scores_ = c.scores;
    std::vector<std::string> args = {"-S", "scores"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testing::RunResult r = run(c.input, args).result;
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    ASSERT_GE(r.err.size(), c.message.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - c.message.size()), c.message) << r.err;
    EXPECT_EQ(count(r.err + r.out, "Hint:"), c.message.find("Hint:") != std::string::npos ? 1u : 0u)
        << r.err;
  }
}

}  // namespace
}  // namespace dendrix
