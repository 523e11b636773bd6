// Large square matrices are read a stretch of rows at a time, the tokens of
// a stretch parsed side by side: whatever the number of threads and the
// layout of the lines, the values are those of the text, the names and the
// messages those of a reading one token at a time (the first fault in the
// order of the file stops the run), and what follows the matrix is left for
// the next data set or for the strict reading.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/input_file.h"
#include "core/matrix.h"
#include "distance/matrix_file.h"
#include "tree/tree.h"

namespace dendrix {
namespace {

constexpr int taxa = 100;

// The distance written in row i, column j.
std::string cellText(int i, int j) {
  if (i == j) return "0";
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", 0.001 * ((i * 37 + j * 11) % 997) + 0.05);
  return text;
}

// A matrix text. `changes` replace tokens (by row and column from 0, -1 for
// the name); the text may stop short, before the token at (stopAtRow,
// stopAtColumn).
struct Layout {
  std::string rowStart = "\n";
  std::string between = " ";
  int rowsPerLine = 1;  // rows that share a line
  int splitEvery = 0;   // a line break after this many distances (0: none)
};
std::string matrixText(const Layout& layout, int size = taxa,
                       const std::vector<std::pair<std::pair<int, int>, std::string>>& changes = {},
                       int stopAtRow = -1, int stopAtColumn = -1) {
  std::string text = std::to_string(size);
  for (int i = 0; i < size; ++i) {
    text += i % layout.rowsPerLine == 0 ? layout.rowStart : layout.between;
    for (int j = -1; j < size; ++j) {
      if (i == stopAtRow && j == stopAtColumn) return text;
      std::string token = j < 0 ? "t" + std::to_string(i) : cellText(i, j);
      for (const auto& change : changes)
        if (change.first == std::make_pair(i, j)) token = change.second;
      if (j >= 0) {
        const bool split = layout.splitEvery > 0 && j > 0 && j % layout.splitEvery == 0;
        text += split ? layout.rowStart : layout.between;
      }
      text += token;
    }
  }
  return text + "\n";
}

struct Read {
  std::string failure;  // empty when the data sets read
  std::vector<DoubleMatrix> D;
  std::vector<std::vector<std::string>> labels;
};

Read readAll(const std::string& text, int threads, int sets = 1) {
  Read read;
  InputFile* in = inputFromText(text);
  for (int k = 0; k < sets; ++k) {
    set* species = new set;
    int n = 0;
    MatrixReading reading;
    reading.dataset = k + 1;
    reading.threads = threads;
    try {
      read.D.push_back(loadMatrix(in, &n, species, reading));
    } catch (const FatalError& error) {
      read.failure = error.text;
      freeSet(species);
      break;
    }
    std::vector<std::string> labels;
    for (set* cell = species; cell; cell = cell->secondNode)
      if (cell->firstNode) labels.push_back(cell->firstNode->label);
    read.labels.push_back(labels);
    freeSet(species);
  }
  closeInput(in);
  return read;
}

// Every value and name as the text gives it (strtod on each token).
void expectTheText(const DoubleMatrix& D, const std::vector<std::string>& labels, int size) {
  ASSERT_EQ(D.order, static_cast<std::size_t>(size));
  ASSERT_EQ(labels.size(), static_cast<std::size_t>(size));
  std::size_t wrong = 0;
  for (int i = 0; i < size; ++i) {
    if (labels[static_cast<std::size_t>(i)] != "t" + std::to_string(i)) ++wrong;
    for (int j = 0; j < size; ++j) {
      const double want = std::strtod(cellText(i, j).c_str(), nullptr);
      const double got = D[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
      if (std::memcmp(&want, &got, sizeof want) != 0) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(MatrixRows, EveryLayoutGivesTheValuesOfTheTextAtAnyThreadCount) {
  const Layout layouts[] = {
      {},                    // a row a line
      {"\r\n", "\t", 1, 0},  // CR LF, tabs
      {"\n", " ", 2, 0},     // two rows a line
      {"\n  ", "  ", 1, 7},  // rows broken every seven distances
  };
  for (const Layout& layout : layouts)
    for (int threads : {1, 3, 8}) {
      // A second, smaller data set follows: the first reading leaves it whole.
      const Read read = readAll(matrixText(layout) + matrixText(layout, 70), threads, 2);
      ASSERT_EQ(read.failure, "") << threads << " threads";
      expectTheText(read.D[0], read.labels[0], taxa);
      expectTheText(read.D[1], read.labels[1], 70);
    }
}

TEST(MatrixRows, TheFirstFaultInTheFileStopsTheRunWithItsMessage) {
  const std::string numeric = "\n Error: invalid distance matrix.\n Numerical value expected for ";
  struct Case {
    const char* what;
    std::vector<std::pair<std::pair<int, int>, std::string>> changes;
    int stopAtRow, stopAtColumn;
    std::string message;
  };
  const Case cases[] = {
      {"a distance not whole",
       {{{50, 30}, "0.5x"}},
       -1,
       -1,
       "\n Error: dataset 1: the distance of taxon 't50' in column 31 is '0.5x', not a decimal "
       "number.\n"},
      {"a name where a distance stands",
       {{{70, 5}, "abc"}},
       -1,
       -1,
       numeric + "taxon 't70' instead of 'abc'.\n"},
      {"the lower of two faults in a row",
       {{{60, 80}, "x"}, {{60, 20}, "y"}},
       -1,
       -1,
       numeric + "taxon 't60' instead of 'y'.\n"},
      {"a repeated name before a fault",
       {{{40, -1}, "t10"}, {{60, 3}, "z"}},
       -1,
       -1,
       "\n Error: taxa 't10' and 't10' have the same name once cut to 20 characters ('t10').\n"},
      {"a fault before a repeated name",
       {{{40, 3}, "z"}, {{60, -1}, "t10"}},
       -1,
       -1,
       numeric + "taxon 't40' instead of 'z'.\n"},
      {"a number too large",
       {{{33, 33}, "1e999"}},
       -1,
       -1,
       numeric + "taxon 't33' instead of '1e999'.\n"},
      {"the text ends within a row", {}, 70, 40, "\n Error loading (70,40)-entry.\n"},
      {"the text ends before a name", {}, 90, -1, "\n Error loading label 90.\n"},
  };
  for (const Case& c : cases)
    for (int threads : {1, 3, 8}) {
      const std::string text = matrixText({}, taxa, c.changes, c.stopAtRow, c.stopAtColumn);
      EXPECT_EQ(readAll(text, threads).failure, c.message)
          << c.what << ", " << threads << " threads";
    }
}

// A strict PHYLIP matrix whose names hold blanks: the relaxed reading
// refuses it where the first name splits, and the strict reading takes it.
TEST(MatrixRows, AMatrixTheRowsRefuseIsLeftToTheStrictReading) {
  std::string text = std::to_string(taxa) + "\n";
  for (int i = 0; i < taxa; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "t %-8d", i);
    text += name;
    for (int j = 0; j < taxa; ++j) text += " " + cellText(i, j);
    text += "\n";
  }
  for (int threads : {1, 8}) {
    const Read read = readAll(text, threads);
    ASSERT_EQ(read.failure, "") << threads << " threads";
    ASSERT_EQ(read.labels[0].size(), static_cast<std::size_t>(taxa));
    EXPECT_EQ(read.labels[0][7], "t_7");
    EXPECT_EQ(read.D[0][7][3], std::strtod(cellText(7, 3).c_str(), nullptr));
  }
}

}  // namespace
}  // namespace dendrix
