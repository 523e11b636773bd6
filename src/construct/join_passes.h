// The passes of a join's update over the other clusters, shared by NJ,
// BIONJ and UNJ.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "construct/bionj.h"
#include "construct/join_workers.h"
#include "construct/pair_search.h"
#include "core/progress.h"
#include "core/warning.h"

namespace dendrix {

// Calls visit(q, worker) for every active position q other than pa and pb,
// the positions cut into the workers' slices (in increasing order within a
// slice). The cells of pa and pb in rows below are a column each, one cell
// per row, which no hardware prefetcher follows: they are fetched a few
// dozen rows ahead (the variances too when `variances`).
template <class Visit>
void forOtherClusters(const JoinMatrix& M, int pa, int pb, JoinWorkers& workers, bool variances,
                      const Visit& visit) {
  constexpr int ahead = 64;
  const int stored = static_cast<int>(M.cluster.size());
  workers.forSlices(stored, [&](int begin, int end, int worker) {
    for (int q = begin; q < end; ++q) {
      const int f = q + ahead;
      if (f < end) {
        if (f > pa) __builtin_prefetch(M.distanceRow[f] + pa, 1);
        if (f > pb) __builtin_prefetch(M.distanceRow[f] + pb);
        if (variances) {
          if (f > pa) __builtin_prefetch(M.varianceRow[f] + pa, 1);
          if (f > pb) __builtin_prefetch(M.varianceRow[f] + pb);
        }
      }
      if (q == pa || q == pb || !M.cluster[q]) continue;
      visit(q, worker);
    }
  });
}

// What a join reads of a and b towards every position, gathered by
// gatherColumns for the passes and sums that follow (entries at a's and b's
// positions and at holes are left as they were).
struct JoinColumns {
  std::vector<double> distanceA, distanceB, varianceA, varianceB;
};

inline void gatherColumns(const JoinMatrix& M, int pa, int pb, JoinWorkers& workers,
                          JoinColumns& columns) {
  const std::size_t stored = M.cluster.size();
  columns.distanceA.resize(stored);
  columns.distanceB.resize(stored);
  columns.varianceA.resize(stored);
  columns.varianceB.resize(stored);
  forOtherClusters(M, pa, pb, workers, true, [&](int q, int) {
    columns.distanceA[q] = pa > q ? M.distanceRow[pa][q] : M.distanceRow[q][pa];
    columns.distanceB[q] = pb > q ? M.distanceRow[pb][q] : M.distanceRow[q][pb];
    columns.varianceA[q] = pa > q ? M.varianceRow[pa][q] : M.varianceRow[q][pa];
    columns.varianceB[q] = pb > q ? M.varianceRow[pb][q] : M.varianceRow[q][pb];
  });
}

// One agglomeration of n taxa as NJ, BIONJ and UNJ share it: the team, the
// matrix filled by `symmetrize` (with a warning when D was not symmetric)
// and its row sums, the clusters' texts, the pair search (none with a full
// scan or fewer than four taxa), and each join's reduced distances. The
// method's own part is each join's lengths and reduction.
struct Agglomeration {
  using Symmetrizer = bool (*)(const DoubleMatrix&, JoinMatrix&, int, JoinWorkers*);

  Agglomeration(const DoubleMatrix& D, set* species, int n, bool keepVariances,
                Symmetrizer symmetrize, const JoinSettings& settings)
      : workers(settings.team, settings.sliceLeast) {
    Initialize(D, species, M, lists, n, keepVariances);
    if (!symmetrize(D, M, n, &workers)) Warning("The matrix is not symmetric.");
    Compute_sums_Sx(M, n, &workers);
    if (!settings.fullScan && n >= 4) search.emplace(M, workers, settings.headSize);
  }

  // The pair (a, b) to join among the r active clusters: the pair search's
  // when there is one, otherwise Best_pair's full scan.
  void choosePair(int r, int n, int* a, int* b) {
    if (search)
      search->bestPair(M, r, a, b);
    else
      Best_pair(M, r, a, b, n);
  }

  // The joins down to three clusters, in one loop of the team (its workers
  // wait for the passes of the joins in between): for each pair (a, b)
  // chosen among the r active clusters, join(r, a, b) reduces the others
  // and returns a's and b's branch lengths, and endJoin records the join.
  template <class Join>
  void joinAll(int n, const Join& join) {
    workers.run([&] {
      for (int r = n; r >= 4; --r) {
        int a = 0;
        int b = 0;
        choosePair(r, n, &a, &b);
        const auto [lenA, lenB] = join(r, a, b);
        endJoin(a, lenA, b, lenB);
      }
    });
  }

  // Stores `value`, the reduced distance between the joined node (at pa)
  // and the cluster at q, whose distances to a and b were dak and dbk: the
  // cell, q's row sum, reduced[q] for the node's own sum, and the pair
  // search's offers. The row sums follow the reduction instead of being
  // summed again: they are what the pair search reads, and summing them
  // again would cost as much as a scan of every pair.
  void storeReduction(int pa, int q, int worker, double dak, double dbk, double value) {
    M.sums[q] += value - (dak + dbk);
    reduced[q] = value;
    (pa > q ? M.distanceRow[pa][q] : M.distanceRow[q][pa]) = value;
    if (search) {
      search->offerDistance(worker, value, M.cluster[q]);
      search->offerSum(worker, M.sums[q]);
    }
  }

  // Ends the join of a and b once every other cluster is reduced: the
  // joined node's row sum added up from `reduced` in cluster order, the pair
  // search told, the join recorded and the progress moved on.
  void endJoin(int a, double lenA, int b, double lenB) {
    const int pa = M.position[a];
    const int pb = M.position[b];
    const int stored = static_cast<int>(M.cluster.size());
    double newSum = 0.0;
    for (int q = 0; q < stored; ++q)
      if (q != pa && q != pb && M.cluster[q]) newSum += reduced[q];
    M.sums[pa] = newSum;
    if (search) search->joined(M, a, b);
    joinClusters(a, lenA, b, lenB, M, lists, &workers);
    progressStep();
  }

  // The tree once three clusters are left, `finish` writing their last join
  // (FinishStr, FinishStrMVR); the pair search's counters go where the
  // settings ask.
  tree* joinedTree(const JoinSettings& settings, set* species, int n,
                   void (*finish)(const JoinMatrix&, int, WordLists&, std::string&)) {
    if (search && settings.counters) *settings.counters = search->counters();
    std::string output;
    finish(M, n, lists, output);
    return releaseAndReadJoinedTree(M, lists, output, species, n);
  }

  JoinWorkers workers;
  JoinMatrix M;
  WordLists lists;
  std::optional<PairSearch> search;
  std::vector<double> reduced;
};

}  // namespace dendrix
