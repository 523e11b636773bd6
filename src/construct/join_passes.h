// The passes of a join's update over the other clusters, shared by NJ,
// BIONJ and UNJ.
#pragma once

#include <vector>

#include "construct/bionj.h"
#include "construct/join_workers.h"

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

}  // namespace dendrix
