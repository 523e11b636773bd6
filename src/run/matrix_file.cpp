/*
 * Reads and writes square distance matrices as text and checks that taxon names can serve as
 * Newick leaves. loadMatrix consumes the input token by token, first the size and then a name and
 * its distances for each row, and ends the program at the first item it cannot accept. Each leaf
 * stores its row number in index2, which is the link between the species list and D that
 * printMatrix relies on. checkTaxonLabels applies the same name rules to a list filled by another
 * reader.
 */
#include "run/matrix_file.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "tree/tree.h"

namespace dendrix {

namespace {

// The size token read as atoi would: optional sign, then leading digits;
// a token without leading digits is 0. Saturates instead of overflowing.
long long sizeValue(const std::string& token) {
  // "12abc" gives 12, "-3" gives -3, which loadMatrix refuses, and "abc" gives 0, which loadMatrix
  // accepts as an empty matrix.
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  long long value = 0;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
    value = value * 10 + (token[i] - '0');
    // Clamping at every digit keeps the product small however long the token is, and the result
    // still fails the upper limit test in loadMatrix.
    if (value > maxMatrixTaxa) value = maxMatrixTaxa + 1;  // already too large
  }
  return negative ? -value : value;
}

// The decimal number at the beginning of a distance token; false when the
// number is not finite. A token such as "." has no number and reads as 0.
bool distanceValue(const std::string& token, double& value) {
  value = 0.0;
  const char* first = token.data();
  const char* last = first + token.size();
  // Reads the longest number at the start and ignores what follows, so "0.12x" gives 0.12. Unlike
  // strtod, from_chars does not depend on the locale's decimal point.
  auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    // The decimal text is valid but does not fit a double: strtod on that
    // text alone tells overflow (infinite) from underflow (zero).
    value = std::strtod(std::string(first, end).c_str(), nullptr);
    return std::isfinite(value);
  }
  if (error != std::errc()) value = 0.0;
  return std::isfinite(value);
}

[[noreturn]] void notNumeric(const std::string& label, const std::string& token) {
  Fatal(stderr, strFormat("\n Error: invalid distance matrix.\n Numerical value expected for taxon "
                          "'%s' instead of '%s'.\n",
                          label.c_str(), token.c_str()));
}

}  // namespace

// These characters carry the structure of a Newick tree: a leaf named "a,b" would read back as two
// leaves.
bool newickUnsafe(char c) {
  switch (c) {
    case '(': case ')': case ',': case ':': case ';': case '[': case ']':
      return true;
    default:
      return false;
  }
}

// Appends one leaf per row to species, which must not be null, and returns the matrix. *n is set
// only once every row has been read.
DoubleMatrix loadMatrix(InputFile* stream, int* n, set* species) {
  std::string token;
  if (!readToken(*stream, token)) Exit("Cannot load input matrix.");
  long long size = sizeValue(token);
  if (size < 0 || size > maxMatrixTaxa) Exit("Invalid input size.");
  std::size_t order = static_cast<std::size_t>(size);
  // The product is formed in double, so it cannot wrap around before the check, which has to come
  // before the allocation.
  ensureMemoryAvailable(static_cast<double>(order) * order * sizeof(double));
  DoubleMatrix D = initDoubleMatrix(order);

  set* last = species;
  while (last && last->secondNode) last = last->secondNode;
  std::unordered_map<std::string, std::string> seen;  // cut label -> name as written
  for (std::size_t i = 0; i < order; ++i) {
    std::string name;
    if (!readToken(*stream, name))
      Fatal(stderr, strFormat("\n Error loading label %zu.\n", i));
    node* v = makeNode(name, -1);
    // Ties the leaf to row and column i of D, whatever its later place in a list.
    v->index2 = static_cast<int>(i);
    for (char c : v->label)
      if (newickUnsafe(c))
        Exit(strFormat("taxon '%s' holds the character '%c', which a Newick tree cannot carry.",
                       name.c_str(), c));
    // The key is the label as stored in the node, because two long names that differ only past the
    // cut would become the same leaf. The full name is kept so that the message can show both as
    // written.
    auto [where, inserted] = seen.emplace(v->label, name);
    if (!inserted)
      Exit(strFormat("taxa '%s' and '%s' have the same name once cut to %zu characters ('%s').",
                     where->second.c_str(), name.c_str(), maxLabel, v->label.c_str()));
    // Append in constant time; addToSet would walk the whole list each time.
    if (!last->firstNode) {
      last->firstNode = v;
    } else {
      last->secondNode = new set;
      last = last->secondNode;
      last->firstNode = v;
    }
    double* row = D[i];
    for (std::size_t j = 0; j < order; ++j) {
      if (!readToken(*stream, token))
        Fatal(stderr, strFormat("\n Error loading (%zu,%zu)-entry.\n", i, j));
      char first = token[0];
      // Testing the first character refuses signs and words such as "-0.1", "nan" or "inf", some
      // of which from_chars would accept.
      if (!((first >= '0' && first <= '9') || first == '.')) notNumeric(v->label, token);
      if (!distanceValue(token, row[j])) notNumeric(v->label, token);
    }
  }
  *n = static_cast<int>(order);
  return D;
}

// Rows and columns follow the order of the species list, while index2 picks the entries of D, so
// the output stays consistent even when the list is not in matrix order.
void printMatrix(const DoubleMatrix& D, int n, set* species, std::FILE* stream) {
  std::fprintf(stream, "%d\n", n);
  for (set* row = species; row; row = row->secondNode) {
    if (!row->firstNode) continue;
    std::fprintf(stream, "%s ", row->firstNode->label.c_str());
    const double* values = D[static_cast<std::size_t>(row->firstNode->index2)];
    for (set* column = species; column; column = column->secondNode)
      if (column->firstNode) std::fprintf(stream, "%8.5lf", values[column->firstNode->index2]);
    std::fputc('\n', stream);
  }
  // The empty line separates this matrix from the next one written to the same stream.
  std::fputc('\n', stream);
}

// Stops the program at the first unusable or repeated label; empty cells are skipped.
// analyseDataset calls it for alignment input, since loadMatrix makes these checks itself while
// reading.
void checkTaxonLabels(set* species, int dataset) {
  std::unordered_map<std::string, int> seen;
  for (set* cell = species; cell; cell = cell->secondNode) {
    node* v = cell->firstNode;
    if (!v) continue;
    for (char c : v->label)
      if (newickUnsafe(c))
        Exit(strFormat("dataset %d: taxon '%s' holds the character '%c', which a Newick tree "
                       "cannot carry.",
                       dataset, v->label.c_str(), c));
    // emplace does not overwrite an existing key and reports false for it, so one call both looks
    // the label up and records it.
    if (!seen.emplace(v->label, v->index2).second)
      Exit(strFormat("dataset %d: two taxa are named '%s' (names are cut to %zu characters), so "
                     "their leaves could not be told apart.",
                     dataset, v->label.c_str(), maxLabel));
  }
}

}  // namespace dendrix
