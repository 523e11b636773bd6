// Every method, refinement, distance model and output file of the real
// binary against the bytes it wrote when the goldens were made: a change of
// any tree, matrix, replicate-tree file, message or help text shows here.
//
// The help screen's golden is checked in tests/app/settings_test.cpp.
// After a deliberate change of output, DENDRIX_UPDATE_GOLDENS=1 rewrites the
// files under tests/data/goldens instead of comparing (then read the diff).
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "golden_files.h"
#include "run_binary.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

namespace fs = std::filesystem;

struct GoldenCase {
  const char* name;   // folder under tests/data/goldens
  const char* input;  // fixture under tests/data
  std::vector<std::string> args;
};
// The case by its name in test listings (not the bytes of the record).
void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

const std::vector<GoldenCase> cases = {
    {"balanced_default", "goldens/matrix_30_noisy.phy", {}},
    {"ols_insertion_ols_nni", "goldens/matrix_30_noisy.phy", {"-m", "o", "-n", "o"}},
    {"bionj_balanced_nni", "goldens/matrix_30_noisy.phy", {"-m", "i"}},
    {"nj_plain", "goldens/matrix_30_noisy.phy", {"-m", "n", "-n", "none", "-w", "none"}},
    {"unj_ols_lengths", "goldens/matrix_30_noisy.phy", {"-m", "u", "-n", "none", "-w", "o"}},
    {"balanced_lengths_no_nni", "goldens/matrix_30_noisy.phy", {"-n", "none", "-w", "b"}},
    {"spr_tbr", "goldens/matrix_30_noisy.phy", {"-s", "-t"}},
    {"nj_ols_nni_tbr", "goldens/matrix_30_noisy.phy", {"-m", "n", "-n", "o", "-t"}},
    {"user_tree_balanced_nni_spr", "goldens/matrix_30_noisy.phy", {"-m", "s", "-T", "TREE", "-s"}},
    {"dna_f84_bootstrap",
     "driver/dna_9_888_primates_sequential.phy",
     {"--format=S", "--dna=F84", "--bootstrap=20", "--seed=3", "--output_matrix=mat.txt",
      "--output_boot=boot.txt"}},
    {"dna_tn93_gamma",
     "driver/dna_9_888_primates_sequential.phy",
     {"--format=S", "--dna=TN93", "--gamma=0.5"}},
    {"dna_k2p_bionj",
     "driver/dna_9_888_primates_sequential.phy",
     {"--format=S", "--dna=K2P", "-m", "i"}},
    {"dna_jc69_ols",
     "driver/dna_9_888_primates_sequential.phy",
     {"--format=S", "--dna=JC69", "-m", "o", "-n", "o"}},
    {"dna_logdet_matrix",
     "driver/dna_9_888_primates_sequential.phy",
     {"--format=S", "--dna=LogDet", "--output_matrix=mat.txt"}},
    {"dna_transversion_matrix",
     "driver/dna_9_888_primates_sequential.phy",
     {"--format=S", "--dna=R", "--output_matrix=mat.txt"}},
    {"protein_lg_bootstrap",
     "alignments/protein_6_130_lysozyme.fasta",
     {"--protein=LG", "--bootstrap=10", "--seed=4", "--output_matrix=mat.txt",
      "--output_boot=boot.txt"}},
    {"protein_wag_gamma_nj",
     "alignments/protein_6_130_lysozyme.fasta",
     {"--protein=WAG", "--gamma=0.7", "-m", "n"}},
    {"protein_jtt_threads",
     "alignments/protein_6_130_lysozyme.fasta",
     {"--protein=JTT", "--threads=3"}},
    {"dna_three_data_sets", "alignments/dna_three_sets_interleaved.phy", {"--dna=F84", "-d", "3"}},
};

// The run time printed at the end of a run is the one line that differs
// between runs.
std::string withoutRunTime(const std::string& text) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line))
    if (line.find("Time used") == std::string::npos) out += line + "\n";
  return out;
}

void checkOrUpdate(const std::string& caseName, const std::string& file,
                   const std::string& actual) {
  testing::expectGolden("goldens/" + caseName + "/" + file, actual);
}

class GoldenOutputs : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenOutputs, EveryOutputFileEqualsItsGolden) {
  const GoldenCase& c = GetParam();
  const std::string dir = testing::makeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string input = fs::path(testing::copyFixture(c.input, dir)).filename().string();
  testing::copyFixture("goldens/matrix_30_caterpillar.nwk", dir);
  std::vector<std::string> args = {"-i", input, "-o", "tree.txt", "-I", "stat.txt"};
  for (const std::string& a : c.args) args.push_back(a == "TREE" ? "matrix_30_caterpillar.nwk" : a);

  const testing::RunResult run = testing::runDendrix(args, dir);
  checkOrUpdate(c.name, "status.txt", std::to_string(run.status) + "\n");
  checkOrUpdate(c.name, "stdout.txt", withoutRunTime(run.out));
  checkOrUpdate(c.name, "stderr.txt", run.err);
  for (const char* file : {"tree.txt", "mat.txt", "boot.txt"}) {
    const std::string produced = dir + "/" + file;
    const bool golden =
        fs::exists(testing::testDataPath("goldens/" + std::string(c.name) + "/" + file));
    if (fs::exists(produced))
      checkOrUpdate(c.name, file, testing::readFile(produced));
    else
      EXPECT_FALSE(golden && !testing::updatingGoldens())
          << c.name << ": " << file << " was not written";
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Methods, GoldenOutputs, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dendrix
