// Runs the real dendrix binary on a pseudo-terminal, as a user at a console
// would, for end-to-end tests of the interactive dialogue.
#pragma once

#include <string>
#include <vector>

#include "run_binary.h"

namespace dendrix::testing {

// Runs the binary with `args` in `workdir`, its standard input, output and
// error all on one new pseudo-terminal (echo and output translation off, so
// the bytes read back are the bytes written). `input` is typed at once;
// the terminal's line discipline hands it over line by line. The result's
// `out` holds everything the terminal showed, `err` stays empty. The child
// is killed when it has not ended after `timeoutSeconds`. When the machine
// offers no pseudo-terminal, nothing runs and the status is `noTerminal`.
// With `stdoutPath`, standard output goes to that file instead (created or
// replaced), so that `out` holds what standard input and error showed. With
// `interruptWhen`, the child gets SIGINT once the terminal has shown that
// text (the status is then -1, as for any end by a signal). With `columns`,
// the terminal is that many columns wide.
constexpr int noTerminal = -2;
RunResult runInTerminal(const std::vector<std::string>& args, const std::string& workdir,
                        const std::string& input, int timeoutSeconds = 30,
                        const std::string& stdoutPath = "", const std::string& interruptWhen = "",
                        int columns = 0);

}  // namespace dendrix::testing
