// Reading alignments from text through Get_Seq for the reader tests: the
// records, the species set and the outcome of a failure, gathered so that a
// case can be compared field by field.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/codes.h"
#include "sequence/alignment_reader.h"

namespace dendrix::testing {

// The bytes of tests/data/alignments/<name>.
std::string alignmentFixture(const std::string& name);

// The same bytes with every LF turned into CR LF.
std::string withCrLf(const std::string& text);

struct AlignmentOutcome {
  std::vector<std::string> names;
  std::vector<std::string> states;
  std::vector<std::string> labels;  // leaves of the species set, in order
  std::vector<int> index2;
  int numSites = 0;
  std::string out;  // standard output of the calls
  bool failed = false;
  std::string message;
};

// The layouts as the reader tables write them: 1 interleaved, 0 sequential,
// fastaLayout FASTA.
constexpr int fastaLayout = 2;
AlignmentLayout layoutOf(int code);

// Reads `sets` data sets from `text` through Get_Seq with `layout` (a code of
// layoutOf); the outcome of the last one read, or of the failure (which
// keeps the records of the data set before it). Every record is checked to
// hold `len` states and no ambiguity flags.
AlignmentOutcome readAlignmentText(const std::string& text, int layout, DataType dataType,
                                   int sets = 1);

// Reads the records through Get_Seq_Records, as readAlignmentText reads a
// text.
AlignmentOutcome readAlignmentRecords(const std::vector<SequenceRecord>& records,
                                      DataType dataType);

// Both reads succeeded alike: the same records, species set, site count and
// standard output.
void expectSameRead(const AlignmentOutcome& got, const AlignmentOutcome& want);

}  // namespace dendrix::testing
