// The pair search of the NJ family without scanning every pair. Each
// cluster keeps the few smallest distances towards the clusters older than
// it, sorted, and a lower bound on the criterion lets most clusters be
// passed over after one comparison (the bound of RapidNJ: Simonsen, Mailund
// and Pedersen, 2008). The pair returned is the one Best_pair's scan of
// every pair returns, its tolerance rule and ties included; pair_search.cpp
// gives the argument.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "construct/bionj.h"
#include "construct/join_workers.h"

namespace dendrix {

// The criterion of the clusters at positions p > q, the one expression
// every search evaluates, so that all of them compare the same doubles.
inline double joinCriterion(double factor, double distance, double Sp, double Sq) {
  return factor * distance - Sp - Sq;
}

class PairSearch {
 public:
  using Counters = PairSearchCounters;

  // Heads of `headSize` entries (0 for the default) from the matrix as it
  // stands (distances filled, every cluster active). The searches run on
  // `workers`, which must outlive the search.
  PairSearch(const JoinMatrix& joinMatrix, JoinWorkers& workers, int headSize = defaultHeadSize);

  // The pair (a, b), a > b, that Best_pair(joinMatrix, r, ...) returns, for
  // the sums of the matrix as they stand.
  void bestPair(const JoinMatrix& joinMatrix, int r, int* a, int* b);

  // A join's update tells the search about the node it makes, from the
  // workers of its pass: startJoin(a), then offerDistance(worker, d, k) for
  // the new node's distance d towards every other active cluster k, and
  // offerSum(worker, S) for the new sum of each of them; then joined once
  // cluster a stands for the new node, its sum set, and before b leaves
  // the matrix.
  void startJoin(int a);
  void offerDistance(int worker, double distance, int cluster) {
    NewNode& node = newNodes_[worker];
    if (distance != distance) return;  // never a candidate
    ++node.count;
    offer(node.head, headSize_, distance, cluster);
    if (!rowFloors_.empty()) {
      // The cell is in the row of the higher cluster.
      if (cluster > joining_) {
        if (distance < rowFloors_[cluster]) rowFloors_[cluster] = distance;
      } else if (distance < node.rowFloor) {
        node.rowFloor = distance;
      }
    }
  }
  void offerSum(int worker, double sum) {
    NewNode& node = newNodes_[worker];
    if (sum > node.largestSum) node.largestSum = sum;
  }
  void joined(const JoinMatrix& joinMatrix, int a, int b);

  const Counters& counters() const { return counters_; }
  // By cluster, the lower bounds of the rows' distances that the scans
  // read; empty until the first join left to a scan.
  const std::vector<double>& rowFloors() const { return rowFloors_; }

  static constexpr int defaultHeadSize = 32;

  struct Entry {
    double distance;
    int cluster;
  };
  struct Found {
    double criterion;
    int high;  // the pair's clusters, high > low
    int low;
  };

 private:
  // The head of a cluster's list, and what the search reads of it first.
  struct List {
    int start = 0;  // the head's entries [start, end) remain
    int end = 0;
    bool complete = true;  // no valid entry past the head
    int first = 0;         // the cluster of the entry at start, 0 when none
    // No valid entry has a smaller distance than `floor`, and none but the
    // first a smaller one than `next`.
    double floor = std::numeric_limits<double>::infinity();
    double next = std::numeric_limits<double>::infinity();
  };
  // What one worker keeps during a search.
  struct alignas(64) Scratch {
    double best = 0.0;       // the smallest criterion it has met
    double threshold = 0.0;  // best + the band: larger criteria are not kept
    std::vector<Found> found;
    std::vector<Entry> head;       // a head being refilled
    std::vector<int> pending;      // positions whose heads are to be read
    const double* sums = nullptr;  // by position: the matrix's, or this copy
    std::vector<double> sumsCopy;
    std::int64_t copied = -1;  // the search whose sums it holds
    std::size_t cap = 0;
    bool overflow = false;
    Counters counters;
  };
  // What one worker gathers of the node a join makes.
  struct alignas(64) NewNode {
    std::vector<Entry> head;
    std::int64_t count = 0;
    double largestSum = -std::numeric_limits<double>::infinity();
    double rowFloor = std::numeric_limits<double>::infinity();  // towards lower clusters
  };
  struct Pass;  // what every worker reads during one search

  // Keeps the `size` smallest entries offered, in increasing order.
  static void offer(std::vector<Entry>& head, int size, double distance, int cluster);
  void fillHead(int c, const std::vector<Entry>& head, std::int64_t count);
  void summarise(int c);
  void searchSlice(const Pass& pass, int begin, int end, Scratch& scratch);
  void walk(const Pass& pass, int p, Scratch& scratch);
  void refill(const Pass& pass, int p, Scratch& scratch);
  bool settle(std::vector<Found>& found, double minimum, const JoinMatrix& joinMatrix, int* a,
              int* b) const;
  void scan(const JoinMatrix& joinMatrix, int r, int* a, int* b);

  int headSize_;
  JoinWorkers& workers_;
  // By cluster: when its current node was made; an absorbed cluster holds
  // the largest int. The pair of two active clusters is an entry of the
  // younger one's list, and an entry of c's list towards k holds while
  // birth_[k] < birth_[c].
  std::vector<int> birth_;
  int nextBirth_;
  // By cluster: headSize_ slots of entries in increasing (distance,
  // cluster) order, the first entries of the cluster's list. Entries that
  // no longer hold are skipped as they are met; every valid entry outside
  // the head comes after the head's last entry in that order.
  std::vector<Entry> heads_;
  std::vector<List> lists_;
  std::vector<Scratch> scratch_;
  std::vector<NewNode> newNodes_;
  // The largest sum of the active clusters, when the last update gave it.
  double largestSum_ = 0.0;
  bool largestSumKnown_ = false;
  // Joins to leave to the scan before the search tries again, and the
  // length of the last such run.
  int scansAhead_ = 0;
  int scanRun_ = 0;
  // From the first join left to the scan on, by cluster: a lower bound of
  // the distances in the cluster's row, which spares the scans the rows
  // that cannot hold their pair (bestPairOverRowFloors). Kept by every
  // update after that; empty before, so that joins the search settles
  // alone pay nothing for it.
  std::vector<double> rowFloors_;
  int joining_ = 0;  // the cluster the current join's node takes
  // Scans to run on the floors without tightening them, and the length of
  // the last such run.
  int untightenedAhead_ = 0;
  int untightenedRun_ = 0;
  // The smallest criterion any worker has met in the current search.
  std::atomic<double> sharedBest_{0.0};
  Counters counters_;
};

}  // namespace dendrix
