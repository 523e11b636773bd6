// A reader that takes bytes its first reading refuses to a second reading
// of the same bytes (a strict PHYLIP form, say) before it gives up.
#pragma once

#include <functional>
#include <optional>

#include "core/fatal.h"
#include "core/input_file.h"

namespace dendrix {

// Runs `reading` and returns its refusal, if it refuses: the one place where
// a reader's fault becomes a value for a reader that then tries another
// reading of the same bytes. Any other exception passes through.
std::optional<FatalError> refusalOf(const std::function<void()>& reading);

// Marks `in` (kept up to secondReadingLimit), then runs `first`. When
// `first` fails with a FatalError, `undo` drops what it had built, the input
// returns to the mark and `second` reads from there; `second` returns false
// when it refuses the bytes too, and then the first reading's failure is
// thrown on: it names what is wrong in the form the file most likely has.
// When the input cannot return to the mark, `second` is not run; a failure
// `second` throws is its own. The mark is dropped however this ends.
void readWithSecondChance(InputFile& in, const std::function<void()>& first,
                          const std::function<void()>& undo, const std::function<bool()>& second);

}  // namespace dendrix
