/*
 * Checks the contract of parallelFor and WorkerTeam: each index runs once, worker numbers stay
 * below the worker count, and of several failures the one with the lowest index reaches the
 * caller. Loop bodies run on several threads, so they record into atomics and the expectations are
 * checked after the loop has returned. The exceptions are bodies that never run or that run on the
 * calling thread alone.
 */
#include "core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/fatal.h"

namespace dendrix {
namespace {

TEST(ParallelFor, RunsEveryIndexOnceWithValidWorkers) {
  struct Case {
    std::size_t count;
    int threads;
    std::size_t chunk;
  };
  // The odd cases are more threads than indices (3 and 8), a chunk larger than the loop (100 for
  // 50 indices), and thread counts of 0 and -3, which count as one worker.
  for (const Case& c :
       {Case{1, 1, 0}, Case{7, 1, 0}, Case{7, 3, 0}, Case{3, 8, 0}, Case{1000, 4, 0},
        Case{1000, 8, 1}, Case{1001, 2, 64}, Case{50, 16, 100}, Case{10, 0, 0}, Case{10, -3, 0}}) {
    // Atomics can be neither copied nor moved, so the vector is created at its full size, with
    // every count at zero.
    std::vector<std::atomic<int>> calls(c.count);
    const int workers = parallelWorkers(c.count, c.threads);
    std::atomic<bool> badWorker{false};
    parallelFor(
        c.count, c.threads,
        [&](std::size_t index, int worker) {
          ++calls[index];
          if (worker < 0 || worker >= workers) badWorker = true;
        },
        c.chunk);
    for (std::size_t index = 0; index < c.count; ++index)
      EXPECT_EQ(calls[index].load(), 1) << c.count << " " << c.threads << " index " << index;
    EXPECT_FALSE(badWorker) << c.count << " " << c.threads;
  }
}

TEST(ParallelFor, WorkerCountStaysWithinRequestAndWork) {
  // An empty loop still counts one worker, so the result can size per-worker storage without a
  // special case.
  EXPECT_EQ(parallelWorkers(0, 8), 1);
  EXPECT_EQ(parallelWorkers(5, 1), 1);
  EXPECT_EQ(parallelWorkers(5, 0), 1);
  // Three indices cannot keep eight threads busy, so the count is min(8, 3) = 3.
  EXPECT_EQ(parallelWorkers(3, 8), 3);
  EXPECT_EQ(parallelWorkers(100, 8), 8);
}

TEST(ParallelFor, EmptyLoopNeverCallsTheBody) {
  for (int threads : {1, 4}) {
    bool called = false;
    parallelFor(0, threads, [&](std::size_t, int) { called = true; });
    EXPECT_FALSE(called);
  }
}

TEST(ParallelFor, SeveralWorkersReallyRunSideBySide) {
  // Two indices that each wait for the other can only both finish when two
  // threads run them at once.
  std::atomic<int> arrived{0};
  // The chunk of 1 matters: a worker that took both indices at once would wait for the second
  // forever. A loop that ran them one after the other would hang here rather than fail.
  parallelFor(
      2, 2,
      [&](std::size_t, int) {
        ++arrived;
        while (arrived.load() < 2) std::this_thread::yield();
      },
      1);
  EXPECT_EQ(arrived.load(), 2);
}

TEST(ParallelFor, OneWorkerRunsIndicesInOrderOnTheCallingThread) {
  // The vector and the flag need no lock because one worker means the calling thread itself.
  std::vector<std::size_t> order;
  const std::thread::id caller = std::this_thread::get_id();
  bool sameThread = true;
  parallelFor(6, 1, [&](std::size_t index, int) {
    order.push_back(index);
    sameThread = sameThread && std::this_thread::get_id() == caller;
  });
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(sameThread);
}

TEST(ParallelFor, FailureOfTheLowestFailingIndexIsRethrown) {
  // Indices 37, 400 and 901 fail; whatever the schedule, the caller sees 37's
  // failure, as one thread would, and every index below it has run.
  for (int threads : {1, 2, 8}) {
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{50}}) {
      std::vector<std::atomic<int>> calls(1000);
      try {
        parallelFor(
            1000, threads,
            [&](std::size_t index, int) {
              ++calls[index];
              if (index == 37 || index == 400 || index == 901)
                throw std::runtime_error("index " + std::to_string(index));
            },
            chunk);
        ADD_FAILURE() << "no failure reported";
      } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "index 37") << threads << " " << chunk;
      }
      // Index 37 is included: it was called once and then threw.
      for (std::size_t index = 0; index <= 37; ++index)
        EXPECT_EQ(calls[index].load(), 1) << threads << " " << chunk << " index " << index;
      // Indices after the failure may have run or been skipped, depending on the schedule, but
      // none may run twice.
      for (std::size_t index = 38; index < 1000; ++index) EXPECT_LE(calls[index].load(), 1);
    }
  }
}

TEST(ParallelFor, FatalInAWorkerIsCarriedToTheCaller) {
  // A body's failure on a worker reaches the caller as the FatalError of
  // the lowest failing index.
  std::vector<std::atomic<int>> calls(200);
  try {
    parallelFor(
        200, 4,
        [&](std::size_t index, int) {
          ++calls[index];
          // Index 120 may well fail first in time; 60 must still be the one reported.
          if (index == 120 || index == 60) Exit("replicate " + std::to_string(index) + " failed");
        },
        1);
    ADD_FAILURE() << "no failure reported";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.text, "\n Error: replicate 60 failed\n");
  }
  for (std::size_t index = 0; index <= 60; ++index) EXPECT_EQ(calls[index].load(), 1) << index;
}

// One team serves many loops in a row: each runs every index once, on
// workers within the team, and a failing loop leaves the team usable.
TEST(WorkerTeam, ServesLoopAfterLoop) {
  for (int threads : {0, 1, 3, 8}) {
    WorkerTeam team(threads);
    ASSERT_GE(team.size(), 1);
    // A request for 0 threads still gives a team of one.
    ASSERT_LE(team.size(), std::max(threads, 1));
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{777}}) {
      // Repeating short loops back to back exercises the handover from one loop to the next. The
      // counters are local to each round, so run must not return while a worker still uses them.
      for (int repeat = 0; repeat < 20; ++repeat) {
        std::vector<std::atomic<int>> calls(count);
        std::atomic<bool> badWorker{false};
        team.run(count, [&](std::size_t index, int worker) {
          ++calls[index];
          if (worker < 0 || worker >= team.size()) badWorker = true;
        });
        for (std::size_t index = 0; index < count; ++index)
          ASSERT_EQ(calls[index].load(), 1) << threads << " " << count << " index " << index;
        EXPECT_FALSE(badWorker);
      }
    }
    try {
      team.run(
          100,
          [](std::size_t index, int) {
            if (index == 12 || index == 60)
              throw std::runtime_error("index " + std::to_string(index));
          },
          1);
      ADD_FAILURE() << "no failure reported";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "index 12");
    }
    std::atomic<int> after{0};
    // The failure of the previous loop must not carry over: all ten indices run and nothing is
    // thrown again.
    team.run(10, [&](std::size_t, int) { ++after; });
    EXPECT_EQ(after.load(), 10);
  }
}

}  // namespace
}  // namespace dendrix
