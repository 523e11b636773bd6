// Alignments given as (name, text) records: the data set of a file read
// back from its records as read is the file's own, and bad records are
// refused with the readers' messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alignment_reads.h"
#include "core/codes.h"
#include "core/fatal.h"
#include "core/input_file.h"
#include "core/scope_exit.h"
#include "sequence/alignment_reader.h"
#include "sequence/fasta_reader.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using enum DataType;
using testing::AlignmentOutcome;
using testing::readAlignmentRecords;
using testing::readAlignmentText;

// The records of the first data set of `text` as Read_Seq gives them, named
// by their labels (the names the program's trees and matrices carry).
std::vector<SequenceRecord> recordsAsRead(const std::string& text, AlignmentLayout layout,
                                          DataType dataType) {
  InputFile* in = inputFromText(text);
  set* species = new set;
  // The guard closes the input and frees the species set on every way out, including a FatalError
  // thrown by Read_Seq. It runs after the return value is built, so the labels are still there
  // while the loop below copies them.
  ScopeExit release([&] {
    closeInput(in);
    freeSet(species);
  });
  ReadingRules rules;
  // Stops are switched on for proteins alone, in keeping with the refusal of '*' in DNA that the
  // last test of these records expects.
  rules.stops = dataType == PROTEIN;
  int n = 0, sites = 0;
  Seq** seqs = Read_Seq(in, layout, n, sites, species, 1, rules);
  std::vector<SequenceRecord> records(static_cast<std::size_t>(n));
  // index2 is the position of a leaf's sequence in seqs, so each label is joined to its own states
  // whatever the order of the set. A cell without a leaf ends the walk, which also covers a set
  // that was never filled.
  for (const set* cell = species; cell && cell->firstNode; cell = cell->secondNode)
    records[static_cast<std::size_t>(cell->firstNode->index2)] = {
        cell->firstNode->label, seqs[cell->firstNode->index2]->state};
  Free_Seq(seqs, n);
  return records;
}

// Each file goes through three reads: Get_Seq on the text gives the reference, Read_Seq turns the
// same text into records, and Get_Seq_Records reads those records again. The outcomes are compared
// field by field rather than with expectSameRead, because the names have to equal the reference's
// labels and the standard output is not compared.
TEST(SequenceRecords, AFileReadBackFromItsRecordsIsTheFilesDataSet) {
  struct Case {
    const char* file;  // under tests/data
    AlignmentLayout layout;
    DataType dataType;
  };
  const AlignmentLayout I = AlignmentLayout::INTERLEAVED, S = AlignmentLayout::SEQUENTIAL;
  const Case cases[] = {
      {"formats/dna.phy", I, DNA},
      {"formats/dna.fasta", I, DNA},
      {"formats/dna.sto", I, DNA},
      {"formats/dna_interleaved.nex", I, DNA},
      {"formats/dna_strict_sequential.phy", S, DNA},
      {"formats/protein.phy", I, PROTEIN},
      {"formats/protein_sequential.nex", I, PROTEIN},
      {"alignments/dna_4_8_undetermined.phy", I, DNA},
      {"alignments/protein_2_8_undetermined.phy", I, PROTEIN},
      {"alignments/dna_3_20_wrapped.fasta", I, DNA},
      {"real/gusanos16S.mafft.fas", I, DNA},
      {"real/brown.nuc", S, DNA},
      {"real/avian_ovomucoids.nex", I, PROTEIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string text = testing::readFile(std::string(DENDRIX_TEST_DATA) + "/" + c.file);
    // readAlignmentText takes an integer code, 0 for sequential and 1 for interleaved. The FASTA
    // and Stockholm files are listed as interleaved too, so the FASTA code is not needed here.
    const int layout = c.layout == S ? 0 : 1;
    const AlignmentOutcome want = readAlignmentText(text, layout, c.dataType);
    ASSERT_FALSE(want.failed) << want.message;
    const std::vector<SequenceRecord> records = recordsAsRead(text, c.layout, c.dataType);
    const AlignmentOutcome got = readAlignmentRecords(records, c.dataType);
    ASSERT_FALSE(got.failed) << got.message;
    EXPECT_EQ(got.states, want.states);
    EXPECT_EQ(got.labels, want.labels);
    EXPECT_EQ(got.names, want.labels);  // the records' names are whole: the labels
    EXPECT_EQ(got.index2, want.index2);
    EXPECT_EQ(got.numSites, want.numSites);
  }
}

// What the records themselves may hold: names of any byte but NUL, kept
// whole; texts with white space and line ends, lower case, full stops.
TEST(SequenceRecords, NamesStayWholeAndTextsReadAsSequenceLines) {
  const std::string longName(300, 'x');
  const std::vector<SequenceRecord> records = {
      {"Homo sapiens (human)", "acgt-\nACGTN"},
      {longName, "AC.T?\tacg.u"},
      {"'quoted'", "ACG*T.CGTA"},
  };
  // The third record is replaced for DNA because its '*' would be refused there. An N stands in
  // the same place, and since N in DNA and '*' in a protein both become X, the two reads expect
  // the same third row.
  const AlignmentOutcome dna =
      readAlignmentRecords({records[0], records[1], {"'quoted'", "ACGNT.CGTA"}}, DNA);
  ASSERT_FALSE(dna.failed) << dna.message;
  EXPECT_EQ(dna.names, (std::vector<std::string>{"Homo sapiens (human)", longName, "'quoted'"}));
  EXPECT_EQ(dna.labels, dna.names);
  // White space is skipped and a full stop copies the first sequence at that site. In the second
  // record "AC.T?" takes G at site 3 and gives ACGTX, and "acg.u" takes T at site 9 and turns u
  // into T, which gives ACGTT.
  EXPECT_EQ(dna.states, (std::vector<std::string>{"ACGTXACGTX", "ACGTXACGTT", "ACGXTACGTA"}));
  EXPECT_EQ(dna.numSites, 10);
  // Proteins take the stop as the unknown state, with the reader's warning.
  const AlignmentOutcome protein = readAlignmentRecords(records, PROTEIN);
  ASSERT_FALSE(protein.failed) << protein.message;
  EXPECT_EQ(protein.states[2], "ACGXTACGTA");
  EXPECT_NE(protein.out.find("dataset 1: 1 stop ('*') read as the unknown amino acid X."),
            std::string::npos)
      << protein.out;
}

TEST(SequenceRecords, BadRecordsAreRefusedWithTheReadersMessages) {
  struct Case {
    const char* what;
    std::vector<SequenceRecord> records;
    DataType dataType;
    const char* message;
  };
  // Sequences are numbered from 1 in these messages, but symbol positions from 0: the '!' of AC!T
  // is at position 2. The expected length is that of the first sequence. In the last case every
  // site has a state in just one of the two rows.
  const Case cases[] = {
      {"no record", {}, DNA, "\n Error: the FASTA alignment holds no sequence.\n"},
      {"a name given twice",
       {{"a", "ACGT"}, {"b", "ACGT"}, {"a", "ACGA"}},
       DNA,
       "\n Error: two sequences are named a.\n"},
      {"an empty name",
       {{"a", "ACGT"}, {"", "ACGT"}},
       DNA,
       "\n Error: the name of sequence 2 ('') is empty.\n"},
      {"a name with a NUL byte",
       {{std::string("a\0b", 3), "ACGT"}},
       DNA,
       "\n Error: the name of sequence 1 ('a\\0b') holds a NUL byte.\n"},
      {"a symbol no alignment holds",
       {{"a", "ACGT"}, {"b", "AC!T"}},
       DNA,
       "\n Error: bad symbol: \"!\" at position 2 of species b.\n"},
      {"a stop in DNA",
       {{"a", "ACGT"}, {"b", "AC*T"}},
       DNA,
       "\n Error: bad symbol: \"*\" at position 2 of species b.\n"},
      {"a full stop in the first sequence",
       {{"a", "AC.T"}, {"b", "ACGT"}},
       DNA,
       "\n Error: Symbol \".\" should not appear in the first sequence.\n"},
      {"an empty sequence",
       {{"a", "ACGT"}, {"b", " \n"}},
       DNA,
       "\n Error: species b's sequence is empty.\n"},
      {"sequences of two lengths",
       {{"a", "ACGT"}, {"b", "ACGTA"}},
       PROTEIN,
       "\n Error: Problem with species b's sequence.\n\n        Observed length=5 expected "
       "length=4.\n"},
      {"nothing to compare",
       {{"a", "AC--"}, {"b", "--GT"}},
       DNA,
       "\n Error: dataset 1: no site holds a state in two sequences (the other symbols are gaps or "
       "undetermined), so no pair of sequences can be compared.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AlignmentOutcome o = readAlignmentRecords(c.records, c.dataType);
    // This check does not stop the case, so a read that wrongly succeeds also shows its empty
    // message against the expected one.
    EXPECT_TRUE(o.failed);
    EXPECT_EQ(o.message, c.message);
  }
}

}  // namespace
}  // namespace dendrix
