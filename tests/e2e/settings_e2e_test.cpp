// The command line and the interactive menu of the real binary, driven with
// arguments and scripted console input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/settings.h"
#include "run_binary.h"
#include "run_terminal.h"
#include "scripted_console.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::countOf;
using testing::RunResult;

// The distances fit one tree exactly, with alpha and beta on one side and gamma and delta on the
// other. Of the three ways to pair the taxa, alpha-beta plus gamma-delta sums to 0.3 + 0.3 = 0.6,
// while the other two both sum to 1.2.
const std::string matrix4 =
    "4\n"
    "alpha 0.0 0.3 0.5 0.6\n"
    "beta  0.3 0.0 0.6 0.7\n"
    "gamma 0.5 0.6 0.0 0.3\n"
    "delta 0.6 0.7 0.3 0.0\n";

const std::string endOfInput =
    "\n Error: Standard input ended before the settings were complete.\n";

// Each test gets a folder of its own holding data.phy, and the binary runs inside it. Arguments
// and default output names can therefore be relative, and a test sees no outputs of another.
class SettingsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::makeTempDir();
    // A fatal failure here keeps the test body from running. With an empty dir_ the helpers below
    // would build paths at the root of the file system, such as /data.phy.
    ASSERT_FALSE(dir_.empty());
    write("data.phy", matrix4);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(const std::string& name, const std::string& text) {
    // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
    // before a run reads them. Binary mode keeps the line ends as given.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  bool exists(const std::string& name) { return std::filesystem::exists(dir_ + "/" + name); }
  std::string read(const std::string& name) { return testing::readFile(dir_ + "/" + name); }

  // The input is the whole console script of the run. A script that is too short makes the menu
  // meet the end of its input, which several tests below do on purpose.
  RunResult run(const std::vector<std::string>& args, const std::string& input = "") {
    return testing::runDendrix(args, dir_, input);
  }

  std::string dir_;
};

TEST_F(SettingsEndToEnd, HelpAndVersion) {
  RunResult help = run({"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, usageText(false));  // a pipe gets no terminal styles
  EXPECT_EQ(help.out.find('\033'), std::string::npos);
  EXPECT_EQ(help.err, "");
  // The input named here exists, so nothing but --version stops this run from building a tree. The
  // check for the tree file below shows that it does stop it.
  RunResult version = run({"--version", "-i", "data.phy"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, versionText() + "\n");
  EXPECT_FALSE(exists("data.phy_dendrix_tree.txt"));
}

// The help screen without its terminal styles.
std::string plainText(const std::string& styled) {
  std::string plain;
  for (std::size_t k = 0; k < styled.size(); ++k) {
    if (styled[k] == '\033') {
      // This lands on the 'm' that closes the style sequence, and the loop's own ++k then steps
      // past it: "\033[1mNAME\033[0m" gives "NAME".
      k = styled.find('m', k);
      // A sequence without an 'm' drops the rest of the text. Leaving the loop is needed, because
      // ++k on npos wraps to 0 and the scan would start again for ever.
      if (k == std::string::npos) break;
      continue;
    }
    plain += styled[k];
  }
  return plain;
}

// The option forms (-x, --name) on one line of the help screen.
std::vector<std::string> optionForms(const std::string& line) {
  std::vector<std::string> forms;
  for (std::size_t k = 0; k < line.size(); ++k) {
    // A dash opens a form only at the start of the line or after a tab, a space or a comma, so the
    // hyphen within a word is passed over.
    if (line[k] != '-' ||
        (k > 0 && line[k - 1] != '\t' && line[k - 1] != ' ' && line[k - 1] != ','))
      continue;
    // First past the leading dashes, then past the letters and underscores of the name:
    // "--dna=model" stops at '=' and yields "--dna". If nothing follows the dashes, npos goes
    // through the second search unchanged and becomes the end of the line.
    std::size_t end = line.find_first_not_of('-', k);
    end = line.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_", end);
    if (end == std::string::npos) end = line.size();
    forms.push_back(line.substr(k, end - k));
    // The ++k that follows also skips the character that ended the form. No form is lost: in
    // "-b,--bootstrap" the skipped character is the comma, and the next dash still sees it as its
    // predecessor.
    k = end;
  }
  return forms;
}

// The styles reach a terminal that shows them: not one whose TERM is dumb,
// nor with NO_COLOR set.
TEST_F(SettingsEndToEnd, HelpStylesOnlyOnATerminalThatShowsThem) {
  struct Case {
    const char* term;     // nullptr: unset
    const char* noColor;  // nullptr: unset
    bool styled;
  };
  // An empty NO_COLOR counts as unset, so the second row still expects styles. The last row has no
  // TERM at all and expects the same plain text as a dumb terminal.
  const Case cases[] = {
      {"xterm", nullptr, true}, {"xterm-256color", "", true}, {"xterm", "1", false},
      {"dumb", nullptr, false}, {nullptr, nullptr, false},
  };
  const char* term = std::getenv("TERM");
  // The value is copied because setenv may overwrite or release the text that getenv points to.
  // After the loop the pointer itself serves only to tell whether TERM was set.
  const std::string savedTerm = term ? term : "";
  for (const Case& c : cases) {
    // The variables are changed in this process and none are handed to runInTerminal, so the test
    // relies on the run inheriting them. Both are set or removed in each round, so no case keeps a
    // value of the one before.
    if (c.term)
      setenv("TERM", c.term, 1);
    else
      unsetenv("TERM");
    if (c.noColor)
      setenv("NO_COLOR", c.noColor, 1);
    else
      unsetenv("NO_COLOR");
    RunResult r = testing::runInTerminal({"-h"}, dir_, "");
    if (r.status == testing::noTerminal) GTEST_SKIP() << "no pseudo-terminal here";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, usageText(c.styled)) << (c.term ? c.term : "(no TERM)");
  }
  // A null pointer means that TERM was absent at the start. It is then removed again, since an
  // empty TERM is not the same as none.
  if (term)
    setenv("TERM", savedTerm.c_str(), 1);
  else
    unsetenv("TERM");
  unsetenv("NO_COLOR");
}

// The synopsis names every option the OPTIONS block describes.
TEST(SettingsHelp, SynopsisListsEveryOption) {
  const std::string plain = usageText(false);
  const std::size_t synopsis = plain.find("SYNOPSIS\n");
  const std::size_t options = plain.find("OPTIONS\n");
  ASSERT_NE(synopsis, std::string::npos);
  ASSERT_NE(options, std::string::npos);
  // The length is a difference of unsigned positions, so SYNOPSIS has to come before OPTIONS. In
  // the other order it would wrap and take in the whole rest of the text, option entries included.
  const std::string head = plain.substr(synopsis, options - synopsis);
  std::istringstream lines(plain.substr(options));
  int entries = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("\t-", 0) != 0) continue;
    // The first form of the entry: -x, or --name for the long-only ones.
    const std::string form = line.substr(1, line.find_first_of(" =,", 1) - 1);
    // For an entry "\t-x file" the first space is at 3, and less the tab that leaves the two
    // characters "-x". The bracket ties the match to the start of a synopsis item, but what
    // follows the form there is not checked.
    EXPECT_NE(head.find("[" + form), std::string::npos) << form;
    ++entries;
  }
  // Without a lower bound the test would pass with nothing checked if the entries were no longer
  // indented by one tab.
  EXPECT_GT(entries, 25);
}

// The README's option table names every form the help screen lists.
TEST(SettingsReadme, OptionTableHoldsEveryOptionOfTheHelpScreen) {
  std::string table;
  std::istringstream readme(testing::readFile(DENDRIX_README));
  // Only rows whose first cell opens with a backtick are kept, so prose elsewhere in the README
  // that mentions an option does not count.
  for (std::string line; std::getline(readme, line);)
    if (line.rfind("| `", 0) == 0) table += line + "\n";
  ASSERT_FALSE(table.empty());
  int forms = 0;
  std::istringstream lines(plainText(usageText()));
  for (std::string line; std::getline(lines, line);) {
    // An entry's forms sit on a line indented by one tab; its text by two.
    if (line.rfind("\t-", 0) != 0) continue;
    for (const std::string& option : optionForms(line)) {
      bool found = false;
      // Each place where the form follows a backtick is tried until one also ends there, with a
      // backtick, '=', a space or '['. So `--output_matrix` cannot stand in for a form "--output":
      // the next character is '_'.
      for (std::size_t at = table.find("`" + option); at != std::string::npos && !found;
           at = table.find("`" + option, at + 1))
        found = std::string("`= [").find(table[at + 1 + option.size()]) != std::string::npos;
      EXPECT_TRUE(found) << option;
      ++forms;
    }
  }
  EXPECT_GT(forms, 40);
}

TEST_F(SettingsEndToEnd, OptionErrorsGoToStandardErrorWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // For -m, -n and -w the error line shows the value in capitals while the hint keeps it as typed,
  // so 'Bal' appears as both 'BAL' and 'Bal'. In the last row -s takes no value, which leaves
  // data.phy as a stray argument.
  const Case cases[] = {
      {{"-i", "data.phy", "-m", "bal"},
       "\n. Error: -m option: 'BAL' invalid method.\n Hint: 'bal' is not a method: "
       "Balanced_GME, OLS_GME, BIONJ, NJ, UNJ or User.\n"},
      {{"-i", "data.phy", "-n", "x"},
       "\n. Error: -n option: 'X' invalid NNI type.\n Hint: 'x' is not an NNI type: "
       "Balanced_NNI, OLS_NNI or None.\n"},
      {{"-i", "data.phy", "-w", "Bal"},
       "\n. Error: -w option: 'BAL' invalid branch length type.\n Hint: 'Bal' is not a branch "
       "length type: Balanced, OLS or None.\n"},
      {{"-i", "data.phy", "--dna=F85"},
       "\n. Error: --dna option: 'F85' is not a DNA model: F84, TN93, K2P, JC69, "
       "TransversionOnly, LogDet or Scoredist (with -S).\n"},
      {{"-i", "nothing.phy"}, "\n. Error: -i option: 'nothing.phy' file does not exist.\n"},
      {{"-i", "data.phy", "-d", "0"},
       "\n. Error: -d option: '0' invalid value for number of datasets.\n"},
      // Not read as their leading integer: each would run one data set.
      {{"-i", "data.phy", "-d", "1e3"},
       "\n. Error: -d option: '1e3' invalid value for number of datasets.\n"},
      {{"-i", "data.phy", "-d", "1.5"},
       "\n. Error: -d option: '1.5' invalid value for number of datasets.\n"},
      {{"-i", "data.phy", "-d", "abc"},
       "\n. Error: -d option: 'abc' invalid value for number of datasets.\n"},
      {{"-i", "data.phy", "--dna=scoredist"},
       "\n. Error: --dna option: scoring-matrix distances need a scoring matrix file; give it "
       "with -S file.\n"},
      {{"-s"}, "\n Error: You must provide an input file.\n"},
      {{"-s", "data.phy"},
       "\n. Error: unexpected argument 'data.phy'.\nRun 'dendrix -h' for the options.\n"},
  };
  for (const Case& c : cases) {
    RunResult result = run(c.args);
    EXPECT_EQ(result.status, 1) << c.args.back();
    EXPECT_EQ(result.err, c.err) << c.args.back();
    EXPECT_EQ(result.out, "") << c.args.back();
  }
  // Checked once after all cases, since a tree left by one of them would still be there: no
  // refused command line got as far as a run on data.phy.
  EXPECT_FALSE(exists("data.phy_dendrix_tree.txt"));
}

// Long names with '-' for '_' run as the table's spelling runs; a misspelt
// one is named once, on standard error, with the option meant.
TEST_F(SettingsEndToEnd, OptionSpellings) {
  write("aln.phy", "3 8\na ACGTACGT\nb ACGTACGA\nc ACGAACGA\n");
  const std::vector<std::vector<std::string>> spellings = {
      {"--input_data=aln.phy", "--output_tree=t", "--output_info=i", "--dna=k", "--output_matrix=m",
       "--branch_length=o", "--NNI=n", "--remove_gap"},
      {"--input-data=aln.phy", "--output-tree=t", "--output-info=i", "--dna=k", "--output-matrix=m",
       "--branch-length=o", "--NNI=n", "--remove-gap"},
  };
  std::string first[2];
  for (const std::vector<std::string>& args : spellings) {
    RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Both rounds write to the same names. Equal bytes therefore also need the second run to
    // replace t and m, because appending would double them.
    const std::string files = read("t") + read("m");
    if (first[0].empty())
      first[0] = files;
    else
      EXPECT_EQ(files, first[0]);
  }
  RunResult misspelt = run({"-i", "aln.phy", "--bootstrp=10"});
  EXPECT_EQ(misspelt.status, 1);
  EXPECT_EQ(misspelt.err,
            "\n. Error: '--bootstrp=10' is not an option; did you mean --bootstrap?\n"
            "Run 'dendrix -h' for the options.\n");
}

TEST_F(SettingsEndToEnd, MenuStopsAfterElevenUnusableAnswers) {
  std::string answers = "data.phy\nd\n";
  for (int i = 0; i < 11; ++i) answers += "0\n";
  // The lines after the zeros would complete a valid run of 3 data sets. They must stay without
  // effect, which the missing tree file shows.
  RunResult result = run({}, answers + "3\ny\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "\n Error: \nErr : the number of datasets must be a positive integer\n\n");
  // Ten of the eleven zeros are answered with this message on standard output. The eleventh ends
  // the run, and its text goes to standard error instead.
  EXPECT_EQ(countOf(result.out, "\nThe number of datasets must be a positive integer\n"), 10);
  EXPECT_FALSE(exists("data.phy_dendrix_tree.txt"));
}

TEST_F(SettingsEndToEnd, MenuStopsAtTheEndOfInput) {
  // The input ends at a different question each time: the file name, the menu before and after two
  // toggles, the method, and the user tree after naming a file that is not there.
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
  // The y asks for the run and so raises the question about the existing file. Ten unusable
  // answers use up the patience of the prompt, and the r that follows no longer counts: the run
  // fails and the old file keeps its text.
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

  // With no answer at all, the same question ends with the message for the end of input, not with
  // the bare error above.
  result = run({}, "data.phy\ny\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, endOfInput);
}

TEST_F(SettingsEndToEnd, TerminalDialogue) {
  // Toggle S and T on a real terminal, then end the input with Ctrl-D.
  RunResult result = testing::runInTerminal({}, dir_, "data.phy\ns\nt\n\x04");
  if (result.status == testing::noTerminal) GTEST_SKIP() << "no pseudo-terminal here";
  EXPECT_EQ(result.status, 1);
  // One clearing of the screen for each of the three lines typed: data.phy, s and t.
  EXPECT_EQ(countOf(result.out, "\033[2J\033[H"), 3);
  EXPECT_NE(result.out.find("SPR postprocessing  yes             \n"
                            "  T                                               TBR postprocessing"
                            "  yes             \n"),
            std::string::npos)
      << result.out;
  // The message is looked for in out here, whereas the piped runs find it in err.
  EXPECT_NE(result.out.find(endOfInput), std::string::npos);
}

// The settings block of the information file shows what the run used.
std::string infoLine(const std::string& letter, const std::string& title,
                     const std::string& value) {
  // The title is set flush right in 52 columns and may not be longer, as the unsigned subtraction
  // would wrap. The value is filled up to 15 columns and one more space: "yes" is followed by 12 +
  // 1 spaces. A value of 15 characters or more gets the single space only.
  std::string line = "  " + letter + " ";
  line += std::string(52 - title.size(), ' ') + title + "  " + value;
  return line + std::string(value.size() < 15 ? 15 - value.size() : 0, ' ') + " \n";
}

TEST_F(SettingsEndToEnd, MenuSettingsReachTheRun) {
  write("user.nwk", "((alpha,beta),(gamma,delta));\n");
  struct Case {
    std::string answers, method;
    std::vector<std::string> lines;
  };
  // The same letter means different things at different prompts. After m, s picks the user tree
  // and asks for its file, while at the menu it toggles SPR. In the last row the first n opens the
  // NNI question and the second answers None.
  const Case cases[] = {
      {"m\nb\n", "Balanced", {}},
      {"m\no\n", "OLS", {}},
      {"m\ni\n", "BIONJ", {}},
      {"m\nn\n", "NJ", {}},
      {"m\nu\n", "UNJ", {}},
      {"m\ns\nuser.nwk\n", "User", {}},
      {"s\nt\n",
       "Balanced",
       {infoLine("S", "SPR postprocessing", "yes"), infoLine("T", "TBR postprocessing", "yes")}},
      {"m\nnj\nn\nn\nw\no\nd\n1\n",
       "NJ",
       {infoLine("N", "Type of tree swapping (NNI) (balanced, OLS or none)", "None"),
        infoLine("W", "Branch lengths assigned to the topology", "OLS")}},
  };
  for (const Case& c : cases) {
    // Outputs of the previous case would raise the question whether to replace or append, and the
    // script has no answer to it after its final y.
    std::filesystem::remove(dir_ + "/data.phy_dendrix_tree.txt");
    std::filesystem::remove(dir_ + "/data.phy_dendrix_stat.txt");
    RunResult result = run({}, "data.phy\n" + c.answers + "y\n");
    EXPECT_EQ(result.status, 0) << c.answers << result.err;
    std::string tree = read("data.phy_dendrix_tree.txt");
    for (const char* taxon : {"alpha", "beta", "gamma", "delta"})
      EXPECT_NE(tree.find(taxon), std::string::npos) << c.answers << tree;
    std::string info = read("data.phy_dendrix_stat.txt");
    EXPECT_NE(info.find(infoLine("M", "Initial building method", c.method)), std::string::npos)
        << c.answers << info;
    for (const std::string& line : c.lines)
      EXPECT_NE(info.find(line), std::string::npos) << c.answers << line << info;
  }
}

// The menu's alignment letters reach the run: the information file reports
// them, the replicates and the computed matrix are written.
TEST_F(SettingsEndToEnd, MenuAlignmentSettingsReachTheRun) {
  write("aln.phy", "4 12\na ACGTACGTACGT\nb ACGTACGTACGA\nc ACGAACGTTCGA\nd TCGAACGTTCGA\n");
  // Read as pairs where a letter asks for a value: i d, e k, b 3 and g 0. The r and o are plain
  // toggles, and y starts the run.
  RunResult result = run({}, "aln.phy\ni\nd\ne\nk\nb\n3\ng\n0\nr\no\ny\n");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string info = read("aln.phy_dendrix_stat.txt");
  for (const std::string& line :
       {infoLine("I", "Input data type", "DNA"), infoLine("E", "DNA evolutionary model", "K2P"),
        infoLine("B", "Bootstrap: number of replicates", "3"),
        infoLine("G", "Gamma rate variation across sites", "0.000000"),
        infoLine("R", "Remove sites whith gaps", "yes"),
        infoLine("O", "Output calculated distance matrix", "yes")})
    EXPECT_NE(info.find(line), std::string::npos) << line << info;
  // Each tree in the file ends with one semicolon, so this counts the replicates.
  EXPECT_EQ(countOf(read("aln.phy_dendrix_boot.txt"), ";"), 3);
  EXPECT_EQ(countOf(read("aln.phy_dendrix_mat.txt"), "\na "),
            4);  // the alignment's and 3 replicates'
}

TEST_F(SettingsEndToEnd, ReplaceOrAppendAnswerDecidesTheOpenMode) {
  write("data.phy_dendrix_tree.txt", "old tree\n");
  RunResult result = run({}, "data.phy\ny\na\n");
  EXPECT_EQ(result.status, 0) << result.err;
  std::string tree = read("data.phy_dendrix_tree.txt");
  // The old line is 9 characters long. It must still come first, and the size above 9 shows that a
  // tree was added after it.
  EXPECT_EQ(tree.substr(0, 9), "old tree\n");
  EXPECT_GT(tree.size(), 9u);
  EXPECT_NE(result.out.find("\n The file(s):\n  'data.phy_dendrix_tree.txt'\n already"),
            std::string::npos);

  // The q and the blank line are both unusable and bring one reminder each. The capital R is then
  // taken, and the old text is gone.
  result = run({}, "data.phy\ny\nq\n\nR\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(countOf(result.out, "Please type R or A > "), 2);
  EXPECT_EQ(read("data.phy_dendrix_tree.txt").find("old tree"), std::string::npos);
}

TEST_F(SettingsEndToEnd, CommandLineOutputNames) {
  RunResult result = run({"-i", "data.phy"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(exists("data.phy_dendrix_tree.txt"));
  EXPECT_TRUE(exists("data.phy_dendrix_stat.txt"));
  std::filesystem::create_directory(dir_ + "/sub");
  write("sub/data.phy", matrix4);
  // The default names are the input path with a suffix, so the outputs of an input in a subfolder
  // land beside it, not in the folder of the run.
  result = run({"-i", "sub/data.phy"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(exists("sub/data.phy_dendrix_tree.txt"));
  EXPECT_TRUE(exists("sub/data.phy_dendrix_stat.txt"));
  result = run({"--input_data=data.phy", "-o", "mine.nwk", "--output_info=mine.txt", "-m", "nj"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(read("mine.nwk").find("alpha"), std::string::npos);
  EXPECT_NE(read("mine.txt").find(infoLine("M", "Initial building method", "NJ")),
            std::string::npos);
}

// A later -m overrides the user method of -T: the run is the one without
// -T, byte for byte, and says once that the tree file is left unread.
TEST_F(SettingsEndToEnd, TreeFileBesideAnotherMethodIsNamedAndUnused) {
  write("start.nwk", "(alpha,beta,(gamma,delta));\n");
  const std::string warning =
      "\n Warning: -T option: 'start.nwk' is not used; only -m user reads an input tree file.\n";
  for (const std::string method : {"nj", "b", "o"}) {
    // The two runs differ only in -T and in their output names, which keeps both sets of files for
    // the comparison below.
    RunResult without =
        run({"-i", "data.phy", "-m", method, "-o", "without.nwk", "-I", "without.txt"});
    ASSERT_EQ(without.status, 0) << without.err;
    RunResult with = run(
        {"-i", "data.phy", "-T", "start.nwk", "-m", method, "-o", "with.nwk", "-I", "with.txt"});
    ASSERT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(countOf(with.out, warning), 1) << method << with.out;
    EXPECT_EQ(countOf(without.out, "Warning"), 0) << method;
    EXPECT_EQ(read("with.nwk"), read("without.nwk")) << method;
    EXPECT_EQ(testing::withoutRunRecord(read("with.txt")),
              testing::withoutRunRecord(read("without.txt")))
        << method;
  }
  // -T after -m asks for the user tree; no warning then.
  RunResult user = run({"-i", "data.phy", "-m", "nj", "-T", "start.nwk"});
  ASSERT_EQ(user.status, 0) << user.err;
  EXPECT_EQ(countOf(user.out, "Warning"), 0);
}

TEST_F(SettingsEndToEnd, NoneBranchLengthsPassTheParserButNotTheRunWithInsertion) {
  // -w n is accepted here because -n is left at its default. Adding -n n makes the same choice
  // fail, and the message lacks the "-w option:" of the parser's own errors.
  RunResult result = run({"-i", "data.phy", "-w", "n", "-m", "b"});
  EXPECT_EQ(result.status, 0) << result.err;
  result = run({"-i", "data.phy", "-w", "n", "-m", "b", "-n", "n"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "\n Error: Invalid value for branch length.\n");
}

TEST_F(SettingsEndToEnd, TerminalRunToTheEnd) {
  RunResult result = testing::runInTerminal({}, dir_, "data.phy\nm\ni\ny\n");
  if (result.status == testing::noTerminal) GTEST_SKIP() << "no pseudo-terminal here";
  EXPECT_EQ(result.status, 0) << result.out;
  // The cell for the method is 16 columns wide: the 5 letters of BIONJ and 11 spaces. Finding it
  // shows that the menu was drawn again after the answer i.
  EXPECT_NE(result.out.find("or user tree  BIONJ           \n"), std::string::npos);
  EXPECT_NE(read("data.phy_dendrix_tree.txt").find("delta"), std::string::npos);
}

}  // namespace
}  // namespace dendrix
