#include "core/run_scope.h"

namespace dendrix {

namespace {
// Initial-exec: a load from the thread's block, also where the libraries sit
// in a module the interpreter loads, instead of a call to find the variable.
thread_local const RunScope* threadScope __attribute__((tls_model("initial-exec"))) = nullptr;
}  // namespace

namespace run_scope_detail {

std::atomic<int> openScopes{0};
std::atomic<int> stopChecks{0};

void askToStop() {
  const RunScope* scope = threadScope;
  if (scope && scope->stopRequested && scope->stopRequested()) throw RunStopped();
}

}  // namespace run_scope_detail

RunScopeGuard::RunScopeGuard(const RunScope* scope) : outer_(threadScope) {
  threadScope = scope;
  if (scope) {
    counted_ = true;
    run_scope_detail::openScopes.fetch_add(1);
  }
  if (scope && scope->numbers) outerLocale_ = uselocale(scope->numbers);
  if (scope && scope->stopRequested) {
    stopCounted_ = true;
    run_scope_detail::stopChecks.fetch_add(1);
  }
}

RunScopeGuard::~RunScopeGuard() {
  if (stopCounted_) run_scope_detail::stopChecks.fetch_sub(1);
  if (counted_) run_scope_detail::openScopes.fetch_sub(1);
  if (outerLocale_) uselocale(outerLocale_);
  threadScope = outer_;
}

const RunScope* currentRunScope() { return threadScope; }

RunStopped::RunStopped() : FatalError("\n Stopped.\n", 130) {}

}  // namespace dendrix
