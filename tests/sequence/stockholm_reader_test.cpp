// Stockholm alignments through Get_Seq: each feature of the form
// read to the records of the relaxed PHYLIP form of the same data, and a
// table of faults with their messages.
#include "sequence/stockholm_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alignment_reads.h"
#include "core/codes.h"

namespace dendrix {
namespace {

using enum DataType;

using testing::AlignmentOutcome;
using testing::expectSameRead;
using testing::readAlignmentText;
using testing::withCrLf;

class Stockholm : public ::testing::Test {};

// The reference has '-' at site 6 of Homo_sap where the Stockholm text has a full stop. There the
// stop is a gap, not a copy of the first sequence.
const char* const relaxed = "3 8\nHomo_sap ACGT?-AC\nMus ACGTTGAC\nRat's AUGTTG-C\n";

TEST_F(Stockholm, ReadsToTheRecordsOfThePhylipForm) {
  const char* const stockholm =
      "# STOCKHOLM 1.0\n#=GF ID x\n#=GS Homo_sap DE human\n\nHomo_sap ACGT\n#=GR Homo_sap SS ....\n"
      "Mus      acgt\nRat's    AUGT\n#=GC SS_cons ....\n\nHomo_sap ?.AC\nMus      TGAC\nRat's    "
      "TG-C\n//\n";
  AlignmentOutcome want = readAlignmentText(relaxed, 1, DNA);
  // The outcome keeps only the last data set, so one reference serves both counts. With two sets,
  // the second is read correctly only if the first ended exactly at its "//" line.
  for (int sets : {1, 2}) {
    std::string text;
    for (int k = 0; k < sets; ++k) text += stockholm;
    for (bool crlf : {false, true}) {
      SCOPED_TRACE(std::to_string(sets) + (crlf ? " (CR LF)" : ""));
      // Layout 0 is passed here and 1 in the table of faults: the form is recognised under either.
      expectSameRead(readAlignmentText(crlf ? withCrLf(text) : text, 0, DNA, sets), want);
    }
  }
}

TEST_F(Stockholm, FaultsStopWithTheirLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A bad symbol is reported at its own line, with sites counted from 1, but unequal lengths only
  // at the closing "//", once all blocks are in.
  const Case cases[] = {
      {"# STOCKHOLM 1.0\na ACGT\nb ACGT\n",
       "line 3: the alignment does not end with a line \"//\"."},
      {"# STOCKHOLM 1.0\na ACGT\nb ACG\n//\n", "line 4: b holds 3 states and a 4."},
      {"# STOCKHOLM 1.0\na AC*T\nb ACGT\n//\n",
       "line 2: the symbol '*' at site 3 of a is not read."},
      {"# STOCKHOLM 1.0\n#=GF ID x\n//\n", "line 3: the alignment holds no sequence."},
      {"# STOCKHOLM 1.0\na\nb\n//\n", "line 4: the sequences hold no state."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AlignmentOutcome o = readAlignmentText(c.text, 1, DNA);
    ASSERT_TRUE(o.failed);
    EXPECT_EQ(o.message, std::string("\n Error: Stockholm alignment, ") + c.message + "\n");
  }
}

}  // namespace
}  // namespace dendrix
