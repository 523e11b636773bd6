// The real binary in a memory cgroup too small for its run, as a cluster's
// job or a container would hold it: it must stop with the low-memory
// message before its first large table, not be killed half-way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/memory_plan.h"
#include "app/options.h"
#include "app/pass.h"
#include "app/settings.h"
#include "core/memory_room.h"
#include "run_binary.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

// A matrix of n taxa, every distance 1: its run (balanced insertion and
// lengths) needs D and the averages table, 40 MB for 1,000 taxa.
std::string flatMatrix(int n) {
  std::string text = std::to_string(n) + "\n";
  for (int i = 0; i < n; ++i) {
    text += "t" + std::to_string(i);
    for (int j = 0; j < n; ++j) text += i == j ? " 0" : " 1";
    text += "\n";
  }
  return text;
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

// A memory cgroup of its own below the test's, removed at the end. `reason`
// says why none could be made.
struct LimitedGroup {
  std::string dir;
  std::string reason;

  explicit LimitedGroup(double bytes) {
    if (geteuid() != 0) {
      reason = "creating a memory cgroup needs root";
      return;
    }
    std::optional<MemoryCgroup> own = memoryCgroup(SystemPaths{});
    if (!own) {
      reason = "this system shows no memory cgroup of the process";
      return;
    }
    std::string child = own->dir + "/dendrix_memory_test_" + std::to_string(getpid());
    if (mkdir(child.c_str(), 0755) != 0) {
      reason = "cannot create " + child + ": " + std::strerror(errno);
      return;
    }
    dir = child;
    const std::string limit = std::to_string(static_cast<long long>(bytes));
    const std::string file = own->unified ? "/memory.max" : "/memory.limit_in_bytes";
    if (!writeFile(dir + file, limit)) {
      reason = "cannot set " + dir + file + " (no memory controller delegated there)";
      rmdir(dir.c_str());
      dir.clear();
    }
  }
  ~LimitedGroup() {
    if (!dir.empty()) rmdir(dir.c_str());
  }
};

struct Ended {
  int status = -1;  // -1 when killed
  int signal = 0;
  std::string out, err;
};

// Runs the binary with `args` in `workdir`, inside `group` when not empty.
Ended runIn(const std::string& group, const std::vector<std::string>& args,
            const std::string& workdir) {
  const std::string out = workdir + "/stdout", err = workdir + "/stderr";
  // A sanitizer build holds freed blocks back for a while (its quarantine,
  // up to 256 MB), which the cgroup counts as the run's own: none in the
  // runs, so that their memory is what the program asks for. Set here, as
  // the child inherits it: the child allocates nothing before exec.
  const std::string sanitizer = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  if (sanitizer.find("quarantine_size_mb=0") == std::string::npos)
    setenv("ASAN_OPTIONS", (sanitizer + ":quarantine_size_mb=0").c_str(), 1);
  const std::string procsFile = group + "/cgroup.procs";
  pid_t child = fork();
  if (child == 0) {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    if (!group.empty()) {
      int procs = open(procsFile.c_str(), O_WRONLY);
      std::string pid = std::to_string(getpid());
      if (procs < 0 || write(procs, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size()))
        _exit(125);
      close(procs);
    }
    testing::execDendrix(args, workdir);
  }
  Ended result;
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return result;
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = testing::readFile(out);
  result.err = testing::readFile(err);
  return result;
}

TEST(MemoryLimit, ARunTooLargeForItsCgroupStopsWithTheLowMemoryMessage) {
  const double limit = 40.0 * 1024 * 1024;  // the run needs D and A, 40 MB, and a margin
  LimitedGroup group(limit);
  if (group.dir.empty()) GTEST_SKIP() << group.reason;

  const std::string dir = testing::makeTempDir();
  ASSERT_TRUE(writeFile(dir + "/flat.phy", flatMatrix(1000)));
  const std::vector<std::string> args = {"-i", "flat.phy", "-n", "n", "-w", "b"};

  Ended limited = runIn(group.dir, args, dir);
  EXPECT_EQ(limited.signal, 0) << "killed instead of stopped";
  EXPECT_EQ(limited.status, 1) << limited.out << limited.err;
  EXPECT_EQ(limited.err, "\n. Err: low memory\n");
  // Stopped at the matrix's size, before any table was filled.
  EXPECT_EQ(limited.out.find("Computing tree"), std::string::npos) << limited.out;
  EXPECT_FALSE(std::filesystem::exists(dir + "/flat.phy_dendrix_tree.txt"));

  Ended free = runIn("", args, dir);
  EXPECT_EQ(free.status, 0) << free.out << free.err;
  EXPECT_NE(testing::readFile(dir + "/flat.phy_dendrix_tree.txt").find("t999:"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// A group with room for the check's figure (and for the process itself)
// runs the same data to the end: the check asks no more than it states.
TEST(MemoryLimit, ARunThatFitsItsCgroupIsNotRefused) {
  const std::string dir = testing::makeTempDir();
  ASSERT_TRUE(writeFile(dir + "/flat.phy", flatMatrix(1000)));
  const std::vector<std::string> args = {"-i", "flat.phy", "-n", "n", "-w", "b"};
  std::vector<std::string> parsed = {"dendrix", "-i", dir + "/flat.phy", "-n", "n", "-w", "b"};
  std::vector<char*> argv;
  for (std::string& arg : parsed) argv.push_back(arg.data());
  Options options;
  Get_Input_CommandLine(&options, static_cast<int>(argv.size()), argv.data());
  const double process = 48.0 * 1024 * 1024;  // the binary, its libraries, a sanitizer's shadow
  LimitedGroup group(datasetPeakBytes(&options, 1000) + process);
  if (group.dir.empty()) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << group.reason;
  }

  Ended fits = runIn(group.dir, args, dir);
  EXPECT_EQ(fits.signal, 0);
  EXPECT_EQ(fits.status, 0) << fits.out << fits.err;
  EXPECT_NE(testing::readFile(dir + "/flat.phy_dendrix_tree.txt").find("t999:"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// n taxa at distances 1, 2 and 3 by a pattern (one-digit tokens keep the
// file small), and a user tree for them: leaves paired, then the pairs.
std::string patternMatrix(int n) {
  std::string text = std::to_string(n) + "\n";
  for (int i = 0; i < n; ++i) {
    text += "t" + std::to_string(i);
    for (int j = 0; j < n; ++j)
      text += i == j ? " 0" : " " + std::to_string(1 + (i + 1) * (j + 1) % 3);
    text += "\n";
  }
  return text;
}
std::string pairedTree(int n) {
  std::vector<std::string> parts;
  for (int i = 0; i < n; ++i) parts.push_back("t" + std::to_string(i));
  while (parts.size() > 3) {
    std::vector<std::string> next;
    for (std::size_t k = 0; k < parts.size(); k += 2)
      next.push_back(k + 1 < parts.size() ? "(" + parts[k] + "," + parts[k + 1] + ")" : parts[k]);
    parts = next;
  }
  std::string text = "(" + parts[0];
  for (std::size_t k = 1; k < parts.size(); ++k) text += "," + parts[k];
  return text + ");\n";
}

// A group with room for the averages table kept once per pair but not for
// a square one: the run keeps each pair once (a square table would be
// refused, 100 MB over the room), and its lengths are those of a run
// without a limit.
TEST(MemoryLimit, AGroupTooSmallForTheSquareTableGivesTheSameTree) {
  const int n = 2500;
  const std::string dir = testing::makeTempDir();
  ASSERT_TRUE(writeFile(dir + "/pattern.phy", patternMatrix(n)));
  ASSERT_TRUE(writeFile(dir + "/user.nwk", pairedTree(n)));
  std::vector<std::string> args = {"-i",       "pattern.phy", "-m", "u",  "-T",
                                   "user.nwk", "-n",          "n",  "-w", "b"};
  std::vector<std::string> parsed = {
      "dendrix", "-i", dir + "/pattern.phy", "-m", "u", "-T", dir + "/user.nwk", "-n", "n",
      "-w",      "b"};
  std::vector<char*> argv;
  for (std::string& arg : parsed) argv.push_back(arg.data());
  Options options;
  Get_Input_CommandLine(&options, static_cast<int>(argv.size()), argv.data());
  const double process = 48.0 * 1024 * 1024;  // as above
  const double order = 2.0 * n - 2;
  const double half = order * order * sizeof(double) / 2;  // what the square table takes more
  const double room =
      datasetPeakBytes(&options, n) - (squareTableChosen(&options, n) ? half : 0.0) + process;
  ASSERT_FALSE(squareTableChosen(&options, n, room));
  ASSERT_GT(half, process + 32.0 * 1024 * 1024);
  LimitedGroup group(room);
  if (group.dir.empty()) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << group.reason;
  }
  Ended free = runIn("", args, dir);
  ASSERT_EQ(free.status, 0) << free.out << free.err;
  const std::string unlimited = testing::readFile(dir + "/pattern.phy_dendrix_tree.txt");
  Ended fits = runIn(group.dir, args, dir);
  EXPECT_EQ(fits.signal, 0);
  EXPECT_EQ(fits.status, 0) << fits.out << fits.err;
  EXPECT_EQ(testing::readFile(dir + "/pattern.phy_dendrix_tree.txt"), unlimited);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dendrix
