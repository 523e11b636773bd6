// The run driver: settings, files, and the loop over data sets and passes.
#pragma once

namespace dendrix {

// The whole program; returns the exit status (0 after a complete run).
int runDendrix(int argc, char** argv);

}  // namespace dendrix
