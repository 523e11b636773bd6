#include "construct/pair_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "construct/unj.h"
#include "core/parallel.h"
#include "join_reference.h"
#include "tree/newick_writer.h"
#include "tree/tree.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::JoinMethod;
using testing::SetPtr;
using testing::TreePtr;

// Matrices made to trip a bounded search: masses of ties, zero distances,
// exact tree metrics, and plain noise.
DoubleMatrix valuesMatrix(int n, std::mt19937_64& rng, const std::vector<double>& values) {
  std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
  DoubleMatrix D = initDoubleMatrix(n);
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) D[i][j] = D[j][i] = values[pick(rng)];
  return D;
}

DoubleMatrix additive(int n, std::mt19937_64& rng) {
  tree* T = testing::randomTree(n, rng);
  DoubleMatrix D = testing::symmetricAdditiveMatrix(T, n);
  freeTree(T);
  return D;
}

// Every taxon of an additive matrix twice (distance 0 between the copies),
// the copies at random places.
DoubleMatrix duplicatedTaxa(int n, std::mt19937_64& rng) {
  const int m = (n + 1) / 2;
  DoubleMatrix base = additive(std::max(m, 2), rng);
  std::vector<int> source(n);
  for (int i = 0; i < n; ++i) source[i] = i % m;
  std::shuffle(source.begin(), source.end(), rng);
  DoubleMatrix D = initDoubleMatrix(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) D[i][j] = i == j ? 0.0 : base[source[i]][source[j]];
  return D;
}

// An additive matrix with every distance scaled by a factor in [0.9, 1.1].
DoubleMatrix noisyAdditive(int n, std::mt19937_64& rng) {
  DoubleMatrix D = additive(n, rng);
  std::uniform_real_distribution<double> factor(0.9, 1.1);
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) D[i][j] = D[j][i] = D[i][j] * factor(rng);
  return D;
}

// Four values laid out by a rule rather than at random: the joins meet
// long runs of near ties that the bounded search leaves to the scan.
DoubleMatrix structuredIntegers(int n, std::mt19937_64&) {
  DoubleMatrix D = initDoubleMatrix(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < i; ++j) D[i][j] = D[j][i] = 1 + (7919LL * i + 104729LL * j) % 4;
  return D;
}

struct Family {
  const char* name;
  std::function<DoubleMatrix(int, std::mt19937_64&)> make;
};

const std::vector<Family>& families() {
  static const std::vector<Family> all = {
      {"all equal", [](int n, std::mt19937_64& rng) { return valuesMatrix(n, rng, {1.0}); }},
      {"three values",
       [](int n, std::mt19937_64& rng) {
         return valuesMatrix(n, rng, {0.25, 0.5, 0.75});
       }},
      {"small integers",
       [](int n, std::mt19937_64& rng) {
         return valuesMatrix(n, rng, {1, 2, 3, 4});
       }},
      {"structured integers", structuredIntegers},
      {"duplicated taxa", duplicatedTaxa},
      {"additive", additive},
      {"noisy additive", noisyAdditive},
      {"uniform noise", [](int n, std::mt19937_64& rng) { return testing::randomMatrix(n, rng); }},
  };
  return all;
}

// The smallest distance that is a number of the row at position p, towards
// active clusters or, with `holes`, the holes' cells too.
double rowMinimum(const JoinMatrix& M, int p, bool holes = false) {
  double least = std::numeric_limits<double>::infinity();
  for (int q = 0; q < p; ++q)
    if ((holes || M.cluster[q]) && M.distanceRow[p][q] < least) least = M.distanceRow[p][q];
  return least;
}

// Joins D down to three clusters with NJ's update, asking the bounded search
// and Best_pair's scan at every join; empty when they always agree and the
// search's row floors bound their rows, otherwise the first join where not.
std::string compareAtEveryJoin(const DoubleMatrix& D, int n, int headSize, WorkerTeam* team) {
  JoinMatrix M;
  WordLists lists;
  Initialize(D, nullptr, M, lists, n, false);
  Symmetrize(D, M, n);
  Compute_sums_Sx(M, n);
  JoinWorkers workers(team, 4);
  PairSearch search(M, workers, headSize);
  std::vector<double> reduced;
  for (int r = n; r >= 4; --r) {
    int a = 0, b = 0, scanA = 0, scanB = 0;
    search.bestPair(M, r, &a, &b);
    Best_pair(M, r, &scanA, &scanB, n);
    if (a != scanA || b != scanB)
      return "with " + std::to_string(r) + " clusters the search joins " + std::to_string(a) + "," +
             std::to_string(b) + " and the scan " + std::to_string(scanA) + "," +
             std::to_string(scanB);
    const int pa = M.position[a];
    const int pb = M.position[b];
    const double d = distanceAt(M, pa, pb);
    const double lenA = 0.5 * (d + (M.sums[pa] - M.sums[pb]) / (r - 2));
    const double lenB = 0.5 * (d + (M.sums[pb] - M.sums[pa]) / (r - 2));
    const int stored = static_cast<int>(M.cluster.size());
    double newSum = 0.0;
    search.startJoin(a);
    for (int q = 0; q < stored; ++q) {
      if (q == pa || q == pb || !M.cluster[q]) continue;
      double& dak = distanceAt(M, pa, q);
      const double dbk = distanceAt(M, pb, q);
      const double value = 0.5 * (dak - lenA) + 0.5 * (dbk - lenB);
      M.sums[q] += value - (dak + dbk);
      newSum += value;
      dak = value;
      search.offerDistance(0, value, M.cluster[q]);
      search.offerSum(0, M.sums[q]);
    }
    M.sums[pa] = newSum;
    search.joined(M, a, b);
    joinClusters(a, lenA, b, lenB, M, lists, &workers);
    // The floors the updates keep for the scans bound their rows.
    const std::vector<double>& floors = search.rowFloors();
    if (floors.empty()) continue;
    for (int p = 0; p < static_cast<int>(M.cluster.size()); ++p) {
      const int c = M.cluster[p];
      if (c && !(floors[c] <= rowMinimum(M, p)))
        return "with " + std::to_string(r - 1) + " clusters the floor of cluster " +
               std::to_string(c) + " is above its row";
    }
  }
  return "";
}

TEST(PairSearch, EqualsTheFullScanAtEveryJoin) {
  // Heads of one and three entries send the search back to the matrix
  // again and again; 32 is the usual size.
  WorkerTeam two(2);
  WorkerTeam eight(8);
  for (const Family& family : families()) {
    std::mt19937_64 rng(23);
    for (int n : {4, 7, 40, 150}) {
      const DoubleMatrix D = family.make(n, rng);
      for (int headSize : {1, 3, 32})
        for (WorkerTeam* team : {static_cast<WorkerTeam*>(nullptr), &two, &eight}) {
          SCOPED_TRACE(::testing::Message() << family.name << ", n " << n << ", head " << headSize
                                            << ", workers " << (team ? team->size() : 1));
          EXPECT_EQ(compareAtEveryJoin(D, n, headSize, team), "");
        }
    }
  }
}

TEST(PairSearch, ScansOverRowFloorsTakeBestPairsPair) {
  // Along an NJ agglomeration, floors of every kind a caller may hold
  // (unknown, exact, loose, a distance that is not a number in the row)
  // give Best_pair's pair, with and without tightening, and a tightened
  // floor is its row's smallest distance.
  std::mt19937_64 rng(41);
  for (const Family& family : families())
    for (int n : {5, 40, 130}) {
      DoubleMatrix D = family.make(n, rng);
      if (n > 5) D[n - 1][2] = D[2][n - 1] = std::nan("");
      JoinMatrix M;
      WordLists lists;
      Initialize(D, nullptr, M, lists, n, false);
      Symmetrize(D, M, n);
      Compute_sums_Sx(M, n);
      std::uniform_int_distribution<int> kind(0, 2);
      std::uniform_real_distribution<double> slack(0.0, 2.0);
      for (int r = n; r >= 4; --r) {
        SCOPED_TRACE(::testing::Message() << family.name << ", n " << n << ", r " << r);
        const int stored = static_cast<int>(M.cluster.size());
        std::vector<double> floors(n + 1, 0.0);
        for (int p = 0; p < stored; ++p) {
          const int c = M.cluster[p];
          if (!c) continue;
          const int k = kind(rng);
          const double least = rowMinimum(M, p, true);
          floors[c] = k == 0   ? -std::numeric_limits<double>::infinity()
                      : k == 1 ? least
                               : least - slack(rng);
        }
        int scanA = 0, scanB = 0;
        Best_pair(M, r, &scanA, &scanB, n);
        for (bool tighten : {false, true}) {
          std::vector<double> held = floors;
          int a = 0, b = 0;
          const int scanned = bestPairOverRowFloors(M, r, held.data(), tighten, &a, &b);
          EXPECT_EQ(a, scanA);
          EXPECT_EQ(b, scanB);
          EXPECT_LE(scanned, r);
          for (int p = 0; p < stored; ++p) {
            const int c = M.cluster[p];
            if (c && held[c] != floors[c]) {
              EXPECT_TRUE(tighten);
              EXPECT_EQ(held[c], rowMinimum(M, p, true));
            }
          }
        }
        const int pa = M.position[scanA];
        const int pb = M.position[scanB];
        const double d = distanceAt(M, pa, pb);
        const double lenA = 0.5 * (d + (M.sums[pa] - M.sums[pb]) / (r - 2));
        const double lenB = 0.5 * (d + (M.sums[pb] - M.sums[pa]) / (r - 2));
        double newSum = 0.0;
        for (int q = 0; q < stored; ++q) {
          if (q == pa || q == pb || !M.cluster[q]) continue;
          double& dak = distanceAt(M, pa, q);
          const double value = 0.5 * (dak - lenA) + 0.5 * (distanceAt(M, pb, q) - lenB);
          M.sums[q] += value - (dak + distanceAt(M, pb, q));
          newSum += value;
          dak = value;
        }
        M.sums[pa] = newSum;
        joinClusters(scanA, lenA, scanB, lenB, M, lists);
      }
    }
}

// Criteria set by hand: every distance 0, the sum of the cluster at
// position 0 zero and that of position p > 0 minus t[p-1], so that the pair
// (p, 0) has the criterion t[p-1] exactly, and every other pair of row p one
// above it by at least the smallest t. The pairs (p, 0) come in scan order
// as p rises.
struct Landscape {
  JoinMatrix M;
  WordLists lists;
  explicit Landscape(const std::vector<double>& t) {
    const int n = static_cast<int>(t.size()) + 1;
    DoubleMatrix D = initDoubleMatrix(n);
    Initialize(D, nullptr, M, lists, n, false);
    Symmetrize(D, M, n);
    M.sums[0] = 0.0;
    for (int p = 1; p < n; ++p) M.sums[p] = -t[p - 1];
  }
};

// The pair the fast search takes (its higher cluster, the lower being 1),
// after checking that the scan takes the same.
int searchedRow(const std::vector<double>& t, WorkerTeam* team, int headSize) {
  Landscape L(t);
  const int n = static_cast<int>(t.size()) + 1;
  JoinWorkers workers(team, 4);
  PairSearch search(L.M, workers, headSize);
  int a = 0, b = 0, scanA = 0, scanB = 0;
  search.bestPair(L.M, n, &a, &b);
  Best_pair(L.M, n, &scanA, &scanB, n);
  EXPECT_EQ(a, scanA);
  EXPECT_EQ(b, scanB);
  // The rows' floors are exact here (every distance 0) and each row's
  // bound is its first pair's criterion: the scan over them meets the
  // tolerance at its edge too.
  for (bool tighten : {false, true}) {
    std::vector<double> floors(n + 1, 0.0);
    int floorA = 0, floorB = 0;
    bestPairOverRowFloors(L.M, n, floors.data(), tighten, &floorA, &floorB);
    EXPECT_EQ(floorA, scanA);
    EXPECT_EQ(floorB, scanB);
  }
  return b == 1 ? a - 1 : -a;
}

double below(double x) { return std::nextafter(x, -std::numeric_limits<double>::infinity()); }
double above(double x) { return std::nextafter(x, std::numeric_limits<double>::infinity()); }

TEST(PairSearch, KeepsTheToleranceRuleAtItsEdges) {
  const double far = 2.0;  // rows that play no part
  const double one = 1.0;
  const double step = one - 1e-6;  // the scan's own threshold after 1.0
  struct Case {
    const char* name;
    std::vector<double> t;  // criteria of the rows' first pairs, in scan order
    int row;                // the row whose pair the scan keeps (1-based)
  };
  const std::vector<Case> cases = {
      {"exactly the tolerance below is not taken", {far, one, far, step, far}, 2},
      {"one unit in the last place more is taken", {far, one, far, below(step), far}, 4},
      {"one unit in the last place less is not taken", {far, one, far, above(step), far}, 2},
      {"equal criteria keep the first", {one, far, one, one, far}, 1},
      // 1 + 1.9e-6 is taken first; 1 + 0.95e-6 is not better by more than
      // 1e-6 and is passed over; 1 is, and is taken. Replaying only the
      // criteria near the minimum would keep 1 + 0.95e-6.
      {"a pair outside the band decides", {far, 1 + 1.9e-6, far, 1 + 0.95e-6, one}, 5},
      // Reversed: the pair near the minimum comes first and stays.
      {"the first within the tolerance stays", {one + 0.95e-6, far, one, far}, 1},
      // Each pair within 1e-6 of the one before but 1.8e-6 of the one
      // before that: every second one is taken, down a ladder wider than the
      // search's band.
      {"a ladder of near ties",
       {one + 8.1e-6, one + 7.2e-6, one + 6.3e-6, one + 5.4e-6, one + 4.5e-6, one + 3.6e-6,
        one + 2.7e-6, one + 1.8e-6, one + 0.9e-6, one},
       9},
      {"a rising ladder keeps the first", {one, one + 0.9e-6, one + 1.8e-6, one + 2.7e-6}, 1},
  };
  WorkerTeam eight(8);
  for (const Case& c : cases)
    for (int headSize : {1, 32})
      for (WorkerTeam* team : {static_cast<WorkerTeam*>(nullptr), &eight}) {
        SCOPED_TRACE(::testing::Message() << c.name << ", head " << headSize);
        EXPECT_EQ(searchedRow(c.t, team, headSize), c.row);
      }
}

TEST(PairSearch, EqualsTheFullScanOnRandomNearTies) {
  // Criteria built from the scan's own threshold arithmetic: each value
  // 1e-6 below another (rounded as the scan rounds), give or take a unit in
  // the last place, or a fraction of the tolerance away, in random order.
  std::mt19937_64 rng(29);
  std::uniform_int_distribution<int> kind(0, 5);
  WorkerTeam eight(8);
  for (int round = 0; round < 300; ++round) {
    const int count = 8 + round % 60;
    std::vector<double> pool = {1.0};
    while (static_cast<int>(pool.size()) < 12) {
      const double base = pool[rng() % pool.size()];
      switch (kind(rng)) {
        case 0:
          pool.push_back(base - 1e-6);
          break;
        case 1:
          pool.push_back(below(base - 1e-6));
          break;
        case 2:
          pool.push_back(above(base - 1e-6));
          break;
        case 3:
          pool.push_back(base + 0.5e-6);
          break;
        case 4:
          pool.push_back(base - 0.9e-6);
          break;
        default:
          pool.push_back(base + 3e-6);
          break;
      }
    }
    std::vector<double> t(count);
    for (double& x : t) x = pool[rng() % pool.size()];
    SCOPED_TRACE(::testing::Message() << "round " << round);
    searchedRow(t, round % 2 ? &eight : nullptr, round % 3 ? 32 : 2);
  }
}

// The tree text of one build.
std::string builtText(const DoubleMatrix& D, int n, JoinMethod method,
                      const JoinSettings& settings) {
  SetPtr S(testing::speciesSet(n), freeSet);
  tree* T = method == JoinMethod::unj
                ? unj(D, S.get(), n, settings)
                : bionj(D, S.get(), n, method == JoinMethod::nj ? 1 : 0, settings);
  std::string text;
  NewickPrintTreeStr(T, text);
  freeTree(T);
  return text;
}

TEST(PairSearch, TreesAreThoseOfTheFullScanAtAnyThreadCount) {
  WorkerTeam two(2);
  WorkerTeam eight(8);
  for (const Family& family : families()) {
    std::mt19937_64 rng(31);
    for (int n : {4, 9, 64, 200}) {
      const DoubleMatrix D = family.make(n, rng);
      for (JoinMethod method : {JoinMethod::nj, JoinMethod::bionj, JoinMethod::unj}) {
        JoinSettings full;
        full.fullScan = true;
        const std::string expected = builtText(D, n, method, full);
        for (WorkerTeam* team : {static_cast<WorkerTeam*>(nullptr), &two, &eight})
          for (int headSize : {2, 0}) {
            SCOPED_TRACE(::testing::Message()
                         << family.name << ", n " << n << ", method " << static_cast<int>(method)
                         << ", workers " << (team ? team->size() : 1) << ", head " << headSize);
            JoinSettings fast;
            fast.team = team;
            fast.headSize = headSize;
            fast.sliceLeast = 8;
            EXPECT_EQ(builtText(D, n, method, fast), expected);
          }
      }
    }
  }
}

TEST(PairSearch, ScansOfNearTiesPassOverMostRows) {
  // Not a timing: where the search leaves its joins to the scan, the floors
  // the updates keep spare the scans most rows, on every method.
  const int n = 400;
  std::mt19937_64 rng(43);
  const DoubleMatrix D = structuredIntegers(n, rng);
  for (JoinMethod method : {JoinMethod::nj, JoinMethod::bionj, JoinMethod::unj}) {
    SCOPED_TRACE(::testing::Message() << "method " << static_cast<int>(method));
    PairSearchCounters counters;
    JoinSettings settings;
    settings.counters = &counters;
    builtText(D, n, method, settings);
    EXPECT_GT(counters.fullScans, n / 10);
    EXPECT_LT(counters.rowsScanned, counters.fullScans * n / 4);
  }
}

TEST(PairSearch, ReadsFewPairsOnTreeLikeData) {
  // Not a timing: the search must settle the joins itself, reading a small
  // share of what a scan of every pair reads.
  const int n = 600;
  std::mt19937_64 rng(37);
  const DoubleMatrix D = noisyAdditive(n, rng);
  PairSearchCounters counters;
  JoinSettings settings;
  settings.counters = &counters;
  builtText(D, n, JoinMethod::bionj, settings);
  EXPECT_EQ(counters.searches, n - 3);
  EXPECT_EQ(counters.fullScans, 0);
  double scanned = 0.0;
  for (int r = n; r >= 4; --r) scanned += 0.5 * r * (r - 1);
  EXPECT_LT(static_cast<double>(counters.pairsEvaluated), scanned / 50);
}

}  // namespace
}  // namespace dendrix
