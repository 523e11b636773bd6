#include "sequence/alignment_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alignment_reads.h"
#include "core/codes.h"
#include "core/fatal.h"
#include "core/input_file.h"
#include "core/log.h"
#include "tree/tree.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using enum DataType;

using testing::alignmentFixture;
using testing::AlignmentOutcome;
using testing::InfoFile;
using testing::readAlignmentText;
using testing::withCrLf;

class AlignmentReader : public ::testing::Test {
 protected:
  void TearDown() override { setLogLevel({}); }
};

struct GoodCase {
  const char* fixture;
  int interleaved;
  DataType dataType;
  int sets;  // data sets read; the last one is checked
  std::vector<std::string> names;
  std::vector<std::string> states;
  const char* out;
};

const std::vector<GoodCase>& goodCases() {
  static const std::vector<GoodCase> cases = {
      // Two blocks, lower case, spaces inside lines, full stops copying the first sequence.
      {"dna_3_20_interleaved.phy",
       1,
       DNA,
       1,
       {"alpha", "beta", "gamma"},
       {"ACGTACGTACGGGGGCCCCC", "ACGTACGTACGGGGGCCCCC", "ACGTACGTACGGGGGCCCCC"},
       ""},
      {"dna_3_20_interleaved_no_final_newline.phy",
       1,
       DNA,
       1,
       {"alpha", "beta", "gamma"},
       {"ACGTACGTACGGGGGCCCCC", "ACGTACGTACGGGGGCCCCC", "ACGTACGTACGGGGGCCCCC"},
       ""},
      // A name on its own line, empty lines, a tab, a sequence on one line.
      {"dna_3_20_sequential.phy",
       0,
       DNA,
       1,
       {"alpha", "beta", "gamma"},
       {"ACGTACGTACGGGGGCCCCC", "ACGTACGTACGGGGGCCCCC", "ACGTACGTACGGGGGCCCCC"},
       ""},
      // N, ? and - become X for DNA, U becomes T; a full stop copies the
      // first sequence's gap, which becomes X too. Sites 1 and 3 are X everywhere.
      {"dna_4_8_undetermined.phy",
       0,
       DNA,
       1,
       {"n1", "n2", "n3", "n4"},
       {"AXXXACGT", "AXXXACGT", "AXXXACGT", "AXXXACGT"},
       "\n . 3 sites are made from completely undetermined states ('X', '-', '?' or 'N')...\n"},
      // Protein data keep N; the message names no N.
      {"protein_2_8_undetermined.phy",
       0,
       PROTEIN,
       1,
       {"n1", "n2"},
       {"ANXXACGT", "AXXXACGT"},
       "\n . 2 sites are made from completely undetermined states ('X', '-', '?')...\n"},
      // A third header token is the first name; the real name is read as states.
      {"dna_2_8_header_option.phy", 0, DNA, 1, {"S", "beta"}, {"ABCACGTA", "ACGTACGT"}, ""},
      // A 70-character name keeps 64; the other six are states.
      {"dna_2_6_long_name.phy",
       0,
       DNA,
       1,
       {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijkl", "beta"},
       {"ACGTAC", "CCGTAC"},
       ""},
      // Several data sets on one input; each call continues where the last stopped.
      {"dna_two_sets_sequential.phy", 0, DNA, 2, {"c", "d", "e"}, {"AAA", "CCC", "GGG"}, ""},
      {"dna_three_sets_interleaved.phy", 1, DNA, 2, {"c", "d"}, {"GGGG", "TTTT"}, ""},
      {"dna_three_sets_interleaved.phy", 1, DNA, 3, {"e", "f"}, {"AC", "CA"}, ""},
  };
  return cases;
}

TEST_F(AlignmentReader, ReadsEveryLayoutAndLineEnd) {
  for (const GoodCase& c : goodCases()) {
    const std::string text = alignmentFixture(c.fixture);
    ASSERT_FALSE(text.empty()) << c.fixture;
    for (bool crlf : {false, true}) {
      SCOPED_TRACE(std::string(c.fixture) + (crlf ? " (CR LF)" : " (LF)"));
      AlignmentOutcome o =
          readAlignmentText(crlf ? withCrLf(text) : text, c.interleaved, c.dataType, c.sets);
      ASSERT_FALSE(o.failed) << o.message;
      EXPECT_EQ(o.names, c.names);
      EXPECT_EQ(o.states, c.states);
      EXPECT_EQ(o.numSites, static_cast<int>(c.states[0].size()));
      EXPECT_EQ(o.out, c.out);
      ASSERT_EQ(o.labels.size(), c.names.size());
      for (std::size_t i = 0; i < c.names.size(); ++i) {
        EXPECT_EQ(o.labels[i], c.names[i].substr(0, maxLabel));
        EXPECT_EQ(o.index2[i], static_cast<int>(i));
      }
    }
  }
}

struct BadCase {
  const char* fixture;  // or text when it starts with '='
  int interleaved;
  const char* message;
};

// A stop ('*') in a protein alignment, as a translation of coding sequences
// holds one, is the unknown amino acid, in every form, with one warning per
// data set; DNA refuses it as before.
TEST_F(AlignmentReader, StopsAreUnknownInProteinAndRefusedInDna) {
  struct Form {
    const char* what;
    std::string text;
    int layout;
  };
  const Form forms[] = {
      {"interleaved", "2 6\na AC*TWY\nb ACDTW*\n", 1},
      {"sequential", "2 6\na AC*\nTWY\nb ACDTW*\n", 0},
      {"strict", "2 6\na         AC*TWY\nb         ACDTW*\n", 0},
      {"FASTA", ">a\nAC*TWY\n>b\nACDTW*\n", 1},
      {"NEXUS",
       "#NEXUS\nBEGIN DATA;\nDIMENSIONS NTAX=2 NCHAR=6;\nFORMAT DATATYPE=PROTEIN;\nMATRIX\na "
       "AC*TWY\nb ACDTW*\n;\nEND;\n",
       1},
      {"Stockholm", "# STOCKHOLM 1.0\na AC*TWY\nb ACDTW*\n//\n", 1},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.what);
    AlignmentOutcome protein = readAlignmentText(form.text, form.layout, PROTEIN);
    ASSERT_FALSE(protein.failed) << protein.message;
    EXPECT_EQ(protein.states, (std::vector<std::string>{"ACXTWY", "ACDTWX"}));
    EXPECT_EQ(protein.out,
              "\n Warning: dataset 1: 2 stops ('*') read as the unknown amino acid X.\n");
    AlignmentOutcome dna = readAlignmentText(form.text, form.layout, DNA);
    EXPECT_TRUE(dna.failed);
    EXPECT_NE(dna.message.find('*'), std::string::npos) << dna.message;
  }
}

// A sequential data set read without --format=S: the interleaved readings
// refuse it, and it is taken when it reads completely in the sequential
// layout, relaxed or strict, with one warning; the records and leaves are
// those of the sequential reading.
TEST_F(AlignmentReader, SequentialDataSetsAreTakenWhereInterleavedFails) {
  const std::string warning =
      "\n Warning: dataset 1 does not read in the interleaved layout and is read in the "
      "sequential one (--format=S).\n";
  const std::string cases[] = {
      // The second line of alpha would be a name, and beta's line stand
      // where a separator should.
      alignmentFixture("dna_3_20_sequential.phy"),
      // Names on lines of their own, as PAML writes them.
      "3 8\nalpha\nACGTACGT\nbeta\nACGTAC\nGA\ngamma\nACGTTCGA\n",
      // The strict sequential form.
      "2 8\nSalmo gairACGT\nACGT\nMus       ACGT\nACGT\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    AlignmentOutcome sequential = readAlignmentText(text, 0, DNA);
    ASSERT_FALSE(sequential.failed) << sequential.message;
    AlignmentOutcome taken = readAlignmentText(text, 1, DNA);
    ASSERT_FALSE(taken.failed) << taken.message;
    EXPECT_EQ(taken.names, sequential.names);
    EXPECT_EQ(taken.states, sequential.states);
    EXPECT_EQ(taken.labels, sequential.labels);
    EXPECT_EQ(taken.index2, sequential.index2);
    EXPECT_EQ(taken.out, warning + sequential.out);
  }
}

TEST_F(AlignmentReader, RefusesFaultyInputWithExactMessages) {
  const std::vector<BadCase> cases = {
      // dna_3_20_interleaved_no_separator.phy and _two_separators.phy are
      // read now, in the strict PHYLIP form (strict_phylip_test.cpp).
      {"dna_3_10_digit.phy", 1, "\n Error: bad symbol: \"1\" at position 3 of species beta.\n"},
      {"dna_3_10_digit.phy", 0, "\n Error: bad symbol: \"1\" at position 3 of species beta.\n"},
      {"dna_2_10_stop_in_first.phy", 0,
       "\n Error: Symbol \".\" should not appear in the first sequence.\n"},
      {"dna_3_12_interleaved_overlong.phy", 1,
       "\n Error: Problem with species beta's sequence.\n\n        Observed length=14 expected "
       "length=12.\n"},
      {"dna_3_12_interleaved_short.phy", 1, "\n Error: Check sequence 'beta' length.\n"},
      {"dna_3_10_interleaved_cut_first_block.phy", 1,
       "\n Err: Problem with species beta's sequence.\n"},
      {"dna_3_12_interleaved_cut_second_block.phy", 1,
       "\n Error: Problem with species beta's sequence.\n"},
      // One character short: the next line's name is read as states.
      {"dna_3_20_sequential_short_line.phy", 0,
       "\n Err: Problem with species alpha's sequence (check the format).\n"},
      // A file no layout reads keeps the message of the interleaved reading:
      // names on their own lines, the first sequence two states short.
      {"=2 10\na\nACGTACGT\nb\nACGTACGTAC\n", 1,
       "\n Error: One or more missing sequences in block 1.\n"},
      {"=0 10\na ACGTACGTAC\n", 0, "\n Error: Problem with sequence format.\n"},
      {"=2 x\na ACGTACGTAC\n", 0, "\n Error: Problem with sequence format.\n"},
      {"=2 -4\na ACGT\n", 0, "\n Error: Problem with sequence format.\n"},
      {"=2", 0, "\n Error: Problem with sequence format.\n"},
      {"=2 10", 1, "\n Error: Problem with sequence format.\n"},
      {"=2 10\n  \n", 0, "\n Error: Problem with sequence format.\n"},
      {"=2 4\na ACGT\nb AC\n", 0,
       "\n Err: Problem with species b's sequence (check the format).\n"},
      {"=2 4\na ACGT\nb ACG*\n", 0, "\n Error: bad symbol: \"*\" at position 3 of species b.\n"},
      {"=2 4\na AC\nb AC\n\nGT\nG\n", 1, "\n Error: Check sequence 'b' length.\n"},
      {"=", 0, "\n Error: the input file ends before the header of data set 1.\n"},
      {"= \n\n", 1, "\n Error: the input file ends before the header of data set 1.\n"},
  };
  for (const BadCase& c : cases) {
    const std::string text =
        c.fixture[0] == '=' ? std::string(c.fixture + 1) : alignmentFixture(c.fixture);
    for (bool crlf : {false, true}) {
      SCOPED_TRACE(std::string(c.fixture) + (crlf ? " (CR LF)" : " (LF)") + " layout " +
                   std::to_string(c.interleaved));
      AlignmentOutcome o = readAlignmentText(crlf ? withCrLf(text) : text, c.interleaved, DNA);
      ASSERT_TRUE(o.failed);
      EXPECT_EQ(o.message, c.message);
    }
  }
}

// The seventh ".": the first sequence is shorter at that point of the
// block, so there is no state to copy; the read stops instead of storing
// a zero byte.
TEST_F(AlignmentReader, FullStopBeyondTheFirstSequenceStops) {
  AlignmentOutcome o = readAlignmentText("2 6\na AC\nb ACG.\n\nGTAC\nGT\n", 1, DNA);
  ASSERT_TRUE(o.failed);
  EXPECT_EQ(o.message,
            "\n Error: symbol \".\" at position 3 of species b has no state of the first sequence "
            "to copy.\n");
}

TEST_F(AlignmentReader, AsksForMoreDataSetsThanTheFileHolds) {
  AlignmentOutcome o =
      readAlignmentText(alignmentFixture("dna_two_sets_sequential.phy"), 0, DNA, 3);
  ASSERT_TRUE(o.failed);
  EXPECT_EQ(o.message, "\n Error: the input file ends before the header of data set 3.\n");
}

// One line per call: a CR LF pair is one line end, a lone CR too; 0 at the end.
TEST_F(AlignmentReader, CharacterReaderStopsAtEachLineEnd) {
  InputFile* in = inputFromText("ac gt\r\nTT\rg\n\na");
  Seq first;
  Seq* seqs[] = {&first};
  std::vector<int> results;
  for (int k = 0; k < 6; ++k) results.push_back(Read_One_Line_Seq(seqs, 0, in));
  closeInput(in);
  EXPECT_EQ(results, (std::vector<int>{1, 1, 1, 1, 0, 0}));
  EXPECT_EQ(first.state, "ACGTTTGA");
  EXPECT_EQ(first.len, 8);
}

TEST_F(AlignmentReader, VerboseReportsSizes) {
  setLogLevel({.verbose = true});
  AlignmentOutcome o = readAlignmentText(alignmentFixture("dna_3_20_interleaved.phy"), 1, DNA);
  ASSERT_FALSE(o.failed);
  EXPECT_EQ(o.out, "  . Number of sequences: 3.\n  . Length of sequences: 20.\n");
}

TEST_F(AlignmentReader, VerboseLinesGoThroughTheLogSink) {
  setLogLevel({.verbose = true});
  InfoFile sink;
  setLogStream(sink.file);
  AlignmentOutcome o = readAlignmentText(alignmentFixture("dna_3_20_interleaved.phy"), 1, DNA);
  setLogStream(nullptr);
  ASSERT_FALSE(o.failed);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(sink.text(), "  . Number of sequences: 3.\n  . Length of sequences: 20.\n");
}

// A whole PHYLIP name is a word: one past the most a word may hold is
// refused as soon as it is that long (a cut name leaves the rest to the
// states, as it always did).
TEST_F(AlignmentReader, WholeNamesAreWordsOfBoundedLength) {
  for (std::size_t length : {maxWordBytes, maxWordBytes + 1}) {
    InputFile* in = inputFromText("2 4\n" + std::string(length, 'n') + " ACGT\nb ACGT\n");
    set* species = new set;
    int n = 0, sites = 0;
    try {
      Seq** seqs = Get_Seq(in, AlignmentLayout::INTERLEAVED, n, sites, DataType::DNA, species, 1,
                           PhylipNames::whole);
      EXPECT_EQ(length, maxWordBytes);
      EXPECT_EQ(seqs[0]->name.size(), maxWordBytes);
      Free_Seq(seqs, n);
    } catch (const FatalError& error) {
      EXPECT_EQ(length, maxWordBytes + 1);
      EXPECT_EQ(error.text, "\n Error: a name of more than 1048576 bytes begins '" +
                                std::string(20, 'n') + "...'.\n");
    }
    freeSet(species);
    closeInput(in);
  }
}

// Sequences are not limited by a fixed buffer.
TEST_F(AlignmentReader, ReadsSequencesOfAnyLength) {
  const std::size_t length = 2500000;
  std::string a(length, 'A');
  std::string c(length, 'C');
  std::string text = "2 " + std::to_string(length) + "\nfirst " + a + "\nsecond " + c + "\n";
  AlignmentOutcome o = readAlignmentText(text, 0, DNA);
  ASSERT_FALSE(o.failed) << o.message;
  EXPECT_EQ(o.numSites, static_cast<int>(length));
  EXPECT_EQ(o.states[0], a);
  EXPECT_EQ(o.states[1], c);
}

}  // namespace
}  // namespace dendrix
