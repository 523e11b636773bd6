// Whole runs on DNA alignments with sequence distances: the output files and
// the terminal output at 8 threads are those of one thread.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "run_binary.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

// A file that cannot be opened reads as an empty string rather than as an error, so callers must
// check for emptiness where it matters.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// 40 sequences grown from one another, with gaps, ambiguity codes and two
// unrelated members (saturated pairs), as FASTA.
std::string alignment() {
  const std::string bases = "ACGT";
  // The fixed seed, and the plain remainder in below() instead of a library distribution, give the
  // same text on every call. runWith() calls this function anew for each run, so the comparison
  // between thread counts depends on it.
  std::mt19937 draw(23);
  auto below = [&](int k) { return static_cast<int>(draw() % static_cast<unsigned>(k)); };
  const int sites = 300;
  auto randomSequence = [&] {
    std::string s;
    for (int k = 0; k < sites; ++k) s += bases[static_cast<std::size_t>(below(4))];
    return s;
  };
  std::vector<std::string> seqs{randomSequence()};
  while (seqs.size() < 38) {
    std::string child = seqs[static_cast<std::size_t>(below(static_cast<int>(seqs.size())))];
    // About 60 sites in 1000 are redrawn, and a quarter of the redraws hit the base already there,
    // so a child differs from its parent at about 4.5% of its sites.
    for (auto& c : child)
      if (below(1000) < 60) c = bases[static_cast<std::size_t>(below(4))];
    seqs.push_back(child);
  }
  seqs.push_back(randomSequence());
  seqs.push_back(randomSequence());
  std::string fasta;
  for (std::size_t i = 0; i < seqs.size(); ++i) {
    if (i % 4 == 1) seqs[i][static_cast<std::size_t>(below(sites))] = "RYNKM"[below(5)];
    // The run of 15 gaps starts at 149 at the latest and so ends by site 163 of 300; the
    // replacement is as long as what it replaces, which keeps the sequences aligned. These indices
    // are even and those given an ambiguity code are odd, so no sequence gets both.
    if (i % 6 == 2) seqs[i].replace(static_cast<std::size_t>(below(sites / 2)), 15, 15, '-');
    fasta += ">t" + std::to_string(i) + "\n" + seqs[i] + "\n";
  }
  return fasta;
}

// A scoring matrix over the bases, the ambiguity codes of the family and X: 5
// on the diagonal, -4 between bases, -1 elsewhere.
std::string scores() {
  const std::string symbols = "ACGTRYNKMX";
  std::string text = std::to_string(symbols.size()) + "\n";
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    text += symbols[i];
    // The first four symbols are the bases: row A reads 5 -4 -4 -4, then six times -1.
    for (std::size_t j = 0; j < symbols.size(); ++j) text += i == j ? " 5" : i < 4 && j < 4 ? " -4" : " -1";
    text += "\n";
  }
  return text;
}

// The terminal output without its elapsed-time line.
std::string withoutTime(const std::string& out) {
  std::istringstream lines(out);
  std::string kept;
  for (std::string line; std::getline(lines, line);)
    if (line.find("Time used") == std::string::npos) kept += line + "\n";
  return kept;
}

struct Files {
  std::string out, tree, info, matrix;
};

Files runWith(const std::vector<std::string>& settings, int threads) {
  const std::string dir = testing::makeTempDir();
  const std::string input = dir + "/family.fasta";
  std::ofstream(input) << alignment();
  std::ofstream(dir + "/scores.txt") << scores();
  // The matrix name is relative and lands in dir, where the binary runs; the tree and information
  // files are named after the input path.
  std::vector<std::string> args{"-i", input, "--output_matrix=mat.txt", "--threads=" + std::to_string(threads)};
  args.insert(args.end(), settings.begin(), settings.end());
  const testing::RunResult result = testing::runDendrix(args, dir);
  // An ASSERT would not compile here, as it returns without a value.
  EXPECT_EQ(result.status, 0) << result.err;
  return {withoutTime(result.out), readFile(input + "_dendrix_tree.txt"), testing::withoutRunRecord(readFile(input + "_dendrix_stat.txt")),
          readFile(dir + "/mat.txt")};
}

TEST(SequenceDistanceThreadsEndToEnd, OutputDoesNotDependOnTheNumberOfThreads) {
  const std::vector<std::vector<std::string>> settings = {
      {"--dna=F"},
      {"--dna=T", "--gamma=0.5"},
      {"--dna=J", "--remove_gap"},
      {"--dna=L"},
      {"--dna=R", "--remove_gap"},
      {"--dna=S", "-S", "scores.txt", "--remove_gap"},
  };
  for (const auto& s : settings) {
    const Files one = runWith(s, 1);
    // Two missing matrices would both read as empty and compare equal, so the first must have
    // content.
    ASSERT_FALSE(one.matrix.empty()) << s[0];
    const Files many = runWith(s, 8);
    EXPECT_EQ(one.out, many.out) << s[0];
    EXPECT_EQ(one.tree, many.tree) << s[0];
    EXPECT_EQ(one.info, many.info) << s[0];
    EXPECT_EQ(one.matrix, many.matrix) << s[0];
  }
}

}  // namespace
}  // namespace dendrix
