#include "core/utf8.h"

namespace dendrix {

namespace {

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes of the UTF-8 sequence a lead byte opens; 0 for any other byte.
std::size_t sequenceLength(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0xC2 && byte <= 0xDF) return 2;
  if (byte >= 0xE0 && byte <= 0xEF) return 3;
  if (byte >= 0xF0 && byte <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::string cutAtCharacter(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // A character starts at most three bytes before the first byte dropped.
  std::size_t lead = maxBytes;
  while (lead > 0 && maxBytes - lead < 3 && continuationByte(text[lead])) --lead;
  if (lead == maxBytes) return text.substr(0, maxBytes);  // the cut falls between characters
  const std::size_t length = sequenceLength(text[lead]);
  bool straddles = length > 0 && lead + length > maxBytes && lead + length <= text.size();
  for (std::size_t i = lead + 1; straddles && i < lead + length; ++i)
    straddles = continuationByte(text[i]);
  return text.substr(0, straddles ? lead : maxBytes);
}

}  // namespace dendrix
