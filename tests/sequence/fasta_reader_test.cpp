/*
 * Checks FASTA alignments through readAlignmentText, whose AlignmentOutcome carries either the
 * records read or the failure message. Good inputs are compared field by field with expected
 * names, states, labels and printed text, or with the outcome of the PHYLIP form of the same data;
 * faulty ones must fail with one exact message. The good and bad tables run with LF and CR LF line
 * ends. A text that begins with '>' is also read under the PHYLIP layout numbers, because that
 * character, not the layout asked for, then decides the form.
 */
#include "sequence/fasta_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alignment_reads.h"
#include "core/codes.h"
#include "sequence/alignment_reader.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using enum DataType;

using testing::alignmentFixture;
using testing::AlignmentOutcome;
using testing::fastaLayout;
using testing::readAlignmentText;
using testing::withCrLf;

// Needs no set-up or tear-down: no test here changes the log level or other global state.
class FastaReader : public ::testing::Test {};

// Six characters past the 64 that the long-name PHYLIP case in alignment_reader_test.cpp keeps, so
// a FASTA name cut at that length would show.
const std::string longName(70, 'n');

// One input and the outcome expected of it, the same for the three layouts and both line ends.
struct GoodCase {
  const char* what;
  std::string text;
  DataType dataType;
  std::vector<std::string> names;
  std::vector<std::string> states;
  std::vector<std::string> labels;  // empty: the same as names
  const char* out;
};

// Every case is read with the FASTA layout asked for and, since each begins
// with '>' after blanks, with both PHYLIP layouts too; and each with LF and
// with CR LF line ends.
TEST_F(FastaReader, ReadsWrappedLinesDescriptionsAndBlankLines) {
  // Full stops are resolved by position in the joined sequence, not in the line: gamma's second
  // one follows 10 + 2 + 5 states, so it copies alpha's state 17 (from 0), a C. A site is reported
  // only if it is X in all sequences: in AN?U over A-CU, site 1 is N and '-', both X for DNA,
  // while site 2 has a C. Protein keeps the N, so the same text reports nothing.
  const GoodCase cases[] = {
      {"wrapped, lower case, blanks inside lines, blank lines, description",
       "\n  \n>alpha the first one\nACGTACGTAC\nGGGGGCCCCC\n>beta\nacgta cgtac\n\n"
       "GGGGG\tCCCCC\n\n\n>gamma  \nACGT.CGTAC\nGG\nGGGCC.CC",
       DNA,
       {"alpha", "beta", "gamma"},
       {"ACGTACGTACGGGGGCCCCC", "ACGTACGTACGGGGGCCCCC", "ACGTACGTACGGGGGCCCCC"},
       {},
       ""},
      {"blank between '>' and the name; last line without line end",
       ">  a x\nAC\n>\tb\nCA",
       DNA,
       {"a", "b"},
       {"AC", "CA"},
       {},
       ""},
      {"a name of 70 characters is kept whole, as its label",
       ">" + longName + " description\nACGT\n>b\nACGA\n",
       DNA,
       {longName, "b"},
       {"ACGT", "ACGA"},
       {longName, "b"},
       ""},
      {"DNA: N ? - become X, U becomes T; an undetermined site is reported",
       ">a\nAN?U\n>b\nA-CU\n",
       DNA,
       {"a", "b"},
       {"AXXT", "AXCT"},
       {},
       "\n . 1 sites are made from completely undetermined states ('X', '-', '?' or 'N')...\n"},
      {"protein keeps N, so no site is undetermined",
       ">a\nAN?U\n>b\nA-CU\n",
       PROTEIN,
       {"a", "b"},
       {"ANXT", "AXCT"},
       {},
       ""},
      {"protein: an undetermined site is reported",
       ">a\nA?\n>b\nA-\n",
       PROTEIN,
       {"a", "b"},
       {"AX", "AX"},
       {},
       "\n . 1 sites are made from completely undetermined states ('X', '-', '?')...\n"},
      {"a full stop copies the first sequence's state",
       ">a\nA-GT\n>b\n..C.\n",
       DNA,
       {"a", "b"},
       {"AXGT", "AXCT"},
       {},
       "\n . 1 sites are made from completely undetermined states ('X', '-', '?' or 'N')...\n"},
  };
  for (const GoodCase& c : cases) {
    for (int layout : {fastaLayout, 1, 0}) {
      for (bool crlf : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (crlf ? " (CR LF)" : " (LF)") + " layout " +
                     std::to_string(layout));
        AlignmentOutcome o =
            readAlignmentText(crlf ? withCrLf(c.text) : c.text, layout, c.dataType);
        // Stops the whole test, since the checks below index and compare records that a failed
        // read does not give.
        ASSERT_FALSE(o.failed) << o.message;
        EXPECT_EQ(o.names, c.names);
        EXPECT_EQ(o.states, c.states);
        EXPECT_EQ(o.labels, c.labels.empty() ? c.names : c.labels);
        // The species set must number the sequences from 0 in file order, so three names expect 0,
        // 1, 2.
        std::vector<int> positions;
        for (int i = 0; i < static_cast<int>(c.names.size()); ++i) positions.push_back(i);
        EXPECT_EQ(o.index2, positions);
        EXPECT_EQ(o.numSites, static_cast<int>(c.states[0].size()));
        EXPECT_EQ(o.out, c.out);
      }
    }
  }
}

// The PHYLIP and FASTA forms of one alignment give the same records and the
// same species set.
TEST_F(FastaReader, SameDataSetAsThePhylipForm) {
  // The layout applies to the PHYLIP text alone; the FASTA text is read with fastaLayout.
  struct Pair {
    const char* phylip;
    int layout;
    const char* fasta;
    DataType dataType;
  };
  const Pair pairs[] = {
      {"dna_3_20_interleaved.phy", 1, "dna_3_20_wrapped.fasta", DNA},
      {"dna_9_888_primates.phy", 1, "dna_9_888_primates.fasta", DNA},
      {"../driver/protein_6_130_lysozyme_sequential.phy", 0, "protein_6_130_lysozyme.fasta",
       PROTEIN},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.fasta);
    AlignmentOutcome phylip = readAlignmentText(alignmentFixture(p.phylip), p.layout, p.dataType);
    AlignmentOutcome fasta = readAlignmentText(alignmentFixture(p.fasta), fastaLayout, p.dataType);
    // Both reads must succeed before they are compared, or two failures could pass as equal
    // records.
    ASSERT_FALSE(phylip.failed) << phylip.message;
    ASSERT_FALSE(fasta.failed) << fasta.message;
    EXPECT_EQ(fasta.names, phylip.names);
    EXPECT_EQ(fasta.states, phylip.states);
    EXPECT_EQ(fasta.labels, phylip.labels);
    EXPECT_EQ(fasta.index2, phylip.index2);
    EXPECT_EQ(fasta.numSites, phylip.numSites);
    EXPECT_EQ(fasta.out, phylip.out);
  }
}

// A faulty text, the layout it is read under, how many data sets are asked for and the full
// message. With sets at 2 the first data set reads well and the fault lies in reaching the second.
struct BadCase {
  const char* text;
  int layout;
  int sets;
  const char* message;
};

TEST_F(FastaReader, RefusesWithMessagesNamingTheSequence) {
  // Positions count from 0 within the sequence, so the '*' of AC* is at 2. Lengths are summed over
  // lines and held against the first sequence: AC and G give 3 where ACGT set 4. A '>' inside a
  // line is a bad symbol and opens no header. Names are compared without their descriptions, so
  // ">a other" repeats a.
  const BadCase cases[] = {
      {"", fastaLayout, 1, "\n Error: the FASTA alignment holds no sequence.\n"},
      {" \n\n", fastaLayout, 1, "\n Error: the FASTA alignment holds no sequence.\n"},
      {"2 2\na AC\nb AC\n", fastaLayout, 1,
       "\n Error: a FASTA alignment begins with '>' and a sequence name, not \"2\".\n"},
      {">\nACGT\n>b\nACGT\n", fastaLayout, 1, "\n Error: the header of sequence 1 has no name.\n"},
      {">a\nACGT\n>  \nACGT\n", 1, 1, "\n Error: the header of sequence 2 has no name.\n"},
      {">a\nAC\n>b\nAC\n>a other\nAC\n", 0, 1, "\n Error: two sequences are named a.\n"},
      {">a\n\n>b\nAC\n", 1, 1, "\n Error: species a's sequence is empty.\n"},
      {">a\nAC\n>b\n\n>c\nAC\n", 1, 1, "\n Error: species b's sequence is empty.\n"},
      {">a\nAC\n>b", 1, 1, "\n Error: species b's sequence is empty.\n"},
      {">a\nACGT\n>b\nAC\nG\n>c\nACGT\n", 1, 1,
       "\n Error: Problem with species b's sequence.\n\n        Observed length=3 expected "
       "length=4.\n"},
      {">a\nACGT\n>b\nACGT\n>c\nACGTA\n", 1, 1,
       "\n Error: Problem with species c's sequence.\n\n        Observed length=5 expected "
       "length=4.\n"},
      {">a\nAC*\n>b\nACG\n", 1, 1, "\n Error: bad symbol: \"*\" at position 2 of species a.\n"},
      {">a\nACG\n>b\nA1G\n", 1, 1, "\n Error: bad symbol: \"1\" at position 1 of species b.\n"},
      {">a\nACG\n>b\nAC>b2\n", 1, 1, "\n Error: bad symbol: \">\" at position 2 of species b.\n"},
      {">a\nA.G\n>b\nACG\n", 1, 1,
       "\n Error: Symbol \".\" should not appear in the first sequence.\n"},
      {">a\nAC\n>b\nAC.\n", 1, 1,
       "\n Error: symbol \".\" at position 2 of species b has no state of the first sequence to "
       "copy.\n"},
      // A second data set: asked for in the FASTA layout, or found after a
      // PHYLIP data set.
      {">a\nAC\n>b\nAC\n", fastaLayout, 2,
       "\n Error: FASTA files hold one data set; data set 2 cannot be read.\n"},
      {"2 2\na AC\nb AC\n>c\nAC\n>d\nAC\n", 0, 2,
       "\n Error: FASTA files hold one data set; data set 2 cannot be read.\n"},
      // Found by its '>' alone, the FASTA data set has taken the whole file.
      {">a\nAC\n>b\nAC\n", 1, 2,
       "\n Error: the input file ends before the header of data set 2.\n"},
  };
  for (const BadCase& c : cases) {
    // The carriage returns must not count as states, or the positions and observed lengths in the
    // messages would shift.
    for (bool crlf : {false, true}) {
      SCOPED_TRACE(std::string(c.text) + (crlf ? " (CR LF)" : " (LF)") + " layout " +
                   std::to_string(c.layout));
      AlignmentOutcome o =
          readAlignmentText(crlf ? withCrLf(c.text) : c.text, c.layout, DNA, c.sets);
      ASSERT_TRUE(o.failed);
      EXPECT_EQ(o.message, c.message);
    }
  }
}

// Blanks in front of a PHYLIP header are skipped while looking for '>'; the
// PHYLIP readers then read the data set as before.
TEST_F(FastaReader, BlanksBeforeAPhylipHeaderChangeNothing) {
  const std::string text = alignmentFixture("dna_two_sets_sequential.phy");
  // Asking for the second data set as well shows that the skipped blanks do not disturb where the
  // next read continues.
  for (int sets : {1, 2}) {
    AlignmentOutcome plain = readAlignmentText(text, 0, DNA, sets);
    AlignmentOutcome blank = readAlignmentText(" \n\t\n" + text, 0, DNA, sets);
    ASSERT_FALSE(plain.failed) << plain.message;
    ASSERT_FALSE(blank.failed) << blank.message;
    EXPECT_EQ(blank.names, plain.names);
    EXPECT_EQ(blank.states, plain.states);
  }
}

// Read without a fixed buffer: one long sequence over many lines.
TEST_F(FastaReader, LongSequencesOverManyLines) {
  // The last of the 61 characters becomes the line end, which leaves 60 states a line; 50000 lines
  // make the 3000000 sites expected below.
  std::string line(61, 'A');
  line.back() = '\n';
  std::string text = ">a\n";
  for (int k = 0; k < 50000; ++k) text += line;
  text += ">b\n";
  for (int k = 0; k < 50000; ++k) text += line;
  AlignmentOutcome o = readAlignmentText(text, fastaLayout, DNA);
  ASSERT_FALSE(o.failed) << o.message;
  EXPECT_EQ(o.numSites, 3000000);
  EXPECT_EQ(o.states[1], std::string(3000000, 'A'));
}

}  // namespace
}  // namespace dendrix
