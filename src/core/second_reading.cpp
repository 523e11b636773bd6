/*
 * Holds a first reading's FatalError as a value, so that the input can be rewound and read another
 * way before that failure is thrown.
 */
#include "core/second_reading.h"

#include <optional>
#include <utility>

#include "core/fatal.h"

namespace dendrix {

std::optional<FatalError> refusalOf(const std::function<void()>& reading) {
  try {
    reading();
    return std::nullopt;
  } catch (FatalError& error) {
    // Keeps only the FatalError part: a derived RunStopped caught here loses its type.
    return std::move(error);
  }
}

void readWithSecondChance(InputFile& in, const std::function<void()>& first,
                          const std::function<void()>& undo, const std::function<bool()>& second) {
  struct Mark {
    InputFile& in;
    explicit Mark(InputFile& file) : in(file) { markInput(in, secondReadingLimit); }
    ~Mark() { unmarkInput(in); }
  } mark(in);
  std::optional<FatalError> refusal = refusalOf(first);
  if (!refusal) return;
  // Runs before the rewind is tried, so also when second never runs.
  undo();
  if (!rewindInput(in) || !second()) throw std::move(*refusal);
}

}  // namespace dendrix
