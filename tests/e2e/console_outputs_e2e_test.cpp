// Outputs named as standard output or error (/dev/stdout, /dev/fd/1,
// /proc/self/fd/1, /dev/stderr): written through the program's own stream,
// in order with every other line written there, never opened again. A pipe,
// a file opened with `>`, one opened with `>>` and a terminal hold the same
// bytes, and `>>` keeps what the file held before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_binary.h"
#include "run_terminal.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::RunResult;

// The closing time report follows the clock; the live progress line of a
// terminal is drawn and erased in place ("\r ... \033[K").
std::string steady(const std::string& text) {
  std::string kept;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t draw = text.find('\r', at);
    const std::size_t end = draw == std::string::npos ? draw : text.find("\033[K", draw);
    if (end == std::string::npos) {
      kept += text.substr(at);
      break;
    }
    kept += text.substr(at, draw - at);
    at = end + 3;
  }
  const std::size_t time = kept.find(" . Time used ");
  if (time != std::string::npos) kept.erase(time, kept.find('\n', time) - time);
  return kept;
}

void put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Runs the binary with descriptor `fd` (1 or 2) on `path`, opened with
// `flags` as a shell's `>` or `>>` opens it; the other stream goes to
// /dev/null. Returns the exit status.
int runInto(const std::vector<std::string>& args, const std::string& dir, const std::string& path,
            int flags, int fd) {
  pid_t pid = fork();
  if (pid == 0) {
    int file = open(path.c_str(), O_WRONLY | O_CREAT | flags, 0644);
    int null = open("/dev/null", O_RDWR);
    if (file < 0 || null < 0) _exit(127);
    dup2(null, 0);
    dup2(null, fd == 1 ? 2 : 1);
    dup2(file, fd);
    close(file);
    close(null);
    testing::execDendrix(args, dir);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ConsoleOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::makeTempDir();
    testing::copyFixture("real/distance.data", dir_);
    testing::copyFixture("driver/matrix_6_asymmetric.phy", dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string file(const std::string& name) const { return testing::readFile(dir_ + "/" + name); }

  std::string dir_;
};

const char* const earlier = "a\nb\n";

// What each sink holds after the run: the pipe's bytes, and each file's bytes
// after what it held before the run.
struct Sinks {
  std::string pipe, truncated, appended, terminal;
  bool terminalRan = false;
};

Sinks runEverywhere(const std::vector<std::string>& args, const std::string& dir) {
  Sinks sinks;
  RunResult piped = testing::runDendrix(args, dir);
  EXPECT_EQ(piped.status, 0) << piped.err;
  sinks.pipe = piped.out;
  put(dir + "/r.log", earlier);
  EXPECT_EQ(runInto(args, dir, dir + "/r.log", O_TRUNC, 1), 0);
  sinks.truncated = testing::readFile(dir + "/r.log");
  put(dir + "/r.log", earlier);
  EXPECT_EQ(runInto(args, dir, dir + "/r.log", O_APPEND, 1), 0);
  sinks.appended = testing::readFile(dir + "/r.log");
  RunResult terminal = testing::runInTerminal(args, dir, "", 60);
  sinks.terminalRan = terminal.status != testing::noTerminal;
  if (sinks.terminalRan) {
    EXPECT_EQ(terminal.status, 0) << terminal.out;
    sinks.terminal = terminal.out;
  }
  return sinks;
}

TEST_F(ConsoleOutputs, EveryNameOfStandardOutputTakesTheTreeInOrder) {
  // The tree and the messages of a run that writes its tree to a file.
  RunResult plain =
      testing::runDendrix({"-i", "distance.data", "-o", "t.txt", "-I", "/dev/null"}, dir_);
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string tree = file("t.txt");
  ASSERT_FALSE(tree.empty());
  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    // The command: nothing but the tree, after the earlier lines.
    Sinks quiet =
        runEverywhere({"-i", "distance.data", "-o", name, "-I", "/dev/null", "--quiet"}, dir_);
    EXPECT_EQ(quiet.pipe, tree);
    EXPECT_EQ(quiet.truncated, tree);
    EXPECT_EQ(quiet.appended, earlier + tree);
    if (quiet.terminalRan) {
      EXPECT_EQ(quiet.terminal, tree);
    }
    // With the progress text: the tree whole, where the run writes it, and
    // the text around it that of the run with a tree file.
    Sinks told = runEverywhere({"-i", "distance.data", "-o", name, "-I", "/dev/null"}, dir_);
    std::string rest = told.pipe;
    const std::size_t at = rest.find(tree);
    ASSERT_NE(at, std::string::npos) << rest;
    rest.erase(at, tree.size());
    EXPECT_EQ(steady(rest), steady(plain.out));
    EXPECT_EQ(steady(told.truncated), steady(told.pipe));
    EXPECT_EQ(steady(told.appended), steady(earlier + told.pipe));
    if (told.terminalRan) {
      EXPECT_EQ(steady(told.terminal), steady(told.pipe));
    }
  }
}

TEST_F(ConsoleOutputs, WarningsAndTheTreeShareTheFile) {
  const std::vector<std::string> args = {
      "-i", "matrix_6_asymmetric.phy", "-o", "/dev/stdout", "-I", "/dev/null"};
  ASSERT_EQ(runInto(args, dir_, dir_ + "/o.txt", O_TRUNC, 1), 0);
  const std::string out = file("o.txt");
  RunResult plain = testing::runDendrix(
      {"-i", "matrix_6_asymmetric.phy", "-o", "t.txt", "-I", "/dev/null"}, dir_);
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::size_t warning = out.find(" Warning: ");
  const std::size_t tree = out.find(file("t.txt"));
  ASSERT_NE(warning, std::string::npos) << out;
  ASSERT_NE(tree, std::string::npos) << out;
  EXPECT_LT(warning, tree);
  std::string rest = out;
  rest.erase(tree, file("t.txt").size());
  EXPECT_EQ(steady(rest), steady(plain.out));
}

TEST_F(ConsoleOutputs, StandardErrorKeepsItsEarlierLines) {
  RunResult plain =
      testing::runDendrix({"-i", "distance.data", "-o", "t.txt", "-I", "/dev/null"}, dir_);
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (const char* name : {"/dev/stderr", "/dev/fd/2", "/proc/self/fd/2"}) {
    SCOPED_TRACE(name);
    put(dir_ + "/e.log", earlier);
    ASSERT_EQ(runInto({"-i", "distance.data", "-o", name, "-I", "/dev/null"}, dir_, dir_ + "/e.log",
                      O_APPEND, 2),
              0);
    EXPECT_EQ(file("e.log"), earlier + file("t.txt"));
  }
}

}  // namespace
}  // namespace dendrix
