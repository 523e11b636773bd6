// The help screen and the version line: the two successful ways out before a
// run starts.
#pragma once

#include <string>

namespace dendrix {

// Writes the help screen on standard output, with its terminal styles only
// where helpStyled says they are shown.
void Usage();
// The help screen with its terminal styles (bold titles and options,
// underlined arguments).
std::string usageText();
// The same, with the styles or as plain text.
std::string usageText(bool styled);
// True on a terminal that shows the styles: standard output is a terminal,
// TERM is set and is not "dumb", and NO_COLOR is not set (or empty).
bool helpStyled();
// "dendrix <version>", the line --version writes.
std::string versionText();

// Writes a screen on standard output; a text that could not be written is a
// failure like a run's.
void writeScreen(const std::string& text);

}  // namespace dendrix
