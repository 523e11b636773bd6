#include "distance/strict_matrix.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "distance/matrix_entries.h"
#include "sequence/strict_phylip.h"
#include "tree/tree.h"

namespace dendrix {

namespace {

enum class Layout { square, lower, upper };

std::size_t rowLength(Layout layout, std::size_t order, std::size_t row) {
  switch (layout) {
    case Layout::lower:
      return row;
    case Layout::upper:
      return order - 1 - row;
    default:
      return order;
  }
}

// The longest line a row of a matrix of `order` taxa may need: a name and
// the values, each far shorter than 64 bytes as PHYLIP writes them. A
// longer line is not read (the first reading's message stands) and never
// held whole.
std::size_t lineLimit(std::size_t order) { return maxWordBytes + 64 * order; }

bool readLine(InputFile& in, std::string& line, std::size_t order) {
  return readFilledLineWithin(in, line, lineLimit(order)) == TextRead::whole;
}

// The header line holds the size and nothing else.
bool readSize(InputFile& in, std::size_t& order) {
  std::string line;
  if (!readLine(in, line, 0)) return false;
  std::istringstream fields(line);
  std::string size, more;
  if (!(fields >> size) || (fields >> more)) return false;
  for (char c : size)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  if (size.size() > 6) return false;
  long long value = std::atoll(size.c_str());
  if (value < 1 || value > maxMatrixTaxa) return false;
  order = static_cast<std::size_t>(value);
  return true;
}

// Appends the distances of `text` to `values`; false on a token that is not one.
bool appendValues(const std::string& text, std::vector<double>& values) {
  std::istringstream tokens(text);
  std::string token;
  while (tokens >> token) {
    double value = 0.0;
    if (!distanceToken(token, value)) return false;
    values.push_back(value);
  }
  return true;
}

struct Rows {
  std::vector<std::string> names;
  std::vector<std::vector<double>> values;
};

// Reads every row in `layout`; false unless each row starts on its own line
// with a name and ends, with its last value, at a line end.
bool readRows(InputFile& in, Layout layout, std::size_t order, Rows& rows) {
  std::string line;
  for (std::size_t i = 0; i < order; ++i) {
    if (!readLine(in, line, order)) return false;
    std::string name = blankFreeName(std::string_view(line).substr(0, strictNameWidth));
    if (name.empty()) return false;
    std::vector<double> values;
    std::size_t wanted = rowLength(layout, order, i);
    if (line.size() > strictNameWidth && !appendValues(line.substr(strictNameWidth), values))
      return false;
    while (values.size() < wanted)
      if (!readLine(in, line, order) || !appendValues(line, values)) return false;
    if (values.size() != wanted) return false;
    rows.names.push_back(std::move(name));
    rows.values.push_back(std::move(values));
  }
  return true;
}

// Moves the rows into D, releasing each once copied, so that the rows and
// the matrix together stay near the size of one (D's pages are taken as
// they are first written).
void fill(DoubleMatrix& D, Layout layout, Rows& rows) {
  std::size_t order = D.order;
  for (std::size_t i = 0; i < order; ++i) {
    std::vector<double>& row = rows.values[i];
    for (std::size_t k = 0; k < row.size(); ++k) {
      std::size_t j = layout == Layout::upper ? i + 1 + k : k;
      D[i][j] = row[k];
      if (layout != Layout::square) D[j][i] = row[k];
    }
    std::vector<double>().swap(row);
  }
}

}  // namespace

bool loadStrictMatrix(InputFile& in, DoubleMatrix& D, int* n, set* species, TaxonNames& names) {
  for (Layout layout : {Layout::square, Layout::lower, Layout::upper}) {
    if (!rewindInput(in)) return false;
    std::size_t order = 0;
    // A bad size would fail every layout alike, so no other is tried.
    if (!readSize(in, order)) return false;
    Rows rows;
    if (!readRows(in, layout, order, rows)) continue;
    D = initDoubleMatrix(order);
    fill(D, layout, rows);
    // Requires a non-null list head.
    set* last = species;
    while (last->secondNode) last = last->secondNode;
    for (std::size_t i = 0; i < order; ++i) appendTaxon(rows.names[i], i, last, names);
    *n = static_cast<int>(order);
    return true;
  }
  return false;
}

}  // namespace dendrix
