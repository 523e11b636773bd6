// The command line and the interactive menu of the real binary, driven with
// arguments and scripted console input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "run/settings.h"
#include "run_binary.h"
#include "run_terminal.h"
#include "scripted_console.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::countOf;
using testing::RunResult;

const std::string matrix4 =
    "4\n"
    "alpha 0.0 0.3 0.5 0.6\n"
    "beta  0.3 0.0 0.6 0.7\n"
    "gamma 0.5 0.6 0.0 0.3\n"
    "delta 0.6 0.7 0.3 0.0\n";

const std::string endOfInput =
    "\n Error: Standard input ended before the settings were complete.\n";

class SettingsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::makeTempDir();
    ASSERT_FALSE(dir_.empty());
    write("data.phy", matrix4);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  bool exists(const std::string& name) { return std::filesystem::exists(dir_ + "/" + name); }
  std::string read(const std::string& name) { return testing::readFile(dir_ + "/" + name); }

  RunResult run(const std::vector<std::string>& args, const std::string& input = "") {
    return testing::runDendrix(args, dir_, input);
  }

  std::string dir_;
};

TEST_F(SettingsEndToEnd, HelpAndVersion) {
  RunResult help = run({"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, usageText());
  EXPECT_EQ(help.err, "");
  RunResult version = run({"--version", "-i", "data.phy"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, versionText() + "\n");
  EXPECT_FALSE(exists("data.phy_dendrix_tree.txt"));
}

TEST_F(SettingsEndToEnd, OptionErrorsGoToStandardErrorWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-i", "data.phy", "-m", "bal"}, "\n. Error: -m option: 'BAL' invalid method.\n"},
      {{"-i", "nothing.phy"}, "\n. Error: -i option: 'nothing.phy' file does not exist.\n"},
      {{"-i", "data.phy", "-d", "0"},
       "\n. Error: -d option: '0' invalid value for number of datasets.\n"},
      {{"-i", "data.phy", "--dna=scoredist"},
       "\n. Error: --dna option: scoring-matrix distances need a scoring matrix file; give it "
       "with -S file.\n"},
      {{"-s", "data.phy"}, "\n Error: You must provide an input file.\n"},
  };
  for (const Case& c : cases) {
    RunResult result = run(c.args);
    EXPECT_EQ(result.status, 1) << c.args.back();
    EXPECT_EQ(result.err, c.err) << c.args.back();
    EXPECT_EQ(result.out, "") << c.args.back();
  }
  EXPECT_FALSE(exists("data.phy_dendrix_tree.txt"));
}

TEST_F(SettingsEndToEnd, MenuStopsAfterElevenUnusableAnswers) {
  std::string answers = "data.phy\nd\n";
  for (int i = 0; i < 11; ++i) answers += "0\n";
  RunResult result = run({}, answers + "3\ny\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "\n Error: \nErr : the number of datasets must be a positive integer\n\n");
  EXPECT_EQ(countOf(result.out, "\nThe number of datasets must be a positive integer\n"), 10);
  EXPECT_FALSE(exists("data.phy_dendrix_tree.txt"));
}

TEST_F(SettingsEndToEnd, MenuStopsAtTheEndOfInput) {
  const std::string cuts[] = {"", "data.phy\n", "data.phy\ns\nt\n", "data.phy\nm\n",
                              "data.phy\nm\ns\nno.nwk\n"};
  for (const std::string& cut : cuts) {
    RunResult result = run({}, cut);
    EXPECT_EQ(result.status, 1) << cut;
    EXPECT_EQ(result.err, endOfInput) << cut;
  }
}

TEST_F(SettingsEndToEnd, ExistingOutputsAskReplaceOrAppendUntilTheEleventhAnswer) {
  write("data.phy_dendrix_stat.txt", "old info\n");
  std::string answers = "data.phy\ny\n";
  for (int i = 0; i < 10; ++i) answers += "x\n";
  RunResult result = run({}, answers + "r\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "\n Error: \n\n");
  EXPECT_NE(result.out.find("\n The file(s):\n  'data.phy_dendrix_stat.txt'\n already exist(s).\n"
                            "\n Do you want to Replace or Append ? > "),
            std::string::npos);
  EXPECT_EQ(countOf(result.out, "Please type R or A > "), 10);
  EXPECT_EQ(read("data.phy_dendrix_stat.txt"), "old info\n");

  result = run({}, "data.phy\ny\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, endOfInput);
}

TEST_F(SettingsEndToEnd, TerminalDialogue) {
  // Toggle S and T on a real terminal, then end the input with Ctrl-D.
  RunResult result = testing::runInTerminal({}, dir_, "data.phy\ns\nt\n\x04");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(countOf(result.out, "\033[2J\033[H"), 3);
  EXPECT_NE(result.out.find("SPR postprocessing  yes             \n"
                            "  T                                               TBR postprocessing"
                            "  yes             \n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find(endOfInput), std::string::npos);
}

}  // namespace
}  // namespace dendrix
