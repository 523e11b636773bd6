/*
 * Builds, explains and prints the failures that end a run; Fatal and Exit throw them.
 */
#include "core/fatal.h"

#include <utility>

namespace dendrix {

FatalError::FatalError(std::string message, int exitStatus)
    : text(std::move(message)), status(exitStatus) {}

// The status is not set here and keeps its default of 1.
FatalError::FatalError(std::string message, std::string fix)
    : text(std::move(message)), hint(std::move(fix)) {}

void FatalError::explain(const std::string& fix) {
  if (!hint) hint = fix;
}

std::string FatalError::report() const {
  if (!hint || hint->empty()) return text;
  const std::string line = hintLine(*hint);
  if (text.size() >= line.size() && text.compare(text.size() - line.size(), line.size(), line) == 0)
    return text;
  // A line feed is added only where missing: "x" with hint "y" gives "x\n Hint: y\n".
  return text + (text.empty() || text.back() != '\n' ? "\n" : "") + line;
}

void Fatal(const std::string& text) { throw FatalError(text); }

FatalError errorMessage(const std::string& message) {
  return FatalError("\n Error: " + message + "\n");
}

void Exit(const std::string& message) { throw errorMessage(message); }

std::string hintLine(const std::string& hint) { return " Hint: " + hint + "\n"; }

}  // namespace dendrix
