// The passes of a join's update over the other clusters, shared by NJ,
// BIONJ and UNJ.
#pragma once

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

}  // namespace dendrix
