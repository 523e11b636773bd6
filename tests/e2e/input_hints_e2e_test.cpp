// The real binary on the commonest mistakes: each ends as it always did
// (status, message), on standard error, and the message is followed there
// by a hint that names the fix. A protein model on nucleotide data warns and
// runs on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_binary.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

const std::string dnaHint =
    " Hint: This looks like a DNA alignment: give --dna=MODEL or --protein=MODEL.\n";
const std::string proteinHint =
    " Hint: This looks like a protein alignment: give --dna=MODEL or --protein=MODEL.\n";

const std::string nexusDna =
    "#NEXUS\n[ a comment ]\nbegin data;\n  dimensions ntax=4 nchar=12;\n  format datatype=dna "
    "gap=-;\n"
    "  matrix\n    Mouse   ACGTACGTACGA\n    Rat     ACGTACGTACGG\n    'Gray seal' ACGTTCGTACGA\n"
    "    Frog    ACCTTCGAACGA\n  ;\nend;\n";
const std::string stockholmProtein =
    "# STOCKHOLM 1.0\n#=GF ID lysozyme_part\nLangur  KIFERCELARTLKKLGLDGY\nBaboon  "
    "KIFERCELARTLKRLGMDGY\n"
    "#=GC SS_cons ....................\nHuman   KVFERCELARTLKRLGMDGY\n//\n";

struct Mistake {
  const char* what;
  std::string file;  // written as "in" unless it names a fixture
  std::vector<std::string> args;
  std::string message;  // the message as the program always wrote it
  std::string hint;     // what follows it on standard error
};

class InputHints : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::makeTempDir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }

  std::string dir_;
};

std::string fixture(const std::string& path) {
  return testing::readFile(std::string(DENDRIX_TEST_DATA) + "/" + path);
}

TEST_F(InputHints, EachMistakeEndsAsBeforeAndNamesItsFix) {
  const std::string primates = fixture("alignments/dna_9_888_primates.phy");
  const std::string primatesFasta = fixture("alignments/dna_9_888_primates.fasta");
  const std::string lysozyme = fixture("alignments/protein_6_130_lysozyme.fasta");
  const Mistake mistakes[] = {
      {"PHYLIP alignment as a matrix",
       primates,
       {},
       "\n Error: invalid distance matrix.\n Numerical value expected for taxon '888' instead of "
       "'human'.\n",
       dnaHint},
      {"FASTA DNA as a matrix",
       primatesFasta,
       {},
       "\n Error: dataset 1 holds 0 taxa; a tree needs at least two.\n",
       dnaHint},
      {"FASTA protein as a matrix",
       lysozyme,
       {},
       "\n Error: dataset 1 holds 0 taxa; a tree needs at least two.\n",
       proteinHint},
      // A NEXUS file goes to the reader of its DISTANCES block.
      {"NEXUS DNA as a matrix",
       nexusDna,
       {},
       "\n Error: NEXUS distances, line 13: the file has no DISTANCES block.\n",
       dnaHint},
      {"Stockholm protein as a matrix",
       stockholmProtein,
       {},
       "\n Error: dataset 1 holds 0 taxa; a tree needs at least two.\n",
       proteinHint},
      {"protein alignment under --dna",
       lysozyme,
       {"--dna=F84"},
       "\n What is [I, 73]???\n",
       " Hint: This looks like a protein alignment: give --protein=MODEL.\n"},
      // Carried out of the distance workers, the failure keeps its hint.
      {"protein alignment under --dna on threads",
       lysozyme,
       {"--dna=F84", "--threads=3", "--bootstrap=2"},
       "\n What is [I, 73]???\n",
       " Hint: This looks like a protein alignment: give --protein=MODEL.\n"},
      {"empty file", "", {}, "\n Error: Cannot load input matrix.\n", " Hint: 'in' is empty.\n"},
      {"empty file under --dna",
       "",
       {"--dna=K2P"},
       "\n Error: the input file ends before the header of data set 1.\n",
       " Hint: 'in' is empty.\n"},
      {"white space only",
       " \n\t\n",
       {},
       "\n Error: Cannot load input matrix.\n",
       " Hint: 'in' holds only white space.\n"},
      {"binary file (an image)",
       std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0", 20),
       {},
       "\n Error: dataset 1 holds 0 taxa; a tree needs at least two.\n",
       " Hint: 'in' holds binary data, not text.\n"},
      {"bzip2 file",
       "BZh91AY&SY\x9c\x1e\x37\x42",
       {},
       "\n Error: dataset 1 holds 0 taxa; a tree needs at least two.\n",
       " Hint: 'in' is compressed with bzip2: decompress it first (gzip files are read as they "
       "stand).\n"},
      {"xz file under --dna",
       std::string("\xfd"
                   "7zXZ\0\0\x04\xe6\xd6\xb4\x46",
                   12),
       {"--dna=JC69"},
       "\n Error: Problem with sequence format.\n",
       " Hint: 'in' is compressed with xz: decompress it first (gzip files are read as they "
       "stand).\n"},
  };
  for (const Mistake& m : mistakes) {
    SCOPED_TRACE(m.what);
    write("in", m.file);
    std::vector<std::string> args = {"-i", "in"};
    args.insert(args.end(), m.args.begin(), m.args.end());
    testing::RunResult r = testing::runDendrix(args, dir_);
    EXPECT_EQ(r.status, 1);
    // Every failure is reported on standard error.
    const std::string& out = r.err;
    const std::string& other = r.out;
    std::size_t at = out.find(m.message);
    ASSERT_NE(at, std::string::npos) << out;
    // The hint closes the stream, right after the message's last line.
    EXPECT_EQ(out.substr(out.size() - m.hint.size()), m.hint) << out;
    EXPECT_EQ(out.find('\n', at + m.message.size() - 1) + 1, out.size() - m.hint.size()) << out;
    EXPECT_EQ(other.find("Hint:"), std::string::npos) << other;
  }
}

TEST_F(InputHints, NoHintThatSaysTheOpposite) {
  // A gzip stream damaged after its header: its text is not known, and it
  // is not empty.
  std::string damaged = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  damaged += std::string(40, '\xff');
  const std::string damagedMessage =
      "\n Error: Cannot read the compressed file 'in': it is damaged or incomplete.\n";
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      // Strict PHYLIP: the names' letters (blanks inside, sites right after
      // column ten) are no amino acids.
      {"strict DNA with a short sequence under --dna",
       "3 20\nHomo sapieACGTACGTACGTACGTACGT\nPan paniscACGTACGTACGTACGTACGA\n"
       "Gorilla goACGTACGTACGTACGTACG\n",
       {"--dna=K2P"},
       "\n Error: Check sequence 'Homo' length.\n"},
      {"damaged gzip as a matrix", damaged, {}, damagedMessage},
      {"damaged gzip under --dna", damaged, {"--dna=K2P"}, damagedMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("in", c.file);
    std::vector<std::string> args = {"-i", "in", "-o", "/dev/null", "-I", "/dev/null"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testing::RunResult r = testing::runDendrix(args, dir_);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(InputHints, MatrixRunsAndRightDataGetNoHint) {
  // A matrix that fails for a fault of its own is not taken for an alignment.
  write("in", "3\na 0 1 2\nb 1 0 x\nc 2 3 0\n");
  testing::RunResult r = testing::runDendrix({"-i", "in"}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "\n Error: invalid distance matrix.\n Numerical value expected for taxon 'b' instead "
            "of 'x'.\n");
  // A stray symbol in a DNA alignment is no sign of proteins.
  std::string dna = fixture("alignments/dna_9_888_primates.phy");
  dna[dna.find("AAGCTT")] = 'J';
  write("in", dna);
  r = testing::runDendrix({"-i", "in", "--dna=F84"}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\n Error: bad symbol: \"J\" at position 0 of species human.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ((r.out + r.err).find("Hint:"), std::string::npos) << r.out;
  // A tiny NEXUS DNA file, whose quoted names hold more letters than its
  // states, is what its DATATYPE says: no protein hint on its fault.
  write("in",
        "#NEXUS\nBEGIN DATA;\nDIMENSIONS NTAX=3 NCHAR=4;\nFORMAT DATATYPE=DNA;\nMATRIX\n"
        "'Homo sapiens' ACGT\n'Pan troglodytes' ACGJ\n'Gorilla gorilla' ACGA\n;\nEND;\n");
  r = testing::runDendrix({"-i", "in", "--dna=K2P"}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the symbol 'J' at site 4"), std::string::npos) << r.err;
  EXPECT_EQ((r.out + r.err).find("Hint:"), std::string::npos) << r.err;
  // A DNA alignment under --protein with a scoring matrix is a choice, not a mistake.
  write("in", fixture("alignments/dna_9_888_primates.phy"));
  write("scores", "4\nA 1 0 0 0\nC 0 1 0 0\nG 0 0 1 0\nT 0 0 0 1\n");
  r = testing::runDendrix({"-i", "in", "-S", "scores"}, dir_);
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
}

TEST_F(InputHints, ProteinModelOnNucleotidesWarnsAndRuns) {
  write("in", fixture("alignments/dna_9_888_primates.phy"));
  testing::RunResult r = testing::runDendrix({"-i", "in", "--protein=WAG"}, dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(
      r.out.find("\n Warning: dataset 1 holds only nucleotide symbols; for a DNA alignment give "
                 "--dna=MODEL.\n"),
      std::string::npos)
      << r.out;
  EXPECT_FALSE(testing::readFile(dir_ + "/in_dendrix_tree.txt").empty());
}

TEST_F(InputHints, DirectoryGivenAsInput) {
  std::filesystem::create_directory(dir_ + "/data");
  testing::RunResult r = testing::runDendrix({"-i", "data"}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("'data'"), std::string::npos) << r.err;
  const std::string hint = " Hint: 'data' is a directory.\n";
  ASSERT_GT(r.err.size(), hint.size());
  EXPECT_EQ(r.err.substr(r.err.size() - hint.size()), hint);
}

}  // namespace
}  // namespace dendrix
