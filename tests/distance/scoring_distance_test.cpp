#include "distance/scoring_distance.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/codes.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "distance/nucleotide_distance.h"

namespace dendrix {
namespace {

using enum DataType;

class ScoringDistance : public ::testing::Test {};

struct Loaded {
  DoubleMatrix M;
  int size = 0;
  std::string alphabet;
};

Loaded load(const std::string& text) {
  Loaded l;
  InputFile* in = inputFromText(text);
  try {
    l.M = loadScoreMatrix(l.size, in, l.alphabet);
  } catch (...) {
    closeInput(in);
    throw;
  }
  closeInput(in);
  return l;
}

DoubleMatrix distances(const Loaded& l, const std::vector<std::string>& seqs,
                       std::vector<int> w = {}, unsigned char removeGaps = 0) {
  const int sites = static_cast<int>(seqs[0].size());
  if (w.empty()) w.assign(static_cast<std::size_t>(sites), 1);
  return makeDistMatrix(seqs, static_cast<int>(seqs.size()), sites, 0.0, DnaModel::SCOREDIST,
                        PROTEIN, w, &l.M, l.size, l.alphabet, removeGaps);
}

const char* twoSymbols = "2\nA 2 -1\nB -1 2\n";

TEST_F(ScoringDistance, LoadsLabelsAndScores) {
  Loaded l = load("3\n Ala 4 -1 0\nArg -1 5 0\n  C\t0 1.5e0 9\n");
  EXPECT_EQ(l.size, 3);
  // "Ala" and "Arg" both give A: the first row wins every lookup.
  EXPECT_EQ(l.alphabet, std::string("AAC"));
  EXPECT_EQ(l.M[0][0], 4.0);
  EXPECT_EQ(l.M[1][2], 0.0);
  EXPECT_EQ(l.M[2][1], 1.5);
  EXPECT_EQ(scoreRows(l.alphabet, l.size)['A'], 0);
}

TEST_F(ScoringDistance, LoadingFailures) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "\n Error: Cannot load size of score matrix.\n"},
      {"  \n", "\n Error: Cannot load size of score matrix.\n"},
      {"0\n", "\n Error: Invalid size of score matrix.\n"},
      {"27\n", "\n Error: Invalid size of score matrix.\n"},
      {"size\n", "\n Error: Invalid size of score matrix.\n"},
      {"2\nA 1 2\n", "\n Error loading label 1.\n"},
      {"3\nA 1 2 3\nB 1 2 3\nC 1\n", "\n Error loading (2,1)-entry.\n"},
      // A score must be a finite number as a whole, as in the labelled layout.
      {"2\nA 1 nan\nB 1 2\n",
       "\n Error: Scoring matrix: 'nan' in the row of 'A' is not a number.\n"},
      {"2\nA 1 2\nB inf 2\n",
       "\n Error: Scoring matrix: 'inf' in the row of 'B' is not a number.\n"},
      {"2\nA 1 2\nB 1 abc\n",
       "\n Error: Scoring matrix: 'abc' in the row of 'B' is not a number.\n"},
      {"2\nA 1 2\nB 1 5abc\n",
       "\n Error: Scoring matrix: '5abc' in the row of 'B' is not a number.\n"},
      {"2\nA 1 2\nB 1 1e999\n",
       "\n Error: Scoring matrix: '1e999' in the row of 'B' is not a number.\n"},
  };
  for (auto [text, message] : cases) {
    try {
      load(text);
      ADD_FAILURE() << text;
    } catch (const FatalError& e) {
      EXPECT_EQ(e.text, message);
    }
  }
}

// Frequencies A 5/8, B 3/8: E = (2*25 + 2*9 - 2*15)/64 = 38/64, e = 4E.
// Self-scores 8 and 8, pair score 5: x = (5 - e)/(8 - e).
// The corner of BLOSUM62 over A R N D, in the counted layout and in the
// labelled one that NCBI and EMBOSS ship (comments, CR LF line ends, blank
// lines, the rows in another order than the columns, text after the rows).
const char* countedCorner = "4\nA 4 -1 -2 -2\nR -1 5 0 -2\nN -2 0 6 1\nD -2 -2 1 6\n";
const char* labelledCorner =
    "#  Matrix made by hand\r\n#\r\n   A  R  N  D\r\n\r\nR -1  5  0 -2\r\nA  4 -1 -2 -2\r\n"
    "# a comment between rows\r\nN -2  0  6  1\r\nD -2 -2  1  6\r\nnot read\r\n";

TEST_F(ScoringDistance, LabelledLayoutReadsAsTheCountedOne) {
  Loaded counted = load(countedCorner);
  std::string crOnly = labelledCorner;  // old Mac line ends
  for (std::size_t at; (at = crOnly.find("\r\n")) != std::string::npos;) crOnly.erase(at + 1, 1);
  for (const std::string& text :
       {std::string(labelledCorner), crOnly,
        std::string("A R N D\nA 4 -1 -2 -2\nR -1 5 0 -2\nN -2 0 6 1\nD -2 -2 1 6"),
        std::string("4\rA 4 -1 -2 -2\rR -1 5 0 -2\rN -2 0 6 1\rD -2 -2 1 6\r")}) {
    Loaded labelled = load(text);
    ASSERT_EQ(labelled.size, counted.size) << text;
    EXPECT_EQ(labelled.alphabet, counted.alphabet);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_EQ(labelled.M[i][j], counted.M[i][j]) << i << " " << j;
  }
  // A counted file whose size shares its line with the rows reads as before.
  Loaded oneLine = load("2 A 2 -1 B -1 2");
  EXPECT_EQ(oneLine.alphabet, "AB");
  EXPECT_EQ(oneLine.M[1][0], -1.0);
}

TEST_F(ScoringDistance, LabelledLayoutFailures) {
  const std::pair<const char*, const char*> cases[] = {
      // Neither layout: the counted reading's message stays.
      {"# only a comment\n", "\n Error: Invalid size of score matrix.\n"},
      {"Ala Arg\nA 1 2\n", "\n Error: Invalid size of score matrix.\n"},
      {"A R\nA 1 2\nR 2\n",
       "\n Error: Scoring matrix: the row of 'R' holds 1 scores; the line of symbols names 2.\n"},
      {"A R\nA 1 2\n", "\n Error: Scoring matrix: the file ends before the row of 'R'.\n"},
      {"A R\nA 1 2\nA 1 2\n", "\n Error: Scoring matrix: the row of 'A' comes twice.\n"},
      {"A R\nA 1 2\nQ 1 2\n",
       "\n Error: Scoring matrix: the row 'Q' does not begin with a symbol of the line of "
       "symbols.\n"},
      {"A R\nA 1 x\nR 1 2\n", "\n Error: Scoring matrix: 'x' in the row of 'A' is not a number.\n"},
      {"A A\nA 1 2\n", "\n Error: Scoring matrix: the line of symbols names 'A' twice.\n"},
      {"A B C D E F G H I J K L M N O P Q R S T U V W X Y Z *\n",
       "\n Error: Scoring matrix: the line of symbols names 27 symbols; at most 26 are read.\n"},
  };
  for (auto [text, message] : cases) {
    try {
      load(text);
      ADD_FAILURE() << text;
    } catch (const FatalError& e) {
      EXPECT_EQ(e.text, message) << text;
    }
  }
}

TEST_F(ScoringDistance, HandCheckedPair) {
  Loaded l = load(twoSymbols);
  DoubleMatrix D = distances(l, {"AAAB", "AABB"});
  const double e = 4 * 38.0 / 64;
  EXPECT_NEAR(D[0][1], -100 * std::log((5 - e) / (8 - e)), 1e-12);
  EXPECT_EQ(D[1][0], D[0][1]);
  EXPECT_EQ(D[0][0], 0.0);
  // Identical sequences, and a pair scoring below random.
  D = distances(l, {"ABAB", "ABAB", "BABA"});
  EXPECT_NEAR(D[0][1], 0.0, 1e-12);
  EXPECT_EQ(D[0][2], 3.0);
}

// The frequencies follow the symbols, not the position in the file.
TEST_F(ScoringDistance, SymbolOrderOfTheFileDoesNotMatter) {
  Loaded forward = load("3\nA 4 -1 0\nC -1 5 -2\nW 0 -2 7\n");
  Loaded backward = load("3\nW 7 -2 0\nC -2 5 -1\nA 0 -1 4\n");
  const std::vector<std::string> seqs = {"ACWWACAW", "ACWAACAW", "CCWWAAAW", "ACCWACWW"};
  DoubleMatrix a = distances(forward, seqs);
  DoubleMatrix b = distances(backward, seqs);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a[i][j], b[i][j], 1e-12);
  EXPECT_GT(a[0][3], 0.0);
}

// Weights act as repeated sites; the gap filter takes its sites out of the
// scores too, so a gap symbol needs no row when the filter is on.
TEST_F(ScoringDistance, WeightsAndGapFilterEqualTheEditedAlignment) {
  Loaded l = load("4\nA 4 -1 0 1\nC -1 5 -2 0\nW 0 -2 7 -1\nX 1 0 -1 2\n");
  const std::vector<std::string> seqs = {"ACW-ACAWX", "ACWAACAWA", "CCWWA-AWC"};
  const std::vector<int> w = {2, 1, 0, 3, 1, 1, 1, 2, 1};
  // Sites 3 and 5 hold a gap and are removed; the rest repeated by weight.
  const std::vector<std::string> edited = {"AACAAWWX", "AACAAWWA", "CCCAAWWC"};
  DoubleMatrix a = distances(l, seqs, w, 1);
  DoubleMatrix b = distances(l, edited);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a[i][j], b[i][j], 1e-12) << i << " " << j;
}

TEST_F(ScoringDistance, SymbolWithoutRowStops) {
  Loaded l = load(twoSymbols);
  try {
    distances(l, {"AB-A", "ABBA"});
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.text, "\n Error looking for character - in protein string\n");
  }
  // simScore itself, with the case significant.
  try {
    simScore("ab", "AB", l.M, 2, l.alphabet, l.size, {1, 1});
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.text, "\n Error looking for character a in protein string\n");
  }
  EXPECT_EQ(simScore("AB", "BB", l.M, 2, l.alphabet, l.size, {3, 1}), -1.0);
}

}  // namespace
}  // namespace dendrix
