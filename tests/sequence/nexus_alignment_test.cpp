// NEXUS alignments through Get_Seq: each feature of the form
// read to the records of the relaxed PHYLIP form of the same data, and a
// table of faults with their messages.
#include "sequence/nexus_alignment.h"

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

// Holds no state: every test builds its own text and reads it anew.
class NexusAlignment : public ::testing::Test {};

// The reference that the good NEXUS cases must match. Its names show what quoting has to yield:
// 'Homo sap' becomes Homo_sap and 'Rat''s' becomes Rat's. No site is undetermined in all three
// rows.
const char* const relaxed = "3 8\nHomo_sap ACGT?-AC\nMus ACGTTGAC\nRat's AUGTTG-C\n";

TEST_F(NexusAlignment, FeaturesReadToTheRecordsOfThePhylipForm) {
  struct Case {
    const char* what;
    const char* text;
  };
  // Each text spells the reference alignment in another way. With missing=N and gap=~, the row
  // acgt followed by N~ac stands for ACGT?-AC. With matchchar=., the row ....TG.. takes ACGT and
  // the final AC from the first taxon, which gives ACGTTGAC. A change to the reference has to be
  // carried into all four.
  const Case cases[] = {
      {"DATA, sequential, quoted names, comments",
       "#NEXUS\n[a comment [nested]]\nBEGIN DATA;\n DIMENSIONS NTAX=3 NCHAR=8;\n FORMAT "
       "DATATYPE=DNA;\n"
       " MATRIX\n 'Homo sap' ACGT?-AC [4]\n Mus ACGT\n TGAC\n 'Rat''s' AUGTTG-C\n ;\nEND;\n"},
      {"TAXA and CHARACTERS, interleaved, lower case, other symbols",
       "#nexus\nbegin taxa; dimensions ntax=3; taxlabels 'Homo sap' Mus 'Rat''s'; end;\n"
       "begin characters; dimensions nchar=8;\n format datatype=rna missing=N gap=~ interleave;\n"
       " matrix\n 'Homo sap' acgt\n Mus acgt\n 'Rat''s' augt\n\n 'Homo sap' N~ac\n Mus tgac\n "
       "'Rat''s' tg~c;\nend;"},
      {"match character, unknown blocks and commands, ENDBLOCK",
       "#NEXUS\nBEGIN ASSUMPTIONS; OPTIONS DEFTYPE=unord; END;\nBegin Data;\n Dimensions ntax=3 "
       "nchar=8;\n"
       " Format datatype=nucleotide matchchar=. respectcase;\n Charstatelabels 1 one;\n"
       " Matrix\n 'Homo sap' ACGT?-AC\n Mus ....TG..\n 'Rat''s' .U..TG-C\n ;\nEndblock;\nBEGIN "
       "TREES; TREE t = (a,b,c); END;"},
      {"as MrBayes files are written: tabs, interleave=yes, a block of commands after",
       "#NEXUS\n\nbegin data;\n\tdimensions ntax=3 nchar=8;\n\tformat datatype=dna interleave=yes "
       "gap=- missing=?;\n"
       "\tmatrix\n\tHomo_sap\tACGT\n\tMus\tACGT\n\t'Rat''s'\tAUGT\n\n\tHomo_sap\t?-"
       "AC\n\tMus\tTGAC\n\t'Rat''s'\tTG-C\n"
       "\t;\nend;\n\nbegin mrbayes;\n\tset autoclose=yes;\n\tlset nst=6 rates=invgamma;\n\tmcmc "
       "ngen=1000;\nend;\n"},
  };
  AlignmentOutcome want = readAlignmentText(relaxed, 1, DNA);
  ASSERT_FALSE(want.failed) << want.message;
  for (const Case& c : cases) {
    for (bool crlf : {false, true}) {
      // The layout number must make no difference: the sequential first case is read under 1 and
      // the interleaved ones under 0 too.
      for (int layout : {1, 0}) {
        SCOPED_TRACE(std::string(c.what) + (crlf ? " (CR LF)" : "") + " layout " +
                     std::to_string(layout));
        expectSameRead(readAlignmentText(crlf ? withCrLf(c.text) : c.text, layout, DNA), want);
      }
    }
  }
}

TEST_F(NexusAlignment, FaultsStopWithTheirLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const std::string head = "#NEXUS\nBEGIN DATA;\nDIMENSIONS NTAX=2 NCHAR=4;\n";
  const Case cases[] = {
      {"#NEXUS\nBEGIN TAXA; DIMENSIONS NTAX=2; END;\n",
       "line 3: the file has no DATA or CHARACTERS block."},
      {"#NEXUS\n[open\n\n", "line 2: a comment opened here is never closed."},
      {"FORMAT DATATYPE=STANDARD;\nMATRIX a 0101 b 0110;\nEND;",
       "line 4: DATATYPE=STANDARD: only DNA, RNA, NUCLEOTIDE and PROTEIN data are read."},
      {"FORMAT TRANSPOSE;\nMATRIX a ACGT b ACGT;\nEND;",
       "line 4: TRANSPOSE is not read; write the matrix one taxon per row, with names."},
      {"MATRIX\na ACGTA\nb ACGT;\nEND;", "line 5: taxon a has more than NCHAR=4 states."},
      {"MATRIX\na ACGT\nb ACG;\nEND;", "line 4: taxon b holds 3 states; NCHAR is 4."},
      {"MATRIX\na ACGT\nb ACGT\nc ACGT;\nEND;", "line 7: the row of c is one more than NTAX=2."},
      {"MATRIX\na ACGT\na ACGT;\nEND;", "line 6: taxon a has two rows."},
      {"FORMAT MATCHCHAR=.;\nMATRIX\na AC.T\nb ACGT;\nEND;",
       "line 6: the match character '.' at site 3 of taxon a has no state of the first taxon to "
       "copy."},
      {"MATRIX\na AC{GT}\nb ACGT;\nEND;",
       "line 5: taxon a: the symbol '{' at site 3 is not read (one state letter, the missing, gap "
       "or match "
       "character)."},
      {"MATRIX\na ACGT\nb ACGT\nEND;", "line 7: the row of END is one more than NTAX=2."},
      {"MATRIX\na ACGT\nb ACGT\n", "line 4: the MATRIX begun here does not end with ';'."},
      {"MATRIX\n'a ACGT\nb ACGT;\nEND;", "line 5: a quoted word opened here is never closed."},
      {"FORMAT MISSING=NN;\n", "line 4: MISSING=NN is not one character."},
      {"END;\n", "line 4: the DATA block has no MATRIX."},
  };
  for (const Case& c : cases) {
    // A text that begins with '#' is a whole file; the others are fragments that need the head.
    std::string text = c.text[0] == '#' ? c.text : head + c.text;
    SCOPED_TRACE(text);
    AlignmentOutcome o = readAlignmentText(text, 1, DNA);
    ASSERT_TRUE(o.failed);
    EXPECT_EQ(o.message, std::string("\n Error: NEXUS alignment, ") + c.message + "\n");
  }
  // Read without the head, which would supply the NCHAR that this case must lack.
  AlignmentOutcome o = readAlignmentText("#NEXUS\nBEGIN DATA;\nMATRIX a ACGT;\nEND;", 1, DNA);
  EXPECT_EQ(o.message,
            "\n Error: NEXUS alignment, line 3: MATRIX comes before DIMENSIONS NCHAR.\n");
}

// The block ends the data set and the file: a second data set finds none.
TEST_F(NexusAlignment, OneDataSetPerFile) {
  // What follows END is a complete PHYLIP data set, so the refusal comes from the NEXUS read
  // having used up the input, not from a fault in that text.
  AlignmentOutcome o = readAlignmentText(
      "#NEXUS\nBEGIN DATA; DIMENSIONS NTAX=2 NCHAR=2; MATRIX a AC b AG; END;\n2 2\na AC\nb AG\n", 1,
      DNA, 2);
  ASSERT_TRUE(o.failed);
  EXPECT_EQ(o.message, "\n Error: the input file ends before the header of data set 2.\n");
}

}  // namespace
}  // namespace dendrix
