// The one sink of what the algorithms report as they run: the verbose
// "  . " detail lines, their notes on the data and their progress, and how
// much the run says at all. The driver's own progress lines, warnings
// (Warning) and fatal messages (Fatal) have their own paths. Lines go to
// standard output unless redirected.
#pragma once

#include <cstdio>

namespace dendrix {

// How much a run says. verbose (-v): the "  . " detail lines of the
// algorithms, and none of the driver's short progress lines; quiet
// (--quiet): nothing on standard output but warnings, and no progress line.
// The detail lines come pair by pair in order, so the steps that write them
// (the sequence distances) keep to one worker while verbose is on.
struct LogLevel {
  bool verbose = false;
  bool quiet = false;
};

// The process's level, set by the driver once, from the settings, before
// the run's work starts (tests set it around the calls they trace). A
// thread inside a run scope (run_scope.h) follows its scope's level instead.
void setLogLevel(LogLevel level);
LogLevel logLevel();
inline bool logVerbose() { return logLevel().verbose; }
inline bool logQuiet() { return logLevel().quiet; }

// printf to the sink. Safe to call from several threads: each call is
// written whole.
void logText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where logText writes for the process; nullptr restores standard output.
// Tests point it at a temporary file. A thread inside a run scope writes to
// its scope's stream instead.
void setLogStream(std::FILE* stream);

}  // namespace dendrix
