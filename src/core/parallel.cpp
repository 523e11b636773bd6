#include "core/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace dendrix {

namespace {

// Chunks per worker when the caller leaves the size open: enough that a
// worker whose chunks are slow is not left finishing alone, few enough that
// the shared counter is not contended.
constexpr std::size_t chunksPerWorker = 32;

// What the workers of one loop share.
struct LoopState {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> firstFailure;  // lowest index that threw, or count
  std::mutex failureLock;
  std::exception_ptr failure;

  explicit LoopState(std::size_t count) : firstFailure(count) {}

  void fail(std::size_t index) {
    std::lock_guard<std::mutex> hold(failureLock);
    if (index < firstFailure.load()) {
      firstFailure.store(index);
      failure = std::current_exception();
    }
  }
};

void runWorker(LoopState& state, std::size_t count, std::size_t chunk, int worker,
               const std::function<void(std::size_t, int)>& body) {
  for (;;) {
    const std::size_t first = state.next.fetch_add(chunk);
    // Chunks are taken in increasing order: once one starts past a failure,
    // every later one would too.
    if (first >= count || first >= state.firstFailure.load()) return;
    const std::size_t last = std::min(count, first + chunk);
    for (std::size_t index = first; index < last; ++index) {
      if (index >= state.firstFailure.load()) break;
      try {
        body(index, worker);
      } catch (...) {
        state.fail(index);
        break;
      }
    }
  }
}

}  // namespace

int parallelWorkers(std::size_t count, int threads) {
  if (count == 0 || threads <= 1) return 1;
  return static_cast<int>(std::min(count, static_cast<std::size_t>(threads)));
}

void parallelFor(std::size_t count, int threads,
                 const std::function<void(std::size_t index, int worker)>& body,
                 std::size_t chunk) {
  const int workers = parallelWorkers(count, threads);
  if (workers == 1) {
    for (std::size_t index = 0; index < count; ++index) body(index, 0);
    return;
  }
  if (chunk == 0) chunk = std::max<std::size_t>(1, count / (chunksPerWorker * workers));

  LoopState state(count);
  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<std::size_t>(workers - 1));
  for (int worker = 1; worker < workers; ++worker) {
    try {
      helpers.emplace_back(runWorker, std::ref(state), count, chunk, worker, std::cref(body));
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones started share the loop
    }
  }
  runWorker(state, count, chunk, 0, body);
  for (std::thread& helper : helpers) helper.join();
  if (state.failure) std::rethrow_exception(state.failure);
}

}  // namespace dendrix
