/*
 * Feeds one block of bytes to the readers, counts what was read whole, and aborts where a result
 * contradicts itself. Alignments and matrices go through datasetsUntilRefused, which owns the
 * input, the species list and the stop rule, while the lambdas passed to it read and check. The
 * Newick, strict PHYLIP and scoring drives have loops or try blocks of their own. NEXUS and
 * Stockholm text gets its header and then goes to the same helpers; the support drive also writes
 * a temporary file for the merge reader.
 */
#include "reader_drives.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bootstrap/replicate_trees.h"
#include "bootstrap/support.h"
#include "core/codes.h"
#include "core/fatal.h"
#include "core/input_file.h"
#include "core/matrix.h"
#include "distance/matrix_file.h"
#include "distance/scoring_distance.h"
#include "distance/strict_matrix.h"
#include "sequence/alignment_reader.h"
#include "sequence/strict_phylip.h"
#include "tree/newick_reader.h"
#include "tree/tree.h"

namespace dendrix::fuzzing {

namespace {

// A reader's result that contradicts itself is a fault as bad as a crash.
void require(bool holds, const char* what) {
  // Aborts instead of throwing, so that no catch of FatalError in the drives can take a
  // contradiction for a refused input.
  if (holds) return;
  std::fprintf(stderr, "reader result inconsistent: %s\n", what);
  std::abort();
}

// Reads data sets one after the other with `readOne(in, species, d)` until
// one is refused (a FatalError) or the input ends; returns how many were read.
template <class ReadOne>
int datasetsUntilRefused(const std::string& bytes, ReadOne readOne) {
  InputFile* in = inputFromText(bytes);
  int complete = 0;
  for (int d = 1; d <= maxDrivenDatasets && !atEndOfInput(*in); ++d) {
    // Allocated outside the try, so that freeSet below runs whether readOne returns or throws a
    // FatalError.
    set* species = new set;
    bool refused = false;
    try {
      readOne(in, species, d);
      ++complete;
    } catch (const FatalError&) {
      refused = true;
    }
    freeSet(species);
    if (refused) break;
  }
  closeInput(in);
  return complete;
}

int alignmentDatasets(const std::string& bytes, AlignmentLayout layout, DataType dataType) {
  return datasetsUntilRefused(bytes, [&](InputFile* in, set* species, int d) {
    int numSeqs = 0;
    int numSites = 0;
    Seq** seqs = Get_Seq(in, layout, numSeqs, numSites, dataType, species, d);
    // With no sequences the loop below does not run, so the counts are tested first and a zero in
    // either already fails.
    bool consistent = numSeqs > 0 && numSites > 0;
    for (int i = 0; i < numSeqs; ++i)
      consistent = consistent && seqs[i]->len == numSites &&
                   seqs[i]->state.size() == static_cast<std::size_t>(numSites);
    // The verdict is kept in a bool and the sequences are freed before the two checks: a
    // FatalError from checkTaxonLabels would leave the lambda with seqs still allocated.
    Free_Seq(seqs, numSeqs);
    require(consistent, "sequences of unequal lengths");
    checkTaxonLabels(species, d);
  });
}

}  // namespace

int driveMatrixReader(const std::string& bytes) {
  return datasetsUntilRefused(bytes, [](InputFile* in, set* species, int) {
    int n = 0;
    DoubleMatrix D = loadMatrix(in, &n, species);
    require(static_cast<std::size_t>(n) == D.order, "matrix order differs from n");
  });
}

int driveNewickReaders(const std::string& bytes) {
  InputFile* in = inputFromText(bytes);
  int complete = 0;
  for (int d = 1; d <= maxDrivenDatasets && !atEndOfInput(*in); ++d) {
    tree* T = nullptr;
    try {
      // T is set once both calls have returned. If either throws, it is still null and the loop
      // ends with nothing to free here.
      T = detrifurcate(loadNewickTree(in, 4));
    } catch (const FatalError&) {
      break;
    }
    require(T && T->root, "tree without a root");
    freeTree(T);
    ++complete;
  }
  closeInput(in);
  // Runs whatever became of the loop above, on the full text again. The result is freed and not
  // counted.
  try {
    freeTree(readNewickString(bytes));
  } catch (const FatalError&) {
  }
  return complete;
}

int driveAlignmentReader(const std::string& bytes) {
  int complete = 0;
  // Each of the four pairs starts over from the first byte, so the sum can reach 4 * 64 = 256 for
  // one input.
  for (AlignmentLayout layout : {AlignmentLayout::INTERLEAVED, AlignmentLayout::SEQUENTIAL})
    for (DataType dataType : {DataType::DNA, DataType::PROTEIN})
      complete += alignmentDatasets(bytes, layout, dataType);
  return complete;
}

int driveStrictPhylipReaders(const std::string& bytes) {
  int complete = 0;
  for (bool interleaved : {true, false}) {
    InputFile* in = inputFromText(bytes);
    for (int d = 1; d <= maxDrivenDatasets && !atEndOfInput(*in); ++d) {
      set* species = new set;
      int numSeqs = 0;
      Seq** seqs = nullptr;
      try {
        seqs = Read_Seq_Strict(in, interleaved, numSeqs, species);
      } catch (const FatalError&) {
        // A complete data set with a name no taxon may have (empty, a NUL
        // byte) is refused, as the run refuses it.
        freeSet(species);
        break;
      }
      int leaves = 0;
      // Counting stops at the first cell without a firstNode, so such a cell at the end of the
      // list is not taken for a leaf.
      for (set* cell = species; cell && cell->firstNode; cell = cell->secondNode) ++leaves;
      require(leaves == numSeqs, "leaves differ from the sequences");
      bool consistent = true;
      // Read_Seq_Strict gives back no site count, so the first sequence's length is the measure
      // for the others.
      for (int i = 0; i < numSeqs; ++i)
        consistent = consistent && seqs[i]->len == seqs[0]->len && !seqs[i]->name.empty() &&
                     seqs[i]->state.size() == static_cast<std::size_t>(seqs[i]->len);
      require(consistent, "sequences of unequal lengths");
      Free_Seq(seqs, numSeqs);
      freeSet(species);
      if (!seqs) break;
      ++complete;
    }
    closeInput(in);
  }
  InputFile* in = inputFromText(bytes);
  for (int d = 1; d <= maxDrivenDatasets && !atEndOfInput(*in); ++d) {
    set* species = new set;
    bool read = false;
    try {
      markInput(*in, secondReadingLimit);
      int n = 0;
      DoubleMatrix D;
      TaxonNames names;
      read = loadStrictMatrix(*in, D, &n, species, names);
      require(!read || static_cast<std::size_t>(n) == D.order, "matrix order differs from n");
      // A FatalError skips this call, but read is then false, so the loop ends and the input is
      // closed without being read again.
      unmarkInput(*in);
    } catch (const FatalError&) {
      read = false;
    }
    freeSet(species);
    if (!read) break;
    ++complete;
  }
  closeInput(in);
  return complete;
}

namespace {

std::string withHeader(const std::string& bytes, const std::string& header) {
  // The match is exact and case-sensitive: "#nexus" becomes "#NEXUS\n#nexus". Bytes shorter than
  // the header compare unequal and get it too.
  return bytes.compare(0, header.size(), header) == 0 ? bytes : header + "\n" + bytes;
}

}  // namespace

int driveNexusReaders(const std::string& bytes) {
  const std::string text = withHeader(bytes, "#NEXUS");
  int complete = 0;
  for (DataType dataType : {DataType::DNA, DataType::PROTEIN})
    complete += alignmentDatasets(text, AlignmentLayout::INTERLEAVED, dataType);
  complete += driveMatrixReader(text);
  complete += driveNewickReaders(text);
  return complete;
}

int driveStockholmReader(const std::string& bytes) {
  const std::string text = withHeader(bytes, "# STOCKHOLM");
  int complete = 0;
  for (DataType dataType : {DataType::DNA, DataType::PROTEIN})
    complete += alignmentDatasets(text, AlignmentLayout::SEQUENTIAL, dataType);
  return complete;
}

int driveScoringReader(const std::string& bytes) {
  InputFile* in = inputFromText(bytes);
  int complete = 0;
  try {
    int n = 0;
    std::string alphabet;
    DoubleMatrix M = loadScoreMatrix(n, in, alphabet);
    require(M.order == static_cast<std::size_t>(n) && alphabet.size() == M.order,
            "score matrix order differs from its alphabet");
    for (int row : scoreRows(alphabet, n)) require(row < n, "symbol row past the matrix");
    complete = 1;
  } catch (const FatalError&) {
  }
  closeInput(in);
  return complete;
}

int driveSupportReader(const std::string& bytes) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  std::vector<std::string> lines;
  // The condition is <= so that empty input still gives one empty line; lines.front() and
  // lines.begin() + 1 below rely on there being at least one. "a\nb" gives a and b; "a\n" gives a
  // and an empty line, which is dropped next.
  for (std::size_t start = 0; start <= bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();  // after the last line feed
  std::vector<std::string> replicates(lines.begin() + 1, lines.end());
  int complete = 0;
  try {
    boot(lines.front(), replicates, static_cast<int>(replicates.size()), sink);
    complete = 1;
  } catch (const FatalError&) {
  }
  // The same lines as a replicate-tree file of a merge, over the taxa of
  // the first tree, expecting every tree or (odd sizes) half of them, so
  // that the stop at the first tree too many is driven too.
  std::string problem;
  const std::vector<std::string> taxa = replicateTreeLeaves(lines.front(), problem);
  if (!problem.empty()) return complete;
  // The process id keeps fuzz processes that run side by side from writing to one another's file.
  static const std::string path = "/tmp/dendrix_support_drive_" + std::to_string(getpid());
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    // Skips the first line and its line feed. If the input has no line feed, front().size() + 1 is
    // one past the end and min brings it back, so 0 bytes are written.
    std::fwrite(bytes.data() + std::min(bytes.size(), lines.front().size() + 1), 1,
                bytes.size() - std::min(bytes.size(), lines.front().size() + 1), file);
    std::fclose(file);
    const auto count = static_cast<int>(replicates.size());
    try {
      // With five replicates, 5 trees are expected for an input of even size and 5 / 2 = 2 for one
      // of odd size.
      const std::vector<std::string> trees =
          readReplicateTrees({path}, taxa, bytes.size() % 2 ? count / 2 : count);
      require(trees.size() == static_cast<std::size_t>(bytes.size() % 2 ? count / 2 : count),
              "a merge kept other than the trees it expects");
      complete += 1;
    } catch (const FatalError&) {
    }
    std::remove(path.c_str());
  }
  return complete;
}

}  // namespace dendrix::fuzzing
