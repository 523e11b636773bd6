#include "construct/bionj.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "construct/join_passes.h"
#include "construct/pair_search.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/memory_room.h"
#include "core/warning.h"
#include "tree/newick_reader.h"
#include "tree/tree.h"

namespace dendrix {

namespace {

// Pairs scanned per block in Best_pair: small enough for the criterion
// values to stay in L1, large enough to amortise the block test.
constexpr int pairBlock = 64;

// Four lanes of doubles; the compiler maps them onto whatever vector
// registers the target has (two SSE2 halves on a plain x86-64 build).
typedef double Lanes __attribute__((vector_size(4 * sizeof(double))));
typedef long long LaneMasks __attribute__((vector_size(4 * sizeof(double))));
typedef double Half __attribute__((vector_size(2 * sizeof(double))));

// Stores the criterion of `count` pairs of one row into `criterion` and tells
// whether any is below `threshold`. Each lane evaluates joinCriterion's
// expression, in the same order of operations, so every value is the double
// a scalar evaluation gives. With `trackMinimum`, `minimum` is lowered to the
// smallest of the distances that are numbers.
template <bool trackMinimum>
bool anyBelow(const double* d, const double* Sq, int count, double factor, double Sp,
              double threshold, double* criterion, double& minimum) {
  const Lanes f = {factor, factor, factor, factor};
  const Lanes sp = {Sp, Sp, Sp, Sp};
  const Lanes th = {threshold, threshold, threshold, threshold};
  Half leastLow = {minimum, minimum};
  Half leastHigh = {minimum, minimum};
  LaneMasks below = {0, 0, 0, 0};
  int k = 0;
  for (; k + 4 <= count; k += 4) {
    Lanes dk;
    Lanes sk;
    std::memcpy(&dk, d + k, sizeof dk);
    std::memcpy(&sk, Sq + k, sizeof sk);
    Lanes Q = f * dk - sp - sk;
    std::memcpy(criterion + k, &Q, sizeof Q);
    below |= Q < th;
    if constexpr (trackMinimum) {
      // In halves: a select over all four lanes becomes scalar code where
      // the registers hold two.
      Half low;
      Half high;
      std::memcpy(&low, d + k, sizeof low);
      std::memcpy(&high, d + k + 2, sizeof high);
      leastLow = low < leastLow ? low : leastLow;
      leastHigh = high < leastHigh ? high : leastHigh;
    }
  }
  bool any = (below[0] | below[1] | below[2] | below[3]) != 0;
  if constexpr (trackMinimum)
    for (double lane : {leastLow[0], leastLow[1], leastHigh[0], leastHigh[1]})
      if (lane < minimum) minimum = lane;
  for (; k < count; ++k) {
    double Q = joinCriterion(factor, d[k], Sp, Sq[k]);
    criterion[k] = Q;
    any |= Q < threshold;
    if constexpr (trackMinimum)
      if (d[k] < minimum) minimum = d[k];
  }
  return any;
}

// The first pair of the active clusters: the scan's answer when no
// criterion is below 1e300.
void firstPair(const JoinMatrix& M, int& bestP, int& bestQ) {
  bestQ = 0;
  while (!M.cluster[bestQ]) ++bestQ;
  bestP = bestQ + 1;
  while (!M.cluster[bestP]) ++bestP;
}

// Replays one row of Best_pair's scan from `best`, block by block. With
// `trackMinimum`, returns the smallest distance of the row that is a
// number (+inf when none).
template <bool trackMinimum>
double scanRow(const JoinMatrix& M, int p, double factor, double& bestAtRow, int& bestPAtRow,
               int& bestQAtRow) {
  // Locals, which the replay keeps in registers.
  double best = bestAtRow;
  int bestP = bestPAtRow;
  int bestQ = bestQAtRow;
  const double* row = M.distanceRow[p];
  const double* S = M.sums.data();
  const double Sp = S[p];
  double criterion[pairBlock];
  double minimum = std::numeric_limits<double>::infinity();
  for (int start = 0; start < p; start += pairBlock) {
    const int count = std::min(pairBlock, p - start);
    const double threshold = best - 1e-6;
    if (!anyBelow<trackMinimum>(row + start, S + start, count, factor, Sp, threshold, criterion,
                                minimum))
      continue;
    for (int k = 0; k < count; ++k)
      if (criterion[k] < best - 1e-6) {
        best = criterion[k];
        bestP = p;
        bestQ = start + k;
      }
  }
  bestAtRow = best;
  bestPAtRow = bestP;
  bestQAtRow = bestQ;
  return minimum;
}

double& distanceCell(JoinMatrix& M, int p, int q) {
  return p > q ? M.distanceRow[p][q] : M.distanceRow[q][p];
}
double distanceCell(const JoinMatrix& M, int p, int q) {
  return p > q ? M.distanceRow[p][q] : M.distanceRow[q][p];
}
double& varianceCell(JoinMatrix& M, int p, int q) {
  return p > q ? M.varianceRow[p][q] : M.varianceRow[q][p];
}
double varianceCell(const JoinMatrix& M, int p, int q) {
  return p > q ? M.varianceRow[p][q] : M.varianceRow[q][p];
}

std::vector<std::string> speciesLabels(set* species, int n) {
  std::vector<std::string> labels;
  labels.reserve(static_cast<std::size_t>(std::max(n, 0)));
  for (set* cell = species; cell && static_cast<int>(labels.size()) < n; cell = cell->secondNode)
    if (cell->firstNode) labels.push_back(cell->firstNode->label);
  assert(static_cast<int>(labels.size()) == n && "the species set holds the n taxa of D");
  labels.resize(static_cast<std::size_t>(std::max(n, 0)));
  return labels;
}

}  // namespace

void Initialize(const DoubleMatrix&, set*, JoinMatrix& M, WordLists& lists, int n,
                bool keepVariances) {
  const std::size_t cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(n - 1) / 2;
  // Linux hands out memory lazily; check up front rather than fail half-way.
  ensureMemoryAvailable(static_cast<double>(cells) * sizeof(double) * (keepVariances ? 2 : 1));
  try {
    M.n = n;
    M.active = n;
    // Left unset: Symmetrize writes every cell, on the workers that will
    // read them. A join reads and writes a column of the rows, one cell per
    // row and so one page per row: huge pages spare those reads most of
    // their address translations.
    M.cells = cells;
    M.distanceCells.reset(new double[cells]);
    adviseHugePages(M.distanceCells.get(), cells * sizeof(double));
    if (keepVariances) {
      M.varianceCells.reset(new double[cells]);
      adviseHugePages(M.varianceCells.get(), cells * sizeof(double));
    }
    M.cluster.resize(n);
    M.position.assign(n + 1, -1);
    M.distanceRow.resize(n);
    if (keepVariances) M.varianceRow.resize(n);
    M.sums.assign(n, 0.0);
    for (int p = 0; p < n; ++p) {
      // Cluster p+1 never moves to a higher position, so p cells suffice.
      std::size_t offset = static_cast<std::size_t>(p) * static_cast<std::size_t>(p - 1) / 2;
      if (p == 0) offset = 0;
      M.cluster[p] = p + 1;
      M.position[p + 1] = p;
      M.distanceRow[p] = M.distanceCells.get() + offset;
      if (keepVariances) M.varianceRow[p] = M.varianceCells.get() + offset;
    }
    lists.words.clear();
    lists.words.reserve(static_cast<std::size_t>(n) * 4);
    lists.first.assign(n + 1, -1);
    lists.last.assign(n + 1, -1);
    for (int i = 1; i <= n; ++i) Concatenate(std::to_string(i - 1), i, lists, true);
  } catch (const std::bad_alloc&) {
    Exit("Out of memories.");
  }
}

namespace {

// Calls visit(i, j, value) for every i > j, i in [rowBegin, rowEnd), with
// the average of D[i][j] and D[j][i] where they differ; false when some
// pair differed. Square tiles keep the column reads of D within cache.
template <class Visit>
bool averagePairs(const DoubleMatrix& D, int n, int rowBegin, int rowEnd, Visit visit) {
  constexpr int tile = 64;
  bool symmetric = true;
  for (int i0 = rowBegin; i0 < rowEnd; i0 += tile)
    for (int j0 = 0; j0 < std::min(i0 + tile, n); j0 += tile)
      for (int i = i0; i < std::min(i0 + tile, rowEnd); ++i)
        for (int j = j0; j < std::min({j0 + tile, i, n}); ++j) {
          double below = D[i][j];
          double above = D[j][i];
          double value = below;
          if (below != above || std::isnan(below) || std::isnan(above)) {
            value = 0.5 * (below + above);
            symmetric = false;
          }
          visit(i, j, value);
        }
  return symmetric;
}

// Calls body(begin, end) over ranges of [0, count) of about `block`, on the
// workers when given.
template <class Body>
void overRanges(JoinWorkers* workers, int count, int block, const Body& body) {
  if (workers)
    workers->forRanges(count, block, [&](int begin, int end, int) { body(begin, end); });
  else
    body(0, count);
}

}  // namespace

bool Symmetrize(const DoubleMatrix& D, JoinMatrix& M, int n, JoinWorkers* workers) {
  std::atomic<bool> symmetric{true};
  const bool variances = M.varianceCells != nullptr;
  overRanges(workers, n, 256, [&](int begin, int end) {
    const bool same = averagePairs(D, n, begin, end, [&M, variances](int i, int j, double value) {
      M.distanceRow[i][j] = value;
      if (variances) M.varianceRow[i][j] = value;
    });
    if (!same) symmetric.store(false);
  });
  return symmetric.load();
}

double Distance(int i, int j, const JoinMatrix& M) {
  return distanceCell(M, M.position[i], M.position[j]);
}

double Variance(int i, int j, const JoinMatrix& M) {
  return varianceCell(M, M.position[i], M.position[j]);
}

double Sum_S(int i, const JoinMatrix& M) { return M.sums[M.position[i]]; }

bool Emptied(int i, const JoinMatrix& M) { return M.position[i] < 0; }

void Compute_sums_Sx(JoinMatrix& M, int, JoinWorkers* workers) {
  // S_p adds its terms towards lower positions (its own row) first, then
  // those towards higher positions (a column of the later rows), each in
  // increasing cluster order: the rows are shared out for the first part,
  // blocks of columns for the second.
  const int stored = static_cast<int>(M.cluster.size());
  overRanges(workers, stored, 256, [&](int begin, int end) {
    for (int p = begin; p < end; ++p) {
      if (!M.cluster[p]) continue;
      const double* row = M.distanceRow[p];
      double sum = 0.0;
      for (int q = 0; q < p; ++q)
        if (M.cluster[q]) sum += row[q];
      M.sums[p] = sum;
    }
  });
  overRanges(workers, stored, 64, [&](int begin, int end) {
    for (int p = begin + 1; p < stored; ++p) {
      if (!M.cluster[p]) continue;
      const double* row = M.distanceRow[p];
      for (int q = begin; q < std::min(end, p); ++q)
        if (M.cluster[q]) M.sums[q] += row[q];
    }
  });
  for (int p = 0; p < stored; ++p)
    if (!M.cluster[p]) M.sums[p] = -std::numeric_limits<double>::infinity();
}

void Best_pair(const JoinMatrix& M, int r, int* a, int* b, int) {
  assert(M.active == r && r >= 2);
  const double factor = r - 2;
  double best = 1e300;
  const int stored = static_cast<int>(M.cluster.size());
  const double* S = M.sums.data();
  int bestP = 0;
  int bestQ = 0;
  firstPair(M, bestP, bestQ);
  double criterion[pairBlock];
  double unused = 0.0;
  // Holes are skipped as rows; as columns their sum of -inf makes every
  // criterion +inf or not a number, never taken.
  for (int p = 1; p < stored; ++p) {
    if (!M.cluster[p]) continue;
    const double* row = M.distanceRow[p];
    const double Sp = S[p];
    for (int start = 0; start < p; start += pairBlock) {
      const int count = std::min(pairBlock, p - start);
      // Most blocks hold no improvement: test the whole block first (this
      // loop vectorises), then replay it in order only when one may.
      const double threshold = best - 1e-6;
      if (!anyBelow<false>(row + start, S + start, count, factor, Sp, threshold, criterion, unused))
        continue;
      for (int k = 0; k < count; ++k)
        if (criterion[k] < best - 1e-6) {
          best = criterion[k];
          bestP = p;
          bestQ = start + k;
        }
    }
  }
  *a = M.cluster[bestP];
  *b = M.cluster[bestQ];
}

int bestPairOverRowFloors(const JoinMatrix& M, int r, double* floors, bool tighten, int* a,
                          int* b) {
  assert(M.active == r && r >= 2);
  const double factor = r - 2;
  const double* S = M.sums.data();
  double best = 1e300;
  const int stored = static_cast<int>(M.cluster.size());
  int bestP = 0;
  int bestQ = 0;
  firstPair(M, bestP, bestQ);
  int scanned = 0;
  // The largest sum below the row (sums that are not numbers are left out:
  // their criteria are never taken; a hole's -inf changes nothing).
  double largestS = -std::numeric_limits<double>::infinity();
  for (int p = 1; p < stored; ++p) {
    if (S[p - 1] > largestS) largestS = S[p - 1];
    const int c = M.cluster[p];
    if (!c) continue;
    // Each rounding step of the criterion is non-decreasing in its first
    // operand and non-increasing in its second, so no criterion of the row
    // is below this bound; when the bound is not below the value to beat,
    // no pair of the row is taken, and the scan's state after the row is
    // what it was before it.
    const double bound = joinCriterion(factor, floors[c], S[p], largestS);
    if (bound >= best - 1e-6) continue;
    ++scanned;
    if (tighten)
      floors[c] = scanRow<true>(M, p, factor, best, bestP, bestQ);
    else
      scanRow<false>(M, p, factor, best, bestP, bestQ);
  }
  *a = M.cluster[bestP];
  *b = M.cluster[bestQ];
  return scanned;
}

double Agglomerative_criterion(int i, int j, const JoinMatrix& M, int r) {
  return (r - 2) * Distance(i, j, M) - Sum_S(i, M) - Sum_S(j, M);
}

double Branch_length(int a, int b, const JoinMatrix& M, int r) {
  return 0.5 * (Distance(a, b, M) + (Sum_S(a, M) - Sum_S(b, M)) / (r - 2));
}

namespace {

double clampedLamda(double sum, double varAB, int r) {
  double lamda = 0.5 + sum / (2.0 * (r - 2) * varAB);
  if (lamda > 1.0) lamda = 1.0;
  if (lamda < 0.0) lamda = 0.0;
  return lamda;
}

}  // namespace

double Lamda(int a, int b, double varAB, const JoinMatrix& M, int, int r) {
  if (varAB == 0.0) return 0.5;
  const int pa = M.position[a];
  const int pb = M.position[b];
  const int stored = static_cast<int>(M.cluster.size());
  double sum = 0.0;
  for (int q = 0; q < stored; ++q)
    if (q != pa && q != pb && M.cluster[q]) sum += varianceCell(M, pb, q) - varianceCell(M, pa, q);
  return clampedLamda(sum, varAB, r);
}

double Reduction4(int a, double lenA, int b, double lenB, int i, double lamda,
                  const JoinMatrix& M) {
  return lamda * (Distance(a, i, M) - lenA) + (1 - lamda) * (Distance(b, i, M) - lenB);
}

double Reduction10(int a, int b, int i, double lamda, double varAB, const JoinMatrix& M) {
  return lamda * Variance(a, i, M) + (1 - lamda) * Variance(b, i, M) - lamda * (1 - lamda) * varAB;
}

double Finish_branch_length(int i, int j, int k, const JoinMatrix& M) {
  return 0.5 * (Distance(i, j, M) + Distance(i, k, M) - Distance(j, k, M));
}

double& distanceAt(JoinMatrix& M, int p, int q) { return distanceCell(M, p, q); }

void removeCluster(JoinMatrix& M, int b, JoinWorkers* workers) {
  const int pb = M.position[b];
  const int stored = static_cast<int>(M.cluster.size());
  M.cluster[pb] = 0;
  M.position[b] = -1;
  M.sums[pb] = -std::numeric_limits<double>::infinity();
  --M.active;
  // Holes cost a scan of the pairs a read each; closing them costs a pass
  // over the whole matrix. Closing once they pass an eighth of the clusters
  // keeps both small.
  const int holes = stored - M.active;
  if (holes >= 16 && holes * 8 >= M.active) compactClusters(M, workers);
}

void compactClusters(JoinMatrix& M, JoinWorkers* workers) {
  const int stored = static_cast<int>(M.cluster.size());
  const bool keepVariances = !M.varianceRow.empty();
  std::vector<int> kept;
  kept.reserve(M.active);
  for (int p = 0; p < stored; ++p)
    if (M.cluster[p]) kept.push_back(p);
  const int count = static_cast<int>(kept.size());
  // Each row moves within its own storage: kept[m] >= m, so values only
  // move towards the start of their row, and rows are independent.
  auto move = [&](int begin, int end, int) {
    for (int k = begin; k < end; ++k) {
      double* row = M.distanceRow[kept[k]];
      for (int m = 0; m < k; ++m) row[m] = row[kept[m]];
      if (keepVariances) {
        double* variances = M.varianceRow[kept[k]];
        for (int m = 0; m < k; ++m) variances[m] = variances[kept[m]];
      }
    }
  };
  if (workers)
    workers->forRanges(count, 64, move);
  else
    move(0, count, 0);
  for (int k = 0; k < count; ++k) {
    const int p = kept[k];
    M.distanceRow[k] = M.distanceRow[p];
    if (keepVariances) M.varianceRow[k] = M.varianceRow[p];
    M.sums[k] = M.sums[p];
    M.cluster[k] = M.cluster[p];
    M.position[M.cluster[k]] = k;
  }
  M.distanceRow.resize(count);
  if (keepVariances) M.varianceRow.resize(count);
  M.sums.resize(count);
  M.cluster.resize(count);
}

std::vector<int> activeClusters(const JoinMatrix& M) {
  std::vector<int> clusters;
  clusters.reserve(M.active);
  for (int k : M.cluster)
    if (k) clusters.push_back(k);
  return clusters;
}

void Concatenate(const std::string& text, int k, WordLists& lists, bool post) {
  const int w = static_cast<int>(lists.words.size());
  lists.words.push_back(Word{text, -1});
  if (lists.first[k] < 0) {
    lists.first[k] = lists.last[k] = w;
  } else if (post) {
    lists.words[lists.last[k]].next = w;
    lists.last[k] = w;
  } else {
    lists.words[w].next = lists.first[k];
    lists.first[k] = w;
  }
}

void appendList(int a, int b, WordLists& lists) {
  if (lists.first[b] < 0) return;
  if (lists.first[a] < 0) {
    lists.first[a] = lists.first[b];
  } else {
    lists.words[lists.last[a]].next = lists.first[b];
  }
  lists.last[a] = lists.last[b];
  lists.first[b] = lists.last[b] = -1;
}

void Print_outputChar(int k, const WordLists& lists, std::string& output) {
  for (int w = lists.first[k]; w >= 0; w = lists.words[w].next) output += lists.words[w].text;
}

void joinClusters(int a, double lenA, int b, double lenB, JoinMatrix& M, WordLists& lists,
                  JoinWorkers* workers) {
  Concatenate("(", a, lists, false);
  Concatenate(':' + lengthText(lenA) + ',', a, lists, true);
  appendList(a, b, lists);
  Concatenate(':' + lengthText(lenB) + ')', a, lists, true);
  removeCluster(M, b, workers);
}

std::string lengthText(double length) { return strFormat("%lf", length); }

std::array<int, 3> lastThreeClusters(const JoinMatrix& M) {
  const std::vector<int> last = activeClusters(M);
  assert(last.size() == 3);
  return {last[0], last[1], last[2]};
}

void writeLastJoin(const std::array<int, 3>& last, const std::array<double, 3>& lengths,
                   WordLists& lists, std::string& output) {
  output += '(';
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) output += ',';
    Print_outputChar(last[i], lists, output);
    output += ':' + lengthText(lengths[i]);
  }
  output += ");\n";
  lists.words.clear();
  for (int i : last) lists.first[i] = lists.last[i] = -1;
}

void FinishStr(const JoinMatrix& M, int n, WordLists& lists, std::string& output) {
  const std::array<int, 3> last = lastThreeClusters(M);
  const double d12 = Distance(last[0], last[1], M);
  const double d13 = Distance(last[0], last[2], M);
  const double d23 = Distance(last[1], last[2], M);
  writeLastJoin(last, {0.5 * (d12 + d13 - d23), 0.5 * (d12 + d23 - d13), 0.5 * (d13 + d23 - d12)},
                lists, output);
  (void)n;
}

tree* readJoinedTree(const std::string& text, set* species, int n) {
  std::vector<std::string> labels = speciesLabels(species, n);
  tree* T = detrifurcate(readNewickString(text));
  auto relabel = [&labels](node* v) {
    if (!leaf(v)) return;
    // Leaves were written as taxon positions; nothing else reaches a leaf.
    std::size_t taxon = std::strtoul(v->label.c_str(), nullptr, 10);
    assert(taxon < labels.size());
    v->label = labels[taxon];
  };
  relabel(T->root);
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e)) relabel(e->head);
  return T;
}

tree* releaseAndReadJoinedTree(JoinMatrix& M, WordLists& lists, const std::string& text,
                               set* species, int n) {
  M = JoinMatrix();
  lists = WordLists();
  return readJoinedTree(text, species, n);
}

tree* smallJoinedTree(const DoubleMatrix& D, set* species, int n) {
  if (n <= 0) return newTree();
  std::vector<std::string> labels = speciesLabels(species, n);
  if (n == 1) {
    tree* T = newTree();
    T->root = makeNode(labels[0], 0);
    T->size = 1;
    return T;
  }
  double d = D[1][0];
  if (D[1][0] != D[0][1] || std::isnan(D[1][0]) || std::isnan(D[0][1])) {
    d = 0.5 * (D[1][0] + D[0][1]);
    Warning("The matrix is not symmetric.");
  }
  // A rooted pair of leaves, which the reader turns into one edge.
  return readJoinedTree("(0:" + lengthText(d) + ",1:0.000000);\n", species, n);
}

namespace {

// Lamda from the gathered variances, added up in cluster order.
double gatheredLamda(const JoinMatrix& M, int pa, int pb, double varAB, int r,
                     const JoinColumns& columns) {
  if (varAB == 0.0) return 0.5;
  const int stored = static_cast<int>(M.cluster.size());
  double sum = 0.0;
  for (int q = 0; q < stored; ++q)
    if (q != pa && q != pb && M.cluster[q]) sum += columns.varianceB[q] - columns.varianceA[q];
  return clampedLamda(sum, varAB, r);
}

}  // namespace

tree* bionj(const DoubleMatrix& D, set* species, int n, int flag, const JoinSettings& settings) {
  if (n < 3) return smallJoinedTree(D, species, n);
  const bool nj = flag != 0;
  Agglomeration job(D, species, n, !nj, Symmetrize, settings);
  JoinWorkers& workers = job.workers;
  JoinMatrix& M = job.M;
  std::optional<PairSearch>& search = job.search;
  JoinColumns columns;
  job.joinAll(n, [&](int r, int a, int b) {
    const int pa = M.position[a];
    const int pb = M.position[b];
    const double d = distanceCell(M, pa, pb);
    const double Sa = M.sums[pa];
    const double Sb = M.sums[pb];
    const double lenA = 0.5 * (d + (Sa - Sb) / (r - 2));
    const double lenB = 0.5 * (d + (Sb - Sa) / (r - 2));
    double lamda = 0.5;
    double varAB = 0.0;
    job.reduced.resize(M.cluster.size());
    if (search) search->startJoin(a);
    // Each cluster's values are its own; the new node's sum is added up
    // afterwards in cluster order.
    auto reduce = [&](int q, int worker, double dak, double dbk) {
      job.storeReduction(pa, q, worker, dak, dbk,
                         lamda * (dak - lenA) + (1 - lamda) * (dbk - lenB));
    };
    if (nj) {
      forOtherClusters(M, pa, pb, workers, false, [&](int q, int worker) {
        reduce(q, worker, distanceCell(M, pa, q), distanceCell(M, pb, q));
      });
    } else {
      // The weight needs every variance first: the columns are gathered
      // once, and the pass that writes reads them back in order.
      varAB = varianceCell(M, pa, pb);
      gatherColumns(M, pa, pb, workers, columns);
      lamda = gatheredLamda(M, pa, pb, varAB, r, columns);
      forOtherClusters(M, pa, pb, workers, false, [&](int q, int worker) {
        reduce(q, worker, columns.distanceA[q], columns.distanceB[q]);
        varianceCell(M, pa, q) = lamda * columns.varianceA[q] + (1 - lamda) * columns.varianceB[q] -
                                 lamda * (1 - lamda) * varAB;
      });
    }
    return std::pair{lenA, lenB};
  });
  return job.joinedTree(settings, species, n, FinishStr);
}

}  // namespace dendrix
