// What one analysis sets for itself rather than for the whole process: how
// much it says and where (log.h), where its warnings go (warning.h), what
// may stop it between two steps of its work, and in which locale it reads
// and writes numbers.
//
// The program runs one analysis per process and sets the process's defaults
// (setLogLevel, setLogStream). A caller that runs analyses side by side in
// one process (the Python module, on several of its threads) opens a scope
// for each on the thread that runs it; the loops of parallel.h carry their
// caller's scope to their workers, so a scope holds for every thread of its
// analysis and for no other. Without a scope, a thread follows the
// process's defaults as before.
#pragma once

#include <locale.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>

#include "core/fatal.h"
#include "core/log.h"

namespace dendrix {

struct RunScope {
  LogLevel level;
  std::FILE* logStream = nullptr;  // the detail lines (logText); nullptr: standard output
  // Receives each warning's message instead of standard output, on whichever
  // thread of the analysis warns (the receiver keeps calls apart). Unset:
  // warnings are written as usual.
  std::function<void(const std::string& message)> warning;
  // Asked between two steps of work (a taxon inserted, a join, an
  // interchange, a block of pairs, a replicate), on any thread of the
  // analysis: true stops it with RunStopped. Unset: never stops.
  std::function<bool()> stopRequested;
  // The locale of every thread of the analysis while it runs, so that
  // numbers are read and written with a point whatever locale the host
  // process chose; (locale_t)0 leaves each thread's own.
  locale_t numbers = static_cast<locale_t>(0);
};

// Makes `scope` the calling thread's for the guard's lifetime (nullptr: no
// scope, the process's defaults), and its locale the thread's; the previous
// scope and locale come back at the end. The scope must outlive the guard.
class RunScopeGuard {
 public:
  explicit RunScopeGuard(const RunScope* scope);
  ~RunScopeGuard();
  RunScopeGuard(const RunScopeGuard&) = delete;
  RunScopeGuard& operator=(const RunScopeGuard&) = delete;

 private:
  const RunScope* outer_;
  locale_t outerLocale_ = static_cast<locale_t>(0);
  bool counted_ = false;
  bool stopCounted_ = false;
};

// The calling thread's scope, or nullptr.
const RunScope* currentRunScope();

// The failure of an analysis its scope stopped (status 130, as an
// interrupted program's). A FatalError, so that every loop carries it to
// its caller the way it carries the other failures.
struct RunStopped : FatalError {
  RunStopped();
};

namespace run_scope_detail {
// Open guards of a scope, and of a scope with a stop check: while none is
// open, the questions the algorithms ask in their loops (the log level,
// whether to stop) cost one relaxed load more than in a process without
// scopes, and no look at the thread's own storage.
extern std::atomic<int> openScopes;
extern std::atomic<int> stopChecks;
void askToStop();
}  // namespace run_scope_detail

// currentRunScope() where a scope may be open, nullptr at once where none is.
inline const RunScope* openRunScope() {
  return run_scope_detail::openScopes.load(std::memory_order_relaxed) > 0 ? currentRunScope()
                                                                          : nullptr;
}

// Between two steps of work: throws RunStopped when the thread's scope asks
// to stop.
inline void checkForStop() {
  if (run_scope_detail::stopChecks.load(std::memory_order_relaxed) > 0)
    run_scope_detail::askToStop();
}

}  // namespace dendrix
