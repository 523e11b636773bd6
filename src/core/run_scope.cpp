#include "core/run_scope.h"

namespace dendrix {

namespace {
thread_local const RunScope* threadScope = nullptr;
}  // namespace

namespace run_scope_detail {

std::atomic<int> stopChecks{0};

void askToStop() {
  const RunScope* scope = threadScope;
  if (scope && scope->stopRequested && scope->stopRequested()) throw RunStopped();
}

}  // namespace run_scope_detail

RunScopeGuard::RunScopeGuard(const RunScope* scope) : outer_(threadScope) {
  threadScope = scope;
  if (scope && scope->numbers) outerLocale_ = uselocale(scope->numbers);
  if (scope && scope->stopRequested) {
    stopCounted_ = true;
    run_scope_detail::stopChecks.fetch_add(1);
  }
}

RunScopeGuard::~RunScopeGuard() {
  if (stopCounted_) run_scope_detail::stopChecks.fetch_sub(1);
  if (outerLocale_) uselocale(outerLocale_);
  threadScope = outer_;
}

const RunScope* currentRunScope() { return threadScope; }

RunStopped::RunStopped() : FatalError("\n Stopped.\n", 130) {}

}  // namespace dendrix
