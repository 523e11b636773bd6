// The matrix file of every sequence model, on gapped alignments, reads back:
// split at blanks it holds a name and n numbers per row, and Dendrix's own
// matrix reader builds from it the tree the alignment gave.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "run_binary.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::readFile;
using testing::RunResult;

// 14 DNA sequences grown from one another, gap blocks in some, a copy of
// the first with half its sites gapped (identical wherever both have a
// base) and two unrelated members, so that scoring distances pass 100.
std::string dnaAlignment() {
  const std::string bases = "ACGT";
  std::mt19937 draw(41);
  auto below = [&](int k) { return static_cast<int>(draw() % static_cast<unsigned>(k)); };
  const int sites = 240;
  auto randomSequence = [&] {
    std::string s;
    for (int k = 0; k < sites; ++k) s += bases[static_cast<std::size_t>(below(4))];
    return s;
  };
  std::vector<std::string> seqs{randomSequence()};
  while (seqs.size() < 11) {
    std::string child = seqs[static_cast<std::size_t>(below(static_cast<int>(seqs.size())))];
    for (auto& c : child)
      if (below(100) < 8) c = bases[static_cast<std::size_t>(below(4))];
    seqs.push_back(child);
  }
  std::string halfgap = seqs[0];
  halfgap.replace(sites / 2, sites / 2, sites / 2, '-');
  seqs.push_back(halfgap);
  seqs.push_back(randomSequence());
  seqs.push_back(randomSequence());
  std::string fasta;
  for (std::size_t i = 0; i < seqs.size(); ++i) {
    if (i % 3 == 1) seqs[i].replace(static_cast<std::size_t>(below(sites - 30)), 30, 30, '-');
    if (i % 4 == 2) seqs[i][static_cast<std::size_t>(below(sites))] = "RYN"[below(3)];
    fasta += ">s" + std::to_string(i) + "\n" + seqs[i] + "\n";
  }
  return fasta;
}

// 5 for a match, -4 between bases, -1 with an ambiguity code or X.
std::string dnaScores() {
  const std::string symbols = "ACGTRYNX";
  std::string text = std::to_string(symbols.size()) + "\n";
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    text += symbols[i];
    for (std::size_t j = 0; j < symbols.size(); ++j)
      text += i == j ? " 5" : i < 4 && j < 4 ? " -4" : " -1";
    text += "\n";
  }
  return text;
}

// Every symbol of the lysozymes: 6 for a match, -1 otherwise.
std::string proteinScores() {
  const std::string symbols = "ARNDCQEGHILKMFPSTWYVBZX*";
  std::string text = std::to_string(symbols.size()) + "\n";
  for (char a : symbols) {
    text += a;
    for (char b : symbols) text += a == b ? " 6" : " -1";
    text += "\n";
  }
  return text;
}

// The matrix file split at blanks only, as another program would: each
// data set is a size, then per row a name and that many numbers. Returns
// the values of every data set in order, or fails the test.
std::vector<std::vector<double>> splitAtBlanks(const std::string& text, int& order) {
  std::istringstream in(text);
  std::vector<std::vector<double>> sets;
  std::string token;
  while (in >> token) {
    order = std::atoi(token.c_str());
    std::vector<double> values;
    for (int row = 0; row < order; ++row) {
      std::string name;
      in >> name;
      for (int k = 0; k < order; ++k) {
        in >> token;
        char* end = nullptr;
        values.push_back(std::strtod(token.c_str(), &end));
        EXPECT_TRUE(*end == '\0' && !token.empty()) << "token '" << token << "' in row " << name;
        EXPECT_NE(token, "-0.00000");
      }
    }
    sets.push_back(values);
  }
  return sets;
}

// A Newick tree's text without its branch lengths, and the lengths.
struct Shape {
  std::string topology;
  std::vector<double> lengths;
};

Shape shapeOf(const std::string& newick) {
  Shape s;
  for (std::size_t k = 0; k < newick.size(); ++k) {
    if (newick[k] != ':') {
      s.topology += newick[k];
      continue;
    }
    char* end = nullptr;
    s.lengths.push_back(std::strtod(newick.c_str() + k + 1, &end));
    k = static_cast<std::size_t>(end - newick.c_str()) - 1;
  }
  return s;
}

class MatrixRoundTrip : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& dir : dirs_) std::filesystem::remove_all(dir);
  }

  // Runs `settings` on the alignment in a directory of its own; returns it.
  std::string runOn(const std::string& alignment, const std::vector<std::string>& settings) {
    const std::string dir = testing::makeTempDir();
    dirs_.push_back(dir);
    std::ofstream(dir + "/aln") << alignment;
    std::ofstream(dir + "/dna.score") << dnaScores();
    std::ofstream(dir + "/protein.score") << proteinScores();
    std::vector<std::string> args{"-i", "aln", "--output_matrix=aln.mat"};
    args.insert(args.end(), settings.begin(), settings.end());
    const RunResult result = testing::runDendrix(args, dir);
    EXPECT_EQ(result.status, 0) << result.err;
    return dir;
  }

  // Runs `settings` on the alignment, then the matrix file it wrote as
  // input of its own; checks that the two trees agree. Returns the matrix file.
  std::string roundTrip(const std::string& alignment, const std::vector<std::string>& settings) {
    const std::string dir = runOn(alignment, settings);
    const RunResult again = testing::runDendrix({"-i", "aln.mat"}, dir);
    EXPECT_EQ(again.status, 0) << again.err;
    const Shape direct = shapeOf(readFile(dir + "/aln_dendrix_tree.txt"));
    const Shape readBack = shapeOf(readFile(dir + "/aln.mat_dendrix_tree.txt"));
    EXPECT_EQ(readBack.topology, direct.topology);
    EXPECT_EQ(readBack.lengths.size(), direct.lengths.size());
    for (std::size_t k = 0; k < direct.lengths.size() && k < readBack.lengths.size(); ++k)
      EXPECT_NEAR(readBack.lengths[k], direct.lengths[k], 1e-4 * std::max(1.0, direct.lengths[k]))
          << k;
    return readFile(dir + "/aln.mat");
  }

 private:
  std::vector<std::string> dirs_;
};

TEST_F(MatrixRoundTrip, EveryDnaModel) {
  const std::string alignment = dnaAlignment();
  const std::vector<std::vector<std::string>> settings = {
      {"--dna=F"}, {"--dna=T"}, {"--dna=K", "--gamma=0.5"}, {"--dna=J"},
      {"--dna=L"}, {"--dna=R"}, {"--dna=R", "--gamma=1"},   {"--dna=S", "-S", "dna.score"},
  };
  for (const auto& s : settings) {
    SCOPED_TRACE(s[0]);
    const std::string matrix = roundTrip(alignment, s);
    int order = 0;
    const auto sets = splitAtBlanks(matrix, order);
    ASSERT_EQ(sets.size(), 1u);
    ASSERT_EQ(order, 14);
    // The copy with half its sites gapped is at 0 from the sequence it copies.
    EXPECT_EQ(sets[0][11], 0.0);
    EXPECT_EQ(sets[0][11 * 14], 0.0);
    if (s[0] == "--dna=S") {
      double largest = 0;
      for (double d : sets[0]) largest = std::max(largest, d);
      EXPECT_GT(largest, 100.0);
    }
  }
}

TEST_F(MatrixRoundTrip, EveryProteinModel) {
  const std::string alignment =
      readFile(std::string(DENDRIX_TEST_DATA) + "/alignments/protein_6_130_lysozyme.fasta");
  for (const char* model : {"W", "J", "L", "H", "D", "M", "R", "C", "V"}) {
    SCOPED_TRACE(model);
    roundTrip(alignment, {std::string("--protein=") + model});
  }
  int order = 0;
  const auto sets =
      splitAtBlanks(roundTrip(alignment, {"--protein=S", "-S", "protein.score"}), order);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(order, 6);
}

// The replicates' matrices follow the first one in the file, each as a data
// set of its own.
TEST_F(MatrixRoundTrip, ReplicateMatricesSplitAtBlanks) {
  const std::string dir =
      runOn(dnaAlignment(), {"--dna=S", "-S", "dna.score", "--bootstrap=3", "--seed=11"});
  const std::string matrix = readFile(dir + "/aln.mat");
  int order = 0;
  const auto sets = splitAtBlanks(matrix, order);
  EXPECT_EQ(sets.size(), 4u);
  EXPECT_EQ(order, 14);
}

}  // namespace
}  // namespace dendrix
