// Strict PHYLIP alignments through Get_Seq: read where the relaxed reading
// refuses the bytes, to the records the relaxed form of the same data gives;
// refused bytes keep the relaxed reading's message.
#include "sequence/strict_phylip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alignment_reads.h"
#include "core/codes.h"

namespace dendrix {
namespace {

using enum DataType;

using testing::alignmentFixture;
using testing::AlignmentOutcome;
using testing::expectSameRead;
using testing::readAlignmentText;
using testing::withCrLf;

class StrictPhylip : public ::testing::Test {};

TEST_F(StrictPhylip, ReadsToTheRecordsOfTheRelaxedForm) {
  const std::string relaxed =
      "3 20\nSalmo_gair ACGTACGTACGGGGGCCCCC\nH._Sapiens ACGTACGTACGGGGGCCCCC\n"
      "Mus ACGTA?GTACGGGGGC-CCC\n";
  struct Case {
    const char* what;
    std::string text;
    int layout;
  };
  const Case cases[] = {
      {"interleaved, names run into states, blank line between blocks",
       "3 20\nSalmo gairACGTACGTAC\nH. SapiensACGTACGTAC\nMus       ACGTA?GTAC\n\n"
       "GGGGGCCCCC\nGGGGG CCCCC\nGGGGGC-CCC\n",
       1},
      {"interleaved, no blank line between blocks, indented later lines",
       "  3  20  I\nSalmo gairACGTA CGTAC\nH. SapiensACGTACGTAC\nMus       ACGTA?GTAC\n"
       "          GGGGGCCCCC\n          GGGGG CCCCC\n          GGGGGC-CCC\n",
       1},
      {"interleaved, one block, full stops",
       "3 20\nSalmo gairACGTACGTACGGGGGCCCCC\nH. Sapiens....................\n"
       "Mus       .....?..........-...\n",
       1},
      {"sequential over several lines",
       "3 20\nSalmo gairACGTACGTAC\nGGGGGCCCCC\nH. SapiensACGTACGTACGGGGGCCCCC\n\n"
       "Mus       ACGTA?GTAC\nGGGGG\nC-CCC\n",
       0},
  };
  AlignmentOutcome want = readAlignmentText(relaxed, 1, DNA);
  ASSERT_FALSE(want.failed) << want.message;
  for (const Case& c : cases) {
    for (bool crlf : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (crlf ? " (CR LF)" : ""));
      expectSameRead(readAlignmentText(crlf ? withCrLf(c.text) : c.text, c.layout, DNA), want);
    }
  }
}

// Interleaved blocks with no blank line or with several between them are
// PHYLIP's own: refused by the relaxed reading, read in the strict form.
TEST_F(StrictPhylip, BlocksWithoutOrWithSeveralSeparatorsRead) {
  AlignmentOutcome want = readAlignmentText(alignmentFixture("dna_3_20_interleaved.phy"), 1, DNA);
  for (const char* fixture :
       {"dna_3_20_interleaved_no_separator.phy", "dna_3_20_interleaved_two_separators.phy"}) {
    SCOPED_TRACE(fixture);
    expectSameRead(readAlignmentText(alignmentFixture(fixture), 1, DNA), want);
  }
}

// The strict reading ends where its data set does: the next one is read
// from there, in whichever form.
TEST_F(StrictPhylip, DataSetsFollowOneAnother) {
  const std::string strict = "2 4\nSalmo gairACGT\nMus       AC-T\n";
  const std::string relaxed = "2 4\nSalmo_gair ACGT\nMus AC-T\n";
  for (int sets : {1, 2, 3}) {
    SCOPED_TRACE(sets);
    expectSameRead(readAlignmentText(strict + relaxed + strict, 1, DNA, sets),
                   readAlignmentText(relaxed, 1, DNA));
  }
}

// Bytes that are no complete strict data set either end with the relaxed
// reading's message.
TEST_F(StrictPhylip, IncompleteDataSetsKeepTheRelaxedMessage) {
  struct Case {
    const char* text;
    int layout;
    const char* message;
  };
  const Case cases[] = {
      // One state short in the strict form too.
      {"2 10\nSalmo gairACGTACGTAC\nMus       ACGTACGTA\n", 1,
       "\n Error: Check sequence 'Salmo' length.\n"},
      // A name longer than ten columns: its tail is read as states.
      {"2 4\nSalmo gairdneri ACGT\nMus       ACGT\n", 1,
       "\n Error: Check sequence 'Salmo' length.\n"},
      {"2 4\nSalmo gairAC1T\nMus       ACGT\n", 0,
       "\n Error: bad symbol: \"1\" at position 6 of species Salmo.\n"},
      // A full stop in the first sequence.
      {"2 4\nSalmo gairAC.T\nMus       ACGT\n", 1,
       "\n Error: Symbol \".\" should not appear in the first sequence.\n"},
      // A name field of blanks.
      {"2 4\n          ACGT\nMus       ACGT\n", 0,
       "\n Err: Problem with species ACGT's sequence (check the format).\n"},
      // (The sequential strict form under the interleaved layout is read now:
      // alignment_reader_test.cpp, SequentialDataSetsAreTakenWhereInterleavedFails.)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AlignmentOutcome o = readAlignmentText(c.text, c.layout, DNA);
    ASSERT_TRUE(o.failed);
    EXPECT_EQ(o.message, c.message);
  }
}

TEST(StrictPhylipNames, BlanksBecomeUnderscores) {
  EXPECT_EQ(blankFreeName("Squir Monk"), "Squir_Monk");
  EXPECT_EQ(blankFreeName("  Homo  sap "), "Homo_sap");
  EXPECT_EQ(blankFreeName("Mus\t"), "Mus");
  EXPECT_EQ(blankFreeName("          "), "");
}

}  // namespace
}  // namespace dendrix
