#include "construct/pair_search.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace dendrix {

// Which pair the scan of every pair keeps, and why this search finds it.
//
// The scan visits the pairs in a fixed order (the higher cluster upwards,
// the lower one upwards below it) holding a value v, first 1e300, and takes
// a pair whose criterion Q satisfies Q < v - 1e-6 (that difference rounded
// to a double, as the scan computes it), v becoming Q. Rounding keeps
// x - 1e-6 non-decreasing in x, and it is never above x.
//
// 1. In any stretch of the order that begins with the first pair, let X be
//    the first pair with the stretch's smallest criterion m. Nothing after X
//    in the stretch is taken: if X was taken, v = m and no later Q >= m is
//    below m - 1e-6 <= m; if not, m >= v - 1e-6 already and every later
//    Q >= m. So the state after X is the state at the end of the stretch.
// 2. For the whole order, the scan ends as it stands after X0, the first
//    pair with the smallest criterion m0. X0 is taken iff m0 < b - 1e-6,
//    where b is the value after the pairs before X0; by (1) that is the
//    value after X1, the first pair with the smallest criterion m1 among the
//    pairs before X0; and so on. X0, X1, X2, ... are the pairs that were the
//    smallest so far when the scan met them, taken backwards, and
//    m0 < m1 < m2 < ...
// 3. Whenever no pair before Xk has Q - 1e-6 <= mk, the value b held before
//    Xk is such a pair's Q or 1e300, either way mk < b - 1e-6 when
//    mk < 1e300: Xk is taken, and nothing before it matters. As the rounded
//    difference grows with Q, the test needs only the smallest Q before Xk,
//    which is X(k+1)'s.
// 4. From the Xk of (3) with v = 1e300, for j = k down to 0: Xj is taken iff
//    mj < v - 1e-6, and then v = mj. The pair that holds v at the end is the
//    scan's (the first pair of all when none was taken).
//
// So the search needs the chain's pairs only. It keeps every pair whose
// criterion is at most T = m0 + band: a cluster's entries are passed over
// only when a lower bound of their criteria exceeds the threshold of the
// moment (the smallest criterion met so far plus the band), which never
// falls below T. Step (3) at Xk needs every pair with Q - 1e-6 <= mk; all
// are kept when U - 1e-6 > mk, U being the double just above T, since any
// pair not kept has Q >= U. When a chain climbs past that (criteria spaced
// by less than 1e-6 over several steps), or too many pairs fall within the
// band (masses of ties), Best_pair's scan settles the join instead.
//
// The bound: Q of the pair (c, k) is ((f*d - S_high) - S_low) rounded at
// each step, c being either cluster. With S_max the largest sum, and every
// rounding step non-decreasing in its first operand and non-increasing in
// its second, Q >= min(((f*d - S_c) - S_max), ((f*d - S_max) - S_c)) for
// every k, and that bound grows with d (f = r - 2 > 0). Entries are read in
// increasing d, so once the bound exceeds the threshold, so do all the
// entries after it. A bound that is not a number passes nothing over.

namespace {

constexpr double band = 4e-6;
constexpr double tolerance = 1e-6;
constexpr double noPair = 1e300;
constexpr int absorbed = std::numeric_limits<int>::max();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Heads read ahead of the one walked.
constexpr std::size_t readAhead = 6;
// The most joins left to the scan after the search fails, before it tries
// again: the runs double from one while it keeps failing.
constexpr int longestScanRun = 31;

bool before(double d, int k, const PairSearch::Entry& e) {
  return d < e.distance || (d == e.distance && k < e.cluster);
}

void lowerTo(std::atomic<double>& shared, double value) {
  double seen = shared.load(std::memory_order_relaxed);
  while (value < seen && !shared.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

}  // namespace

struct PairSearch::Pass {
  const JoinMatrix& M;
  double factor;
  double largestS;
  double bound(double d, double Sc) const {
    const double x = factor * d;
    return std::min((x - Sc) - largestS, (x - largestS) - Sc);
  }
  // Takes the pair of c (at position p) and k into the scratch's account.
  void consider(Scratch& s, int c, int p, int k, double d) const {
    const int pk = M.position[k];
    const double Q = c > k ? joinCriterion(factor, d, s.sums[p], s.sums[pk])
                           : joinCriterion(factor, d, s.sums[pk], s.sums[p]);
    ++s.counters.pairsEvaluated;
    if (Q < s.best) {
      s.best = Q;
      s.threshold = Q + band;
    }
    if (Q <= s.threshold) s.found.push_back({Q, std::max(c, k), std::min(c, k)});
  }
};

void PairSearch::offer(std::vector<Entry>& head, int size, double d, int k) {
  if (static_cast<int>(head.size()) == size) {
    if (!before(d, k, head.back())) return;
    head.pop_back();
  }
  std::size_t at = head.size();
  head.push_back({d, k});
  while (at > 0 && before(d, k, head[at - 1])) {
    head[at] = head[at - 1];
    --at;
  }
  head[at] = {d, k};
}

PairSearch::PairSearch(const JoinMatrix& M, JoinWorkers& workers, int headSize)
    : headSize_(headSize > 0 ? headSize : defaultHeadSize), workers_(workers) {
  const int n = M.n;
  assert(M.active == n && static_cast<int>(M.cluster.size()) == n);
  birth_.resize(n + 1);
  for (int c = 0; c <= n; ++c) birth_[c] = c;
  nextBirth_ = n + 1;
  heads_.resize(static_cast<std::size_t>(n + 1) * headSize_);
  lists_.assign(n + 1, List());
  scratch_.resize(workers.size());
  newNodes_.resize(workers.size());
  // Cluster p + 1 sits at position p; its older clusters are those below.
  workers.forRanges(n, 64, [&](int begin, int end, int worker) {
    std::vector<Entry>& head = scratch_[worker].head;
    for (int p = begin; p < end; ++p) {
      head.clear();
      const double* row = M.distanceRow[p];
      std::int64_t count = 0;
      for (int q = 0; q < p; ++q) {
        if (std::isnan(row[q])) continue;
        ++count;
        offer(head, headSize_, row[q], q + 1);
      }
      fillHead(p + 1, head, count);
    }
  });
}

void PairSearch::fillHead(int c, const std::vector<Entry>& head, std::int64_t count) {
  Entry* slots = heads_.data() + static_cast<std::size_t>(c) * headSize_;
  std::copy(head.begin(), head.end(), slots);
  List& list = lists_[c];
  list.start = 0;
  list.end = static_cast<int>(head.size());
  list.complete = count <= headSize_;
  summarise(c);
}

void PairSearch::summarise(int c) {
  List& list = lists_[c];
  const Entry* head = heads_.data() + static_cast<std::size_t>(c) * headSize_;
  // Past the head, the entries come after its last one.
  const double beyond = list.complete ? infinity : head[list.end - 1].distance;
  if (list.start < list.end) {
    list.floor = head[list.start].distance;
    list.first = head[list.start].cluster;
    list.next = list.start + 1 < list.end ? head[list.start + 1].distance : beyond;
  } else {
    list.floor = list.next = beyond;
    list.first = 0;
  }
}

void PairSearch::walk(const Pass& pass, int p, Scratch& scratch) {
  const JoinMatrix& M = pass.M;
  const int c = M.cluster[p];
  const double Sc = scratch.sums[p];
  const int bornC = birth_[c];
  List& list = lists_[c];
  const Entry* head = heads_.data() + static_cast<std::size_t>(c) * headSize_;
  ++scratch.counters.listsWalked;
  bool stopped = false;
  for (int i = list.start; i < list.end; ++i) {
    const Entry e = head[i];
    if (pass.bound(e.distance, Sc) > scratch.threshold) {
      stopped = true;
      break;
    }
    if (birth_[e.cluster] > bornC) {
      if (i == list.start) ++list.start;
      continue;
    }
    pass.consider(scratch, c, p, e.cluster, e.distance);
  }
  // Read to its end, the head leaves the entries after it, which the bound
  // of its last entry (below them all) may still rule out.
  if (!stopped && !list.complete &&
      !(pass.bound(head[list.end - 1].distance, Sc) > scratch.threshold))
    refill(pass, p, scratch);
  else
    summarise(c);
  if (scratch.found.size() > scratch.cap) {
    // Drop what the threshold has since left out; too many still within the
    // band leave the join to the full scan.
    std::size_t kept = 0;
    for (const Found& f : scratch.found)
      if (f.criterion <= scratch.threshold) scratch.found[kept++] = f;
    scratch.found.resize(kept);
    if (kept > scratch.cap / 2) scratch.overflow = true;
  }
}

void PairSearch::refill(const Pass& pass, int p, Scratch& scratch) {
  const JoinMatrix& M = pass.M;
  const int c = M.cluster[p];
  const int bornC = birth_[c];
  const List& list = lists_[c];
  const Entry* head = heads_.data() + static_cast<std::size_t>(c) * headSize_;
  // The valid entries up to the head's last were read from the head.
  const Entry last = head[list.end - 1];
  ++scratch.counters.refills;
  std::vector<Entry>& fresh = scratch.head;
  fresh.clear();
  std::int64_t count = 0;
  const int stored = static_cast<int>(M.cluster.size());
  auto take = [&](int q, double d) {
    const int k = M.cluster[q];
    if (!k || birth_[k] > bornC || std::isnan(d)) return;
    ++count;
    offer(fresh, headSize_, d, k);
    if (before(last.distance, last.cluster, Entry{d, k})) pass.consider(scratch, c, p, k, d);
  };
  const double* row = M.distanceRow[p];
  for (int q = 0; q < p; ++q) take(q, row[q]);
  for (int q = p + 1; q < stored; ++q) take(q, M.distanceRow[q][p]);
  fillHead(c, fresh, count);
}

void PairSearch::searchSlice(const Pass& pass, int begin, int end, Scratch& s) {
  const JoinMatrix& M = pass.M;
  // The sums are read at random: a worker's own copy keeps them in its
  // cache although other workers' updates wrote them.
  if (workers_.size() > 1) {
    if (s.copied != counters_.searches) {
      s.sumsCopy.assign(M.sums.begin(), M.sums.end());
      s.copied = counters_.searches;
    }
    s.sums = s.sumsCopy.data();
  } else {
    s.sums = M.sums.data();
  }
  // A first threshold from the nearest entry of each cluster of the slice,
  // lowered by what other workers have met.
  double seed = infinity;
  for (int p = begin; p < end; ++p) {
    const int c = M.cluster[p];
    if (!c) continue;
    const List& list = lists_[c];
    const int k = list.first;
    if (!k || birth_[k] > birth_[c]) continue;
    const int pk = M.position[k];
    const double Q = c > k ? joinCriterion(pass.factor, list.floor, s.sums[p], s.sums[pk])
                           : joinCriterion(pass.factor, list.floor, s.sums[pk], s.sums[p]);
    if (Q < seed) seed = Q;
  }
  lowerTo(sharedBest_, seed);
  s.best = std::min(seed, sharedBest_.load(std::memory_order_relaxed));
  s.threshold = s.best + band;
  s.pending.clear();
  for (int p = begin; p < end; ++p) {
    const int c = M.cluster[p];
    if (!c) continue;
    const List& list = lists_[c];
    const double Sc = s.sums[p];
    if (pass.bound(list.floor, Sc) > s.threshold) continue;
    // Most lists hold one entry within reach: taken from the summary, it
    // spares reading the head.
    const int k = list.first;
    if (k && birth_[k] < birth_[c] && pass.bound(list.next, Sc) > s.threshold) {
      pass.consider(s, c, p, k, list.floor);
      continue;
    }
    s.pending.push_back(p);
  }
  // The heads are read a few lists ahead, so that their fetches overlap.
  const std::size_t count = s.pending.size();
  for (std::size_t i = 0; i < count && !s.overflow; ++i) {
    if (i + readAhead < count) {
      const int c = M.cluster[s.pending[i + readAhead]];
      const char* line = reinterpret_cast<const char*>(
          heads_.data() + static_cast<std::size_t>(c) * headSize_ + lists_[c].start);
      __builtin_prefetch(line);
      __builtin_prefetch(line + 64);
    }
    walk(pass, s.pending[i], s);
  }
  lowerTo(sharedBest_, s.best);
}

void PairSearch::bestPair(const JoinMatrix& M, int r, int* a, int* b) {
  assert(M.active == r && r >= 4);
  ++counters_.searches;
  if (scansAhead_ > 0) {
    // Joins after one the search could not settle are likely alike
    // (masses of ties): the scan settles them without the search's try.
    --scansAhead_;
    largestSumKnown_ = false;
    scan(M, r, a, b);
    return;
  }
  const int stored = static_cast<int>(M.cluster.size());
  if (!largestSumKnown_) {
    // Sums that are not numbers are left out: their pairs are never taken.
    largestSum_ = -infinity;
    for (int p = 0; p < stored; ++p)
      if (M.cluster[p] && M.sums[p] > largestSum_) largestSum_ = M.sums[p];
  }
  largestSumKnown_ = false;
  const Pass pass{M, static_cast<double>(r - 2), largestSum_};
  sharedBest_.store(infinity);
  for (Scratch& s : scratch_) {
    s.found.clear();
    s.best = infinity;
    s.cap = std::max<std::size_t>(1024, static_cast<std::size_t>(r) / 4);
    s.overflow = false;
  }
  workers_.forSlices(stored, [&](int begin, int end, int worker) {
    searchSlice(pass, begin, end, scratch_[worker]);
  });
  double minimum = infinity;
  bool overflow = false;
  double work = 0.0;  // in cells read, a criterion counting for several
  for (Scratch& s : scratch_) {
    minimum = std::min(minimum, s.best);
    overflow |= s.overflow;
    work += 4.0 * static_cast<double>(s.counters.pairsEvaluated) +
            static_cast<double>(s.counters.refills) * stored;
    counters_.listsWalked += s.counters.listsWalked;
    counters_.pairsEvaluated += s.counters.pairsEvaluated;
    counters_.refills += s.counters.refills;
    s.counters = Counters();
  }
  if (!overflow) {
    std::vector<Found>& found = scratch_[0].found;
    for (std::size_t w = 1; w < scratch_.size(); ++w)
      found.insert(found.end(), scratch_[w].found.begin(), scratch_[w].found.end());
    if (settle(found, minimum, M, a, b)) {
      // A search that read about as much as the scan would have does not pay
      // for itself: the joins that follow are left to the scan for a while
      // (where a scan costs enough to matter).
      if (r >= 512 && work > 0.25 * r * static_cast<double>(r)) {
        scanRun_ = std::min(2 * scanRun_ + 1, longestScanRun);
        scansAhead_ = scanRun_;
      } else {
        scanRun_ = 0;
      }
      return;
    }
  }
  scanRun_ = std::min(2 * scanRun_ + 1, longestScanRun);
  scansAhead_ = scanRun_;
  scan(M, r, a, b);
}

void PairSearch::scan(const JoinMatrix& M, int r, int* a, int* b) {
  ++counters_.fullScans;
  if (rowFloors_.empty()) rowFloors_.assign(static_cast<std::size_t>(M.n) + 1, -infinity);
  // Tightening the floors costs the rows scanned a fifth more; where the
  // floors spare few rows even so, the scans that follow leave them as the
  // updates keep them, for a run that doubles while that lasts.
  const bool tighten = untightenedAhead_ == 0;
  if (!tighten) --untightenedAhead_;
  const int scanned = bestPairOverRowFloors(M, r, rowFloors_.data(), tighten, a, b);
  counters_.rowsScanned += scanned;
  if (!tighten) return;
  if (4 * static_cast<std::int64_t>(scanned) > 3 * static_cast<std::int64_t>(r)) {
    untightenedRun_ = std::min(2 * untightenedRun_ + 1, longestScanRun);
    untightenedAhead_ = untightenedRun_;
  } else {
    untightenedRun_ = 0;
  }
}

bool PairSearch::settle(std::vector<Found>& found, double minimum, const JoinMatrix& M, int* a,
                        int* b) const {
  const double threshold = minimum + band;
  std::size_t kept = 0;
  for (const Found& f : found)
    if (f.criterion <= threshold) found[kept++] = f;
  found.resize(kept);
  std::sort(found.begin(), found.end(), [](const Found& x, const Found& y) {
    return x.high < y.high || (x.high == y.high && x.low < y.low);
  });
  // firstMinimum[i]: the first pair with the smallest criterion among
  // found[0, i), or -1.
  std::vector<int> firstMinimum(found.size() + 1, -1);
  for (std::size_t i = 0; i < found.size(); ++i) {
    const int m = firstMinimum[i];
    firstMinimum[i + 1] =
        (m < 0 || found[i].criterion < found[m].criterion) ? static_cast<int>(i) : m;
  }
  const double covered = std::nextafter(threshold, infinity) - tolerance;
  std::vector<int> chain;
  if (!found.empty()) chain.push_back(firstMinimum[found.size()]);
  while (!chain.empty()) {
    const double mk = found[chain.back()].criterion;
    if (!(covered > mk)) return false;
    const int earlier = firstMinimum[chain.back()];
    if (earlier < 0 || !(found[earlier].criterion - tolerance <= mk)) break;
    chain.push_back(earlier);
  }
  // With no pair taken, the first pair of all stands.
  int high = 0;
  int low = 0;
  for (int k : M.cluster) {
    if (!k) continue;
    if (!low) {
      low = k;
    } else {
      high = k;
      break;
    }
  }
  double v = noPair;
  for (std::size_t j = chain.size(); j-- > 0;) {
    const Found& x = found[chain[j]];
    if (x.criterion < v - tolerance) {
      v = x.criterion;
      high = x.high;
      low = x.low;
    }
  }
  *a = high;
  *b = low;
  return true;
}

void PairSearch::startJoin(int a) {
  joining_ = a;
  for (NewNode& node : newNodes_) {
    node.head.clear();
    node.count = 0;
    node.largestSum = -infinity;
    node.rowFloor = infinity;
  }
}

void PairSearch::joined(const JoinMatrix& M, int a, int b) {
  birth_[b] = absorbed;
  lists_[b] = List();
  birth_[a] = nextBirth_++;
  // The workers' heads merged: the smallest entries of all, in order.
  std::vector<Entry>& head = scratch_[0].head;
  head.clear();
  std::int64_t count = 0;
  largestSum_ = M.sums[M.position[a]];
  if (!(largestSum_ == largestSum_)) largestSum_ = -infinity;
  double rowFloor = infinity;
  for (const NewNode& node : newNodes_) {
    count += node.count;
    for (const Entry& e : node.head) offer(head, headSize_, e.distance, e.cluster);
    largestSum_ = std::max(largestSum_, node.largestSum);
    rowFloor = std::min(rowFloor, node.rowFloor);
  }
  if (!rowFloors_.empty()) rowFloors_[a] = rowFloor;
  largestSumKnown_ = true;
  fillHead(a, head, count);
}

}  // namespace dendrix
