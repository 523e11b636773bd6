// The help screen and the version line: the two successful ways out before a
// run starts.
#pragma once

#include <string>

namespace dendrix {

// Writes the help screen on standard output.
void Usage();
// The bytes Usage writes.
std::string usageText();
// "dendrix <version>", the line --version writes.
std::string versionText();

// Writes a screen on standard output; a text that could not be written is a
// failure like a run's.
void writeScreen(const std::string& text);

}  // namespace dendrix
