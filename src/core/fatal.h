// The one error root of a run. A condition that ends the run throws a
// FatalError wherever it arises, on any thread; parallel loops carry it to
// their caller (the failure of the lowest index), and the run's top catches
// it once: there the run's outputs are abandoned, the progress line erased,
// the message written to standard error and the status returned.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace dendrix {

struct FatalError : std::exception {
  explicit FatalError(std::string text, int status = 1);
  // A failure whose likely fix is known where it is thrown.
  FatalError(std::string text, std::string hint);

  const char* what() const noexcept override { return text.c_str(); }

  // Gives the failure `hint` unless a step nearer to it gave one already
  // (an empty hint counts: it says that step had none).
  void explain(const std::string& hint);

  // The bytes written to standard error: the message, then the hint's line
  // when there is a hint and the message does not end with that line
  // already.
  std::string report() const;

  std::string text;                 // the message, byte for byte
  std::optional<std::string> hint;  // names the likely fix; see hintLine
  int status = 1;                   // the run's exit status
};

// Throws FatalError(text): `text` is written as it stands.
[[noreturn]] void Fatal(const std::string& text);
// The failure "\n Error: <message>\n", and Exit throws it.
FatalError errorMessage(const std::string& message);
[[noreturn]] void Exit(const std::string& message);

// " Hint: <hint>\n": a line of its own after a failure's message, naming the
// likely fix. A message may carry one itself, for a failure explained by
// what was found where it happened.
std::string hintLine(const std::string& hint);

// Runs `step`; a FatalError out of it takes `hint` (see explain). The driver
// wraps the steps whose failures it can explain from what the input looks
// like.
template <class Step>
decltype(auto) explainFailures(const std::string& hint, Step&& step) {
  try {
    return step();
  } catch (FatalError& error) {
    error.explain(hint);
    throw;
  }
}

}  // namespace dendrix
