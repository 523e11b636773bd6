// Loops whose iterations are independent, run on several worker threads.
// The calling thread is worker 0 and the others are started for the loop and
// joined before it returns, so nothing outlives a call. Iterations are handed
// out in chunks from a shared counter: which worker runs an index depends on
// scheduling, so a body must write only what belongs to its own index (or to
// its worker's scratch) for the result to be that of one thread. The workers
// run in their caller's run scope (run_scope.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace dendrix {

struct RunScope;

// The workers a loop of `count` iterations gets with `threads` requested:
// between 1 and count (1 for an empty loop), never more than asked.
int parallelWorkers(std::size_t count, int threads);

// Calls body(index, worker) once for every index in [0, count), with worker
// in [0, parallelWorkers(count, threads)); per-worker scratch can be indexed
// by it. `chunk` indices are taken at a time (0 picks a size that keeps every
// worker busy to the end). With one worker the indices run in order on the
// calling thread.
//
// When body throws, indices above the lowest one that threw are no longer
// started, every lower one is still run, and the exception of the lowest
// failing index is rethrown here after all workers have stopped: the same
// failure a run on one thread reports. A body fails through the usual path
// (a FatalError) on whichever worker it runs.
void parallelFor(std::size_t count, int threads,
                 const std::function<void(std::size_t index, int worker)>& body,
                 std::size_t chunk = 0);

// Worker threads kept for a run of many short loops (the table updates of a
// tree search, a few hundred microseconds each), so that a loop costs a
// wake-up rather than starting and joining threads. The thread that creates
// the team is worker 0 and the only one that may call run(); the helpers
// sleep between loops (they do not spin: a helper that waits takes no CPU
// from the others) and are joined when the team is destroyed.
class WorkerTeam {
 public:
  // `threads` workers in all (below 1 counts as 1); fewer when the system
  // refuses more threads.
  explicit WorkerTeam(int threads);
  ~WorkerTeam();
  WorkerTeam(const WorkerTeam&) = delete;
  WorkerTeam& operator=(const WorkerTeam&) = delete;

  int size() const { return static_cast<int>(helpers_.size()) + 1; }

  // parallelFor on the team's workers, with the same contract (a body that
  // throws: the lowest failing index is rethrown after every worker stops).
  void run(std::size_t count, const std::function<void(std::size_t index, int worker)>& body,
           std::size_t chunk = 0);

 private:
  struct Loop;
  void serve(int worker, const RunScope* scope);

  std::vector<std::thread> helpers_;
  std::atomic<unsigned> generation_{0};  // bumped to start a loop
  std::atomic<bool> open_{false};        // the current loop may still be joined
  std::atomic<int> inside_{0};           // helpers that may be working on it
  std::atomic<bool> stopping_{false};
  Loop* loop_ = nullptr;  // the current loop, valid while open
};

// The CPUs this process may run on: those of its affinity mask, or fewer
// when the CPU quota of its cgroup (cpu.max, on the group or a group above
// it, as Docker and systemd set it) allows less time; at least 1.
int usableCpus();
// The threads worth starting when `requested` are asked for: no more than
// usableCpus(), since more would only take turns on the same CPUs. Results
// never depend on the number of threads, so the cap changes no output.
int usableThreads(int requested);

// Touches every page of a block that is all zero bytes (fresh from calloc)
// by writing a zero into it, on the team's workers: the system zero-fills a
// page when it is first touched, so a large table that would be zeroed page
// by page on one thread as the search first reaches it is zeroed in
// parallel up front. The contents stay as they were.
void touchZeroedPages(void* block, std::size_t bytes, WorkerTeam& team);

}  // namespace dendrix
