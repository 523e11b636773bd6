// What every refiner promises, checked on each of the four (OLS NNI,
// balanced NNI, SPR, TBR) by one typed suite: distances a tree fits exactly
// give back that tree and its lengths, trees too small to rearrange are left
// alone, the refined tree is never longer under the refiner's criterion, and
// a run leaves nothing behind that changes the next one. Subtree sizes are
// checked where the refiner keeps them (OLS NNI reads them).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "bme_helpers.h"
#include "core/format.h"
#include "core/log.h"
#include "criterion/balanced_averages.h"
#include "criterion/ols_averages.h"
#include "ols_checks.h"
#include "refine/bnni.h"
#include "refine/nni.h"
#include "refine/spr.h"
#include "refine/tbr.h"
#include "refine_moves.h"
#include "tree/newick_writer.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

// Each refiner: how the driver prepares its table, runs it, and gives the
// final lengths, and the tree length it lowers.
struct OLSNNIRefiner {
  static constexpr bool keepsSizes = true;
  // The start the driver gives it: the insertion of the same criterion.
  static tree* start(const DoubleMatrix& D, int n) {
    DoubleMatrix table = initDoubleMatrix(static_cast<std::size_t>(2 * n - 2));
    return testing::buildOLS(D, n, table);
  }
  static void refine(tree* T, const DoubleMatrix& D, DoubleMatrix& A, int* count, std::FILE* file) {
    makeOLSAveragesTable(T, D, A);
    NNI(T, A, count, file);
    assignOLSWeights(T, A);
  }
  static double length(tree* T, const DoubleMatrix& D, int n) {
    return testing::leastSquaresTreeLength(T, D, n);
  }
};

// The three balanced refiners start from balanced insertion and lower
// Pauplin's length; none keeps the subtree sizes.
struct BalancedRefiner {
  static constexpr bool keepsSizes = false;
  static tree* start(const DoubleMatrix& D, int n) {
    DoubleMatrix table;
    return testing::buildBME(D, n, table);
  }
  static double length(tree* T, const DoubleMatrix& D, int n) {
    return testing::pauplinLength(T, D, n);
  }
};

struct BalancedNNIRefiner : BalancedRefiner {
  static void refine(tree* T, const DoubleMatrix& D, DoubleMatrix& A, int* count, std::FILE* file) {
    makeBMEAveragesTable(T, D, A);
    bNNI(T, A, count, file);
    assignBMEWeights(T, A);
  }
};

struct SPRRefiner : BalancedRefiner {
  static void refine(tree* T, const DoubleMatrix& D, DoubleMatrix& A, int* count, std::FILE* file) {
    SPR(T, D, A, count, file);
  }
};

struct TBRRefiner : BalancedRefiner {
  static void refine(tree* T, const DoubleMatrix& D, DoubleMatrix& A, int* count, std::FILE* file) {
    makeBMEAveragesTable(T, D, A);
    TBR(T, A, D, count, file);
  }
};

template <typename Refiner>
class RefinerContract : public ::testing::Test {
 protected:
  // Refines a copy of `start`, logging to `file` (a scratch file when
  // null: balanced NNI always logs), and returns it; the caller frees it.
  static tree* refined(tree* start, const DoubleMatrix& D, int* count, std::FILE* file = nullptr) {
    tree* T = copyTree(start);
    assignAllSizeFields(T);
    DoubleMatrix A = initDoubleMatrix(static_cast<std::size_t>(T->size));
    testing::InfoFile scratch;
    Refiner::refine(T, D, A, count, file ? file : scratch.file);
    return T;
  }
  static std::string newick(tree* T) {
    std::string text;
    NewickPrintTreeStr(T, text);
    return text;
  }
};

using Refiners = ::testing::Types<OLSNNIRefiner, BalancedNNIRefiner, SPRRefiner, TBRRefiner>;
class RefinerNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    if (std::is_same_v<T, OLSNNIRefiner>) return "OLSNNI";
    if (std::is_same_v<T, BalancedNNIRefiner>) return "BalancedNNI";
    if (std::is_same_v<T, SPRRefiner>) return "SPR";
    return "TBR";
  }
};
TYPED_TEST_SUITE(RefinerContract, Refiners, RefinerNames);

// SPR and TBR log every move: one line a move in the information file,
// numbered on from the counter as it came in, the last carrying the final
// length; and, verbose, the length before the first move, the lines of
// every move and the final length.
TEST(MoveLogs, EveryMoveOfSPRAndTBRIsLoggedInBothLogs) {
  using Run = std::function<void(tree * T, const DoubleMatrix& D, int* count, std::FILE* file,
                                 const RefineObserver& observer)>;
  struct Case {
    const char* name;
    unsigned seed;
    int n;
    int start;  // the counter as it comes in
    Run run;
    std::vector<std::string> linesPerMove;  // each written once a move
    const char* numberedLine;               // a line numbered by its move (first and last), or null
  };
  const std::vector<Case> cases = {
      {"SPR",
       5,
       12,
       7,
       [](tree* T, const DoubleMatrix& D, int* count, std::FILE* file, const RefineObserver& seen) {
         DoubleMatrix A = initDoubleMatrix(static_cast<std::size_t>(T->size));
         SPR(T, D, A, count, file, seen);
       },
       {"  . Swapping tree below ", "  . New tree length should be ", "  . SPR "},
       nullptr},
      {"TBR",
       8,
       14,
       3,
       [](tree* T, const DoubleMatrix& D, int* count, std::FILE* file, const RefineObserver& seen) {
         DoubleMatrix A = testing::balancedTable(T, D);
         TBR(T, A, D, count, file, seen);
       },
       {"  . Old tree length is "},
       "  . TBR #%d: Splitting edge "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 rng(c.seed);
    tree* T = testing::randomTree(c.n, rng);
    DoubleMatrix D = testing::randomMatrix(c.n, rng);
    tree* U = copyTree(T);
    std::FILE* info = std::tmpfile();
    const int moves = testing::checkedRefinement(
        T, D, c.n, c.start,
        [&](int* count, const RefineObserver& observer) { c.run(T, D, count, info, observer); });
    ASSERT_GT(moves, 1);
    testing::expectMoveLog(testing::readAll(info), c.name, c.start, moves, T->weight);
    std::fclose(info);

    setLogLevel({.verbose = true});
    int count = 0;
    ::testing::internal::CaptureStdout();
    c.run(U, D, &count, nullptr, {});
    std::string out = ::testing::internal::GetCapturedStdout();
    setLogLevel({});
    EXPECT_EQ(count, moves);
    EXPECT_EQ(out.rfind(strFormat("\n  . Before %s: tree length is ", c.name), 0), 0u);
    for (const std::string& line : c.linesPerMove)
      EXPECT_EQ(testing::occurrences(out, line), static_cast<std::size_t>(moves)) << line;
    for (int move : {1, moves}) {
      if (c.numberedLine) {
        EXPECT_NE(out.find(strFormat(c.numberedLine, move)), std::string::npos) << move;
      }
    }
    const std::string final =
        strFormat("  . %s %5d: new tree length is %lf.\n", c.name, moves, U->weight);
    EXPECT_EQ(out.substr(out.size() - final.size()), final);
    freeTree(T);
    freeTree(U);
  }
}

// Distances that a tree fits exactly lead back from the insertion's start
// to its topology and its branch lengths.
TYPED_TEST(RefinerContract, AdditiveDistancesGiveBackTheGeneratingTree) {
  std::mt19937_64 rng(97);
  for (int n : {4, 5, 6, 10, 12, 20, 40, 50, 150}) {
    for (int round = 0; round < (n > 50 ? 1 : 3); ++round) {
      SCOPED_TRACE("n = " + std::to_string(n) + ", round " + std::to_string(round));
      tree* G = testing::randomTree(n, rng);
      DoubleMatrix D = testing::additiveMatrix(G, n);
      tree* start = TypeParam::start(D, n);
      int count = 0;
      tree* T = this->refined(start, D, &count);
      ASSERT_EQ(testing::validateTree(T, TypeParam::keepsSizes), "");
      EXPECT_EQ(testing::splits(T, n), testing::splits(G, n));
      const auto expected = testing::lengthsBySide(G);
      for (const auto& [side, length] : testing::lengthsBySide(T))
        EXPECT_NEAR(length, expected.at(side), 1e-6) << side;
      freeTree(T);
      freeTree(start);
      freeTree(G);
    }
  }
}

TYPED_TEST(RefinerContract, TreesTooSmallToRearrangeKeepTheirTopology) {
  std::mt19937_64 rng(5);
  for (int n : {2, 3}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    tree* start = testing::randomTree(n, rng);
    DoubleMatrix D = testing::randomMatrix(n, rng);
    int count = 7;
    tree* T = this->refined(start, D, &count);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(testing::validateTree(T, TypeParam::keepsSizes), "");
    EXPECT_EQ(testing::splits(T, n), testing::splits(start, n));
    freeTree(T);
    freeTree(start);
  }
}

TYPED_TEST(RefinerContract, RefinedTreeIsNeverLongerThanItsStart) {
  std::mt19937_64 rng(61);
  for (int n : {5, 9, 25, 60}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    tree* start = testing::randomTree(n, rng);
    DoubleMatrix D = testing::randomMatrix(n, rng);
    int count = 0;
    tree* T = this->refined(start, D, &count);
    ASSERT_EQ(testing::validateTree(T, TypeParam::keepsSizes), "");
    EXPECT_LE(TypeParam::length(T, D, n), TypeParam::length(start, D, n) + 1e-9);
    freeTree(T);
    freeTree(start);
  }
}

// A run on other data between two runs on the same data changes nothing:
// no state of one refinement leaks into the next (trees, log and lengths,
// to the bit, are those of the first run).
TYPED_TEST(RefinerContract, ARunInBetweenChangesNothing) {
  std::mt19937_64 rng(83);
  const int n = 30;
  tree* start = testing::randomTree(n, rng);
  DoubleMatrix D = testing::randomMatrix(n, rng);
  tree* other = testing::randomTree(n + 7, rng);
  DoubleMatrix E = testing::randomMatrix(n + 7, rng);
  std::string texts[2], logs[2];
  for (int run = 0; run < 2; ++run) {
    testing::InfoFile info;
    int count = 0;
    tree* T = this->refined(start, D, &count, info.file);
    texts[run] = this->newick(T);
    logs[run] = info.text();
    freeTree(T);
    int otherCount = 0;
    freeTree(this->refined(other, E, &otherCount));
  }
  EXPECT_EQ(texts[0], texts[1]);
  EXPECT_EQ(logs[0], logs[1]);
  freeTree(start);
  freeTree(other);
}

}  // namespace
}  // namespace dendrix
