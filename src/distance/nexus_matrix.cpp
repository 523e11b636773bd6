#include "distance/nexus_matrix.h"

#include <string>
#include <vector>

#include "core/nexus_lexer.h"
#include "distance/matrix_file.h"
#include "sequence/strict_phylip.h"
#include "tree/tree.h"

namespace dendrix {

namespace {

[[noreturn]] void failMatrix(const std::string& message) { Exit("NEXUS distances, " + message); }

enum class Triangle { lower, upper, both };

struct Format {
  int ntax = 0;
  Triangle triangle = Triangle::lower;
  bool diagonal = true;
  bool labels = true;
};

bool endOfBlock(const NexusToken& word) {
  return !word.quoted && (sameWord(word.text, "END") || sameWord(word.text, "ENDBLOCK"));
}

// TAXA: NTAX and the labels, in order.
void readTaxa(NexusReader& reader, Format& format, std::vector<std::string>& labels) {
  NexusToken word;
  while (nextNexusWord(reader, word)) {
    if (endOfBlock(word)) {
      skipNexusCommand(reader);
      return;
    }
    if (sameWord(word.text, "DIMENSIONS")) {
      for (const auto& [key, value] : readNexusSettings(reader))
        if (key == "NTAX") format.ntax = nexusCount(reader, key, value);
    } else if (sameWord(word.text, "TAXLABELS")) {
      labels.clear();
      while (nextNexusWord(reader, word, true) && !(word.punctuation && word.text == ";"))
        labels.push_back(blankFreeName(word.text));
    } else {
      skipNexusCommand(reader);
    }
  }
  nexusError(reader, reader.line, "the TAXA block has no END;.");
}

void readFormat(NexusReader& reader, Format& format) {
  int line = reader.line;
  for (const auto& [key, value] : readNexusSettings(reader)) {
    if (key == "TRIANGLE") {
      if (sameWord(value, "LOWER")) format.triangle = Triangle::lower;
      else if (sameWord(value, "UPPER")) format.triangle = Triangle::upper;
      else if (sameWord(value, "BOTH")) format.triangle = Triangle::both;
      else nexusError(reader, line, "TRIANGLE=" + value + " is neither LOWER, UPPER nor BOTH.");
    } else if (key == "DIAGONAL") {
      format.diagonal = true;
    } else if (key == "NODIAGONAL") {
      format.diagonal = false;
    } else if (key == "LABELS") {
      format.labels = true;
    } else if (key == "NOLABELS") {
      format.labels = false;
    } else if (key == "INTERLEAVE") {
      nexusError(reader, line, "INTERLEAVE is not read; write the matrix one row after the other.");
    }
  }
}

// The columns row i holds.
std::pair<int, int> columns(const Format& format, int i) {
  int n = format.ntax;
  bool both = format.triangle == Triangle::both;
  int from = format.triangle == Triangle::upper ? (format.diagonal || both ? i : i + 1) : 0;
  int to = format.triangle == Triangle::lower ? (format.diagonal || both ? i + 1 : i) : n;
  return {from, to};
}

void readMatrix(NexusReader& reader, const Format& format, const std::vector<std::string>& taxLabels,
                DoubleMatrix& D, std::vector<std::string>& names) {
  int start = reader.line;
  if (format.ntax == 0) nexusError(reader, start, "MATRIX comes before NTAX (DIMENSIONS or a TAXA block).");
  if (!format.labels && static_cast<int>(taxLabels.size()) != format.ntax)
    nexusError(reader, start, "NOLABELS needs a TAXA block whose TAXLABELS name every taxon.");
  if (format.ntax > maxMatrixTaxa)
    nexusError(reader, start, strFormat("NTAX=%d is more than the %lld taxa a matrix may hold.", format.ntax,
                                        maxMatrixTaxa));
  std::size_t order = static_cast<std::size_t>(format.ntax);
  ensureMemoryAvailable(static_cast<double>(order) * order * sizeof(double));
  D = initDoubleMatrix(order);
  NexusToken word;
  for (int i = 0; i < format.ntax; ++i) {
    if (format.labels) {
      if (!nextNexusWord(reader, word, true) || word.punctuation)
        nexusError(reader, word.line ? word.line : start, strFormat("the matrix ends before row %d.", i + 1));
      names.push_back(blankFreeName(word.text));
    } else {
      names.push_back(taxLabels[static_cast<std::size_t>(i)]);
    }
    auto [from, to] = columns(format, i);
    for (int j = from; j < to; ++j) {
      double value = 0.0;
      if (!nextNexusWord(reader, word, true) || word.punctuation)
        nexusError(reader, word.line ? word.line : start,
                   strFormat("the row of %s ends after %d of its %d distances.", names.back().c_str(), j - from,
                             to - from));
      if (!distanceToken(word.text, value))
        nexusError(reader, word.line,
                   "a distance of " + names.back() + " is '" + word.text + "', not a non-negative number.");
      D[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = value;
      if (format.triangle != Triangle::both)
        D[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = value;
    }
  }
  if (!nextNexusWord(reader, word, true) || !(word.punctuation && word.text == ";"))
    nexusError(reader, word.line ? word.line : start,
               strFormat("the matrix holds more than NTAX=%d rows, or does not end with ';'.", format.ntax));
}

}  // namespace

DoubleMatrix loadNexusMatrix(InputFile* stream, int* n, set* species) {
  NexusReader reader(*stream, failMatrix);
  readNexusHeader(reader);
  Format format;
  std::vector<std::string> taxLabels;
  std::vector<std::string> names;
  DoubleMatrix D;
  for (;;) {
    std::string block = nextNexusBlock(reader);
    if (block.empty()) nexusError(reader, reader.line, "the file has no DISTANCES block.");
    if (block == "TAXA") {
      readTaxa(reader, format, taxLabels);
      continue;
    }
    if (block != "DISTANCES") {
      skipNexusBlock(reader);
      continue;
    }
    NexusToken word;
    bool matrixRead = false;
    while (nextNexusWord(reader, word) && !endOfBlock(word)) {
      if (sameWord(word.text, "DIMENSIONS")) {
        for (const auto& [key, value] : readNexusSettings(reader))
          if (key == "NTAX") format.ntax = nexusCount(reader, key, value);
      } else if (sameWord(word.text, "FORMAT")) {
        readFormat(reader, format);
      } else if (sameWord(word.text, "MATRIX")) {
        readMatrix(reader, format, taxLabels, D, names);
        matrixRead = true;
      } else {
        skipNexusCommand(reader);
      }
    }
    if (!matrixRead) nexusError(reader, reader.line, "the DISTANCES block has no MATRIX.");
    break;
  }
  // One data set per file: the rest is not read.
  while (getChar(*stream) != EOF) {
  }
  set* last = species;
  while (last->secondNode) last = last->secondNode;
  TaxonNames seen;
  for (std::size_t i = 0; i < names.size(); ++i) appendTaxon(names[i], i, last, seen);
  *n = static_cast<int>(names.size());
  return D;
}

}  // namespace dendrix
