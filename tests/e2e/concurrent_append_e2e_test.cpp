// Runs that append to one file at the same time (a job array writing to one
// tree file): every run's tree and information land, whole, after what the
// file held, each run's bytes together.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "run_binary.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

std::string matrixText(int n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  DoubleMatrix D = testing::randomMatrix(n, rng);
  std::string text = std::to_string(n) + "\n";
  for (int i = 0; i < n; ++i) {
    text += "t" + std::to_string(i);
    for (int j = 0; j < n; ++j) text += " " + std::to_string(D[i][j]);
    text += "\n";
  }
  return text;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

TEST(ConcurrentAppend, EightRunsAppendingToOneFileAllLand) {
  const std::string dir = testing::makeTempDir();
  const int runs = 8;
  std::vector<std::string> expected;
  for (int k = 0; k < runs; ++k) {
    const std::string input = "m" + std::to_string(k) + ".phy";
    std::ofstream(dir + "/" + input) << matrixText(300, 40 + k);
    testing::RunResult alone = testing::runDendrix(
        {"-i", input, "-o", "alone" + std::to_string(k), "-I", "/dev/null", "--quiet"}, dir);
    ASSERT_EQ(alone.status, 0) << alone.err;
    expected.push_back(testing::readFile(dir + "/alone" + std::to_string(k)));
  }
  std::ofstream(dir + "/a.nwk") << "HEADER\n";
  std::ofstream(dir + "/a.info") << "HEADER\n";
  // All started before any is waited for.
  std::vector<pid_t> children;
  for (int k = 0; k < runs; ++k) {
    pid_t pid = fork();
    if (pid == 0) {
      testing::execDendrix(
          {"-i", "m" + std::to_string(k) + ".phy", "-o", "a.nwk", "-I", "a.info", "--quiet", "-a"},
          dir);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The header, then each run's tree whole, in whatever order they ended.
  const std::string trees = testing::readFile(dir + "/a.nwk");
  ASSERT_EQ(trees.rfind("HEADER\n", 0), 0u) << trees;
  std::vector<std::string> found;
  std::string rest = trees.substr(7);
  for (const std::string& tree : expected) {
    std::size_t at = rest.find(tree);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) rest.erase(at, tree.size());
  }
  EXPECT_EQ(rest, "");
  const std::vector<std::string> info = linesOf(testing::readFile(dir + "/a.info"));
  EXPECT_EQ(std::count(info.begin(), info.end(), "Dataset n° 1"), runs);
  EXPECT_EQ(info.front(), "HEADER");
  // No temporary file is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string().find(".dendrix-"), std::string::npos)
        << entry.path();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dendrix
