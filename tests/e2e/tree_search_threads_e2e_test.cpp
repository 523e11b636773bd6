// Whole runs on a distance matrix large enough that the tree search shares
// its table updates among the workers: the output files and the terminal
// output at several thread counts are those of one thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "run_binary.h"

namespace dendrix {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// n taxa with distances uniform in [0.1, 1]: far from any tree, so the
// insertion grows a deep tree and balanced NNI makes many interchanges.
std::string uniformMatrix(int n) {
  std::mt19937_64 rng(71);
  std::uniform_real_distribution<double> draw(0.1, 1.0);
  std::vector<double> d(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < i; ++j)
      d[static_cast<std::size_t>(i * n + j)] = d[static_cast<std::size_t>(j * n + i)] = draw(rng);
  std::string text = std::to_string(n) + "\n";
  char cell[32];
  for (int i = 0; i < n; ++i) {
    text += "t" + std::to_string(i);
    for (int j = 0; j < n; ++j) {
      std::snprintf(cell, sizeof cell, " %.6f", d[static_cast<std::size_t>(i * n + j)]);
      text += cell;
    }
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
  std::string out, tree, info;
};

Files runWith(const std::string& dir, const std::vector<std::string>& settings, int threads) {
  const std::string input = dir + "/uniform.phy";
  std::vector<std::string> args{"-i", input, "--threads=" + std::to_string(threads)};
  args.insert(args.end(), settings.begin(), settings.end());
  const testing::RunResult result = testing::runDendrix(args, dir);
  EXPECT_EQ(result.status, 0) << result.err;
  return {withoutTime(result.out), readFile(input + "_dendrix_tree.txt"),
          readFile(input + "_dendrix_stat.txt")};
}

TEST(TreeSearchThreadsEndToEnd, OutputDoesNotDependOnTheNumberOfThreads) {
  const std::string dir = testing::makeTempDir();
  std::ofstream(dir + "/uniform.phy") << uniformMatrix(700);
  // The default run; an OLS insertion whose table is rebuilt for balanced NNI.
  const std::vector<std::vector<std::string>> settings = {{}, {"-m", "O"}};
  for (const auto& s : settings) {
    const std::string name = s.empty() ? "default" : s[1];
    const Files one = runWith(dir, s, 1);
    ASSERT_NE(one.tree.find(';'), std::string::npos) << name;
    for (int threads : {3, 8}) {
      const Files many = runWith(dir, s, threads);
      EXPECT_EQ(one.out, many.out) << name << " " << threads;
      EXPECT_EQ(one.tree, many.tree) << name << " " << threads;
      EXPECT_EQ(one.info, many.info) << name << " " << threads;
    }
  }
}

}  // namespace
}  // namespace dendrix
