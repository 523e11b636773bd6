// Reading distance matrices from text through loadMatrix for the reader
// tests: the matrix and the species set gathered so that two forms of one
// data set can be compared whole.
#pragma once

#include <string>
#include <vector>

namespace dendrix::testing {

struct MatrixRead {
  std::vector<std::vector<double>> D;  // row after row
  std::vector<std::string> labels;     // leaves of the species set, in order
  std::vector<int> index2;
};

// Reads `sets` data sets from `text` and returns the last; a refusal is
// thrown on as FatalError after everything is released.
MatrixRead readMatrixText(const std::string& text, int sets = 1);

// The message a refused read ends with.
std::string matrixFailure(const std::string& text);

}  // namespace dendrix::testing
