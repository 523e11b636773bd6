// Text made and scanned by every module: printf into a string, and the
// white space of the readers.
#pragma once

#include <string>

namespace dendrix {

// printf into a std::string.
std::string strFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Space, tab and line feed; a carriage return is not white space.
bool whiteSpace(int c);

}  // namespace dendrix
