// Runs a release step when a scope ends, however it ends: a failure thrown
// through code that holds plain pointers (trees, species sets, C streams)
// leaves nothing behind.
#pragma once

#include <utility>

namespace dendrix {

template <class Release>
class ScopeExit {
 public:
  explicit ScopeExit(Release release) : release_(std::move(release)) {}
  ~ScopeExit() { release_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  Release release_;
};

}  // namespace dendrix
