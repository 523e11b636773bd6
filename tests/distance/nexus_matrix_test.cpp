// NEXUS DISTANCES blocks through loadMatrix: every layout read to the matrix
// and taxa of the PHYLIP form of the same data, and a table of faults.
#include "distance/nexus_matrix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/input_file.h"
#include "core/matrix.h"
#include "distance/matrix_file.h"
#include "matrix_reads.h"
#include "tree/tree.h"

namespace dendrix {
namespace {

class NexusMatrix : public ::testing::Test {};

using testing::matrixFailure;
using testing::MatrixRead;
using testing::readMatrixText;

// Every body states the same three distances: Squir Monk to Bos 3, Squir Monk to Mus 4, Bos to Mus
// 5.5. Matrix and labels must equal the PHYLIP reading exactly, which also shows that the quoted
// blank in 'Squir Monk' and the underscore in Squir_Monk lead to the same label.
TEST_F(NexusMatrix, LayoutsReadToThePhylipMatrix) {
  const std::string taxa = "BEGIN TAXA; DIMENSIONS NTAX=3; TAXLABELS 'Squir Monk' Bos Mus; END;\n";
  // Without a diagonal one row is empty: the last for UPPER, where Mus has a name and no number,
  // and the first for LOWER, where NOLABELS leaves just a blank line. The BOTH body sits on one
  // line, so rows are told apart by their number of entries and not by line breaks.
  const char* const bodies[] = {
      "BEGIN DISTANCES; [lower with diagonal: the defaults]\nMATRIX\n'Squir Monk' 0\nBos 3 0\nMus "
      "4 5.5 0\n;\nEND;",
      "begin distances; format triangle=upper nodiagonal; matrix\n'Squir Monk' 3 4\nBos "
      "5.5\nMus;\nend;",
      "BEGIN DISTANCES; FORMAT TRIANGLE=BOTH; MATRIX 'Squir Monk' 0 3 4 Bos 3 0 5.5 Mus 4 5.5 0; "
      "END;",
      "BEGIN DISTANCES; FORMAT NOLABELS TRIANGLE=LOWER NODIAGONAL; MATRIX\n\n3\n4 5.5\n;END;",
  };
  MatrixRead want = readMatrixText("3\nSquir_Monk 0 3 4\nBos 3 0 5.5\nMus 4 5.5 0\n");
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    // The NOTES and TREES blocks around the body must be passed over without touching the result.
    MatrixRead got = readMatrixText("#NEXUS\n" + taxa + "BEGIN NOTES; TEXT 'x'; END;\n" + body +
                                    "\nBEGIN TREES; END;\n");
    EXPECT_EQ(got.D, want.D);
    EXPECT_EQ(got.labels, want.labels);
  }
  // Without a TAXA block, DIMENSIONS gives the count.
  MatrixRead alone = readMatrixText(
      "#NEXUS\nBEGIN DISTANCES; DIMENSIONS NEWTAXA NTAX=3;\nMATRIX\n'Squir Monk' 0\nBos 3 0\nMus 4 "
      "5.5 0;\nEND;");
  EXPECT_EQ(alone.D, want.D);
}

// The block ends the data set and the file: what follows is skipped.
TEST_F(NexusMatrix, OneDataSetPerFile) {
  // The text after END is a complete PHYLIP matrix of its own, so a reader that stopped right
  // behind the block would leave a second data set to be found.
  InputFile* in = inputFromText(
      "#NEXUS\nBEGIN DISTANCES; DIMENSIONS NTAX=2; MATRIX a 0 b 1 0; END;\n2\nc 0 1\nd 1 0\n");
  set* S = new set;
  int n = 0;
  DoubleMatrix D = loadMatrix(in, &n, S);
  EXPECT_EQ(n, 2);
  EXPECT_TRUE(atEndOfInput(*in));
  freeSet(S);
  closeInput(in);
}

TEST_F(NexusMatrix, FaultsStopWithTheirLine) {
  struct Case {
    const char* body;
    const char* message;
  };
  // Columns count from 1 over the full matrix: in the UPPER case the 0 of a is column 1 and 0.5abc
  // column 2. An entry must be a number to its end, so 0,5 and 0.5abc fail although they begin
  // with one.
  const Case cases[] = {
      {"BEGIN TAXA; END;", "line 3: the file has no DISTANCES block."},
      // Its names would join the first one's: two names over a 1 x 1 matrix.
      {"BEGIN DISTANCES; DIMENSIONS NTAX=1;\nMATRIX a 0;\nMATRIX b 0; END;",
       "line 4: the DISTANCES block holds a second MATRIX."},
      {"BEGIN DISTANCES; MATRIX a 0; END;",
       "line 2: MATRIX comes before NTAX (DIMENSIONS or a TAXA block)."},
      {"BEGIN DISTANCES; DIMENSIONS NTAX=2;\nMATRIX a 0\nb x 0; END;",
       "line 4: the distance of b in column 1 is 'x', not a non-negative number."},
      {"BEGIN DISTANCES; DIMENSIONS NTAX=2;\nMATRIX a 0\nb -1 0; END;",
       "line 4: the distance of b in column 1 is '-1', not a non-negative number."},
      {"BEGIN DISTANCES; DIMENSIONS NTAX=2;\nMATRIX a 0\nb 0,5 0; END;",
       "line 4: the distance of b in column 1 is '0,5', not a non-negative number."},
      {"BEGIN DISTANCES; DIMENSIONS NTAX=2; FORMAT TRIANGLE=UPPER;\nMATRIX a 0 0.5abc\nb 0; END;",
       "line 3: the distance of a in column 2 is '0.5abc', not a non-negative number."},
      {"BEGIN DISTANCES; DIMENSIONS NTAX=2;\nMATRIX a 0\nb 1; END;",
       "line 4: the row of b ends after 1 of its 2 distances."},
      {"BEGIN DISTANCES; DIMENSIONS NTAX=2;\nMATRIX a 0\nb 1 0 c; END;",
       "line 4: the matrix holds more than NTAX=2 rows, or does not end with ';'."},
      {"BEGIN DISTANCES; DIMENSIONS NTAX=2; FORMAT NOLABELS; MATRIX 0 1 0; END;",
       "line 2: NOLABELS needs a TAXA block whose TAXLABELS name every taxon."},
      {"BEGIN DISTANCES; DIMENSIONS NTAX=2; FORMAT TRIANGLE=SIDE; END;",
       "line 2: TRIANGLE=SIDE is neither LOWER, UPPER nor BOTH."},
      {"BEGIN DISTANCES; DIMENSIONS NTAX=0; END;", "line 2: NTAX=0 is not a positive count."},
      {"BEGIN DISTANCES; DIMENSIONS NTAX=70001; MATRIX",
       "line 2: NTAX=70001 is more than the 70000 taxa a matrix may hold."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(matrixFailure(std::string("#NEXUS\n") + c.body + "\n"),
              std::string("\n Error: NEXUS distances, ") + c.message + "\n")
        << c.body;
  // The names get the checks of every matrix.
  EXPECT_EQ(
      matrixFailure("#NEXUS\nBEGIN DISTANCES; DIMENSIONS NTAX=2; MATRIX 'a b' 0 a_b 1 0; END;"),
      "\n Error: two taxa are named 'a_b'.\n");
}

}  // namespace
}  // namespace dendrix
