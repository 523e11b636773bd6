// Cutting text without breaking a UTF-8 character.
#pragma once

#include <cstddef>
#include <string>

namespace dendrix {

// The longest prefix of `text` of at most `maxBytes` bytes that does not end
// inside a UTF-8 character: when a multi-byte character straddles the cut,
// the cut moves back to the character's first byte, so a cut text is never
// longer than `maxBytes` and never a broken character. Bytes that do not form
// UTF-8 there (Latin-1 text, say) are cut at `maxBytes`, as plain bytes.
std::string cutAtCharacter(const std::string& text, std::size_t maxBytes);

}  // namespace dendrix
