// How the agglomerations of the NJ family share a join's passes among the
// workers of a team. A join's passes are short (tens of microseconds) and
// many (two or three a join, thousands of joins), so two things decide
// their speed:
// - handing a pass to the workers must cost far less than the pass: run()
//   keeps the team inside one loop for a whole agglomeration, its workers
//   spinning between passes, and a pass is handed over by bumping a counter;
// - the data a pass reads was written by the passes of the join before:
//   the positions are cut into a few slices per worker, and each worker
//   takes the slices of its own number first (then helps with the others'),
//   so that a cluster's sums, list and rows tend to stay in one worker's
//   cache from one join to the next.
// Which worker runs which slice never changes a result.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "core/parallel.h"

namespace dendrix {

class JoinWorkers {
 public:
  // Slices hold at least `sliceLeast` positions (0 for the default): below
  // some hundreds, a pass costs less than handing it over.
  explicit JoinWorkers(WorkerTeam* team, int sliceLeast = 0)
      : team_(team && team->size() > 1 ? team : nullptr),
        size_(team_ ? team_->size() : 1),
        least_(sliceLeast > 0 ? sliceLeast : defaultSliceLeast),
        claims_(new std::atomic<unsigned>[static_cast<std::size_t>(maxTasks())]) {
    for (int t = 0; t < maxTasks(); ++t) claims_[t].store(0);
  }

  int size() const { return size_; }

  // Runs program() with the team's workers standing by for the passes it
  // hands out through forSlices and forRanges, on whichever worker the team
  // gives it first (not always the calling thread). A failure of the
  // program or of a pass is rethrown here once every worker has stopped.
  template <class Program>
  void run(const Program& program) {
    if (!team_) {
      program();
      return;
    }
    closed_.store(false);
    team_->run(
        static_cast<std::size_t>(size_),
        [&](std::size_t index, int worker) {
          if (index != 0) {
            serve(worker);
            return;
          }
          struct Close {
            JoinWorkers& workers;
            ~Close() { workers.closed_.store(true, std::memory_order_release); }
          } close{*this};
          leader_ = worker;
          program();
        },
        1);
    leader_ = -1;
  }

  // Calls body(begin, end, worker) over slices of [0, count) that together
  // cover it, a few per worker (a worker that is done takes another's) while
  // each holds at least the least slice; worker is below size(). On the
  // calling thread alone when one slice.
  template <class Body>
  void forSlices(int count, const Body& body) {
    forParts(count, std::max(1, std::min(slicesPerWorker * size_, count / least_)), body);
  }

  // Calls body(begin, end, worker) over ranges of about `block` positions
  // (fewer, larger ones when there would be too many), for passes run once.
  template <class Body>
  void forRanges(int count, int block, const Body& body) {
    const int wanted = (count + block - 1) / std::max(1, block);
    forParts(count, std::min(wanted, maxTasks()), body);
  }

 private:
  static constexpr int defaultSliceLeast = 256;
  static constexpr int slicesPerWorker = 4;

  int maxTasks() const { return 8 * size_; }  // at least slicesPerWorker

  // body(begin, end, worker) over `parts` equal parts of [0, count), as
  // tasks of the team; on the calling thread alone when one part.
  template <class Body>
  void forParts(int count, int parts, const Body& body) {
    if (!team_ || parts <= 1) {
      body(0, count, 0);
      return;
    }
    tasks(parts, [&](int part, int worker) {
      const long long total = count;
      body(static_cast<int>(total * part / parts), static_cast<int>(total * (part + 1) / parts),
           worker);
    });
  }

  // A pass: `count` tasks, each claimed once, by round.
  struct Pass {
    unsigned round = 0;
    int count = 0;
    void (*call)(const void* body, int task, int worker) = nullptr;
    const void* body = nullptr;
  };

  // Runs body(task, worker) for every task in [0, count), on the team.
  template <class Body>
  void tasks(int count, const Body& body) {
    Pass pass;
    pass.count = count;
    pass.body = &body;
    pass.call = [](const void* b, int task, int worker) {
      (*static_cast<const Body*>(b))(task, worker);
    };
    if (leader_ < 0) {
      // Outside run(): one loop of the team for this pass.
      pass.round = ++round_;
      remaining_.store(count);
      team_->run(
          static_cast<std::size_t>(size_), [&](std::size_t, int worker) { take(pass, worker); }, 1);
    } else {
      pass.round = ++round_;
      remaining_.store(count, std::memory_order_relaxed);
      // The slot of this round's parity was last read for the round before
      // the one just finished; the round handed out before it tells a
      // worker that a slot it copies may be changing.
      std::atomic_thread_fence(std::memory_order_release);
      Slot& slot = slots_[pass.round & 1];
      slot.count.store(pass.count, std::memory_order_relaxed);
      slot.call.store(pass.call, std::memory_order_relaxed);
      slot.body.store(pass.body, std::memory_order_relaxed);
      published_.store(pass.round, std::memory_order_release);
      take(pass, leader_);
      for (unsigned spins = 0; remaining_.load(std::memory_order_acquire) != 0; ++spins)
        pause(spins);
    }
    if (failure_) {
      std::exception_ptr failure = failure_;
      failure_ = nullptr;
      std::rethrow_exception(failure);
    }
  }

  // Claims and runs tasks of `pass` until none is left: first its own (the
  // tasks of its number, modulo the team's size), then any. A task is
  // claimed by raising its stamp to the pass's round, so a worker still
  // holding an earlier pass can claim nothing of a later one.
  void take(const Pass& pass, int worker) {
    auto attempt = [&](int task) {
      unsigned seen = claims_[task].load(std::memory_order_relaxed);
      if (seen >= pass.round || !claims_[task].compare_exchange_strong(seen, pass.round)) return;
      try {
        pass.call(pass.body, task, worker);
      } catch (...) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!failure_) failure_ = std::current_exception();
      }
      remaining_.fetch_sub(1, std::memory_order_acq_rel);
    };
    for (int task = worker; task < pass.count; task += size_) attempt(task);
    for (int task = 0; task < pass.count; ++task)
      if (task % size_ != worker) attempt(task);
  }

  // A worker between passes.
  void serve(int worker) {
    unsigned seen = 0;
    for (unsigned spins = 0; !closed_.load(std::memory_order_acquire); ++spins) {
      if (published_.load(std::memory_order_acquire) == seen) {
        pause(spins);
        continue;
      }
      // Copies the slot of the round seen, kept only if that round is still
      // the one handed out once the copy is made (the slot is rewritten two
      // rounds later at the soonest).
      const unsigned round = published_.load(std::memory_order_acquire);
      const Slot& slot = slots_[round & 1];
      Pass pass;
      pass.round = round;
      pass.count = slot.count.load(std::memory_order_relaxed);
      pass.call = slot.call.load(std::memory_order_relaxed);
      pass.body = slot.body.load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (published_.load(std::memory_order_relaxed) != round) continue;
      seen = round;
      take(pass, worker);
      spins = 0;
    }
  }

  // Spins for some hundreds of microseconds (longer than the serial work
  // between two passes of a join, so that a worker is there when the next
  // pass comes), then lets other threads run between checks: a long wait
  // (a full scan of the pairs) should not hold a core.
  static void pause(unsigned spins) {
    if (spins < (1u << 15)) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }

  WorkerTeam* team_;
  int size_;
  int least_;
  std::unique_ptr<std::atomic<unsigned>[]> claims_;  // by task: the last round that claimed it
  unsigned round_ = 0;
  int leader_ = -1;  // the worker running the program inside run()
  std::mutex lock_;  // for failure_
  // The passes handed out, by the parity of their rounds.
  struct Slot {
    std::atomic<int> count{0};
    std::atomic<void (*)(const void*, int, int)> call{nullptr};
    std::atomic<const void*> body{nullptr};
  };
  Slot slots_[2];
  std::atomic<unsigned> published_{0};  // the round of the pass last handed out
  std::atomic<int> remaining_{0};       // its tasks not yet done
  std::atomic<bool> closed_{false};
  std::exception_ptr failure_;
};

}  // namespace dendrix
