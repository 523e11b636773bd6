#include "core/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/memory_room.h"
#include "core/run_scope.h"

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

// Waits up to some tens of microseconds (pauses of about 20 ns) for `done`
// to hold.
template <class Done>
void waitBriefly(Done done) {
  constexpr int pauses = 2048;
  for (int k = 0; k < pauses && !done(); ++k) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
  }
}

// The chunk size asked for, or one that keeps every worker busy to the end.
std::size_t chunkFor(std::size_t count, int workers, std::size_t chunk) {
  if (chunk) return chunk;
  return std::max<std::size_t>(1, count / (chunksPerWorker * static_cast<std::size_t>(workers)));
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
  chunk = chunkFor(count, workers, chunk);

  LoopState state(count);
  // The workers belong to the caller's analysis: its scope holds on them.
  const RunScope* scope = openRunScope();
  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<std::size_t>(workers - 1));
  for (int worker = 1; worker < workers; ++worker) {
    try {
      helpers.emplace_back([&state, count, chunk, worker, &body, scope] {
        RunScopeGuard inScope(scope);
        runWorker(state, count, chunk, worker, body);
      });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones started share the loop
    }
  }
  runWorker(state, count, chunk, 0, body);
  for (std::thread& helper : helpers) helper.join();
  if (state.failure) std::rethrow_exception(state.failure);
}

struct WorkerTeam::Loop {
  LoopState state;
  std::size_t count;
  std::size_t chunk;
  const std::function<void(std::size_t, int)>* body;
  int workers;  // helpers below this number take part
};

WorkerTeam::WorkerTeam(int threads) {
  for (int worker = 1; worker < threads; ++worker) {
    try {
      helpers_.emplace_back(&WorkerTeam::serve, this, worker, openRunScope());
    } catch (const std::system_error&) {
      break;  // the team is as large as the system allows
    }
  }
}

WorkerTeam::~WorkerTeam() {
  stopping_.store(true);
  generation_.fetch_add(1);
  generation_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

// A helper that has just worked looks for the next loop for a few tens of
// microseconds before it sleeps: the loops of one table update follow one
// another within microseconds, and waking a sleeper costs the caller a
// system call. An idle helper sleeps. One that wakes after the loop has
// closed skips it, so the caller never waits for a helper the scheduler has
// not yet run; it waits only for those inside the loop.
void WorkerTeam::serve(int worker, const RunScope* scope) {
  RunScopeGuard inScope(scope);  // the helpers belong to the creator's analysis
  unsigned seen = 0;
  for (bool worked = false;; worked = true) {
    if (worked) waitBriefly([&] { return generation_.load() != seen; });
    generation_.wait(seen);
    seen = generation_.load();
    if (stopping_.load()) return;
    inside_.fetch_add(1);
    if (open_.load()) {
      Loop* loop = loop_;
      if (worker < loop->workers)
        runWorker(loop->state, loop->count, loop->chunk, worker, *loop->body);
    }
    if (inside_.fetch_sub(1) == 1) inside_.notify_one();
  }
}

void WorkerTeam::run(std::size_t count, const std::function<void(std::size_t, int)>& body,
                     std::size_t chunk) {
  const int workers = parallelWorkers(count, size());
  if (workers == 1) {
    for (std::size_t index = 0; index < count; ++index) body(index, 0);
    return;
  }
  Loop loop{LoopState(count), count, chunkFor(count, workers, chunk), &body, workers};
  loop_ = &loop;
  open_.store(true);
  generation_.fetch_add(1);
  generation_.notify_all();
  runWorker(loop.state, count, loop.chunk, 0, body);
  // Every chunk is taken: close the loop, then let the helpers inside it
  // finish theirs.
  open_.store(false);
  waitBriefly([&] { return inside_.load() == 0; });
  for (int left = inside_.load(); left != 0; left = inside_.load()) inside_.wait(left);
  loop_ = nullptr;
  if (loop.state.failure) std::rethrow_exception(loop.state.failure);
}

void touchZeroedPages(void* block, std::size_t bytes, WorkerTeam& team) {
  constexpr std::size_t page = 4096;      // the smallest page of the systems we run on
  constexpr std::size_t piece = 1 << 21;  // bytes a worker touches at a time
  char* bytesOf = static_cast<char*>(block);
  team.run((bytes + piece - 1) / piece,
           [&](std::size_t index, int) {
             const std::size_t last = std::min(bytes, (index + 1) * piece);
             for (std::size_t at = index * piece; at < last; at += page)
               reinterpret_cast<volatile char*>(bytesOf)[at] = 0;
           },
           1);
}

}  // namespace dendrix

namespace dendrix {

namespace {

// The CPUs of the affinity mask; 0 when it cannot be read.
int affinityCpus() {
#if defined(__linux__)
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof(mask), &mask) == 0) return CPU_COUNT(&mask);
#endif
  return 0;
}

// The CPUs' worth of time the cgroup quota allows (cpu.max "QUOTA PERIOD" on
// the group and each group above it, the smallest), rounded up; 0 when no
// group sets one.
int quotaCpus() {
  const std::optional<MemoryCgroup> group = memoryCgroup(SystemPaths{});
  if (!group || !group->unified) return 0;
  int smallest = 0;
  for (std::string dir = group->dir;;) {
    std::ifstream in(dir + "/cpu.max");
    std::string quota;
    double period = 0;
    if (in >> quota >> period && quota != "max" && period > 0) {
      const double cpus = std::ceil(std::strtod(quota.c_str(), nullptr) / period);
      if (cpus >= 1 && (smallest == 0 || cpus < smallest)) smallest = static_cast<int>(cpus);
    }
    if (dir == group->top || dir.size() <= group->top.size()) break;
    dir = dir.substr(0, dir.rfind('/'));
  }
  return smallest;
}

}  // namespace

int usableCpus() {
  static const int cpus = [] {
    int count = affinityCpus();
    if (count <= 0) count = static_cast<int>(std::thread::hardware_concurrency());
    const int quota = quotaCpus();
    if (quota > 0 && (count <= 0 || quota < count)) count = quota;
    return std::max(count, 1);
  }();
  return cpus;
}

int usableThreads(int requested) { return std::max(1, std::min(requested, usableCpus())); }

}  // namespace dendrix
