// What the three readers of distance matrices (relaxed and strict PHYLIP,
// NEXUS) share: the limit on taxa, the reading of one distance, and the
// checks on names as the taxa are met.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/matrix.h"
#include "tree/tree.h"

namespace dendrix {

struct set;

// The largest number of taxa a matrix file may declare.
constexpr long long maxMatrixTaxa = 70000;

// A token that may be a distance: it begins with a digit or a point.
bool looksNumeric(std::string_view token);

// How a token reads as a distance. A distance is a decimal number written
// whole (digits, at most one point, an exponent), with nothing after it but
// at most one comma, so that rows written "0.1, 0.2, 0.3" read as they
// always did; "0,5", "0x5", "1-2", "5e", "0.5.5" and a lone point are not
// numbers. A value too small for a double reads as 0.
enum class DistanceText {
  number,      // `value` holds it
  notNumeric,  // the token does not begin with a digit or a point
  notFinite,   // the number it begins with does not fit a double
  notWhole,    // it begins like a number, but is not one as a whole
};
DistanceText readDistance(std::string_view token, double& value);
// A token that reads whole as a (finite) distance, into `value`.
bool distanceToken(const std::string& token, double& value);

// Gives D (of order D.order) room for its first `rows` rows, zero on
// arrival; `held` is the number of rows it has room for (0 with no cells).
// The rows come into memory as the input reaches them, the block doubling
// each time, so that a size alone cannot claim order * order cells: a file
// that declares 70,000 taxa and then stops costs what it holds. glibc
// remaps the pages of a large block when it grows instead of copying them.
// The new rows are zeroed by `threads` threads (the system backs the pages
// as they are first touched, which is most of the cost).
void holdMatrixRows(DoubleMatrix& D, std::size_t rows, std::size_t& held, int threads = 1);

// The names of a data set as its reader met them.
struct TaxonNames {
  std::unordered_map<std::string, std::string> byLabel;  // label -> the name as written
  std::vector<std::string> cut;  // the names the cut shortened, as written, in row order
};

// Appends the leaf of the taxon of `row`, labelled as `rule` makes its name
// (phylipLabel; the NEXUS reader keeps names whole), after `last`, the set's
// last cell (which then moves to it), and refuses an empty name, one holding
// a NUL byte (nameFault; the taxon is named by its row, from 1), and one
// whose label equals an earlier one (recorded in `seen`). Any other byte may stand in a name:
// the tree quotes the names Newick cannot carry bare.
void appendTaxon(const std::string& name, std::size_t row, set*& last, TaxonNames& seen,
                 PhylipNames rule = PhylipNames::cut);

}  // namespace dendrix
