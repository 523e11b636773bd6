// How the agglomerations of the NJ family share a join's passes among the
// workers of a team. A join's passes are short (tens of microseconds) and
// read what the previous join's passes wrote, so what decides their speed
// is where that data sits: the positions are cut into one slice per worker,
// and each worker takes the slice of its own number first, so that a
// cluster's sums, list and rows tend to stay in one worker's cache from one
// join to the next. Which worker runs a slice never changes a result.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>

#include "core/parallel.h"

namespace dendrix {

class JoinWorkers {
 public:
  // Slices hold at least `sliceLeast` positions (0 for the default): below
  // some hundreds, a pass costs less than waking the workers.
  explicit JoinWorkers(WorkerTeam* team, int sliceLeast = 0)
      : team_(team && team->size() > 1 ? team : nullptr),
        size_(team_ ? team_->size() : 1),
        least_(sliceLeast > 0 ? sliceLeast : defaultSliceLeast),
        claims_(new std::atomic<unsigned>[static_cast<std::size_t>(size_)]) {
    for (int s = 0; s < size_; ++s) claims_[s].store(0);
  }

  int size() const { return size_; }

  // Calls body(begin, end, worker) over slices of [0, count) that together
  // cover it, one per worker while each holds at least the least slice;
  // worker is below size(). On the calling thread alone when one slice.
  template <class Body>
  void forSlices(int count, const Body& body) {
    const int slices = std::max(1, std::min(size_, count / least_));
    if (slices == 1) {
      body(0, count, 0);
      return;
    }
    const unsigned round = ++round_;
    team_->run(
        static_cast<std::size_t>(slices),
        [&](std::size_t, int worker) {
          // Each call claims one slice, its own number's when still free:
          // as many calls as slices, so every slice is run once.
          int slice = worker < slices ? worker : 0;
          for (int tried = 0; tried < slices; ++tried, slice = (slice + 1) % slices) {
            unsigned seen = claims_[slice].load(std::memory_order_relaxed);
            if (seen != round && claims_[slice].compare_exchange_strong(seen, round)) break;
          }
          const long long total = count;
          body(static_cast<int>(total * slice / slices),
               static_cast<int>(total * (slice + 1) / slices), worker);
        },
        1);
  }

  // Calls body(begin, end, worker) over ranges of `block` positions shared
  // out as workers come (for passes run once, where no cache is warm).
  template <class Body>
  void forRanges(int count, int block, const Body& body) {
    if (!team_ || count <= block) {
      body(0, count, 0);
      return;
    }
    const std::size_t ranges = static_cast<std::size_t>((count + block - 1) / block);
    team_->run(
        ranges,
        [&](std::size_t index, int worker) {
          const int begin = static_cast<int>(index) * block;
          body(begin, std::min(count, begin + block), worker);
        },
        1);
  }

 private:
  static constexpr int defaultSliceLeast = 512;

  WorkerTeam* team_;
  int size_;
  int least_;
  std::unique_ptr<std::atomic<unsigned>[]> claims_;  // by slice: the last round that claimed it
  unsigned round_ = 0;
};

}  // namespace dendrix
