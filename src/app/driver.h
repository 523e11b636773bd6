// The run driver: settings, files, and the loop over data sets and passes.
#pragma once

namespace dendrix {

struct Options;

// The whole program; returns the exit status (0 after a complete run).
int runDendrix(int argc, char** argv);

// Opens every stream the settings call for, in a fixed order; the first
// failure ends the run.
void OpenFiles(Options* options);

}  // namespace dendrix
