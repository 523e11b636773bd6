// The live progress line: shown on standard error when it is a terminal,
// erased at the end of every phase, never written to standard output, a
// pipe or a file, silenced by --quiet and -v; the output files are those of
// a run without a terminal, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "run_binary.h"
#include "run_terminal.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::RunResult;

const std::string erase = "\r\033[K";

// Standard output without the closing time report, which follows the clock.
std::string withoutTime(const std::string& out) {
  std::size_t at = out.find(" . Time used ");
  return at == std::string::npos ? out : out.substr(0, at);
}

const char* const outputNames[] = {"aln_dendrix_tree.txt", "aln_dendrix_stat.txt",
                                   "aln_dendrix_boot.txt"};

class ProgressLine : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& dir : dirs_) std::filesystem::remove_all(dir);
  }

  // A directory of its own holding the alignment as "aln".
  std::string prepare() {
    std::string dir = testing::makeTempDir();
    dirs_.push_back(dir);
    std::filesystem::copy_file(
        std::string(DENDRIX_TEST_DATA) + "/alignments/dna_9_888_primates.phy", dir + "/aln");
    return dir;
  }

  // The output files; the information file without the line that records
  // the command line, which names the options that differ.
  static std::vector<std::string> outputs(const std::string& dir) {
    std::vector<std::string> files;
    for (const char* name : outputNames) {
      std::string path = dir + "/" + name;
      std::string text = std::filesystem::exists(path) ? testing::readFile(path) : "";
      std::size_t at = text.find("Command line");
      if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
      files.push_back(text);
    }
    return files;
  }

  // Standard error on a terminal, standard output to a file: `out` is what
  // the terminal showed, `err` what went to standard output.
  RunResult onTerminal(const std::string& dir, const std::vector<std::string>& args) {
    RunResult r = testing::runInTerminal(args, dir, "", 120, dir + "/stdout.txt");
    if (r.status != testing::noTerminal) r.err = testing::readFile(dir + "/stdout.txt");
    return r;
  }

  std::vector<std::string> dirs_;
};

const std::vector<std::string> longRun = {"-i", "aln",           "--dna=F84", "-s",
                                          "-t", "--bootstrap=3", "--seed=5"};

TEST_F(ProgressLine, ShownAndErasedOnATerminalOnly) {
  std::string piped = prepare();
  RunResult pipe = testing::runDendrix(longRun, piped);
  ASSERT_EQ(pipe.status, 0) << pipe.err;
  EXPECT_EQ(pipe.err, "");  // no line in a pipe

  std::string dir = prepare();
  RunResult terminal = onTerminal(dir, longRun);
  if (terminal.status == testing::noTerminal) GTEST_SKIP() << "no pseudo-terminal on this machine";
  ASSERT_EQ(terminal.status, 0) << terminal.out;
  // Each phase draws its line as it starts, then as it goes; in this order.
  const std::string firstDraws[] = {
      " . Distances: 0 of 36 pairs, 36 to go, 0:00",
      " . Balanced insertion: 0 of 9 taxa, 9 to go, 0:00",
      " . Balanced NNI: 0 interchanges, 0:00",
      " . SPR: 0 moves, 0:00",
      " . TBR: 0 moves, 0:00",
      " . Bootstrap replicates: 0 of 3 done, 3 to go, 0:00",
  };
  std::size_t at = 0;
  for (const std::string& line : firstDraws) {
    at = terminal.out.find("\r" + line + "\033[K", at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << terminal.out;
  }
  // Each phase's last draw shows what it did: every pair and taxon, and the
  // moves the information file counts for the data set's own pass.
  const std::string stat = testing::readFile(dir + "/aln_dendrix_stat.txt");
  int nni = -1, spr = -1, tbr = -1;
  std::size_t performed = stat.find("\tPerformed ");
  ASSERT_NE(performed, std::string::npos);
  ASSERT_EQ(std::sscanf(stat.c_str() + performed, "\tPerformed %d NNI(s), %d SPR(s) and %d TBR(s).",
                        &nni, &spr, &tbr),
            3);
  const std::string lastDraws[] = {
      " . Distances: 36 of 36 pairs, 0 to go, ",
      " . Balanced insertion: 9 of 9 taxa, 0 to go, ",
      " . Balanced NNI: " + std::to_string(nni) + " interchanges, ",
      " . SPR: " + std::to_string(spr) + " moves, ",
      " . TBR: " + std::to_string(tbr) + " moves, ",
      " . Bootstrap replicates: 3 of 3 done, 0 to go, ",
  };
  at = 0;
  for (const std::string& line : lastDraws) {
    at = terminal.out.find("\r" + line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << terminal.out;
  }
  // The line never scrolls and is gone at the end.
  EXPECT_EQ(terminal.out.find('\n'), std::string::npos) << terminal.out;
  ASSERT_GE(terminal.out.size(), erase.size());
  EXPECT_EQ(terminal.out.substr(terminal.out.size() - erase.size()), erase);
  // Standard output and the files are those of the run in a pipe.
  EXPECT_EQ(withoutTime(terminal.err), withoutTime(pipe.out));
  EXPECT_EQ(outputs(dir), outputs(piped));
}

TEST_F(ProgressLine, JoiningMethodsCountTheirJoins) {
  std::string dir = prepare();
  RunResult terminal = onTerminal(dir, {"-i", "aln", "--dna=JC69", "-m", "bionj", "-n", "none"});
  if (terminal.status == testing::noTerminal) GTEST_SKIP() << "no pseudo-terminal on this machine";
  EXPECT_EQ(terminal.status, 0);
  // Nine taxa: six joins, then the last three at once.
  std::size_t first = terminal.out.find("\r . BIONJ: 0 of 6 joins, 6 to go, 0:00\033[K");
  EXPECT_NE(first, std::string::npos) << terminal.out;
  EXPECT_NE(terminal.out.find("\r . BIONJ: 6 of 6 joins, 0 to go, ", first), std::string::npos)
      << terminal.out;
}

TEST_F(ProgressLine, QuietAndVerboseShowNone) {
  std::string plain = prepare();
  ASSERT_EQ(testing::runDendrix(longRun, plain).status, 0);

  std::vector<std::string> quiet = longRun;
  quiet.push_back("--quiet");
  std::string piped = prepare();
  RunResult pipe = testing::runDendrix(quiet, piped);
  EXPECT_EQ(pipe.status, 0);
  EXPECT_EQ(pipe.out, "");
  EXPECT_EQ(pipe.err, "");
  EXPECT_EQ(outputs(piped), outputs(plain));

  std::string dir = prepare();
  RunResult terminal = onTerminal(dir, quiet);
  if (terminal.status == testing::noTerminal) GTEST_SKIP() << "no pseudo-terminal on this machine";
  EXPECT_EQ(terminal.status, 0);
  EXPECT_EQ(terminal.out, "");
  EXPECT_EQ(terminal.err, "");
  EXPECT_EQ(outputs(dir), outputs(plain));

  // Warnings still reach a quiet run.
  quiet[2] = "--protein=LG";
  pipe = testing::runDendrix(quiet, piped);
  EXPECT_EQ(pipe.status, 0);
  EXPECT_EQ(pipe.out,
            "\n Warning: dataset 1 holds only nucleotide symbols; for a DNA alignment give "
            "--dna=MODEL.\n");

  // The detail lines of -v are the progress report there.
  std::vector<std::string> verbose = longRun;
  verbose.push_back("-v");
  terminal = onTerminal(dir, verbose);
  EXPECT_EQ(terminal.status, 0);
  EXPECT_EQ(terminal.out, "");
  EXPECT_NE(terminal.err.find("  . "), std::string::npos);
}

TEST_F(ProgressLine, AFailureErasesTheLineBeforeItsMessage) {
  std::string dir = prepare();
  std::ofstream(dir + "/m") << "4\na 0 1 2 3\nb 1 0 2 3\nc 2 2 0 3\nd 3 3 3 0\n";
  std::ofstream(dir + "/t") << "((a,b),(c,x));\n";
  RunResult terminal = onTerminal(dir, {"-i", "m", "-T", "t"});
  if (terminal.status == testing::noTerminal) GTEST_SKIP() << "no pseudo-terminal on this machine";
  EXPECT_EQ(terminal.status, 1);
  const std::string message = "\n Error: leaf 'x' in tree not in distance matrix.\n";
  const std::string first = "\r . User tree: 0:00\033[K";
  EXPECT_EQ(terminal.out.substr(0, first.size()), first) << terminal.out;
  ASSERT_GE(terminal.out.size(), erase.size() + message.size());
  EXPECT_EQ(terminal.out.substr(terminal.out.size() - erase.size() - message.size()),
            erase + message);
}

TEST_F(ProgressLine, AnInterruptErasesTheLine) {
  std::string dir = prepare();
  std::mt19937_64 rng(15);
  const int n = 200;
  DoubleMatrix D = testing::randomMatrix(n, rng);
  std::string text = std::to_string(n) + "\n";
  for (int i = 0; i < n; ++i) {
    text += "t" + std::to_string(i);
    for (int j = 0; j < n; ++j) text += " " + std::to_string(D[i][j]);
    text += "\n";
  }
  std::ofstream(dir + "/m") << text;
  // SPR on 200 taxa outlasts the signal by far.
  RunResult terminal =
      testing::runInTerminal({"-i", "m", "-s"}, dir, "", 120, dir + "/stdout.txt", " . SPR: ");
  if (terminal.status == testing::noTerminal) GTEST_SKIP() << "no pseudo-terminal on this machine";
  EXPECT_EQ(terminal.status, -1);  // ended by the signal
  EXPECT_NE(terminal.out.find(" . SPR: "), std::string::npos);
  ASSERT_GE(terminal.out.size(), erase.size());
  EXPECT_EQ(terminal.out.substr(terminal.out.size() - erase.size()), erase) << terminal.out;
}

TEST_F(ProgressLine, OnOneTerminalTheReplicateCounterIsTheOnlyDisplay) {
  std::string piped = prepare();
  RunResult pipe = testing::runDendrix(longRun, piped);
  ASSERT_EQ(pipe.status, 0) << pipe.err;
  std::string dir = prepare();
  // Standard output and error on one terminal.
  RunResult terminal = testing::runInTerminal(longRun, dir, "", 120);
  if (terminal.status == testing::noTerminal) GTEST_SKIP() << "no pseudo-terminal on this machine";
  ASSERT_EQ(terminal.status, 0) << terminal.out;
  // The counter, whole, and no live line over it; the other phases keep theirs.
  EXPECT_NE(terminal.out.find("\n  [...] 3/3\n"), std::string::npos) << terminal.out;
  EXPECT_EQ(terminal.out.find("Bootstrap replicates:"), std::string::npos) << terminal.out;
  EXPECT_NE(terminal.out.find("\r . Distances: "), std::string::npos) << terminal.out;
  // Without the erased lines, the terminal shows what the pipe received.
  std::string shown;
  for (std::size_t at = 0; at < terminal.out.size();) {
    std::size_t line = terminal.out.find('\r', at);
    shown += terminal.out.substr(at, line == std::string::npos ? line : line - at);
    if (line == std::string::npos) break;
    std::size_t end = terminal.out.find("\033[K", line);
    ASSERT_NE(end, std::string::npos);
    at = end + 3;
  }
  EXPECT_EQ(withoutTime(shown), withoutTime(pipe.out));
  EXPECT_EQ(outputs(dir), outputs(piped));
}

TEST_F(ProgressLine, TheLineFitsANarrowTerminal) {
  std::string dir = prepare();
  const int columns = 25;
  RunResult terminal =
      testing::runInTerminal(longRun, dir, "", 120, dir + "/stdout.txt", "", columns);
  if (terminal.status == testing::noTerminal) GTEST_SKIP() << "no pseudo-terminal on this machine";
  ASSERT_EQ(terminal.status, 0) << terminal.out;
  // Every draw is "\r<text>\033[K" with text short of the last column, so the
  // terminal never wraps it; the long lines are cut, not dropped.
  std::size_t draws = 0, cut = 0;
  for (std::size_t at = terminal.out.find('\r'); at != std::string::npos;
       at = terminal.out.find('\r', at + 1)) {
    std::size_t end = terminal.out.find("\033[K", at);
    ASSERT_NE(end, std::string::npos);
    const std::string text = terminal.out.substr(at + 1, end - at - 1);
    EXPECT_LT(text.size(), static_cast<std::size_t>(columns)) << text;
    if (text.empty()) continue;
    ++draws;
    if (text.size() == columns - 1) ++cut;
  }
  EXPECT_GT(draws, 0u);
  EXPECT_GT(cut, 0u);
  EXPECT_NE(terminal.out.find("\r . Balanced insertion: 0\033[K"), std::string::npos)
      << terminal.out;
}

}  // namespace
}  // namespace dendrix
