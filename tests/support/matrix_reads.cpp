/*
 * Runs text through the matrix loader and copies what it delivers into plain vectors, so nothing
 * in the result points into the loader's structures. Successive data sets come from the same open
 * input, and each one replaces the result before it.
 */
#include "matrix_reads.h"

#include <gtest/gtest.h>

#include "core/fatal.h"
#include "core/input_file.h"
#include "core/matrix.h"
#include "distance/matrix_file.h"
#include "tree/tree.h"

namespace dendrix::testing {

MatrixRead readMatrixText(const std::string& text, int sets) {
  InputFile* in = inputFromText(text);
  MatrixRead result;
  for (int k = 0; k < sets; ++k) {
    set* S = new set;
    int n = 0;
    DoubleMatrix D;
    try {
      D = loadMatrix(in, &n, S);
    } catch (const FatalError&) {
      freeSet(S);
      closeInput(in);
      throw;
    }
    EXPECT_EQ(static_cast<std::size_t>(n), D.order);
    result = MatrixRead{};
    for (std::size_t i = 0; i < D.order; ++i) result.D.emplace_back(D[i], D[i] + D.order);
    // The walk also stops at a cell without a node, which covers an empty set.
    for (set* cell = S; cell && cell->firstNode; cell = cell->secondNode) {
      result.labels.push_back(cell->firstNode->label);
      result.index2.push_back(cell->firstNode->index2);
    }
    freeSet(S);
  }
  closeInput(in);
  return result;
}

std::string matrixFailure(const std::string& text) {
  try {
    readMatrixText(text);
  } catch (const FatalError& error) {
    return error.text;
  }
  // Stands in for a message when the read succeeds, so a comparison with an expected message fails
  // visibly.
  return "<no error>";
}

}  // namespace dendrix::testing
