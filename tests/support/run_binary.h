// Runs the real dendrix binary for end-to-end tests.
#pragma once

#include <string>
#include <vector>

namespace dendrix::testing {

struct RunResult {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the binary with `args` in the directory `workdir`, feeding `input` on
// standard input (closed after it).
RunResult runDendrix(const std::vector<std::string>& args, const std::string& workdir,
                     const std::string& input = "");

// The same for any program: argv[0] is its path.
RunResult runProgram(const std::vector<std::string>& argv, const std::string& workdir,
                     const std::string& input = "");

// In a forked child whose standard streams are set up: moves to `workdir`
// and replaces the process with the binary run with `args` (at most 256);
// ends the child with status 127 when either step fails. Never returns.
// It allocates nothing, so `args` must have been built before the fork.
[[noreturn]] void execDendrix(const std::vector<std::string>& args, const std::string& workdir);

// A new empty directory under /tmp.
std::string makeTempDir();

// Copies a fixture from the test data directory into `dir`; returns the new path.
std::string copyFixture(const std::string& name, const std::string& dir);

}  // namespace dendrix::testing
