/*
 * Reads a distance matrix from the DISTANCES block of a NEXUS stream and appends its row names to
 * a taxon list. Blocks are taken in file order: TAXA supplies the count and labels, DISTANCES ends
 * the search, and other blocks are skipped. Inside DISTANCES, DIMENSIONS and FORMAT fill one
 * settings record that MATRIX then uses, so they take effect only when they come before it. Rows
 * are parsed token by token, and a single triangle is mirrored into a full matrix at the end.
 */
#include "distance/nexus_matrix.h"

#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/memory_room.h"
#include "core/nexus_lexer.h"
#include "distance/matrix_entries.h"
#include "sequence/strict_phylip.h"
#include "tree/tree.h"

namespace dendrix {

namespace {

// Messages of this module, by condition.
namespace messages {
const char* const failure = "NEXUS distances, %s";
const char* const unknownTriangle = "TRIANGLE=%s is neither LOWER, UPPER nor BOTH.";
const char* const interleaved = "INTERLEAVE is not read; write the matrix one row after the other.";
const char* const matrixBeforeNtax = "MATRIX comes before NTAX (DIMENSIONS or a TAXA block).";
const char* const unlabelledWithoutTaxa =
    "NOLABELS needs a TAXA block whose TAXLABELS name every taxon.";
const char* const tooManyTaxa = "NTAX=%d is more than the %lld taxa a matrix may hold.";
const char* const endsBeforeRow = "the matrix ends before row %d.";
const char* const shortRow = "the row of %s ends after %d of its %d distances.";
const char* const notADistance =
    "the distance of %s in column %d is '%s', not a non-negative number.";
const char* const unendedMatrix =
    "the matrix holds more than NTAX=%d rows, or does not end with ';'.";
const char* const noDistancesBlock = "the file has no DISTANCES block.";
const char* const noMatrix = "the DISTANCES block has no MATRIX.";
const char* const badName = "the name '%s' of row %d %s.";
const char* const secondMatrix = "the DISTANCES block holds a second MATRIX.";
}  // namespace messages

// Handed to the reader as its error maker, so that syntax errors and the checks made here share
// one prefix.
FatalError failMatrix(const std::string& message) {
  return errorMessage(strFormat(messages::failure, message.c_str()));
}

enum class Triangle { lower, upper, both };

// The defaults apply when there is no FORMAT command: labelled rows of a lower triangle with its
// diagonal. An ntax of 0 means that no count has been read yet.
struct Format {
  int ntax = 0;
  Triangle triangle = Triangle::lower;
  bool diagonal = true;
  bool labels = true;
};

void readFormat(NexusReader& reader, Format& format) {
  // Taken before the settings are consumed, so an error names the line where the command began,
  // even if its settings run over several lines.
  long long line = reader.line;
  for (const auto& [key, value] : readNexusSettings(reader)) {
    if (key == "TRIANGLE") {
      if (sameWord(value, "LOWER"))
        format.triangle = Triangle::lower;
      else if (sameWord(value, "UPPER"))
        format.triangle = Triangle::upper;
      else if (sameWord(value, "BOTH"))
        format.triangle = Triangle::both;
      else
        nexusError(reader, line, strFormat(messages::unknownTriangle, value.c_str()));
    } else if (key == "DIAGONAL") {
      format.diagonal = true;
    } else if (key == "NODIAGONAL") {
      format.diagonal = false;
    } else if (key == "LABELS") {
      format.labels = true;
    } else if (key == "NOLABELS") {
      format.labels = false;
    } else if (key == "INTERLEAVE") {
      nexusError(reader, line, messages::interleaved);
    }
  }
}

// The columns row i holds.
std::pair<int, int> columns(const Format& format, int i) {
  // The range is half-open. With 4 taxa, row i = 1 of an upper triangle gives {1, 4}, or {2, 4}
  // without the diagonal; a lower one gives {0, 2} or {0, 1}. BOTH gives {0, 4} whatever DIAGONAL
  // says. Row 0 of a lower triangle without diagonal is empty, so only its label is read.
  int n = format.ntax;
  bool both = format.triangle == Triangle::both;
  int from = format.triangle == Triangle::upper ? (format.diagonal || both ? i : i + 1) : 0;
  int to = format.triangle == Triangle::lower ? (format.diagonal || both ? i + 1 : i) : n;
  return {from, to};
}

// A name that cannot name a taxon stops the run at its line.
void checkName(NexusReader& reader, const std::string& name, int row, long long line) {
  // An empty fault means the name is usable. The line is a parameter because an unlabelled row's
  // name comes from the TAXA block, not from the reader's current position.
  const std::string fault = nameFault(name);
  if (!fault.empty())
    nexusError(reader, line,
               strFormat(messages::badName, printableName(name).c_str(), row, fault.c_str()));
}

void readMatrix(NexusReader& reader, const Format& format, const NexusTaxa& taxa,
                const std::function<double(std::size_t)>& peakBytes, DoubleMatrix& D,
                std::vector<std::string>& names) {
  const std::vector<std::string>& taxLabels = taxa.labels;
  long long start = reader.line;
  if (format.ntax == 0) nexusError(reader, start, messages::matrixBeforeNtax);
  // Row i takes label i, so the counts must agree; NTAX in the DISTANCES block may have replaced
  // the one from TAXA.
  if (!format.labels && static_cast<int>(taxLabels.size()) != format.ntax)
    nexusError(reader, start, messages::unlabelledWithoutTaxa);
  if (format.ntax > maxMatrixTaxa)
    nexusError(reader, start, strFormat(messages::tooManyTaxa, format.ntax, maxMatrixTaxa));
  std::size_t order = static_cast<std::size_t>(format.ntax);
  // Without a caller's estimate, the full square is assumed: 1000 taxa need 8,000,000 bytes with
  // 8-byte doubles. The product is formed in double, so it cannot wrap.
  ensureMemoryAvailable(peakBytes ? peakBytes(order)
                                  : static_cast<double>(order) * order * sizeof(double));
  // The rows come into memory as the file reaches them: NTAX alone claims
  // nothing.
  D = DoubleMatrix();
  D.order = order;
  std::size_t held = 0;
  NexusToken word;
  for (int i = 0; i < format.ntax; ++i) {
    holdMatrixRows(D, static_cast<std::size_t>(i) + 1, held);
    if (format.labels) {
      if (!nextNexusWord(reader, word, true) || word.punctuation)
        nexusError(reader, word.line ? word.line : start,
                   strFormat(messages::endsBeforeRow, i + 1));
      // Stored before the distances are read, because the messages about this row quote
      // names.back().
      names.push_back(blankFreeName(word.text));
      checkName(reader, names.back(), i + 1, word.line);
    } else {
      names.push_back(taxLabels[static_cast<std::size_t>(i)]);
      checkName(reader, names.back(), i + 1, taxa.lines[static_cast<std::size_t>(i)]);
    }
    auto [from, to] = columns(format, i);
    for (int j = from; j < to; ++j) {
      double value = 0.0;
      // Line ends do not delimit rows; the count from columns does. An early ';' therefore lands
      // here: a row with range {1, 4} that stops at j = 3 is reported as 2 of 3 distances.
      if (!nextNexusWord(reader, word, true) || word.punctuation)
        nexusError(reader, word.line ? word.line : start,
                   strFormat(messages::shortRow, names.back().c_str(), j - from, to - from));
      if (!distanceToken(word.text, value))
        nexusError(
            reader, word.line,
            strFormat(messages::notADistance, names.back().c_str(), j + 1, word.text.c_str()));
      D[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = value;
    }
  }
  // A triangle is mirrored once every row is in.
  if (format.triangle != Triangle::both)
    for (std::size_t i = 0; i < order; ++i)
      for (std::size_t j = 0; j < i; ++j) {
        // An upper triangle fills cells in later rows, which are not yet held while its own row is
        // being read. The diagonal is not touched.
        if (format.triangle == Triangle::lower)
          D[j][i] = D[i][j];
        else
          D[i][j] = D[j][i];
      }
  // With NTAX=3, the label of a fourth row would turn up here in place of the ';'.
  if (!nextNexusWord(reader, word, true) || !(word.punctuation && word.text == ";"))
    nexusError(reader, word.line ? word.line : start,
               strFormat(messages::unendedMatrix, format.ntax));
}

}  // namespace

DoubleMatrix loadNexusMatrix(InputFile* stream, int* n, set* species,
                             const std::function<double(std::size_t)>& peakBytes) {
  NexusReader reader(*stream, failMatrix);
  readNexusHeader(reader);
  Format format;
  NexusTaxa taxa;  // labels blank-free
  std::vector<std::string> names;
  DoubleMatrix D;
  for (;;) {
    std::string block = nextNexusBlock(reader);
    if (block.empty()) nexusError(reader, reader.line, messages::noDistancesBlock);
    if (block == "TAXA") {
      taxa = readNexusTaxa(reader);
      format.ntax = taxa.ntax;
      // Row labels in the matrix get the same treatment, so names have one form whichever block
      // they come from.
      for (std::string& label : taxa.labels) label = blankFreeName(label);
      continue;
    }
    if (block != "DISTANCES") {
      skipNexusBlock(reader);
      continue;
    }
    NexusToken word;
    bool matrixRead = false;
    while (nextNexusWord(reader, word) && !endsNexusBlock(word)) {
      if (sameWord(word.text, "DIMENSIONS")) {
        // A count given here overrides the one from TAXA.
        for (const auto& [key, value] : readNexusSettings(reader))
          if (key == "NTAX") format.ntax = nexusCount(reader, key, value);
      } else if (sameWord(word.text, "FORMAT")) {
        readFormat(reader, format);
      } else if (sameWord(word.text, "MATRIX")) {
        // A second matrix would add its names to the first one's.
        if (matrixRead) nexusError(reader, word.line, messages::secondMatrix);
        readMatrix(reader, format, taxa, peakBytes, D, names);
        matrixRead = true;
      } else {
        skipNexusCommand(reader);
      }
    }
    if (!matrixRead) nexusError(reader, reader.line, messages::noMatrix);
    break;
  }
  // One data set per file: the rest is not read.
  while (getChar(*stream) != EOF) {
  }
  // New taxa go after those already linked, in row order, so species must point to an existing
  // node.
  set* last = species;
  while (last->secondNode) last = last->secondNode;
  TaxonNames seen;
  for (std::size_t i = 0; i < names.size(); ++i)
    appendTaxon(names[i], i, last, seen, PhylipNames::whole);
  *n = static_cast<int>(names.size());
  return D;
}

}  // namespace dendrix
