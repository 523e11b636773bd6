// Whole runs of the real binary at 1, 2 and 8 threads: every output file and
// the terminal output are those of one thread, for every distance model,
// bootstrap on DNA and protein, and the tree search with SPR and TBR; and at
// far more threads than CPUs, which cost no more than as many as the CPUs.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/parallel.h"
#include "run_binary.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

// 40 sequences grown from one another, with gaps, ambiguity codes and two
// unrelated members (saturated pairs), as FASTA.
std::string alignment() {
  const std::string bases = "ACGT";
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
    for (auto& c : child)
      if (below(1000) < 60) c = bases[static_cast<std::size_t>(below(4))];
    seqs.push_back(child);
  }
  seqs.push_back(randomSequence());
  seqs.push_back(randomSequence());
  std::string fasta;
  for (std::size_t i = 0; i < seqs.size(); ++i) {
    if (i % 4 == 1) seqs[i][static_cast<std::size_t>(below(sites))] = "RYNKM"[below(5)];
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
    for (std::size_t j = 0; j < symbols.size(); ++j)
      text += i == j ? " 5" : i < 4 && j < 4 ? " -4" : " -1";
    text += "\n";
  }
  return text;
}

// n taxa with distances uniform in [0.1, 1], far from any tree: the
// insertion grows a tree deep enough, and balanced NNI makes interchanges
// enough, that the table updates are shared among the workers.
std::string uniformMatrix(int n) {
  std::mt19937_64 rng(71);
  std::uniform_real_distribution<double> draw(0.1, 1.0);
  const std::size_t order = static_cast<std::size_t>(n);
  std::vector<double> d(order * order, 0.0);
  for (std::size_t i = 0; i < order; ++i)
    for (std::size_t j = 0; j < i; ++j) d[i * order + j] = d[j * order + i] = draw(rng);
  std::string text = std::to_string(n) + "\n";
  char cell[32];
  for (std::size_t i = 0; i < order; ++i) {
    text += "t" + std::to_string(i);
    for (std::size_t j = 0; j < order; ++j) {
      std::snprintf(cell, sizeof cell, " %.6f", d[i * order + j]);
      text += cell;
    }
    text += "\n";
  }
  return text;
}

// Lines that differ between two runs whatever the threads do: the elapsed
// time, and the thread count as the information file records it.
std::string withoutRunFacts(const std::string& text) {
  std::istringstream lines(text);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Time used") != std::string::npos) continue;
    if (line.find("hread") != std::string::npos) continue;
    kept += line + "\n";
  }
  return kept;
}

struct ThreadCase {
  const char* name;
  const char* fixture;  // under tests/data; empty for a generated input
  std::vector<std::string> args;
  int uniformTaxa = 0;  // a generated uniform matrix of this many taxa; 0: the DNA family
};
// The case by its name in test listings (not the bytes of the record).
void PrintTo(const ThreadCase& c, std::ostream* out) { *out << c.name; }

const std::vector<ThreadCase> threadCases = {
    {"F84", "", {"--dna=F"}},
    {"TN93Gamma", "", {"--dna=T", "--gamma=0.5"}},
    {"JC69NoGaps", "", {"--dna=J", "--remove_gap"}},
    {"LogDet", "", {"--dna=L"}},
    {"Transversions", "", {"--dna=R", "--remove_gap"}},
    {"ScoringMatrix", "", {"--dna=S", "-S", "scores.txt", "--remove_gap"}},
    {"BootstrapDNA",
     "driver/dna_9_888_primates_sequential.phy",
     {"--format=S", "--dna=F84", "--bootstrap=25", "--seed=7", "--output_boot=boot.txt"}},
    {"BootstrapProtein",
     "driver/protein_6_130_lysozyme_sequential.phy",
     {"--format=S", "--protein=LG", "--gamma=0.5", "--bootstrap=25", "--seed=7",
      "--output_boot=boot.txt"}},
    {"ProteinWAG", "alignments/protein_6_130_lysozyme.fasta", {"--protein=WAG"}},
    {"TreeSearchSPRTBR", "goldens/matrix_30_noisy.phy", {"-s", "-t"}},
    {"TreeSearchOLS", "goldens/matrix_30_noisy.phy", {"-m", "o", "-n", "o"}},
    {"SharedTableUpdates", "", {}, 700},
    {"SharedUpdatesAfterOLSInsertion", "", {"-m", "o"}, 700},
    // The NJ family's pair searches and matrix updates on the workers.
    {"NJJoins", "", {"-m", "n", "-n", "n", "-w", "n"}, 700},
    {"BIONJJoins", "", {"-m", "i", "-n", "n", "-w", "n"}, 700},
    {"UNJJoins", "", {"-m", "u", "-n", "n", "-w", "n"}, 700},
};

struct Files {
  std::string out, err, tree, info, matrix, boot;
  bool operator==(const Files&) const = default;
};

Files runWith(const ThreadCase& c, int threads) {
  const std::string dir = testing::makeTempDir();
  std::string input;
  const bool matrix =
      c.uniformTaxa > 0 || std::string(c.fixture).find("matrix") != std::string::npos;
  if (c.uniformTaxa > 0) {
    input = dir + "/uniform.phy";
    std::ofstream(input) << uniformMatrix(c.uniformTaxa);
  } else if (*c.fixture == '\0') {
    input = dir + "/family.fasta";
    std::ofstream(input) << alignment();
    std::ofstream(dir + "/scores.txt") << scores();
  } else {
    input = testing::copyFixture(c.fixture, dir);
  }
  std::vector<std::string> args{
      "-i", input, "-o", "tree.txt", "-I", "info.txt", "--threads=" + std::to_string(threads)};
  if (!matrix) args.push_back("--output_matrix=mat.txt");
  args.insert(args.end(), c.args.begin(), c.args.end());
  const testing::RunResult result = testing::runDendrix(args, dir);
  EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
  auto file = [&](const char* name) { return testing::readFile(dir + "/" + name); };
  return {withoutRunFacts(result.out),       result.err,      file("tree.txt"),
          withoutRunFacts(file("info.txt")), file("mat.txt"), file("boot.txt")};
}

class ThreadIndependence : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(ThreadIndependence, EveryOutputIsThatOfOneThread) {
  const Files one = runWith(GetParam(), 1);
  ASSERT_FALSE(one.tree.empty());
  for (int threads : {2, 8}) {
    const Files many = runWith(GetParam(), threads);
    EXPECT_EQ(one.out, many.out) << threads << " threads";
    EXPECT_EQ(one.err, many.err) << threads << " threads";
    EXPECT_EQ(one.tree, many.tree) << threads << " threads";
    EXPECT_EQ(one.info, many.info) << threads << " threads";
    EXPECT_EQ(one.matrix, many.matrix) << threads << " threads";
    EXPECT_EQ(one.boot, many.boot) << threads << " threads";
  }
}

// The processor time (user and system) of the finished children so far.
double childSeconds() {
  rusage use{};
  getrusage(RUSAGE_CHILDREN, &use);
  return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
}

// Far more threads than the process may use: every output of one thread,
// for about the processor time of a run on as many threads as there are
// CPUs to run them (threads beyond those would only take turns, and an idle
// one must not spin), on the shared table updates of a tree search and on
// bootstrap replicates side by side. The bound is loose, so that a busy
// machine cannot fail it; threads that spin while they wait for work take
// many times more.
TEST(ThreadCap, ThreadsBeyondTheCPUsCostNothing) {
  for (const char* name : {"SharedTableUpdates", "BootstrapDNA"}) {
    const ThreadCase& c =
        *std::find_if(threadCases.begin(), threadCases.end(),
                      [&](const ThreadCase& t) { return t.name == std::string(name); });
    const Files one = runWith(c, 1);
    double start = childSeconds();
    const Files usable = runWith(c, usableCpus());
    const double usableSeconds = childSeconds() - start;
    start = childSeconds();
    const Files many = runWith(c, 256);
    const double manySeconds = childSeconds() - start;
    EXPECT_EQ(one, usable) << name;
    EXPECT_EQ(one, many) << name;
    EXPECT_LT(manySeconds, 2.0 * usableSeconds + 1.0)
        << name << ", " << usableCpus() << " CPUs: " << usableSeconds
        << " s of processor time, 256 threads " << manySeconds << " s";
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, ThreadIndependence, ::testing::ValuesIn(threadCases),
                         [](const ::testing::TestParamInfo<ThreadCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dendrix
