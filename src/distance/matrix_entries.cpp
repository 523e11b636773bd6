#include "distance/matrix_entries.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/fatal.h"
#include "core/format.h"
#include "core/memory_room.h"
#include "core/parallel.h"
#include "tree/tree.h"

namespace dendrix {

namespace {

// Messages of this module, by condition.
namespace messages {
const char* const namesCollide =
    "taxa '%s' and '%s' have the same name once cut to %zu characters ('%s').";
const char* const nameTwice = "two taxa are named '%s'.";
const char* const badName = "the name of taxon %zu ('%s') %s.";
}  // namespace messages

}  // namespace

bool looksNumeric(std::string_view token) {
  if (token.empty()) return false;
  char first = token[0];
  return (first >= '0' && first <= '9') || first == '.';
}

DistanceText readDistance(std::string_view token, double& value) {
  value = 0.0;
  if (!looksNumeric(token)) return DistanceText::notNumeric;
  const char* first = token.data();
  const char* last = first + token.size();
  const char* number = token.back() == ',' ? last - 1 : last;  // one trailing comma
  auto [end, error] = std::from_chars(first, number, value, std::chars_format::general);
  if (error == std::errc::invalid_argument) {  // no digit: "." or ".e5"
    value = 0.0;
    return DistanceText::notWhole;
  }
  if (error == std::errc::result_out_of_range) {
    // The decimal text is valid but does not fit a double: strtod on that
    // text alone tells overflow (infinite) from underflow (zero).
    value = std::strtod(std::string(first, end).c_str(), nullptr);
  }
  // A number too large is refused as such whatever follows it, as it
  // always was.
  if (!std::isfinite(value)) return DistanceText::notFinite;
  if (end != number) return DistanceText::notWhole;
  return DistanceText::number;
}

bool distanceToken(const std::string& token, double& value) {
  return readDistance(token, value) == DistanceText::number;
}

void appendTaxon(const std::string& name, std::size_t row, set*& last, TaxonNames& seen,
                 PhylipNames rule) {
  node* v = makeNode(phylipLabel(name, rule), -1);
  v->index2 = static_cast<int>(row);
  // The leaf joins the set before its name is checked, so that the caller,
  // who owns the set, also releases it when the check stops the run.
  appendToSet(v, last);
  const std::string fault = nameFault(name);
  if (!fault.empty())
    Exit(strFormat(messages::badName, row + 1, printableName(name).c_str(), fault.c_str()));
  if (v->label.size() < name.size()) seen.cut.push_back(name);
  auto [where, inserted] = seen.byLabel.emplace(v->label, name);
  if (inserted) return;
  if (rule == PhylipNames::whole) Exit(strFormat(messages::nameTwice, name.c_str()));
  Exit(strFormat(messages::namesCollide, where->second.c_str(), name.c_str(), maxLabel,
                 v->label.c_str()));
}

void holdMatrixRows(DoubleMatrix& D, std::size_t rows, std::size_t& held, int threads) {
  if (rows <= held) return;
  std::size_t want = std::max(rows, std::min(D.order, 2 * held));
  void* grown = std::realloc(D.cells, want * D.order * sizeof(double));
  if (!grown) lowMemory();
  D.cells = static_cast<double*>(grown);
  const std::size_t from = held;
  parallelFor(want - from, threads,
              [&](std::size_t k, int) { std::memset(D[from + k], 0, D.order * sizeof(double)); });
  held = want;
}

}  // namespace dendrix
