/*
 * Plays whole settings dialogues: Get_Input_Interactive reads scripted answers, and the tests
 * compare the Options record and the console text it leaves. run puts the name of an existing
 * matrix file first and expects the dialogue to end normally, while failure takes the complete
 * script and returns the text of the FatalError. Both work on the one record of the fixture, so a
 * second dialogue in a test starts from what the first one set unless Set_Defaults_Input comes
 * between. The questions tested to their limit are repeated ten times, and the eleventh unusable
 * answer stops the run.
 */
#include "app/menu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/settings.h"
#include "core/fatal.h"
#include "scripted_console.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::countOf;
using testing::ScriptedConsole;

const std::string endOfInput =
    "\n Error: Standard input ended before the settings were complete.\n";

class Menu : public ::testing::Test {
 protected:
  // Both files have to exist, because the dialogue asks again for a name it cannot find. The data
  // is a distance matrix, which agrees with the default data type.
  void SetUp() override {
    data_ = testing::writeTempFile("3\na 0 1 2\nb 1 0 3\nc 2 3 0\n", ".phy");
    tree_ = testing::writeTempFile("((a,b),c);\n", ".nwk");
    Set_Defaults_Input(&options_);
  }
  void TearDown() override {
    std::remove(data_.c_str());
    std::remove(tree_.c_str());
  }

  // Runs the dialogue on `answers` (after the input file name); returns the
  // console output.
  std::string run(const std::string& answers) {
    // The console has to exist before the dialogue starts and until its output is read, as it
    // supplies the input and collects the text.
    ScriptedConsole console(data_ + "\n" + answers);
    Get_Input_Interactive(&options_);
    unread_ = console.unread();
    return console.output();
  }

  // The fatal message of a dialogue that must stop.
  std::string failure(const std::string& answers, std::string* output = nullptr) {
    // Nothing is put before the answers here, so a script can end, or go wrong, at the input file
    // name itself.
    ScriptedConsole console(answers);
    try {
      Get_Input_Interactive(&options_);
    } catch (const FatalError& error) {
      if (output) *output = console.output();
      return error.text;
    }
    ADD_FAILURE() << "the dialogue ended normally";
    return "";
  }

  // The last screen drawn in `output`, up to its question.
  static std::string lastScreen(const std::string& output) {
    // A screen begins by clearing the terminal and moving the cursor home, so the last such
    // sequence starts the last screen. Searching all the output would also find lines of older
    // screens with values since changed.
    std::size_t at = output.rfind("\033[2J\033[H");
    return at == std::string::npos ? "" : output.substr(at);
  }

  Options options_;
  std::string data_, tree_, unread_;
};

TEST_F(Menu, DefaultScreenAndAcceptance) {
  std::string output = run("y\n");
  // The comparison is exact, padding included. The lines for a model, bootstrap, gamma, gaps and
  // matrix output are absent because the input is a matrix, and the W line because NNI is on.
  const std::string screen =
      std::string("\033[2J\033[H") + "\n - Dendrix " + DENDRIX_VERSION + " - \n\n\n" +
      "Settings for this run:\n\n"
      "  M                                       Initial tree: build method\n"
      "              (balanced_GME, OLS_GME, BIONJ, NJ or UNJ) or user tree  Balanced        \n"
      "  I                         Input data type (matrix, DNA or protein)  Matrix          \n"
      "  D                                               Number of datasets  1               \n"
      "  F               PHYLIP names kept whole (not cut to 20 characters)  no              \n"
      "  N            Type of tree swapping (balanced_NNI, OLS_NNI or none)  Balanced        \n"
      "  S                                               SPR postprocessing  no              \n"
      "  T                                               TBR postprocessing  no              \n"
      "\n\nAre these settings correct? (type  Y  or letter for one to change)  ";
  EXPECT_EQ(output, "Enter your input data file name > " + screen);
  EXPECT_EQ(options_.inputDataName, data_);
  EXPECT_EQ(options_.outputTreeName, data_ + "_dendrix_tree.txt");
  EXPECT_EQ(options_.outputInfoName, data_ + "_dendrix_stat.txt");
  // The dialogue names the bootstrap file even though no replicates were asked for.
  EXPECT_EQ(options_.outputBootName, data_ + "_dendrix_boot.txt");
  EXPECT_EQ(unread_, "");
}

// The letters of an alignment's settings: data type, model, replicates,
// gamma, gap removal and matrix output, each shown on the screen once the
// input is an alignment.
TEST_F(Menu, AlignmentSettingsLetters) {
  // The letters and their answers alternate: i is answered by d, e by t, b by 5 and g by 0.5,
  // while r and o are switches without a question. The data type comes first because e is refused
  // while the input is a matrix.
  std::string output = run("i\nd\ne\nt\nb\n5\ng\n0.5\nr\no\ny\n");
  EXPECT_EQ(options_.inputType, DataType::DNA);
  EXPECT_EQ(options_.dnaModel, DnaModel::TN93);
  EXPECT_EQ(options_.bootstraps, 5);
  EXPECT_DOUBLE_EQ(options_.gamma, 0.5);
  EXPECT_TRUE(options_.removeGaps);
  EXPECT_TRUE(options_.writeMatrix);
  EXPECT_NE(lastScreen(output).find(
                "  I                         Input data type (matrix, DNA or protein)  DNA       "
                "      \n"
                "  E                                           DNA evolutionary model  TN93      "
                "      \n"
                "  B                                  Bootstrap: number of replicates  5         "
                "      \n"
                "  G                      Gamma shape of rates across sites (0: none)  0.500000  "
                "      \n"
                "  R                                           Remove sites with gaps  yes       "
                "      \n"
                "  O                              Output calculated distance matrices  yes       "
                "      \n"),
            std::string::npos)
      << lastScreen(output);
  EXPECT_NE(output.find("Choose your input data type: (M)atrix, (D)NA or (P)rotein > "),
            std::string::npos);

  // Proteins, a likelihood model, then scoring-matrix distances, which ask
  // for their matrix; R and O switch back.
  Set_Defaults_Input(&options_);
  // x is no protein model, so the same question is put again and takes wag. Choosing s then asks
  // for a file, for which the distance matrix serves, as its contents are not checked here. The
  // two r cancel out.
  output = run("i\nprotein\ne\nx\nwag\ne\ns\n" + data_ + "\nr\nr\ny\n");
  EXPECT_EQ(options_.inputType, DataType::PROTEIN);
  EXPECT_EQ(options_.proteinModel, ProteinModel::SCOREDIST);
  EXPECT_EQ(options_.inputScoringName, data_);
  EXPECT_FALSE(options_.removeGaps);
  EXPECT_EQ(countOf(output, "\nInvalid protein model chosen\nEnter a new value > "), 1);
  EXPECT_NE(output.find("Enter the scoring matrix file name > "), std::string::npos);
  EXPECT_NE(lastScreen(output).find("Protein evolutionary model  Scoring matrix"),
            std::string::npos);

  // A distance matrix has no model to choose: E says so, and only I is shown.
  Set_Defaults_Input(&options_);
  output = run("e\ny\n");
  EXPECT_NE(lastScreen(output).find(
                "E: a model is chosen for an alignment; choose DNA or protein input first (I).\n"
                "\nAre these settings correct?"),
            std::string::npos);
  EXPECT_EQ(countOf(lastScreen(output), "  B "), 0);
}

// A letter that names no setting says so once, on the screen drawn after it;
// Enter alone only redraws.
TEST_F(Menu, UnknownLetterGetsAOneLineMessage) {
  // q draws a screen with the message, Enter draws one without it, and 7 draws the last one with
  // its own message. The letter is shown in upper case.
  std::string output = run("q\n\n7\ny\n");
  EXPECT_EQ(countOf(output, "Unknown letter 'Q': type Y, or the letter of a setting.\n"), 1);
  EXPECT_EQ(countOf(output, "Unknown letter '7': type Y, or the letter of a setting.\n"), 1);
  EXPECT_EQ(countOf(output, "Unknown letter"), 2);
  EXPECT_EQ(countOf(lastScreen(output), "Unknown letter"), 1);
}

TEST_F(Menu, InputFileAskedAgainUntilItExists) {
  // run is not used because it would put the valid name first. An empty answer counts as the name
  // of a missing file.
  ScriptedConsole console("missing.phy\n\n" + data_ + "\nY\n");
  Get_Input_Interactive(&options_);
  std::string output = console.output();
  EXPECT_EQ(output.substr(0, output.find("\033[2J")),
            "Enter your input data file name > The file 'missing.phy' doesn't exist\n"
            "Enter your input data file name > The file '' doesn't exist\n"
            "Enter your input data file name > ");
  EXPECT_EQ(options_.inputDataName, data_);
}

TEST_F(Menu, EleventhMissingInputFileStops) {
  std::string answers;
  // Ten names are refused with a new question; the eleventh, last%s, ends the run, so the valid
  // name after it is not reached.
  for (int i = 0; i < 10; ++i) answers += "nofile%d\n";  // printed as text, not as a format
  answers += "last%s\n" + data_ + "\n";
  std::string output;
  EXPECT_EQ(failure(answers, &output), "\n Error: \nErr : the file 'last%s' doesn't exist\n\n");
  EXPECT_EQ(countOf(output, "The file 'nofile%d' doesn't exist\n"), 10);
}

TEST_F(Menu, MethodsAndTheirBranchLengths) {
  struct Case {
    const char* answer;
    Method method;
    BranchLength branchLength;
  };
  // BIONJ is reached by i because b means balanced. The neighbour-joining methods leave the branch
  // lengths at NONE, whereas OLS and balanced insertion choose their own kind.
  const Case cases[] = {
      {"bionj", Method::BIONJ, BranchLength::NONE}, {"i", Method::BIONJ, BranchLength::NONE},
      {"N", Method::NJ, BranchLength::NONE},        {"unj", Method::UNJ, BranchLength::NONE},
      {"o", Method::OLS, BranchLength::OLS},        {"OLS_GME", Method::OLS, BranchLength::OLS},
      {"balanced", Method::BAL, BranchLength::BAL}, {"b", Method::BAL, BranchLength::BAL}};
  for (const Case& c : cases) {
    Set_Defaults_Input(&options_);
    options_.branchLength = static_cast<BranchLength>(-1);  // shows that the choice sets it
    std::string output = run(std::string("m\n") + c.answer + "\ny\n");
    EXPECT_EQ(options_.method, c.method) << c.answer;
    EXPECT_EQ(options_.branchLength, c.branchLength) << c.answer;
    EXPECT_NE(output.find("Choose your method: (b)alanced_GME, (O)LS_GME, B(I)ONJ, (N)J, (U)NJ or "
                          "u(s)er > "),
              std::string::npos);
    EXPECT_NE(lastScreen(output).find("or user tree  " + constantToStr(c.method)),
              std::string::npos);
  }
}

TEST_F(Menu, BionjWithoutNniShowsTheLineOfferingNone) {
  std::string screen = lastScreen(run("m\nbionj\nn\nnone\ny\n"));
  EXPECT_NE(screen.find("or user tree  BIONJ           \n"), std::string::npos);
  // The W line stands between N and S, and None is already its value because choosing bionj set
  // it.
  EXPECT_NE(screen.find("  N            Type of tree swapping (balanced_NNI, OLS_NNI or none)  "
                        "None            \n"
                        "  W  Branch lengths assigned to the topology (balanced, OLS or none)  "
                        "None            \n"
                        "  S "),
            std::string::npos)
      << screen;
  EXPECT_EQ(options_.nni, NniType::NONE);
}

TEST_F(Menu, BranchLengthLineOnlyWithoutNni) {
  // Default NNI: no W line, and W changes nothing.
  std::string output = run("w\ny\n");
  EXPECT_EQ(countOf(output, "  W "), 0);
  EXPECT_EQ(countOf(output, "Choose your branch lengths"), 0);
  EXPECT_EQ(options_.branchLength, BranchLength::BAL);

  // Balanced insertion without NNI: none is not offered and not accepted.
  Set_Defaults_Input(&options_);
  // The first n is the setting, the second its answer none. After w, the answer none is refused
  // because the method is still balanced, and ols is taken for the same question.
  output = run("n\nn\nw\nnone\nols\ny\n");
  EXPECT_NE(output.find("  W        Branch lengths assigned to the topology (balanced or OLS)  "
                        "Balanced        \n"),
            std::string::npos);
  EXPECT_NE(output.find("Choose your branch lengths to assign to the topology: (b)alanced or "
                        "(O)LS) > \nInvalid branch length\nEnter a new value > "),
            std::string::npos);
  EXPECT_EQ(options_.branchLength, BranchLength::OLS);

  // NJ without NNI: none is allowed.
  Set_Defaults_Input(&options_);
  // Choosing b first moves the branch lengths away from the NONE that nj set, so the final NONE
  // can only come from the second w.
  output = run("m\nnj\nn\nn\nw\nb\nw\nn\ny\n");
  EXPECT_EQ(countOf(output,
                    "Choose your branch lengths to assign to the topology: (b)alanced, "
                    "(O)LS) or (n)one > "),
            2);
  EXPECT_EQ(countOf(output, "Invalid branch length"), 0);
  EXPECT_EQ(options_.branchLength, BranchLength::NONE);
}

TEST_F(Menu, TogglesAndRedraws) {
  // s twice ends where it began, and t once leaves TBR on. The closing y draws no further screen.
  std::string output = run("s\ns\nt\nf\n\n\ny\n");
  EXPECT_EQ(options_.spr, 0);
  EXPECT_EQ(options_.tbr, 1);
  EXPECT_TRUE(options_.fullNames);
  EXPECT_EQ(countOf(output, "\033[2J\033[H"), 7);  // first screen, one per letter, two per Enter
  EXPECT_NE(lastScreen(output).find("TBR postprocessing  yes             \n"), std::string::npos);
  EXPECT_NE(lastScreen(output).find("SPR postprocessing  no              \n"), std::string::npos);
  EXPECT_NE(lastScreen(output).find("(not cut to 20 characters)  yes             \n"),
            std::string::npos);
}

TEST_F(Menu, DatasetsQuestion) {
  std::string output = run("d\nabc\n-2\n4\ny\n");
  EXPECT_EQ(options_.datasets, 4);
  // As -d takes it: a whole positive integer, not a leading one.
  std::string whole = run("d\n1e3\n2.5\n3\ny\n");
  // The second dialogue started from 4 datasets, so 3 has to come from its own answer. Taking
  // leading digits would read 1e3 as 1 and 2.5 as 2, and neither would be refused.
  EXPECT_EQ(options_.datasets, 3);
  EXPECT_EQ(countOf(whole, "The number of datasets must be a positive integer"), 2);
  EXPECT_NE(output.find("Number of datatsets > \nThe number of datasets must be a positive "
                        "integer\nEnter a new value > \nThe number of datasets must be a positive "
                        "integer\nEnter a new value > "),
            std::string::npos);
  EXPECT_NE(lastScreen(output).find("Number of datasets  4               \n"), std::string::npos);
}

TEST_F(Menu, EleventhUnusableAnswerStops) {
  struct Case {
    std::string letter, bad, message;
  };
  // No case chooses an alignment, yet b and g still put their questions. The value 1e16 is a
  // proper number and fails only by exceeding 1000000.
  const Case cases[] = {
      {"d", "0", "\nErr : the number of datasets must be a positive integer\n"},
      {"m", "bal", "\nErr : invalid method choosen\n"},
      {"n", "x", "\nErr : invalid NNI choosen\n"},
      {"i", "text", "\nErr : invalid data type chosen\n"},
      {"b", "-1", "\nErr : the number of replicates must be a whole number\n"},
      {"g", "abc", "\nErr : the gamma shape must be a number from 0 to 1000000\n"},
      {"g", "1e16", "\nErr : the gamma shape must be a number from 0 to 1000000\n"},
  };
  for (const Case& c : cases) {
    std::string answers = data_ + "\n" + c.letter + "\n";
    // The first answer and ten repeats make eleven, which leaves ten requests for a new value
    // before the stop.
    for (int i = 0; i < 11; ++i) answers += c.bad + "\n";
    answers += "b\n1\ny\n";  // never reached
    std::string output;
    EXPECT_EQ(failure(answers, &output), "\n Error: " + c.message + "\n") << c.letter;
    EXPECT_EQ(countOf(output, "Enter a new value > "), 10) << c.letter;
  }
  Set_Defaults_Input(&options_);
  // W asks only when NNI is none, so this is set in the record beforehand; the dialogue starts
  // from the record it is given.
  options_.nni = NniType::NONE;
  std::string answers = data_ + "\nw\n";
  for (int i = 0; i < 11; ++i) answers += "n\n";  // none is not allowed with balanced insertion
  EXPECT_EQ(failure(answers), "\n Error: \nErr : invalid branch length\n\n");
}

TEST_F(Menu, StartingTreeDialogue) {
  std::string output = run("m\ns\nnot_there.nwk\n" + tree_ + "\ny\n");
  EXPECT_EQ(options_.method, Method::USER);
  EXPECT_EQ(options_.inputTopologyName, tree_);
  EXPECT_NE(output.find("u(s)er > \nEnter the starting tree topology file name > The file "
                        "'not_there.nwk' doesn't exist\nEnter the starting tree topology file "
                        "name > "),
            std::string::npos);
  EXPECT_NE(lastScreen(output).find("or user tree  User            \n"), std::string::npos);

  // A file is set: an empty answer asks for a new one ...
  std::string other = testing::writeTempFile("(a,b,c);\n", ".nwk");
  // No defaults are restored, because the question about changing appears only when a tree file is
  // already set. The empty line means yes there, and the next answer is the new name.
  output = run("m\nuser\n\n" + other + "\ny\n");
  EXPECT_NE(output.find("\nStarting tree topology file: '" + tree_ +
                        "'\nDo you wish to change ? (Y/n) > \nEnter the starting tree topology "
                        "file name > "),
            std::string::npos);
  EXPECT_EQ(options_.inputTopologyName, other);
  // ... "yes" too, and "n" keeps it.
  run("m\ns\nyes\n" + tree_ + "\ny\n");
  EXPECT_EQ(options_.inputTopologyName, tree_);
  output = run("m\ns\nn\ny\n");
  EXPECT_EQ(options_.inputTopologyName, tree_);
  EXPECT_EQ(countOf(output, "Enter the starting tree topology file name"), 0);
  std::remove(other.c_str());
}

TEST_F(Menu, UserMethodKeepsBranchLengths) {
  // OLS differs from the default BAL, so a method choice that reset the branch lengths would be
  // noticed.
  options_.branchLength = BranchLength::OLS;
  run("m\ns\n" + tree_ + "\ny\n");
  EXPECT_EQ(options_.branchLength, BranchLength::OLS);
}

TEST_F(Menu, EleventhMissingTreeFileStops) {
  std::string answers = data_ + "\nm\ns\n";
  // The names are numbered from 0, so the eleventh one is gone10.nwk, the one the message must
  // name.
  for (int i = 0; i < 11; ++i) answers += "gone" + std::to_string(i) + ".nwk\n";
  EXPECT_EQ(failure(answers), "\n Error: \nErr : the file 'gone10.nwk' doesn't exist\n\n");
}

TEST_F(Menu, EndOfInputAnywhereStops) {
  // The scripts run out at several points of the dialogue, which has to stop with the same error
  // instead of repeating its question without end.
  const std::string cuts[] = {
      "",                  // before the input file name
      "nofile\n",          // while asking again for it
      data_ + "\n",        // at the settings letter
      data_ + "\ns\n",     // after a toggle
      data_ + "\nd\n",     // inside a question
      data_ + "\nd\nx\n",  // while asking again
      data_ + "\nm\ns\n",  // at the tree file name
  };
  for (const std::string& cut : cuts) EXPECT_EQ(failure(cut), endOfInput) << cut;
}

}  // namespace
}  // namespace dendrix
