/*
 * Runs the alignment readers for the tests and turns what they do into plain values. Text and
 * records share one loop, which differs only in the callback that reads a data set; it captures
 * standard output, copies the sequences and species leaves, and frees them. A FatalError becomes
 * part of the outcome instead of leaving the helper, so callers can compare failures like any
 * other result.
 */
#include "alignment_reads.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/fatal.h"
#include "core/input_file.h"
#include "sequence/alignment_reader.h"
#include "tree_fixtures.h"

namespace dendrix::testing {

std::string alignmentFixture(const std::string& name) {
  return readFile(std::string(DENDRIX_TEST_DATA) + "/alignments/" + name);
}

// Every LF gets a CR in front, even one that already has it, so the input should have bare LF line
// ends.
std::string withCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

AlignmentLayout layoutOf(int code) {
  // FASTA is tested first because any other nonzero code means interleaved.
  if (code == fastaLayout) return AlignmentLayout::FASTA;
  return code ? AlignmentLayout::INTERLEAVED : AlignmentLayout::SEQUENTIAL;
}

namespace {

// Reads `sets` data sets through `read`, which returns the records of data
// set k (from 1) and appends their leaves to the species set.
AlignmentOutcome readThrough(
    int sets, const std::function<Seq**(int k, int& n, int& sites, set* species)>& read) {
  AlignmentOutcome o;
  ::testing::internal::CaptureStdout();
  // Declared outside the try block so that the handler can free the set of a read that failed.
  set* species = nullptr;
  try {
    for (int k = 1; k <= sets; ++k) {
      species = new set;
      int n = 0;
      int sites = 0;
      Seq** seqs = read(k, n, sites, species);
      // The outcome is reset only after the read has succeeded, so a failure in data set 2 still
      // leaves the records of data set 1.
      o = AlignmentOutcome{};
      o.numSites = sites;
      for (int i = 0; i < n; ++i) {
        o.names.push_back(seqs[i]->name);
        o.states.push_back(seqs[i]->state);
        EXPECT_EQ(seqs[i]->len, static_cast<int>(seqs[i]->state.size()));
        EXPECT_TRUE(seqs[i]->isAmbigu.empty());
      }
      for (set* cell = species; cell && cell->firstNode; cell = cell->secondNode) {
        o.labels.push_back(cell->firstNode->label);
        o.index2.push_back(cell->firstNode->index2);
      }
      Free_Seq(seqs, n);
      freeSet(species);
      // Cleared so that the handler cannot meet a set already freed.
      species = nullptr;
    }
  } catch (const FatalError& e) {
    freeSet(species);  // the leaves made before the failure
    o.failed = true;
    o.message = e.text;
  }
  // Taken after the loop, since each reset would wipe it; it holds the output of all the data
  // sets.
  o.out = ::testing::internal::GetCapturedStdout();
  return o;
}

}  // namespace

AlignmentOutcome readAlignmentText(const std::string& text, int layout, DataType dataType,
                                   int sets) {
  // The input is opened once for all the sets, so each read starts where the one before stopped.
  InputFile* in = inputFromText(text);
  AlignmentOutcome o = readThrough(sets, [&](int k, int& n, int& sites, set* species) {
    return Get_Seq(in, layoutOf(layout), n, sites, dataType, species, k);
  });
  closeInput(in);
  return o;
}

AlignmentOutcome readAlignmentRecords(const std::vector<SequenceRecord>& records,
                                      DataType dataType) {
  return readThrough(1, [&](int k, int& n, int& sites, set* species) {
    return Get_Seq_Records(records, n, sites, dataType, species, k);
  });
}

void expectSameRead(const AlignmentOutcome& got, const AlignmentOutcome& want) {
  // A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_FALSE(got.failed) << got.message;
  EXPECT_EQ(got.names, want.names);
  EXPECT_EQ(got.states, want.states);
  EXPECT_EQ(got.labels, want.labels);
  EXPECT_EQ(got.index2, want.index2);
  EXPECT_EQ(got.numSites, want.numSites);
  EXPECT_EQ(got.out, want.out);
}

}  // namespace dendrix::testing
