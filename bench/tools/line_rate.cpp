// The memory wall of this machine: how many random read-modify-writes of
// doubles a second it makes in a table of a given size, on a given number
// of threads, with many misses in flight (each thread asks for the line of
// the entry AHEAD places before it corrects it, and the corrections of a
// thread are independent of one another). Also the cost of the first touch
// of the table (the system backing fresh pages), with and without huge
// pages, which this machine's default run pays once per table.
//   line_rate MIB THREADS... [--small-pages] [--ahead=K] [--seconds=S]
//                            [--mode=rmw|write|read]
// K is 1, 4, 8, 16, 32, 64, 128 (the default) or 256. Prints one line per
// thread count: threads, the first touch in seconds, million corrections a
// second (all threads), and per thread. A correction is `x = c * g + x -
// c * h` on one double at a random place, the operation of the averages
// table's pair corrections; each touches one line. The first touch is
// meaningful for the first count only: a later one reuses memory the
// process has just freed.
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// xorshift64*: a fast generator of places, one stream per thread.
struct Places {
  std::uint64_t state;
  std::uint64_t cells;
  std::uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return ((state * 2685821657736338717ull) >> 11) % cells;
  }
};

enum class Mode { rmw, write, read };

// Corrections at random places of `table` until `stop`; returns their count.
template <Mode mode, int ahead>
std::uint64_t correct(double* table, std::uint64_t cells, std::uint64_t seed,
                      const std::atomic<bool>& stop, double& sink) {
  Places places{seed * 0x9E3779B97F4A7C15ull + 1, cells};
  std::uint64_t ring[ahead];
  for (int k = 0; k < ahead; ++k) ring[k] = places.next();
  const double c = 0.25, g = 1.5, h = 0.5;
  double sum = 0.0;
  std::uint64_t done = 0;
  while (!stop.load(std::memory_order_relaxed)) {
    for (int round = 0; round < 4096; ++round) {
      const int slot = round % ahead;
      const std::uint64_t place = ring[slot];
      const std::uint64_t later = places.next();
      ring[slot] = later;
      __builtin_prefetch(table + later, mode == Mode::read ? 0 : 1);
      if constexpr (mode == Mode::rmw)
        table[place] = (c * g + table[place]) - c * h;
      else if constexpr (mode == Mode::write)
        table[place] = c * g;
      else
        sum += table[place];
    }
    done += 4096;
  }
  sink += sum;
  return done;
}

template <Mode mode>
std::uint64_t correctAhead(int ahead, double* table, std::uint64_t cells, std::uint64_t seed,
                           const std::atomic<bool>& stop, double& sink) {
  switch (ahead) {
    case 0:
    case 1:
      return correct<mode, 1>(table, cells, seed, stop, sink);
    case 4:
      return correct<mode, 4>(table, cells, seed, stop, sink);
    case 8:
      return correct<mode, 8>(table, cells, seed, stop, sink);
    case 16:
      return correct<mode, 16>(table, cells, seed, stop, sink);
    case 64:
      return correct<mode, 64>(table, cells, seed, stop, sink);
    case 128:
      return correct<mode, 128>(table, cells, seed, stop, sink);
    case 256:
      return correct<mode, 256>(table, cells, seed, stop, sink);
    default:
      return correct<mode, 32>(table, cells, seed, stop, sink);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: line_rate MIB THREADS... [--small-pages] [--ahead=K] [--seconds=S] "
                 "[--mode=rmw|write|read]\n");
    return 2;
  }
  const std::size_t bytes = static_cast<std::size_t>(std::atol(argv[1])) << 20;
  std::vector<int> counts;
  bool huge = true;
  int ahead = 128;
  double seconds = 2.0;
  Mode mode = Mode::rmw;
  for (int a = 2; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--small-pages")
      huge = false;
    else if (arg.rfind("--ahead=", 0) == 0)
      ahead = std::atoi(arg.c_str() + 8);
    else if (arg.rfind("--seconds=", 0) == 0)
      seconds = std::atof(arg.c_str() + 10);
    else if (arg == "--mode=write")
      mode = Mode::write;
    else if (arg == "--mode=read")
      mode = Mode::read;
    else if (arg == "--mode=rmw")
      mode = Mode::rmw;
    else
      counts.push_back(std::atoi(arg.c_str()));
  }
  const std::uint64_t cells = bytes / sizeof(double);
  std::printf("table %zu MiB, %s pages, %d ahead, mode %s\n", bytes >> 20, huge ? "huge" : "4 KiB",
              ahead,
              mode == Mode::rmw     ? "read-modify-write"
              : mode == Mode::write ? "write"
                                    : "read");
  std::printf("%7s %12s %14s %14s\n", "threads", "touch_s", "Mcorr/s", "Mcorr/s/thread");
  for (int threads : counts) {
    // A fresh table for every count, first touched by the threads that use
    // it, as the engine's team does.
    const auto touchStart = Clock::now();
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
      std::perror("mmap");
      return 1;
    }
    madvise(block, bytes, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    double* table = static_cast<double*>(block);
    {
      std::vector<std::thread> touchers;
      for (int t = 0; t < threads; ++t)
        touchers.emplace_back([=] {
          const std::size_t share = (cells + threads - 1) / threads;
          const std::size_t first = share * t, last = std::min<std::size_t>(cells, first + share);
          for (std::size_t k = first; k < last; k += 512) table[k] = 1.0;
        });
      for (std::thread& t : touchers) t.join();
    }
    const double touch = secondsSince(touchStart);
    std::atomic<bool> stop{false};
    std::vector<std::uint64_t> done(static_cast<std::size_t>(threads));
    std::vector<double> sinks(static_cast<std::size_t>(threads));
    std::vector<std::thread> workers;
    const auto start = Clock::now();
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&, t] {
        const std::size_t w = static_cast<std::size_t>(t);
        switch (mode) {
          case Mode::rmw:
            done[w] = correctAhead<Mode::rmw>(ahead, table, cells, w + 1, stop, sinks[w]);
            break;
          case Mode::write:
            done[w] = correctAhead<Mode::write>(ahead, table, cells, w + 1, stop, sinks[w]);
            break;
          case Mode::read:
            done[w] = correctAhead<Mode::read>(ahead, table, cells, w + 1, stop, sinks[w]);
            break;
        }
      });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop.store(true);
    for (std::thread& t : workers) t.join();
    const double elapsed = secondsSince(start);
    std::uint64_t total = 0;
    double sink = 0.0;
    for (int t = 0; t < threads; ++t) {
      total += done[static_cast<std::size_t>(t)];
      sink += sinks[static_cast<std::size_t>(t)];
    }
    const double rate = static_cast<double>(total) / elapsed / 1e6;
    std::printf("%7d %12.3f %14.1f %14.1f%s\n", threads, touch, rate, rate / threads,
                sink == 12345.678 ? " " : "");
    munmap(block, bytes);
  }
  return 0;
}
