/*
 * Tests the ways a settings record comes about: the command line read by getopt_long, a list of
 * named options, and answers typed at the console. parse runs the parser alone on a record of
 * defaults; choose runs chooseSettings, which also derives output names, checks the settings of a
 * bootstrap split and turns to the dialogue when no argument is given. failure calls either one
 * and returns the fatal text, so the tables below can compare messages. The console tests script
 * standard input, and the ReplaceOrAppend fixture adds existing output files for the question
 * about replacing them.
 */
#include "app/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/info_file.h"
#include "app/run_files.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/output_file.h"
#include "golden_files.h"
#include "scripted_console.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::ScriptedConsole;

// The input opener of the settings tests: the look of the named file, which
// is closed again.
InputLook lookAtNamedInput(const Options& settings) {
  // chooseSettings is given this function as its way to look at the input. The look has to be
  // taken between opening and closing; it is returned by value, so it can be used after the input
  // is closed.
  InputFile* in = openInput(settings.inputDataName);
  InputLook look = lookAtInput(*in);
  closeInput(in);
  return look;
}

// Writable argv copies, as getopt_long permutes them.
class Argv {
 public:
  // The program name comes first because getopt_long starts reading at index 1.
  explicit Argv(const std::vector<std::string>& args) {
    storage_.push_back("dendrix");
    for (const std::string& a : args) storage_.push_back(a);
    // Pointers are taken in a second pass, once storage_ is full. Taken during the first loop,
    // they could be left dangling when push_back moves the strings to a larger block.
    for (std::string& s : storage_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }
  // The null that ends the list is not counted: for one argument, pointers_ holds three entries
  // and argc is 2.
  int argc() const { return static_cast<int>(pointers_.size()) - 1; }
  char** argv() { return pointers_.data(); }

 private:
  // pointers_ points into these strings, so none may be added or dropped while argv is in use, and
  // a copied Argv would still point into the original.
  std::vector<std::string> storage_;
  std::vector<char*> pointers_;
};

using OptionsPtr = std::unique_ptr<Options>;

// Common ground for the parser tests: a small distance matrix on disk and helpers that turn one
// argument list into a record or a fatal message.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = testing::writeTempFile("3\na 0 1 2\nb 1 0 3\nc 2 3 0\n", ".phy");
  }
  void TearDown() override {
    // The log level belongs to the process, not to the record, so it is reset for the next test.
    setLogLevel({});
    std::remove(data_.c_str());
  }

  // Only the parser, on a record of defaults.
  OptionsPtr parse(const std::vector<std::string>& args) {
    OptionsPtr options(new Options);
    Set_Defaults_Input(options.get());
    Argv argv(args);
    // The returned flag, which is false after -h, is ignored, so this helper suits lines that lead
    // to a run.
    Get_Input_CommandLine(options.get(), argv.argc(), argv.argv());
    return options;
  }

  OptionsPtr choose(const std::vector<std::string>& args) {
    Argv argv(args);
    // An empty optional, as after --version, becomes a null pointer. An empty argument list starts
    // the dialogue instead of a parse, so such a call needs a scripted console.
    std::optional<Options> chosen = chooseSettings(argv.argc(), argv.argv(), lookAtNamedInput);
    return chosen ? std::make_unique<Options>(*chosen) : nullptr;
  }

  // The fatal message of a parse that must fail, checked to go to stderr.
  std::string failure(const std::vector<std::string>& args, bool whole = false) {
    // whole selects choose, for errors that show only after the parser is done, such as a missing
    // input file or split settings that exclude each other. The parser's own errors come out of
    // parse.
    try {
      if (whole)
        choose(args);
      else
        parse(args);
    } catch (const FatalError& error) {
      return error.text;
    }
    ADD_FAILURE() << "no fatal error";
    return "";
  }

  std::string data_;
};

TEST_F(Settings, RecognisersAcceptWholeWordsOfEachVocabularyInAnyCase) {
  // One field serves two checks: whether it is null says if the test function must accept the
  // word, and its text what the matching get function must return.
  struct Case {
    const char* text;
    const char* code;  // the display text of the code; nullptr: rejected
  };
  // Besides the full words, b, o, n, i, u and s are taken; i stands for BIONJ and s for a user
  // tree, since b and u are in use. A shortened word such as bal, a trailing blank or a word of
  // the NNI list is refused.
  const Case methods[] = {{"b", "Balanced"},
                          {"Balanced", "Balanced"},
                          {"balanced_gme", "Balanced"},
                          {"o", "OLS"},
                          {"OLS", "OLS"},
                          {"ols_GME", "OLS"},
                          {"n", "NJ"},
                          {"nj", "NJ"},
                          {"i", "BIONJ"},
                          {"bionj", "BIONJ"},
                          {"u", "UNJ"},
                          {"UNJ", "UNJ"},
                          {"s", "User"},
                          {"user", "User"},
                          {"bal", nullptr},
                          {"", nullptr},
                          {"bionj ", nullptr},
                          {"balanced_nni", nullptr},
                          {"nj2", nullptr},
                          {"x", nullptr}};
  for (const Case& c : methods) {
    // The word is copied because testM rewrites its argument. getM then gets the upper-cased text,
    // in the order test first, get second.
    std::string text = c.text;
    EXPECT_EQ(testM(text), c.code != nullptr) << c.text;
    if (c.code != nullptr) {
      EXPECT_EQ(constantToStr(getM(text)), c.code) << c.text;
    }
  }
  // The same letter can mean different things in the two lists: n is NJ as a method and None here.
  // balanced_gme belongs to the methods and is refused.
  const Case nnis[] = {{"b", "Balanced"},
                       {"BALANCED", "Balanced"},
                       {"balanced_nni", "Balanced"},
                       {"o", "OLS"},
                       {"ols", "OLS"},
                       {"OLS_NNI", "OLS"},
                       {"n", "None"},
                       {"none", "None"},
                       {"balanced_gme", nullptr},
                       {"no", nullptr},
                       {"", nullptr}};
  for (const Case& c : nnis) {
    std::string text = c.text;
    EXPECT_EQ(testN(text), c.code != nullptr) << c.text;
    if (c.code != nullptr) {
      EXPECT_EQ(constantToStr(getN(text)), c.code) << c.text;
    }
  }
  const Case lengths[] = {
      {"b", "Balanced"}, {"balanced", "Balanced"},  {"O", "OLS"},    {"ols", "OLS"}, {"n", "None"},
      {"None", "None"},  {"balanced_nni", nullptr}, {"bal", nullptr}};
  for (const Case& c : lengths) {
    std::string text = c.text;
    // The second argument of testW tells whether none may be chosen. With false, the expected
    // answer changes for the words of None and for no other.
    bool isNone = c.code && std::string(c.code) == "None";
    EXPECT_EQ(testW(text, true), c.code != nullptr) << c.text;
    text = c.text;
    EXPECT_EQ(testW(text, false), c.code != nullptr && !isNone) << c.text;
    if (c.code != nullptr) {
      EXPECT_EQ(constantToStr(getW(text)), c.code) << c.text;
    }
  }
}

// The change happens for refused words as well, as bal shows. The error messages for -m, -n and -w
// accordingly quote the word in upper case.
TEST_F(Settings, RecognisersUpperCaseTheirArgumentInPlace) {
  std::string text = "bionj";
  testM(text);
  EXPECT_EQ(text, "BIONJ");
  text = "bal";
  EXPECT_FALSE(testN(text));
  EXPECT_EQ(text, "BAL");
  text = "ols_x1";
  testW(text, true);
  EXPECT_EQ(text, "OLS_X1");
  std::string mixed = "aZ_9-é";
  Uppercase(mixed);
  EXPECT_EQ(mixed, "AZ_9-é");  // bytes outside ASCII letters stay as they are
}

TEST_F(Settings, OptionsSetTheirFields) {
  // This goes through the short letters, with -m given twice around -T. As -T itself selects the
  // user method, only the second -m can bring BIONJ back.
  OptionsPtr o =
      parse({"-i", data_, "-m", "bionj",    "-n", "o",        "-w", "n",        "-d", "3", "-s",
             "-t", "-a",  "-o", "out.tree", "-I", "out.info", "-T", "user.nwk", "-m", "i"});
  EXPECT_EQ(o->inputDataName, data_);
  EXPECT_EQ(o->method, Method::BIONJ);  // the -m after -T wins
  EXPECT_EQ(o->inputTopologyName, "user.nwk");
  EXPECT_EQ(o->nni, NniType::OLS);
  EXPECT_EQ(o->branchLength, BranchLength::NONE);
  EXPECT_EQ(o->datasets, 3);
  EXPECT_EQ(o->spr, 1);
  EXPECT_EQ(o->tbr, 1);
  EXPECT_EQ(o->openMode, "a");
  EXPECT_EQ(o->outputTreeName, "out.tree");
  EXPECT_EQ(o->outputInfoName, "out.info");
  EXPECT_FALSE(o->verbose);

  o = parse({"--input_data=" + data_, "--method=user", "--NNI=none", "--branch_length=OLS",
             "--datasets", "7", "--SPR", "--TBR", "--append", "--verbose", "--output_tree=t",
             "--output_info=i", "--input_topology=u"});
  EXPECT_EQ(o->inputDataName, data_);
  EXPECT_EQ(o->method, Method::USER);
  EXPECT_EQ(o->nni, NniType::NONE);
  EXPECT_EQ(o->branchLength, BranchLength::OLS);
  EXPECT_EQ(o->datasets, 7);
  EXPECT_EQ(o->spr, 1);
  EXPECT_EQ(o->tbr, 1);
  EXPECT_EQ(o->openMode, "a");
  EXPECT_TRUE(o->verbose);
  EXPECT_FALSE(logVerbose());  // the parser fills the record and nothing else
  EXPECT_EQ(o->outputTreeName, "t");
  EXPECT_EQ(o->outputInfoName, "i");
  EXPECT_EQ(o->inputTopologyName, "u");
}

TEST_F(Settings, TopologyFileSelectsUserUntilALaterMethod) {
  OptionsPtr o = parse({"-T", "tree.nwk"});
  EXPECT_EQ(o->method, Method::USER);
  o = parse({"-T", "tree.nwk", "-m", "b"});
  EXPECT_EQ(o->method, Method::BAL);
  EXPECT_EQ(o->inputTopologyName, "tree.nwk");
  // The tree file is not opened (it need not even exist).
  o->inputDataName = data_;
  // parse derives no output names, so they are set by hand before OpenFiles.
  o->outputTreeName = data_ + ".tree";
  o->outputInfoName = data_ + ".info";
  RunFiles files;
  OpenFiles(o.get(), files);
  // The name is still in the record, but with method BAL it is not used, so no stream was opened
  // for it.
  EXPECT_EQ(files.inputTopology, nullptr);
  discardOutputs();
  closeRunFiles(files);
}

TEST_F(Settings, ScoringMatrixSelectsProteinScoredist) {
  OptionsPtr o = parse({"-S", "blosum.txt"});
  EXPECT_EQ(o->inputScoringName, "blosum.txt");
  EXPECT_EQ(o->proteinModel, ProteinModel::SCOREDIST);
  EXPECT_EQ(o->inputType, DataType::PROTEIN);
  // Scoring distances on nucleotides: -S first, then the data type.
  o = parse({"-S", "dna.score", "--dna=s"});
  // The data type can still be changed afterwards. --dna=s is accepted here because -S has given a
  // file; alone it is refused.
  EXPECT_EQ(o->inputType, DataType::DNA);
  EXPECT_EQ(o->dnaModel, DnaModel::SCOREDIST);
}

TEST_F(Settings, LongOnlyOptionsSetTheirFields) {
  OptionsPtr o =
      parse({"--output_matrix=m.txt", "--output_boot=b.txt", "--format=sequential",
             "--bootstrap=25", "--seed=4294967295", "--dna=tn93", "--gamma=0.5", "--remove_gap"});
  EXPECT_EQ(o->writeMatrix, 1);
  EXPECT_EQ(o->outputMatrixName, "m.txt");
  EXPECT_EQ(o->outputBootName, "b.txt");
  EXPECT_EQ(o->layout, AlignmentLayout::SEQUENTIAL);
  EXPECT_EQ(o->bootstraps, 25);
  // This is the largest value of 32 bits without a sign, and one more is refused.
  EXPECT_EQ(o->seed, 4294967295u);
  EXPECT_EQ(o->inputType, DataType::DNA);
  EXPECT_EQ(o->dnaModel, DnaModel::TN93);
  EXPECT_DOUBLE_EQ(o->gamma, 0.5);
  EXPECT_DOUBLE_EQ(parse({"--gamma=0"})->gamma, 0.0);    // no rate variation
  EXPECT_DOUBLE_EQ(parse({"--gamma=1e6"})->gamma, 1e6);  // the largest shape taken
  EXPECT_EQ(parse({"--threads=8"})->threads, 8);
  EXPECT_EQ(parse({})->threads, 1);
  EXPECT_EQ(o->removeGaps, 1);

  // Of the two --format options the last one counts. Zero is a valid seed and a valid number of
  // replicates, which a check for positive numbers would refuse.
  o = parse({"--format=S", "--format=i", "--seed=0", "--bootstrap=0"});
  EXPECT_EQ(o->layout, AlignmentLayout::INTERLEAVED);
  EXPECT_EQ(o->seed, 0u);
  EXPECT_EQ(o->bootstraps, 0);
}

// Each model option's words, as the run reports them in the settings block
// of its information file: the data type line and the model line.
TEST_F(Settings, ModelOptionsAsTheInformationFileReportsThem) {
  struct Case {
    std::vector<std::string> args;
    const char* type;   // "Input data type" line
    const char* model;  // "evolutionary model" line
  };
  // The one-letter words depend on the option: l is LogDet for DNA but LG for protein, r is
  // TransversionOnly or RtREV, and h is Dayhoff because d is DCMut. Where both data types are
  // named, the later one decides, but -S leaves an earlier choice of scoring-matrix distances on
  // DNA as it is.
  const Case cases[] = {
      {{"--dna=f"}, "DNA", "F84"},
      {{"--dna=F84"}, "DNA", "F84"},
      {{"--dna=t"}, "DNA", "TN93"},
      {{"--dna=k"}, "DNA", "K2P"},
      {{"--dna=k2p"}, "DNA", "K2P"},
      {{"--dna=j"}, "DNA", "JC69"},
      {{"--dna=jc69"}, "DNA", "JC69"},
      {{"--dna=r"}, "DNA", "TransversionOnly"},
      {{"--dna=transversion"}, "DNA", "TransversionOnly"},
      {{"--dna=TransversionOnly"}, "DNA", "TransversionOnly"},
      {{"--dna=l"}, "DNA", "LogDet"},
      {{"--dna=logdet"}, "DNA", "LogDet"},
      {{"--protein=c"}, "Protein", "CpREV"},
      {{"--protein=cprev"}, "Protein", "CpREV"},
      {{"--protein=d"}, "Protein", "DCMut"},
      {{"--protein=dcmut"}, "Protein", "DCMut"},
      {{"--protein=h"}, "Protein", "Dayhoff"},
      {{"--protein=dayhoff"}, "Protein", "Dayhoff"},
      {{"--protein=j"}, "Protein", "JTT"},
      {{"--protein=jtt"}, "Protein", "JTT"},
      {{"--protein=l"}, "Protein", "LG"},
      {{"--protein=lg"}, "Protein", "LG"},
      {{"--protein=m"}, "Protein", "MtREV"},
      {{"--protein=mtrev"}, "Protein", "MtREV"},
      {{"--protein=r"}, "Protein", "RtREV"},
      {{"--protein=rtrev"}, "Protein", "RtREV"},
      {{"--protein=v"}, "Protein", "VT"},
      {{"--protein=vt"}, "Protein", "VT"},
      {{"--protein=w"}, "Protein", "WAG"},
      {{"--protein=wag"}, "Protein", "WAG"},
      {{"--dna=k", "--protein=W"}, "Protein", "WAG"},
      {{"--protein=w", "--dna=j"}, "DNA", "JC69"},  // the last data type holds
      // Scoring-matrix distances: -S alone reads proteins; a data type named
      // by --dna=S or --protein=S holds in either order.
      {{"-S", "m.txt"}, "Protein", "Scoring matrix"},
      {{"--protein=scoredist", "-S", "m.txt"}, "Protein", "Scoring matrix"},
      {{"-S", "m.txt", "--dna=s"}, "DNA", "Scoring matrix"},
      {{"--dna=S", "-S", "m.txt"}, "DNA", "Scoring matrix"},
      {{"--protein=lg", "--dna=S", "-S", "m.txt"}, "DNA", "Scoring matrix"},
      {{"--dna=S", "--protein=s", "-S", "m.txt"}, "Protein", "Scoring matrix"},
  };
  for (const Case& c : cases) {
    OptionsPtr o = parse(c.args);
    char* text = nullptr;
    std::size_t size = 0;
    // open_memstream collects the output in a buffer it allocates itself. Text and size are
    // reliable only after fclose, and the caller has to free the buffer.
    std::FILE* info = open_memstream(&text, &size);
    printOptions(o.get(), info);
    std::fclose(info);
    const std::string block(text, size);
    std::free(text);
    const std::string type = std::string(c.type) == "DNA" ? "DNA" : "PROTEIN";
    // The blank at the end of the search text closes the word, so a longer name that merely begins
    // the same way does not match.
    EXPECT_NE(block.find("Input data type  " + std::string(c.type) + " "), std::string::npos)
        << c.args[0] << "\n"
        << block;
    EXPECT_NE(block.find(type + " evolutionary model  " + c.model + " "), std::string::npos)
        << c.args[0] << "\n"
        << block;
  }
}

TEST_F(Settings, ScoringMatrixBesideAnotherModelIsRefused) {
  // In either order: the matrix would be dropped, or the model ignored.
  const std::vector<std::vector<std::string>> cases = {
      {"-S", "m.txt", "--protein=lg"},
      {"--protein=lg", "-S", "m.txt"},
      {"--input_scoring=m.txt", "--protein=s", "--protein=Wag"},
  };
  // The first 21 characters are the common opening of the message, from the line feed to the blank
  // after '-S option:'. The rest depends on the model. In the last case --protein=s agrees with
  // the file at first, but the later Wag does not.
  for (const auto& args : cases)
    EXPECT_EQ(failure(args).substr(0, 21), "\n. Error: -S option: ") << args[0];
  EXPECT_EQ(
      failure({"-S", "m.txt", "--dna=jc69"}),
      "\n. Error: -S option: a scoring matrix file gives scoring-matrix distances, but --dna=JC69 "
      "asks for another model; give --dna=S with -S, or leave -S out.\n");
}

TEST_F(Settings, InvalidValuesStopWithTheirMessages) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Messages in this table name the short form where there is one, so --datasets is reported as
  // -d. Its number must be plain digits: a sign, a blank or an exponent is refused, and 2147483648
  // is one more than an int of 32 bits holds. inf and nan are refused for --gamma, though strtod
  // would read them. /tmp exists but is a directory, so it does not count as a file.
  const std::vector<Case> cases = {
      {{"-i", "/nonexistent/x.phy"},
       "\n. Error: -i option: '/nonexistent/x.phy' file does not exist.\n"},
      {{"-i", "/tmp"}, "\n. Error: -i option: '/tmp' file does not exist.\n"},
      {{"-d", "0"}, "\n. Error: -d option: '0' invalid value for number of datasets.\n"},
      {{"-d", "-4"}, "\n. Error: -d option: '-4' invalid value for number of datasets.\n"},
      {{"-d", "many"}, "\n. Error: -d option: 'many' invalid value for number of datasets.\n"},
      {{"-d", "1e3"}, "\n. Error: -d option: '1e3' invalid value for number of datasets.\n"},
      {{"-d", "1.5"}, "\n. Error: -d option: '1.5' invalid value for number of datasets.\n"},
      {{"-d", "2x"}, "\n. Error: -d option: '2x' invalid value for number of datasets.\n"},
      {{"-d", "+2"}, "\n. Error: -d option: '+2' invalid value for number of datasets.\n"},
      {{"-d", " 2"}, "\n. Error: -d option: ' 2' invalid value for number of datasets.\n"},
      {{"-d", "00"}, "\n. Error: -d option: '00' invalid value for number of datasets.\n"},
      {{"--datasets=2147483648"},
       "\n. Error: -d option: '2147483648' invalid value for number of datasets.\n"},
      {{"-d", "99999999999"},
       "\n. Error: -d option: '99999999999' invalid value for number of datasets.\n"},
      {{"-m", "bal"}, "\n. Error: -m option: 'BAL' invalid method.\n"},
      {{"--method=nj2"}, "\n. Error: -m option: 'NJ2' invalid method.\n"},
      {{"-n", "balanced_gme"}, "\n. Error: -n option: 'BALANCED_GME' invalid NNI type.\n"},
      {{"-w", "x"}, "\n. Error: -w option: 'X' invalid branch length type.\n"},
      {{"--format=phylip"},
       "\n. Error: --format option: 'phylip' is not a sequence format: Interleaved, Sequential "
       "or FASTA.\n"},
      {{"--bootstrap=-1"},
       "\n. Error: --bootstrap option: '-1' invalid number of bootstrap replicates.\n"},
      {{"--bootstrap=10x"},
       "\n. Error: --bootstrap option: '10x' invalid number of bootstrap replicates.\n"},
      {{"--bootstrap=3000000000"},
       "\n. Error: --bootstrap option: '3000000000' invalid number of bootstrap replicates.\n"},
      {{"--seed=4294967296"}, "\n. Error: --seed option: '4294967296' invalid seed.\n"},
      {{"--seed="}, "\n. Error: --seed option: '' invalid seed.\n"},
      {{"--seed=-3"}, "\n. Error: --seed option: '-3' invalid seed.\n"},
      {{"--dna=F85"},
       "\n. Error: --dna option: 'F85' is not a DNA model: F84, TN93, K2P, JC69, "
       "TransversionOnly, LogDet or Scoredist (with -S).\n"},
      {{"--dna=wag"},
       "\n. Error: --dna option: 'wag' is not a DNA model: F84, TN93, K2P, JC69, "
       "TransversionOnly, LogDet or Scoredist (with -S).\n"},
      {{"--protein=f84"},
       "\n. Error: --protein option: 'f84' is not a protein model: WAG, JTT, LG, Dayhoff, DCMut, "
       "MtREV, RtREV, CpREV, VT or Scoredist (with -S).\n"},
      {{"--protein=blosum62"},
       "\n. Error: --protein option: 'blosum62' is not a protein model: WAG, JTT, LG, Dayhoff, "
       "DCMut, MtREV, RtREV, CpREV, VT or Scoredist (with -S).\n"},
      {{"--gamma=-1"}, "\n. Error: --gamma option: '-1' invalid gamma shape.\n"},
      {{"--threads=0"}, "\n. Error: --threads option: '0' invalid number of threads.\n"},
      {{"--threads=two"}, "\n. Error: --threads option: 'two' invalid number of threads.\n"},
      {{"--gamma=1.5x"}, "\n. Error: --gamma option: '1.5x' invalid gamma shape.\n"},
      {{"--gamma=inf"}, "\n. Error: --gamma option: 'inf' invalid gamma shape.\n"},
      {{"--gamma=nan"}, "\n. Error: --gamma option: 'nan' invalid gamma shape.\n"},
      {{"--gamma=1000001"},
       "\n. Error: --gamma option: '1000001' is larger than 1000000, past which the rates vary in "
       "no printed digit and rounding takes over the distances; for no rate variation give "
       "--gamma=0.\n"},
      {{"--dna=s"},
       "\n. Error: --dna option: scoring-matrix distances need a scoring matrix file; give it "
       "with -S file.\n"},
      {{"--protein=SCOREDIST"},
       "\n. Error: --protein option: scoring-matrix distances need a scoring matrix file; give "
       "it with -S file.\n"},
  };
  // The loop uses the parser alone, so these errors are found before any output name is derived.
  // --dna=s by itself can fail only once the whole line is read, because -S may still follow it.
  for (const Case& c : cases) EXPECT_EQ(failure(c.args), c.message) << c.args[0];
}

// Options the rest of the line makes ineffective run as before, with one
// warning each; where they act, no warning.
TEST_F(Settings, IneffectiveOptionsWarn) {
  struct Case {
    std::vector<std::string> args;
    std::string warning;  // "" for none
  };
  const std::string dna = "--dna=K";
  // LogDet and scoring-matrix distances take no rate variation, so --gamma warns there but not
  // with K, R or a protein model. -w acts only with -n none, and balanced NNI is the default, so
  // -m nj -w ols warns until -n n is added.
  const Case cases[] = {
      {{"-m", "nj", "-w", "ols"},
       "-w option: with balanced NNI the branch lengths are those of the NNI; -w sets them only "
       "with -n none."},
      {{"-n", "o", "-w", "b"},
       "-w option: with OLS NNI the branch lengths are those of the NNI; -w sets them only with "
       "-n none."},
      {{"-m", "nj", "-n", "n", "-w", "ols"}, ""},
      {{"--gamma=0.5"},
       "--gamma has no effect with a distance matrix, which takes no rate variation."},
      {{"--dna=L", "--gamma=0.5"},
       "--gamma has no effect with LogDet, which takes no rate variation."},
      {{"--dna=S", "-S", "m.txt", "--gamma=2"},
       "--gamma has no effect with scoring-matrix distances, which takes no rate variation."},
      {{dna, "--gamma=0.5"}, ""},
      {{"--dna=R", "--gamma=0.5"}, ""},
      {{"--protein=W", "--gamma=0.5"}, ""},
      {{dna, "--seed=3"},
       "--seed has no effect without --bootstrap on an alignment: nothing is drawn."},
      {{dna, "--seed=3", "--bootstrap=2"}, ""},
      {{dna, "--output_boot=b"},
       "--output_boot has no effect without --bootstrap on an alignment: no replicate tree is "
       "written."},
      {{"--format=S"},
       "--format has no effect on a distance matrix: it is the layout of an alignment."},
      {{dna, "--format=S"}, ""},
      {{"--output_matrix=m"},
       "--output_matrix writes the distances computed from an alignment; the input is a distance "
       "matrix, so the file stays empty."},
      {{"--remove_gap"}, "--remove_gap has no effect on a distance matrix."},
      {{dna, "--remove_gap", "--output_matrix=m"}, ""},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    // The record is dropped, since only what is printed matters. Comparing the complete output
    // also shows that there is one warning and nothing else.
    parse(c.args);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.warning.empty() ? "" : "\n Warning: " + c.warning + "\n") << c.args[0];
  }
}

// The information file's block of settings.
std::string optionsBlock(const Options* options) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* info = open_memstream(&text, &size);
  printOptions(options, info);
  std::fclose(info);
  const std::string block(text, size);
  std::free(text);
  return block;
}

// Named options make the record the command line of the same long options
// makes: the same fields, warnings and failure messages.
TEST_F(Settings, NamedOptionsMakeTheRecordOfTheCommandLine) {
  // The list mixes lines that succeed, lines that warn and lines that fail, because the two ways
  // in have to agree in all three respects. The first entry is empty and compares plain defaults.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--method=nj", "--NNI=none", "--branch_length=none"},
      {"--method=BIONJ", "--SPR", "--TBR", "--threads=4"},
      {"--method=ols", "--NNI=ols"},
      {"--NNI=b", "--branch_length=ols"},
      {"--input_topology=start", "--NNI=o"},
      {"--input_topology=start", "--method=nj"},
      {"--method=user"},
      {"--dna=K2P", "--gamma=0.5", "--remove_gap", "--threads=3"},
      {"--dna=LogDet", "--gamma=0.5"},
      {"--protein=wag", "--gamma=2", "--bootstrap=10", "--seed=7"},
      {"--dna=S", "--input_scoring=m.txt"},
      {"--input_scoring=m.txt"},
      {"--input_scoring=m.txt", "--dna=JC69"},
      {"--dna=s"},
      {"--dna=F85"},
      {"--protein=XYZ"},
      {"--method=fast"},
      {"--NNI=spr"},
      {"--branch_length=x"},
      {"--gamma=-1"},
      {"--threads=0"},
      {"--bootstrap=-2"},
      {"--seed=x"},
      {"--verbose"},
      {"--verbose", "--quiet"},
  };
  for (const std::vector<std::string>& args : cases) {
    const std::string line = args.empty() ? "(none)" : args[0] + " ...";
    std::vector<NamedOption> named;
    for (const std::string& word : args) {
      // The word is cut at the first equals sign. In --dna=K2P it stands at index 5, so the name
      // is the 3 characters from index 2, dna, and the value is K2P. A word without one gets no
      // value, which differs from an empty value.
      const std::size_t equals = word.find('=');
      if (equals == std::string::npos)
        named.push_back({word.substr(2), std::nullopt});
      else
        named.push_back({word.substr(2, equals - 2), word.substr(equals + 1)});
    }
    std::string wantFailure, gotFailure;
    OptionsPtr want;
    std::optional<Options> got;
    ::testing::internal::CaptureStdout();
    // The error is caught between the start and the end of the capture, so the capture is closed
    // even when the parse fails. Google Test allows one capture of a stream at a time, and the
    // second run needs its own.
    try {
      want = parse(args);
    } catch (const FatalError& error) {
      wantFailure = error.report();
    }
    const std::string wantOut = ::testing::internal::GetCapturedStdout();
    ::testing::internal::CaptureStdout();
    try {
      got = settingsOf(named);
    } catch (const FatalError& error) {
      gotFailure = error.report();
    }
    const std::string gotOut = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(gotFailure, wantFailure) << line;
    EXPECT_EQ(gotOut, wantOut) << line;
    // A run that failed left no record to compare. Then both must have failed, and the messages
    // have been compared above.
    if (!want || !got) {
      EXPECT_EQ(!want, !got) << line;
      continue;
    }
    EXPECT_EQ(optionsBlock(&*got), optionsBlock(want.get())) << line;
    EXPECT_EQ(got->method, want->method) << line;
    EXPECT_EQ(got->nni, want->nni) << line;
    EXPECT_EQ(got->branchLength, want->branchLength) << line;
    EXPECT_EQ(got->spr, want->spr) << line;
    EXPECT_EQ(got->tbr, want->tbr) << line;
    EXPECT_EQ(got->inputType, want->inputType) << line;
    EXPECT_EQ(got->dnaModel, want->dnaModel) << line;
    EXPECT_EQ(got->proteinModel, want->proteinModel) << line;
    EXPECT_EQ(got->gamma, want->gamma) << line;
    EXPECT_EQ(got->removeGaps, want->removeGaps) << line;
    EXPECT_EQ(got->threads, want->threads) << line;
    EXPECT_EQ(got->bootstraps, want->bootstraps) << line;
    EXPECT_EQ(got->seedGiven, want->seedGiven) << line;
    if (want->seedGiven) {
      EXPECT_EQ(got->seed, want->seed) << line;
    }
    EXPECT_EQ(got->verbose, want->verbose) << line;
    EXPECT_EQ(got->quiet, want->quiet) << line;
    EXPECT_EQ(got->inputTopologyName, want->inputTopologyName) << line;
    EXPECT_EQ(got->inputScoringName, want->inputScoringName) << line;
  }
  // What has no place in a record is refused as no option.
  for (const NamedOption& refused :
       {NamedOption{"help", std::nullopt}, NamedOption{"version", std::nullopt},
        NamedOption{"metod", std::string("nj")}, NamedOption{"method", std::nullopt},
        NamedOption{"SPR", std::string("yes")}}) {
    // help and version end a run instead of setting something, metod is misspelt, method lacks its
    // value and SPR takes none.
    try {
      settingsOf({refused});
      ADD_FAILURE() << refused.name << " accepted";
    } catch (const FatalError& error) {
      // The closing quote directly after the name shows that the message quotes the name alone,
      // even for SPR, which was given a value.
      EXPECT_NE(error.text.find("--" + refused.name + "'"), std::string::npos) << error.text;
    }
  }
}

TEST_F(Settings, DatasetsAreWholePositiveIntegers) {
  // Leading zeros are allowed when a positive number remains, unlike 00. The second value is the
  // largest int of 32 bits.
  EXPECT_EQ(parse({"-d", "007"})->datasets, 7);
  EXPECT_EQ(parse({"--datasets=2147483647"})->datasets, 2147483647);
}

TEST_F(Settings, NoneBranchLengthsPassTheParserWithAnyMethod) {
  // The dialogue refuses none with balanced insertion, but the parser leaves the pair as given.
  OptionsPtr o = parse({"-w", "n", "-m", "b"});
  EXPECT_EQ(o->branchLength, BranchLength::NONE);
  EXPECT_EQ(o->method, Method::BAL);
}

TEST_F(Settings, CommandLineMistakesStopBeforeTheRun) {
  struct Case {
    std::vector<std::string> args;
    std::string line;  // the line naming the word
  };
  // A near name is suggested, but nothing for --colour. --b begins both --bootstrap and
  // --branch_length, so as a prefix it is not unique. In a group such as -sx only the wrong letter
  // is named. After a bare -- the words are plain arguments, which are refused. A file name that
  // looks like an option is refused too, whether such an option exists, like --seed, or not, like
  // --out-file.
  const std::vector<Case> cases = {
      // An unknown name, with the nearest option when one is near.
      {{"-i", data_, "--bootstrp=100"},
       "'--bootstrp=100' is not an option; did you mean --bootstrap?"},
      {{"-i", data_, "--threds", "2"}, "'--threds' is not an option; did you mean --threads?"},
      {{"-i", data_, "--spr"}, "'--spr' is not an option; did you mean --SPR?"},
      {{"-i", data_, "--output-matrx=m"},
       "'--output-matrx=m' is not an option; did you mean --output_matrix?"},
      {{"-i", data_, "--colour"}, "'--colour' is not an option."},
      {{"-i", data_, "--b=3"}, "'--b=3' is not an option."},
      // The short letters of the long-only options are not options.
      {{"-i", data_, "-b", "5"}, "'-b' is not an option."},
      {{"-i", data_, "-sx"}, "'-x' is not an option."},
      {{"-i", data_, "-xs", "--SPR"}, "'-x' is not an option."},
      {{"-i", data_, "-o"}, "'-o' needs a value."},
      {{"-i", data_, "--threads"}, "'--threads' needs a value."},
      {{"-i", data_, "--bootstrap=5", "-d"}, "'-d' needs a value."},
      {{"-i", data_, "--SPR=1"}, "'--SPR=1' takes no value."},
      {{"-i", data_, "--remove-gap=1"}, "'--remove-gap=1' takes no value."},
      {{data_}, "unexpected argument '" + data_ + "'."},
      {{"-i", data_, "stray", "-s"}, "unexpected argument 'stray'."},
      {{"-i", data_, "--", "-s"}, "unexpected argument '-s'."},
      {{"-i", data_, "--", "--output-tree=x"}, "unexpected argument '--output-tree=x'."},
      {{"-i", data_, "-o", "--seed=1"}, "-o option: '--seed=1' is an option, not a file name."},
      {{"-i", data_, "-o", "--out-file"}, "-o option: '--out-file' is an option, not a file name."},
      {{"-i", data_, "--output_info", "-s"}, "-I option: '-s' is an option, not a file name."},
      {{"-i", data_, "--output_matrix=-v"},
       "--output_matrix option: '-v' is an option, not a file name."},
      {{"-i", "--seed=1"}, "-i option: '--seed=1' is an option, not a file name."},
      {{"-i", data_, "-T", "-m"}, "-T option: '-m' is an option, not a file name."},
      // The file of --output_matrix and --output_boot follows '='.
      {{"-i", data_, "--output_matrix", "m.txt"},
       "'--output_matrix m.txt': write --output_matrix=m.txt (the file of --output_matrix "
       "follows '=', not a space)."},
      {{"-i", data_, "--output-boot", "b.txt", "--bootstrap=2"},
       "'--output-boot b.txt': write --output-boot=b.txt (the file of --output-boot follows "
       "'=', not a space)."},
  };
  for (const Case& c : cases) {
    // Named once: getopt_long's own diagnostic is not written.
    ::testing::internal::CaptureStderr();
    std::string message = failure(c.args);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.line;
    EXPECT_EQ(message, "\n. Error: " + c.line + "\nRun 'dendrix -h' for the options.\n") << c.line;
  }
}

// Every long name may be written with '-' for '_', and as a unique prefix;
// each spelling sets what the table's spelling sets.
TEST_F(Settings, LongOptionSpellings) {
  struct Case {
    std::vector<std::string> spellings;
    // A function object instead of a function pointer, as one of the checks captures this to
    // compare with data_.
    std::function<bool(const Options&)> holds;
  };
  // A shortened name works while it fits one option: --output-m can only be output_matrix, whereas
  // --output would also fit the tree, info and boot files.
  const Case cases[] = {
      {{"--output_matrix=m.txt", "--output-matrix=m.txt", "--output-m=m.txt"},
       [](const Options& o) { return o.writeMatrix && o.outputMatrixName == "m.txt"; }},
      {{"--branch_length=o", "--branch-length=o", "--branch-len=o"},
       [](const Options& o) { return o.branchLength == BranchLength::OLS; }},
      {{"--output_tree=t", "--output-tree=t"},
       [](const Options& o) { return o.outputTreeName == "t"; }},
      {{"--output_info=i", "--output-info=i"},
       [](const Options& o) { return o.outputInfoName == "i"; }},
      {{"--input_topology=u", "--input-topology=u"},
       [](const Options& o) { return o.inputTopologyName == "u" && o.method == Method::USER; }},
      {{"--remove_gap", "--remove-gap"}, [](const Options& o) { return o.removeGaps; }},
      {{"--output_boot=b", "--output-boot=b", "--output-boot"},
       [](const Options& o) { return o.bootNamed; }},
      {{"--bootstrap=3", "--boot=3"}, [](const Options& o) { return o.bootstraps == 3; }},
      {{"--input_data=" + data_, "--input-data=" + data_},
       [this](const Options& o) { return o.inputDataName == data_; }},
  };
  for (const Case& c : cases)
    for (const std::string& spelling : c.spellings) {
      OptionsPtr o = parse({spelling});
      EXPECT_TRUE(c.holds(*o)) << spelling;
    }
  // The value keeps its own '-': only the name is respelt.
  EXPECT_EQ(parse({"--output-tree=my-tree.txt"})->outputTreeName, "my-tree.txt");
  EXPECT_EQ(parse({"-o", "my-tree.txt"})->outputTreeName, "my-tree.txt");
}

TEST_F(Settings, OutputMatrixAndBootWithoutAFileTakeTheDerivedNames) {
  // Both options stand without a file and are followed by another option. The seed of 1 shows that
  // --seed=1 was read as an option of its own and not taken as the file name.
  OptionsPtr o = choose({"-i", data_, "--output_matrix", "--seed=1", "--output_boot", "--dna=k"});
  EXPECT_EQ(o->writeMatrix, 1);
  EXPECT_EQ(o->seed, 1u);
  EXPECT_EQ(o->outputMatrixName, data_ + "_dendrix_mat.txt");
  // A bare option after a named one goes back to the derived name.
  o = choose({"-i", data_, "--output_matrix=m.txt", "--output_matrix", "--bootstrap=2", "--dna=k",
              "--output_boot=b.txt", "--output_boot"});
  // The names m.txt and b.txt were given first, so the later bare options have to erase them.
  EXPECT_EQ(o->outputMatrixName, data_ + "_dendrix_mat.txt");
  EXPECT_EQ(o->outputBootName, data_ + "_dendrix_boot.txt");
  // A lone dash is a name, not an option.
  EXPECT_EQ(parse({"-o", "-"})->outputTreeName, "-");
}

TEST_F(Settings, RepeatedParsesStartAfresh) {
  // getopt keeps its position between calls; each parse must restart it.
  for (int round = 0; round < 3; ++round) {
    OptionsPtr o = parse({"-s", "-d", "2"});
    EXPECT_EQ(o->spr, 1);
    EXPECT_EQ(o->datasets, 2);
    o = parse({"-t"});
    EXPECT_EQ(o->spr, 0);
    EXPECT_EQ(o->tbr, 1);
  }
}

TEST_F(Settings, OutputNamesDerivedFromTheInput) {
  OptionsPtr o = choose({"-i", data_});
  EXPECT_EQ(o->outputTreeName, data_ + "_dendrix_tree.txt");
  EXPECT_EQ(o->outputInfoName, data_ + "_dendrix_stat.txt");
  EXPECT_EQ(o->outputMatrixName, "");
  EXPECT_EQ(o->outputBootName, "");
  EXPECT_EQ(o->openMode, "w");

  o = choose({"-i", data_, "-o", "given.tree", "-I", "given.info", "--output_matrix=given.mat"});
  EXPECT_EQ(o->outputTreeName, "given.tree");
  EXPECT_EQ(o->outputInfoName, "given.info");
  EXPECT_EQ(o->outputMatrixName, "given.mat");

  // An equals sign with nothing after it works like the bare option, and the replicates bring the
  // bootstrap file its derived name.
  o = choose({"-i", data_, "--dna=k", "--bootstrap=10", "--output_matrix="});
  EXPECT_EQ(o->outputMatrixName, data_ + "_dendrix_mat.txt");
  EXPECT_EQ(o->outputBootName, data_ + "_dendrix_boot.txt");
  EXPECT_EQ(o->bootstraps, 10);
}

TEST_F(Settings, RelativeInputKeepsItsDirectory) {
  // writeTempFile is used to get an unused name. The file itself has to go before mkdir can create
  // a directory under that name.
  std::string dir = testing::writeTempFile("", "");
  std::remove(dir.c_str());
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  std::string path = dir + "/data.phy";
  // An empty file is enough, because the settings need it to exist and not to hold a matrix.
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  OptionsPtr o = choose({"-i", path});
  EXPECT_EQ(o->outputTreeName, dir + "/data.phy_dendrix_tree.txt");
  EXPECT_EQ(o->outputInfoName, dir + "/data.phy_dendrix_stat.txt");
  // The file goes first, since rmdir removes only an empty directory.
  std::remove(path.c_str());
  ::rmdir(dir.c_str());
}

TEST_F(Settings, LongNamesAreKeptWhole) {
  // 300 characters are more than the 255 bytes common file systems allow for a name, which does
  // not matter here because choose opens neither file.
  std::string name(300, 'n');
  OptionsPtr o = choose({"-i", data_, "-o", name, "-T", name + "t"});
  EXPECT_EQ(o->outputTreeName, name);
  EXPECT_EQ(o->inputTopologyName, name + "t");
  EXPECT_EQ(derivedName(name, treeSuffix), name + "_dendrix_tree.txt");
}

TEST_F(Settings, BootstrapsOnMatrixInputAreDroppedWithAWarning) {
  ::testing::internal::CaptureStdout();
  OptionsPtr o = choose({"-i", data_, "--bootstrap=5"});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\n Warning: Bootstraps can only be used when inputting aligned sequences.\n");
  EXPECT_EQ(o->bootstraps, 0);
  EXPECT_EQ(o->outputBootName, "");
}

// A bootstrap split: the range and the files as given, the merge writing the
// replicate trees only when named; every setting it cannot work with refused
// before a file is touched.
TEST_F(Settings, BootstrapSplitSettings) {
  // A range run keeps its replicate trees for a later merge, so the bootstrap file gets its
  // derived name without --output_boot.
  OptionsPtr o =
      choose({"-i", data_, "--dna=F84", "--bootstrap=100", "--seed=7", "--replicates=11-20"});
  EXPECT_EQ(o->firstReplicate, 11);
  EXPECT_EQ(o->lastReplicate, 20);
  EXPECT_TRUE(replicateRange(o.get()));
  EXPECT_EQ(o->outputBootName, data_ + "_dendrix_boot.txt");

  // Two files (one file named twice is refused: its trees would count twice).
  const std::string other = testing::writeTempFile("", ".boot");
  // The second file has to exist while choose runs, because the names of --support_from are
  // checked then; it is removed right after.
  o = choose(
      {"-i", data_, "--dna=F84", "--bootstrap=100", "--support_from=" + data_ + "," + other});
  std::remove(other.c_str());
  EXPECT_EQ(o->supportFromNames, (std::vector<std::string>{data_, other}));
  EXPECT_TRUE(supportMerge(o.get()));
  EXPECT_EQ(o->outputBootName, "");
  o = choose({"-i", data_, "--dna=F84", "--bootstrap=100", "--support_from=" + data_,
              "--output_boot=all.txt"});
  EXPECT_EQ(o->outputBootName, "all.txt");
  o = choose(
      {"-i", data_, "--dna=F84", "--bootstrap=100", "--support_from=" + data_, "--output_boot"});
  EXPECT_EQ(o->outputBootName, data_ + "_dendrix_boot.txt");

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string dna = "--dna=F84", hundred = "--bootstrap=100", seed = "--seed=7";
  // These are errors in the value of one option, which the parser finds alone. A range needs two
  // numbers with the first at least 1 and not above the second, so 0-4 and 9-3 are refused. A
  // comma at the end of the list stands for one more name, an empty one.
  const std::vector<Case> parsing = {
      {{"--replicates=5"},
       "\n. Error: --replicates option: '5' invalid range of replicates; give FIRST-LAST, from "
       "1.\n"},
      {{"--replicates=0-4"},
       "\n. Error: --replicates option: '0-4' invalid range of replicates; give FIRST-LAST, from "
       "1.\n"},
      {{"--replicates=9-3"},
       "\n. Error: --replicates option: '9-3' invalid range of replicates; give FIRST-LAST, from "
       "1.\n"},
      {{"--replicates=1-"},
       "\n. Error: --replicates option: '1-' invalid range of replicates; give FIRST-LAST, from "
       "1.\n"},
      {{"--replicates=-3"},
       "\n. Error: --replicates option: '-3' invalid range of replicates; give FIRST-LAST, from "
       "1.\n"},
      {{"--replicates=1-2-3"},
       "\n. Error: --replicates option: '1-2-3' invalid range of replicates; give FIRST-LAST, from "
       "1.\n"},
      {{"--support_from=" + data_ + ",/nonexistent/b.txt"},
       "\n. Error: --support_from option: '/nonexistent/b.txt' file does not exist.\n"},
      {{"--support_from=" + data_ + ","},
       "\n. Error: --support_from option: '' file does not exist.\n"},
      {{"--support_from=/tmp"}, "\n. Error: --support_from option: '/tmp' file does not exist.\n"},
  };
  for (const Case& c : parsing) EXPECT_EQ(failure(c.args), c.message) << c.args[0];

  const std::string from = "--support_from=" + data_;
  // Here the values are valid by themselves and only their combination is refused. In the range
  // 91-101 the last replicate exceeds the 100 of --bootstrap, though the first ten lie within it.
  const std::vector<Case> combining = {
      {{dna, hundred, seed, "--replicates=1-10", from},
       "--replicates and --support_from exclude each other: a run computes a range of replicates "
       "or merges them."},
      {{hundred, seed, "--replicates=1-10"},
       "--replicates needs aligned sequences (--dna or --protein)."},
      {{hundred, from}, "--support_from needs aligned sequences (--dna or --protein)."},
      {{dna, seed, "--replicates=1-10"},
       "--replicates needs --bootstrap=N, the number of replicates of the whole run."},
      {{dna, "--bootstrap=0", from},
       "--support_from needs --bootstrap=N, the number of replicates of the whole run."},
      {{dna, hundred, seed, "--replicates=1-10", "-d", "2"},
       "--replicates works on one data set; 2 were asked for."},
      {{dna, hundred, from, "-d", "3"}, "--support_from works on one data set; 3 were asked for."},
      {{dna, hundred, seed, "--replicates=91-101"},
       "--replicates=91-101 goes beyond the 100 replicates of --bootstrap."},
      {{dna, hundred, "--replicates=1-10"},
       "--replicates needs --seed: every range of a run draws from the same seed."},
      {{dna, hundred, seed, "--replicates=1-10", "-o", "t.txt"},
       "--replicates writes no tree file (the support needs every replicate); drop -o."},
  };
  for (const Case& c : combining) {
    // The input file is added to the line so that the missing input is not the error that is
    // reported.
    std::vector<std::string> args = {"-i", data_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(failure(args, true), "\n Error: " + c.message + "\n") << c.message;
  }
}

TEST_F(Settings, MissingInputStops) {
  // -s keeps the argument list from being empty, which would start the dialogue instead.
  EXPECT_EQ(failure({"-s"}, true), "\n Error: You must provide an input file.\n");
}

// -h and --version write their screen and stop the run with status 0 at
// once: the bad method after -h is never read (the binary's status:
// the end-to-end HelpAndVersion).
TEST_F(Settings, HelpAndVersionStopTheRun) {
  Argv help({"-s", "-h", "-m", "bad"});
  Options options;
  ::testing::internal::CaptureStdout();
  // False tells the caller that there is no run to make. The call returns instead of exiting, so
  // the test can go on and read the captured screen.
  EXPECT_FALSE(Get_Input_CommandLine(&options, help.argc(), help.argv()));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            usageText(false));  // captured: not a terminal
  Argv version({"--version"});
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(chooseSettings(version.argc(), version.argv(), lookAtNamedInput).has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), versionText() + "\n");
}

// The whole help screen, escape sequences and the closing version line
// included, against its golden (the binary prints usageText(): see the
// end-to-end HelpAndVersion).
TEST_F(Settings, HelpScreenEqualsItsGolden) {
  testing::expectGolden("goldens/screens/help.txt", usageText());
}

TEST_F(Settings, ConsoleLines) {
  std::string longLine(1000, 'q');
  ScriptedConsole console("first\n\n" + longLine + "\nlast");
  // The old content shows that a read replaces the string; the empty line that follows must give
  // an empty answer and not keep first.
  std::string buffer = "old";
  Getstring_Stdin(buffer);
  EXPECT_EQ(buffer, "first");
  askOption("prompt > ", buffer);
  EXPECT_EQ(buffer, "");
  Getstring_Stdin(buffer);
  EXPECT_EQ(buffer, longLine);  // never cut into two answers
  Getstring_Stdin(buffer);
  EXPECT_EQ(buffer, "last");  // a final line without its line feed
  EXPECT_EQ(console.output(), "prompt > ");
  try {
    Getstring_Stdin(buffer);
    FAIL() << "read past the end";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.text, "\n Error: Standard input ended before the settings were complete.\n");
  }
}

TEST_F(Settings, AnswerLetters) {
  // A letter is read together with the one character after it. From Ab the A is returned and b is
  // dropped, so the line feed is the next answer and counts as X. An empty line uses up just its
  // line feed; otherwise the r after the first one would be lost.
  ScriptedConsole console("\nr\nAb\nzz\n");
  EXPECT_EQ(readAnswerLetter(), 'X');  // a bare line feed
  EXPECT_EQ(readAnswerLetter(), 'R');
  EXPECT_EQ(readAnswerLetter(), 'A');  // the letter after it is dropped as the line feed
  EXPECT_EQ(readAnswerLetter(), 'X');  // ... so the real line feed is the next answer
  EXPECT_EQ(readAnswerLetter(), 'Z');
  EXPECT_EQ(readAnswerLetter(), 'X');
  EXPECT_THROW(readAnswerLetter(), FatalError);
}

// Adds a record whose tree, information and matrix files exist, for the question asked before
// existing output is overwritten.
class ReplaceOrAppend : public Settings {
 protected:
  void SetUp() override {
    Settings::SetUp();
    options_.reset(new Options);
    Set_Defaults_Input(options_.get());
    options_->outputTreeName = testing::writeTempFile("tree", "_tree.txt");
    options_->outputInfoName = testing::writeTempFile("info", "_stat.txt");
    // This path lies in a directory that does not exist, so the bootstrap file stays out of the
    // question.
    options_->outputBootName = "/nonexistent/boot.txt";
    options_->outputMatrixName = testing::writeTempFile("mat", "_mat.txt");
  }
  void TearDown() override {
    // A test may have removed some of these already; remove then just fails, and its result is not
    // used.
    for (const std::string& name :
         {options_->outputTreeName, options_->outputInfoName, options_->outputMatrixName})
      std::remove(name.c_str());
    Settings::TearDown();
  }
  // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
  std::string base(const std::string& path) { return path.substr(path.rfind('/') + 1); }
  std::string question() {
    return "\n The file(s):\n  '" + base(options_->outputTreeName) + "'\n  '" +
           base(options_->outputInfoName) + "'\n already exist(s).\n\n" +
           " Do you want to Replace or Append ? > ";
  }
  OptionsPtr options_;
};

TEST_F(ReplaceOrAppend, NamesTheExistingFilesAndTakesTheAnswer) {
  {
    // Each console has its own block, so the first is gone before the second one takes over.
    ScriptedConsole console("a\n");
    askReplaceOrAppend(options_.get());
    EXPECT_EQ(options_->openMode, "a");
    EXPECT_EQ(console.output(), question());
  }
  {
    // openMode is still a from the block above, so w has to come from this answer. The empty line
    // and x each bring one new request.
    ScriptedConsole console("\nx\nR\n");
    askReplaceOrAppend(options_.get());
    EXPECT_EQ(options_->openMode, "w");
    EXPECT_EQ(console.output(), question() + "Please type R or A > Please type R or A > ");
  }
}

TEST_F(ReplaceOrAppend, MatrixFileCountsOnlyWhenWritten) {
  options_->writeMatrix = 1;
  ScriptedConsole console("r\n");
  askReplaceOrAppend(options_.get());
  // The search text starts with the end of another name and runs on to already, so the matrix file
  // has to be the last one listed.
  EXPECT_NE(console.output().find("'\n  '" + base(options_->outputMatrixName) + "'\n already"),
            std::string::npos);
}

TEST_F(ReplaceOrAppend, NoQuestionWhenNothingExists) {
  // With these two gone, no counted file is left: the bootstrap path does not exist and
  // writeMatrix is off.
  std::remove(options_->outputTreeName.c_str());
  std::remove(options_->outputInfoName.c_str());
  ScriptedConsole console("a\n");
  askReplaceOrAppend(options_.get());
  EXPECT_EQ(options_->openMode, "w");
  EXPECT_EQ(console.output(), "");
  // The answer is still unread, which shows that nothing was asked.
  EXPECT_EQ(console.unread(), "a\n");
}

TEST_F(ReplaceOrAppend, EleventhAnswerEndsTheRunEvenWhenUsable) {
  std::string answers;
  // q and the empty line take turns, and each is one answer: the letter with its line feed, or the
  // line feed alone. Ten of them use up the repeats, so the a that follows is the eleventh and
  // comes too late.
  for (int i = 0; i < 10; ++i) answers += i % 2 ? "\n" : "q\n";
  ScriptedConsole console(answers + "a\n");
  try {
    askReplaceOrAppend(options_.get());
    FAIL() << "the eleventh answer was taken";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.text, "\n Error: \n\n");
  }
  EXPECT_EQ(options_->openMode, "w");
  EXPECT_EQ(testing::countOf(console.output(), "Please type R or A > "), 10);
}

TEST_F(ReplaceOrAppend, EndOfInputStops) {
  ScriptedConsole console("x\n");
  try {
    askReplaceOrAppend(options_.get());
    FAIL() << "no error at the end of input";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.text, "\n Error: Standard input ended before the settings were complete.\n");
  }
}

TEST_F(Settings, InteractiveModeAsksAboutExistingOutputs) {
  std::string tree = data_ + "_dendrix_tree.txt";
  std::FILE* f = std::fopen(tree.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // The first line names the input, y accepts the settings and a answers the question about the
  // existing file.
  ScriptedConsole console(data_ + "\ny\na\n");
  OptionsPtr o = choose({});
  EXPECT_EQ(o->inputDataName, data_);
  EXPECT_EQ(o->openMode, "a");
  EXPECT_EQ(o->outputBootName, data_ + "_dendrix_boot.txt");
  EXPECT_NE(console.output().find("\n The file(s):\n  '" + tree.substr(tree.rfind('/') + 1) +
                                  "'\n already exist(s).\n"),
            std::string::npos);
  // TearDown removes only data_, so the derived file has to be removed here.
  std::remove(tree.c_str());
}

}  // namespace
}  // namespace dendrix
