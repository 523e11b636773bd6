// Strict PHYLIP matrices through loadMatrix: read where the relaxed reading
// refuses the bytes, to the matrix and taxa of the relaxed form of the same
// data; refused bytes keep the relaxed reading's message.
#include "distance/strict_matrix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "matrix_reads.h"

namespace dendrix {
namespace {

class StrictMatrix : public ::testing::Test {};

using testing::matrixFailure;
using testing::MatrixRead;
using testing::readMatrixText;

const char* const relaxed =
    "4\nSquir_Monk 0 3 4 5\nBovine 3 0 5.5 6\nMouse 4 5.5 0 3\nH._Sapiens 5 6 3 0\n";

TEST_F(StrictMatrix, LayoutsReadToTheRelaxedMatrix) {
  struct Case {
    const char* what;
    const char* text;
  };
  const Case cases[] = {
      {"square",
       "4\nSquir Monk 0 3 4 5\nBovine     3 0 5.5 6\nMouse      4 5.5 0 3\nH. Sapiens 5 6 3 0\n"},
      {"square, names run into values, rows wrapped",
       "    4\nSquir Monk0 3 4 5\nBovine    3 0\n  5.5 6\nMouse     4\n5.5\n0 3\n\nH. Sapiens5 6 3 "
       "0\n"},
      {"lower", "4\nSquir Monk\nBovine     3\nMouse      4 5.5\nH. Sapiens 5 6 3\n"},
      {"upper", "4\nSquir Monk 3 4 5\nBovine     5.5 6\nMouse      3\nH. Sapiens\n"},
      {"CR LF", "4\r\nSquir Monk 3 4 5\r\nBovine     5.5 6\r\nMouse      3\r\nH. Sapiens\r\n"},
  };
  MatrixRead want = readMatrixText(relaxed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MatrixRead got = readMatrixText(c.text);
    EXPECT_EQ(got.D, want.D);
    EXPECT_EQ(got.labels, want.labels);
    EXPECT_EQ(got.index2, want.index2);
  }
}

// Each layout ends where its data set does; the next one follows.
TEST_F(StrictMatrix, DataSetsFollowOneAnother) {
  const std::string lower = "4\nSquir Monk\nBovine     3\nMouse      4 5.5\nH. Sapiens 5 6 3\n";
  const std::string square =
      "4\nSquir Monk 0 3 4 5\nBovine     3 0 5.5 6\nMouse      4 5.5 0 3\nH. Sapiens 5 6 3 0\n";
  MatrixRead want = readMatrixText(relaxed);
  for (int sets : {1, 2, 3, 4}) {
    SCOPED_TRACE(sets);
    EXPECT_EQ(readMatrixText(lower + relaxed + square + lower, sets).D, want.D);
  }
}

TEST_F(StrictMatrix, IncompleteDataSetsKeepTheRelaxedMessage) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      // A row one value short.
      {"3\nSquir Monk 0 1 2\nBovine     1 0\nMouse      2 3 0\n",
       "\n Error: invalid distance matrix.\n Numerical value expected for taxon 'Squir' instead of "
       "'Monk'.\n"},
      // A row's values and the next row on one line.
      {"3\nSquir Monk 0 1 2 Bovine 1 0 3\nMouse      2 3 0\n",
       "\n Error: invalid distance matrix.\n Numerical value expected for taxon 'Squir' instead of "
       "'Monk'.\n"},
      // A name longer than ten columns.
      {"3\nSquirrel Monkey 0 1 2\nBovine     1 0 3\nMouse      2 3 0\n",
       "\n Error: invalid distance matrix.\n Numerical value expected for taxon 'Squirrel' instead "
       "of 'Monkey'.\n"},
      {"3\nSquir Monk 0 1 x\nBovine     1 0 3\nMouse      2 3 0\n",
       "\n Error: invalid distance matrix.\n Numerical value expected for taxon 'Squir' instead of "
       "'Monk'.\n"},
      // A value that is not a whole number (a decimal comma).
      {"3\nSquir Monk 0 1 2\nBovine     1 0 3\nMouse      2 3,5 0\n",
       "\n Error: invalid distance matrix.\n Numerical value expected for taxon 'Squir' instead of "
       "'Monk'.\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(matrixFailure(c.text), c.message) << c.text;
}

// A complete strict matrix gets the name checks of the relaxed reading.
TEST_F(StrictMatrix, NamesAreCheckedOnceRead) {
  EXPECT_EQ(matrixFailure("2\nSquir Monk 0 1\nSquir_Monk 1 0\n"),
            "\n Error: taxa 'Squir_Monk' and 'Squir_Monk' have the same name once cut to 20 "
            "characters ('Squir_Monk').\n");
}

}  // namespace
}  // namespace dendrix
