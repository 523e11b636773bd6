#include "distance/matrix_file.h"

#include <gtest/gtest.h>

#include "core/fatal.h"
#include "core/matrix.h"
#include "tree/tree.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

class MatrixFile : public ::testing::Test {};

// Outlives the set it was copied from: entry k of labels and index2 belongs to the k-th leaf in
// set order. n starts at -1 so that an unwritten size differs from a real 0.
struct Loaded {
  DoubleMatrix D;
  int n = -1;
  std::vector<std::string> labels;
  std::vector<int> index2;
};

// Frees the set on both paths but leaves the input open, so that the caller can read the next data
// set from it.
Loaded load(InputFile* in) {
  Loaded result;
  set* S = new set;
  try {
    result.D = loadMatrix(in, &result.n, S);
  } catch (const FatalError&) {
    freeSet(S);
    throw;
  }
  // A new set starts as one cell without a node, so empty cells are skipped and a matrix of size 0
  // gives no labels.
  for (set* cell = S; cell; cell = cell->secondNode)
    if (cell->firstNode) {
      result.labels.push_back(cell->firstNode->label);
      result.index2.push_back(cell->firstNode->index2);
      EXPECT_EQ(cell->firstNode->index, -1);
    }
  freeSet(S);
  return result;
}

Loaded load(const std::string& text) {
  InputFile* in = inputFromText(text);
  try {
    Loaded result = load(in);
    closeInput(in);
    return result;
  } catch (const FatalError&) {
    closeInput(in);
    throw;
  }
}

// The message a failing read ends with (always on standard error).
std::string failure(const std::string& text) {
  try {
    load(text);
  } catch (const FatalError& error) {
    return error.text;
  }
  return "<no error>";
}

TEST_F(MatrixFile, ReadsTokensWhateverTheLineLayout) {
  for (const char* text :
       {"3\nalpha 0 1 2\nbeta 1 0 3\ngamma 2 3 0\n", "3 alpha 0 1\n2 beta\t1 0 3 gamma\n\n2\n3\n0",
        "  3\r\nalpha 0 1 2\r\nbeta 1 0 3\r\ngamma 2 3 0\r\n"}) {
    Loaded m = load(text);
    ASSERT_EQ(m.n, 3) << text;
    EXPECT_EQ(m.labels, (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(m.index2, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(m.D[1][2], 3.0);
    EXPECT_EQ(m.D[2][0], 2.0);
  }
}

TEST_F(MatrixFile, DistanceTokensReadWhole) {
  Loaded m = load("2\na 0.25 1e-3\nb 2. .5E1\n");
  EXPECT_EQ(m.D[0][0], 0.25);
  EXPECT_EQ(m.D[0][1], 0.001);
  EXPECT_EQ(m.D[1][0], 2.0);
  EXPECT_EQ(m.D[1][1], 5.0);
  // One comma may follow a number, as in rows written "0.1, 0.2".
  Loaded separated = load("2\na 0.5, 1,\nb 1e-400 0\n");
  EXPECT_EQ(separated.D[0][0], 0.5);
  EXPECT_EQ(separated.D[0][1], 1.0);
  EXPECT_EQ(separated.D[1][0], 0.0);  // too small to hold: zero
}

// A token that begins like a number but is not one as a whole is refused,
// naming the data set, the taxon, the column and the token, wherever the
// row stands (row 0 decides the layout; the others are square rows).
TEST_F(MatrixFile, TokensThatAreNotWholeNumbersAreRefused) {
  for (const char* token : {"0,5", ".", "0x5", "1-2", "0.5abc", "5e", "0.5.5", "1,,", "1e5.5"}) {
    SCOPED_TRACE(token);
    const std::string t = token;
    EXPECT_EQ(failure("3\na 0 " + t + " 2\nb 1 0 3\nc 2 3 0\n"),
              "\n Error: dataset 1: the distance of taxon 'a' in column 2 is '" + t +
                  "', not a decimal number.\n");
    EXPECT_EQ(failure("3\na 0 1 2\nb 1 0 3\nc 2 3 " + t + "\n"),
              "\n Error: dataset 1: the distance of taxon 'c' in column 3 is '" + t +
                  "', not a decimal number.\n");
  }
  // Tokens that are not numeric at all, or too large, keep their message.
  EXPECT_EQ(
      failure("2\na 0 1\nb 1e999x 0\n"),
      "\n Error: invalid distance matrix.\n Numerical value expected for taxon 'b' instead of "
      "'1e999x'.\n");
  EXPECT_EQ(
      failure("2\na 0 1\nb ,5 0\n"),
      "\n Error: invalid distance matrix.\n Numerical value expected for taxon 'b' instead of "
      "',5'.\n");
}

TEST_F(MatrixFile, AsymmetricMatrixIsKeptAsRead) {
  Loaded m = load("2 a 0 1 b 2 0");
  EXPECT_EQ(m.D[0][1], 1.0);
  EXPECT_EQ(m.D[1][0], 2.0);
}

// The worst pair, and among equal ones the first in row order, wherever
// the pairs fall in the scan's tiles.
TEST_F(MatrixFile, LargestAsymmetryIsTheFirstWorstPair) {
  DoubleMatrix D = initDoubleMatrix(210);
  EXPECT_FALSE(largestAsymmetry(D).found);
  for (std::size_t i = 0; i < D.order; ++i)
    for (std::size_t j = 0; j < D.order; ++j) D[i][j] = static_cast<double>(i + j);
  EXPECT_FALSE(largestAsymmetry(D).found);
  // D[1][2] goes from 3 to 3.5, a difference of 0.5 that beats the 0.25 at (150, 3). Both offsets
  // are exact in binary, so the later tie is a true tie.
  D[1][2] += 0.5;
  D[150][3] -= 0.25;
  Asymmetry one = largestAsymmetry(D);
  ASSERT_TRUE(one.found);
  EXPECT_EQ(one.i, 1u);
  EXPECT_EQ(one.j, 2u);
  EXPECT_EQ(one.upper, 3.5);
  EXPECT_EQ(one.lower, 3.0);
  D[200][0] += 0.5;  // as large, earlier in row order, in a tile scanned later
  Asymmetry tie = largestAsymmetry(D);
  // The pair is reported with i < j although the changed entry is D[200][0]: upper is D[0][200] =
  // 200, lower is D[200][0] = 200.5.
  EXPECT_EQ(tie.i, 0u);
  EXPECT_EQ(tie.j, 200u);
  EXPECT_EQ(tie.upper, 200.0);
  EXPECT_EQ(tie.lower, 200.5);
  D[100][101] = -1e308;  // an infinite difference still counts most
  D[101][100] = 1e308;
  EXPECT_EQ(largestAsymmetry(D).i, 100u);
}

// 1099511627776 is 2 to the 40th, with its low 32 bits zero: narrowed to a 32-bit int before the
// range check, it would pass as 0. The million nines do not fit 64 bits either.
TEST_F(MatrixFile, SizesAtAndAroundTheLimits) {
  EXPECT_EQ(load("0").n, 0);
  EXPECT_EQ(failure("70001 a"), "\n Error: Invalid input size.\n");
  EXPECT_EQ(failure("-1"), "\n Error: Invalid input size.\n");
  EXPECT_EQ(failure("1099511627776"), "\n Error: Invalid input size.\n");
  EXPECT_EQ(failure(std::string(1000000, '9')), "\n Error: Invalid input size.\n");
  EXPECT_EQ(load("x").n, 0);  // no leading digits reads as 0
}

TEST_F(MatrixFile, ErrorMessages) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "\n Error: Cannot load input matrix.\n"},
      {" \n\t", "\n Error: Cannot load input matrix.\n"},
      {"3\nalpha 0 1 2\nbeta 1 0 3\n", "\n Error loading label 2.\n"},
      {"3\nalpha 0 1 2\nbeta 1 0 3\ngamma 2", "\n Error loading (2,1)-entry.\n"},
      {"2\na 0 -0.5\nb 1 0\n",
       "\n Error: invalid distance matrix.\n Numerical value expected for taxon 'a' instead of "
       "'-0.5'.\n"},
      {"2\na 0 x\nb 1 0\n",
       "\n Error: invalid distance matrix.\n Numerical value expected for taxon 'a' instead of "
       "'x'.\n"},
      {"2\na 0 1\nb 1e999 0\n",
       "\n Error: invalid distance matrix.\n Numerical value expected for taxon 'b' instead of "
       "'1e999'.\n"},
      {"2\nabcdefghijklmnopqrstU 0 1\nabcdefghijklmnopqrstV 1 0\n",
       "\n Error: taxa 'abcdefghijklmnopqrstU' and 'abcdefghijklmnopqrstV' have the same name once "
       "cut "
       "to 20 characters ('abcdefghijklmnopqrst').\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.text), c.message) << c.text;
}

// The triangles omit the diagonal, which becomes 0, and each value fills both halves. For four
// taxa, row i holds i values in the lower layout and 3 - i in the upper one.
TEST_F(MatrixFile, TriangularLayoutsReadAsTheSquareOne) {
  const char* square = "4\nA 0 3 4 5\nB 3 0 5 6\nC 4 5 0 3\nD 5 6 3 0\n";
  const char* lower = "4\nA\nB 3\nC 4 5\nD 5 6 3\n";
  const char* upper = "4\nA 3 4 5\nB 5 6\nC 3\nD\n";
  Loaded reference = load(square);
  for (const char* text : {lower, upper}) {
    Loaded m = load(text);
    ASSERT_EQ(m.n, 4) << text;
    EXPECT_EQ(m.labels, reference.labels);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_EQ(m.D[i][j], reference.D[i][j]) << text << i << j;
  }
  // A triangle ends where the next data set begins.
  InputFile* in = inputFromText(std::string(upper) + lower + square);
  // D to B is 6 in all three layouts. Taking one token too many or too few would shift the start
  // of the next data set.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(load(in).D[3][1], 6.0);
  closeInput(in);
}

TEST_F(MatrixFile, RowsTheSquareReadingRejectsKeepItsMessage) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      // One value short in row 0: the upper reading stops at row 2's name.
      {"3\na 0 1\nb 1 0 3\nc 2 3 0\n",
       "\n Error: invalid distance matrix.\n Numerical value expected for taxon 'a' instead of "
       "'b'.\n"},
      // Two taxa: a triangle's last row cannot be checked, so none is read.
      {"2\na\nb 0.3\n",
       "\n Error: invalid distance matrix.\n Numerical value expected for taxon 'a' instead of "
       "'b'.\n"},
      {"2\na 0 x\nb 1 0\n",
       "\n Error: invalid distance matrix.\n Numerical value expected for taxon 'a' instead of "
       "'x'.\n"},
      // A triangle cut short.
      {"4\nA\nB 3\nC 4\n",
       "\n Error: invalid distance matrix.\n Numerical value expected for taxon 'A' instead of "
       "'B'.\n"},
      // A value missing in the middle of row 0 is no layout at all.
      {"4\nA 0 3 x 5\n",
       "\n Error: invalid distance matrix.\n Numerical value expected for taxon 'A' instead of "
       "'x'.\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.text), c.message) << c.text;
}

// A name is any token: the tree quotes those Newick cannot carry bare.
TEST_F(MatrixFile, NamesMayHoldNewickPunctuation) {
  Loaded m = load("3\nb:c 0 1 2\n'it's 1 0 3\n(a,b)[x];y 2 3 0\n");
  EXPECT_EQ(m.labels, (std::vector<std::string>{"b:c", "'it's", "(a,b)[x];y"}));
}

TEST_F(MatrixFile, LongNamesAreCut) {
  Loaded m = load("2\nabcdefghijklmnopqrstuvwxyz 0 1\nb 1 0\n");
  EXPECT_EQ(m.labels[0], "abcdefghijklmnopqrst");
}

// Kept whole, names that share their first 20 characters are two taxa, and
// only a name written twice is refused.
TEST_F(MatrixFile, WholeNamesAreKeptAndOnlyRepeatsRefused) {
  auto loadWhole = [](const std::string& text) {
    InputFile* in = inputFromText(text);
    set* S = new set;
    int n = 0;
    MatrixReading reading;
    reading.names = PhylipNames::whole;
    std::vector<std::string> labels;
    try {
      loadMatrix(in, &n, S, reading);
      for (set* cell = S; cell; cell = cell->secondNode)
        if (cell->firstNode) labels.push_back(cell->firstNode->label);
      EXPECT_TRUE(reading.cutNames.empty());
    } catch (const FatalError& error) {
      labels = {error.text};
    }
    closeInput(in);
    freeSet(S);
    return labels;
  };
  EXPECT_EQ(loadWhole("2\nabcdefghijklmnopqrstU 0 1\nabcdefghijklmnopqrstV 1 0\n"),
            (std::vector<std::string>{"abcdefghijklmnopqrstU", "abcdefghijklmnopqrstV"}));
  EXPECT_EQ(loadWhole("2\nabcdefghijklmnopqrstU 0 1\nabcdefghijklmnopqrstU 1 0\n"),
            (std::vector<std::string>{"\n Error: two taxa are named 'abcdefghijklmnopqrstU'.\n"}));
}

// A name of two-byte letters keeps its whole letters (19 bytes here), and the
// names are then compared as cut.
TEST_F(MatrixFile, LongNamesAreCutBetweenCharacters) {
  // Nine two-byte letters after the a make 19 bytes. A tenth would fill bytes 20 and 21, so
  // cutting at exactly 20 would split it.
  std::string enye;
  for (int k = 0; k < 9; ++k) enye += "\xc3\xb1";
  Loaded m = load("4\na" + enye + "\xc3\xb1 0 1 2 3\nb 1 0 2 3\nc 2 2 0 3\nd 3 3 3 0\n");
  EXPECT_EQ(m.labels[0], "a" + enye);
  // The letter after each escape must not be a hexadecimal digit, or C++ would read it as part of
  // the escape; x and y are not.
  EXPECT_EQ(failure("2\na" + enye + "\xc3\xb1x 0 1\na" + enye + "\xc3\xb2y 1 0\n"),
            "\n Error: taxa 'a" + enye + "\xc3\xb1x' and 'a" + enye +
                "\xc3\xb2y' have the same name once cut to 20 characters ('a" + enye + "').\n");
}

// With everything on one line, only the token count separates the data sets: size 2 takes six more
// tokens, and the following 3 is the next size.
TEST_F(MatrixFile, ConsecutiveDatasetsContinueWhereTheLastStopped) {
  InputFile* in = inputFromText("2 a 0 1 b 1 0 3 x 0 1 2 y 1 0 3 z 2 3 0");
  EXPECT_EQ(load(in).n, 2);
  Loaded second = load(in);
  EXPECT_EQ(second.n, 3);
  EXPECT_EQ(second.labels[2], "z");
  closeInput(in);
}

TEST_F(MatrixFile, PrintWritesSetOrderWithFixedWidth) {
  InputFile* in = inputFromText("3\nalpha 0 1 2\nbeta 1 0 3\ngamma 2 3 12.5\n");
  set* S = new set;
  int n = 0;
  DoubleMatrix D = loadMatrix(in, &n, S);
  closeInput(in);
  std::string path = testing::writeTempFile("");
  std::FILE* out = std::fopen(path.c_str(), "w");
  printMatrix(D, n, S, out);
  std::fclose(out);
  EXPECT_EQ(testing::readFile(path),
            "3\nalpha  0.00000 1.00000 2.00000\nbeta  1.00000 0.00000 3.00000\n"
            "gamma  2.00000 3.00000 12.50000\n\n");
  std::remove(path.c_str());
  freeSet(S);
}

// A value that fills the width (scoring-matrix distances have no cap) gets
// a blank of its own, and negative zero is written as zero: each row reads
// back as the values it was written from.
TEST_F(MatrixFile, PrintedValuesNeverRunTogether) {
  struct Case {
    double value;
    const char* text;  // the value as written after the diagonal's
    double readBack;
  };
  const Case cases[] = {
      {0.0, " 0.00000", 0.0},
      {-0.0, " 0.00000", 0.0},
      {-1e-9, " 0.00000", 0.0},
      {3.0, " 3.00000", 3.0},
      {12.5, " 12.50000", 12.5},
      {100.0, " 100.00000", 100.0},
      {123.4567891, " 123.45679", 123.45679},
      {98765.4321, " 98765.43210", 98765.4321},
  };
  for (const Case& c : cases) {
    DoubleMatrix D = initDoubleMatrix(2);
    D[0][1] = D[1][0] = c.value;
    set* S = new set;
    for (const char* name : {"a", "b"}) addToSet(makeNode(name, -1), S);
    int k = 0;
    for (set* cell = S; cell; cell = cell->secondNode)
      if (cell->firstNode) cell->firstNode->index2 = k++;
    std::string path = testing::writeTempFile("");
    std::FILE* out = std::fopen(path.c_str(), "w");
    printMatrix(D, 2, S, out);
    std::fclose(out);
    freeSet(S);
    const std::string text = testing::readFile(path);
    std::remove(path.c_str());
    EXPECT_EQ(text, std::string("2\na  0.00000") + c.text + "\nb " + c.text + " 0.00000\n\n")
        << c.value;
    Loaded back = load(text);
    EXPECT_EQ(back.labels, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(back.D[0][1], c.readBack) << c.value;
    EXPECT_EQ(back.D[1][0], c.readBack) << c.value;
  }
}

TEST_F(MatrixFile, LabelCheckNamesTheDataset) {
  set* S = new set;
  for (const char* name : {"a", "b", "a"}) addToSet(makeNode(name, -1), S);
  try {
    checkTaxonLabels(S, 4);
    ADD_FAILURE();
  } catch (const FatalError& error) {
    EXPECT_EQ(
        error.text,
        "\n Error: dataset 4: two taxa are named 'a' (names are cut to 20 characters), so their "
        "leaves could not be told apart.\n");
  }
  try {
    checkTaxonLabels(S, 4, PhylipNames::whole);
    ADD_FAILURE();
  } catch (const FatalError& error) {
    EXPECT_EQ(error.text,
              "\n Error: dataset 4: two taxa are named 'a', so their leaves could not be told "
              "apart.\n");
  }
  freeSet(S);
}

}  // namespace
}  // namespace dendrix
