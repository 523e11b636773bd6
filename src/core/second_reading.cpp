#include "core/second_reading.h"

#include <optional>
#include <utility>

#include "core/fatal.h"

namespace dendrix {

void readWithSecondChance(InputFile& in, const std::function<void()>& first,
                          const std::function<void()>& undo, const std::function<bool()>& second) {
  struct Mark {
    InputFile& in;
    explicit Mark(InputFile& file) : in(file) { markInput(in, secondReadingLimit); }
    ~Mark() { unmarkInput(in); }
  } mark(in);
  std::optional<FatalError> refusal;
  try {
    first();
    return;
  } catch (FatalError& error) {
    refusal = std::move(error);
  }
  undo();
  if (!rewindInput(in) || !second()) throw std::move(*refusal);
}

}  // namespace dendrix
