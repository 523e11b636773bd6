// The one sink of what the algorithms report as they run: the verbose
// "  . " detail lines, their notes on the data and their progress. The
// driver's own progress lines, warnings (Warning) and fatal messages (Fatal)
// have their own paths. Lines go to standard output unless redirected.
#pragma once

#include <cstdio>

namespace dendrix {

// Process-wide verbosity flag: 1 turns on the "  . " detail lines of the
// algorithms and turns off the driver's short progress lines.
extern unsigned char verbose;

// printf to the sink. Safe to call from several threads: each call is
// written whole.
void logText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where logText writes; nullptr restores standard output. Tests point it at
// a temporary file.
void setLogStream(std::FILE* stream);

}  // namespace dendrix
