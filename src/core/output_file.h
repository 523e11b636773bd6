// The output files of a run, so that a failed or interrupted run changes no
// earlier result.
//
// A regular file (or a name that does not exist yet) is written under a
// temporary name beside it, ".<name>.dendrix-XXXXXX", and moved into place by
// commitOutputs when the run completes. In append mode the temporary file
// holds the run's bytes; when the run completes the target is locked (a
// POSIX advisory lock, which runs appending at the same time wait for), a
// second temporary is made of the target as it is then followed by those
// bytes, and it replaces the target before the lock is released: every
// run's bytes land whole, and a run that fails leaves the file exactly as it
// was. A file system that refuses locks is refused when the file is opened. A name of the file
// standard output or error already is (/dev/stdout, /dev/fd/1, /proc/self/fd/2, ...) is written
// through that stream itself, in order with the rest of it, and never opened again. Anything else
// (/dev/null, /dev/full, a FIFO, a terminal) is written directly, never replaced by a rename; only
// its write errors are reported.
//
// Every write is checked: the first failure of a file is remembered with the
// system's reason, and checkOutputs or commitOutputs ends the run with
// "Cannot write file '<name>': <reason>.". When the run ends on an error or a
// signal, the temporary files are removed and the targets stay as they were.
#pragma once

#include <cstdio>
#include <string>

namespace dendrix {

// Opens `name` for the run with mode "w" (replace) or "a" (append). Ends the
// run with "Cannot open file '<name>': <reason>." when it cannot be written.
// The stream is owned by this module until commitOutputs closes it.
std::FILE* openOutput(const std::string& name, const std::string& mode);

// Flushes every output; ends the run naming the first that failed. Called
// between data sets, so that a full disk stops a long run early.
void checkOutputs();

// Flushes and closes every output, moves each temporary file into place, and
// checks standard output. Ends the run naming the first file that failed;
// then no target has been changed unless its own rename already happened.
void commitOutputs();

// Removes the temporary files of the outputs not yet moved into place: the
// run's top calls it when the run ends on a failure (the signal handlers
// remove them their own, async-signal-safe way).
void discardOutputs();

// SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary files and then
// end the process by the same signal, so its status is the conventional one.
void installInterruptHandlers();

// Flushes standard output; ends the run with
// "Cannot write standard output: <reason>." when it failed.
void checkStandardOutput();

// Writes `text` to standard output and flushes it; ends the run as
// checkStandardOutput does when either failed.
void writeStandardOutput(const std::string& text);

}  // namespace dendrix
