/*
 * Tests the SPR search from three sides: its scores against recomputed tree lengths, its choice
 * against a plain scan of full score tables, and whole runs against an observer or a one-thread
 * run. Trees and matrices come from seeded generators, so a failing case can be repeated. The
 * averages table A describes one tree shape, so it must be built for the tree being scored and is
 * stale once that tree changes. Moves are named by index where they have to carry over to a copy,
 * because node and edge pointers belong to one tree.
 */
#include "refine/spr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "construct/bme_insertion.h"
#include "core/codes.h"
#include "core/format.h"
#include "core/log.h"
#include "core/matrix.h"
#include "core/parallel.h"
#include "refine_moves.h"
#include "tree/newick_writer.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::actualChange;
using testing::allEdges;
using testing::allSPRMoves;
using testing::balancedTable;
using testing::checkedRefinement;
using testing::expectMoveLog;
using testing::inSubtree;
using testing::integerMatrix;
using testing::movedCopy;
using testing::occurrences;
using testing::pauplinLength;
using testing::randomMatrix;
using testing::randomTree;
using testing::readAll;
using testing::splits;
using testing::SPRMoveRef;
using testing::validateTree;

class SPRTest : public ::testing::Test {
 protected:
  // The log level outlives a test, so it goes back to the default here and cannot leak into the
  // next one.
  void TearDown() override { setLogLevel({}); }
};

// Runs SPR with an observer that checks every move against independent
// computations; returns the number of moves.
int checkedSPR(tree* T, const DoubleMatrix& D, int n, std::FILE* file = nullptr, int start = 0) {
  // A is sized to the tree but not filled: SPR also gets D and builds the averages from it,
  // whereas the tests that score a single pass fill A with balancedTable first.
  DoubleMatrix A = initDoubleMatrix(static_cast<std::size_t>(T->size));
  return checkedRefinement(T, D, n, start, [&](int* count, const RefineObserver& observer) {
    SPR(T, D, A, count, file, observer);
  });
}

// No move of the neighbourhood shortens T by what SPR would have taken.
void expectSPRLocalOptimum(tree* T, const DoubleMatrix& D, int n) {
  double length = pauplinLength(T, D, n);
  for (const SPRMoveRef& m : allSPRMoves(T)) {
    tree* C = movedCopy(T, m);
    // A score is four times a length change, so 1e-7 on the score scale is 0.25e-7 in length, and
    // 1e-9 more absorbs rounding. A move that would save 2e-8 is tolerated; one that would save
    // 3e-8 fails.
    EXPECT_GE(pauplinLength(C, D, n) - length, -0.25e-7 - 1e-9)
        << "kind " << m.kind << " v " << m.v << " f " << m.f;
    freeTree(C);
  }
}

TEST_F(SPRTest, EveryScoreIsFourTimesTheChangeOfItsMove) {
  for (int n : {4, 5, 7, 9, 12}) {
    for (unsigned seed = 1; seed <= 2; ++seed) {
      std::mt19937_64 rng(seed * 100 + static_cast<unsigned>(n));
      tree* T = randomTree(n, rng);
      DoubleMatrix D = randomMatrix(n, rng);
      DoubleMatrix A = balancedTable(T, D);
      std::vector<edge*> edges = allEdges(T);
      // W is shared by the cut edges, so a score left over from the previous one would show up as
      // a nonzero cell in the checks below.
      SPRScores W;
      for (edge* e : edges) {
        node* v = e->head;
        assignSPRWeights(T, v, A, W);
        for (edge* f : edges) {
          std::size_t fi = static_cast<std::size_t>(f->head->index);
          // The two other edges that meet e at its tail are no targets: joining v to either gives
          // back the same tree. Where e hangs from the root the parent edge is null and excludes
          // nothing.
          bool downTarget = !inSubtree(f, v) && f != e->tail->parentEdge && f != siblingEdge(e);
          bool upTarget = inSubtree(f, v) && f != e && f->tail != v;
          // A score of -0.8 must mean a length change of -0.2. Cells that are no target have to be
          // exactly 0, or a scan for scores below 0 could pick a move that does not exist.
          if (downTarget)
            EXPECT_NEAR(0.25 * W.down[fi],
                        actualChange(T, SPRMoveRef{0, v->index, f->head->index}, D, n), 1e-9);
          else
            EXPECT_EQ(W.down[fi], 0.0);
          if (upTarget)
            EXPECT_NEAR(0.25 * W.up[fi],
                        actualChange(T, SPRMoveRef{1, v->index, f->head->index}, D, n), 1e-9);
          else
            EXPECT_EQ(W.up[fi], 0.0);
        }
      }
      freeTree(T);
    }
  }
}

TEST_F(SPRTest, EveryMoveLowersThePauplinLengthAsPredictedUntilNoneHelps) {
  int total = 0;
  for (int n : {8, 11, 14}) {
    for (unsigned seed = 1; seed <= 2; ++seed) {
      std::mt19937_64 rng(seed * 7 + static_cast<unsigned>(n));
      tree* T = randomTree(n, rng);
      DoubleMatrix D = randomMatrix(n, rng);
      total += checkedSPR(T, D, n);
      expectSPRLocalOptimum(T, D, n);
      freeTree(T);
    }
  }
  EXPECT_GT(total, 6);  // the random starts were far from their optima
}

// The move a scan of the full score tables in (kind, node, target) order
// picks, as the table was meant to be read: first strict minimum below 0.
SPRMove scanFullTables(tree* T, const DoubleMatrix& A) {
  std::size_t size = static_cast<std::size_t>(T->size);
  std::vector<std::vector<std::vector<double>>> W(
      2, std::vector<std::vector<double>>(size, std::vector<double>(size)));
  SPRScores row;
  for (edge* e : allEdges(T)) {
    assignSPRWeights(T, e->head, A, row);
    W[0][static_cast<std::size_t>(e->head->index)] = row.down;
    W[1][static_cast<std::size_t>(e->head->index)] = row.up;
  }
  SPRMove best;
  // The scan keeps indices and looks up the pointers at the end. If -1 is still there, no score
  // beat the start value and best keeps its initial v and f.
  int bv = -1;
  int bf = -1;
  for (int k = 0; k < 2; ++k)
    for (std::size_t v = 0; v < size; ++v)
      for (std::size_t f = 0; f < size; ++f)
        if (W[k][v][f] < best.score) {
          // Equal scores do not get here: of -2 at (0, 3, 5) and -2 at (1, 1, 4) the first one
          // stays.
          best.score = W[k][v][f];
          best.kind = k;
          bv = static_cast<int>(v);
          bf = static_cast<int>(f);
        }
  if (bv >= 0) {
    best.v = indexedNode(T, bv);
    best.f = indexedEdge(T, bf);
  }
  return best;
}

TEST_F(SPRTest, ChoiceAmongEqualScoresIsTheFirstInKindNodeTargetOrder) {
  int tiedCases = 0;
  int kindTies = 0;  // a down move chosen over an up move of equal score
  WorkerTeam pair(2), three(3);
  for (int n = 5; n <= 12; ++n) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
      std::mt19937_64 rng(seed * 31 + static_cast<unsigned>(n));
      tree* T = randomTree(n, rng);
      // Averages of integers by repeated halving, such as 1.5 from 1 and 2, are exact in binary at
      // these tree sizes, so ties are true ties and not blurred by rounding.
      DoubleMatrix D = integerMatrix(n, seed + 1000u * static_cast<unsigned>(n), 2);
      DoubleMatrix A = balancedTable(T, D);
      SPRScores W;
      SPRMove mine = findSPRMove(T, A, W);
      SPRMove scan = scanFullTables(T, A);
      EXPECT_EQ(mine.score, scan.score);
      EXPECT_EQ(mine.kind, scan.kind);
      EXPECT_EQ(mine.v, scan.v);
      EXPECT_EQ(mine.f, scan.f);
      // Nodes shared among workers, their bests merged: the same choice.
      for (WorkerTeam* team : {&pair, &three}) {
        std::vector<SPRScores> perWorker;
        SPRMove shared = findSPRMove(T, A, perWorker, team);
        EXPECT_EQ(shared.score, scan.score) << team->size() << " workers";
        EXPECT_EQ(shared.kind, scan.kind) << team->size() << " workers";
        EXPECT_EQ(shared.v, scan.v) << team->size() << " workers";
        EXPECT_EQ(shared.f, scan.f) << team->size() << " workers";
      }
      // Count the cases where the minimum is shared, so that the comparison
      // above is known to have exercised ties.
      int ties = 0;
      bool upTies = false;
      for (const SPRMoveRef& m : allSPRMoves(T)) {
        assignSPRWeights(T, indexedNode(T, m.v), A, W);
        double s = m.kind == 0 ? W.down[static_cast<std::size_t>(m.f)]
                               : W.up[static_cast<std::size_t>(m.f)];
        // Without an improving move scan.v is null, and moves that equal the start score must not
        // count as ties.
        if (scan.v && s == scan.score) {
          ++ties;
          upTies = upTies || m.kind == 1;
        }
      }
      if (ties > 1) ++tiedCases;
      if (ties > 1 && upTies && scan.kind == 0) ++kindTies;
      freeTree(T);
    }
  }
  // There are 96 cases, 8 sizes with 12 seeds; if too few of them had ties, the comparison would
  // say little about order.
  EXPECT_GT(tiedCases, 20);
  EXPECT_GT(kindTies, 5);
}

// The generating tree of an additive matrix is the unique balanced optimum;
// from a tree one move away SPR must return to it in one move.
TEST_F(SPRTest, FindsTheGeneratingTreeFromOneMoveAway) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    std::mt19937_64 rng(seed);
    int n = 10 + static_cast<int>(seed);
    tree* G = randomTree(n, rng);
    DoubleMatrix D = testing::additiveMatrix(G, n);
    std::vector<SPRMoveRef> moves = allSPRMoves(G);
    for (int kind : {0, 1}) {
      tree* T = nullptr;
      for (int attempt = 0; attempt < 1000 && !T; ++attempt) {
        const SPRMoveRef& m = moves[rng() % moves.size()];
        if (m.kind != kind) continue;
        tree* C = movedCopy(G, m);
        // Some moves may rebuild the same tree. Such a copy already has the splits of G, and the
        // expected count of one move would be wrong for it.
        if (splits(C, n) != splits(G, n))
          T = C;
        else
          freeTree(C);
      }
      ASSERT_NE(T, nullptr);
      EXPECT_EQ(checkedSPR(T, D, n), 1) << "seed " << seed << " kind " << kind;
      EXPECT_EQ(splits(T, n), splits(G, n)) << "seed " << seed << " kind " << kind;
      freeTree(T);
    }
    freeTree(G);
  }
}

TEST_F(SPRTest, ThreeLeavesHaveNoMove) {
  std::mt19937_64 rng(3);
  tree* T = randomTree(3, rng);
  DoubleMatrix D = randomMatrix(3, rng);
  std::FILE* info = std::tmpfile();
  // The start value 4 must not appear in the result, which counts the moves made in this run.
  EXPECT_EQ(checkedSPR(T, D, 3, info, 4), 0);
  EXPECT_EQ(readAll(info), "");
  EXPECT_EQ(validateTree(T), "");
  std::fclose(info);
  freeTree(T);
}

TEST_F(SPRTest, TwoLeavesGetTheirDistance) {
  std::mt19937_64 rng(2);
  tree* T = randomTree(2, rng);
  DoubleMatrix D = randomMatrix(2, rng);
  EXPECT_EQ(checkedSPR(T, D, 2), 0);
  // No move is possible, yet the lengths still have to be set: the single edge carries the whole
  // distance.
  EXPECT_NEAR(T->root->leftEdge->distance, D[0][1], 1e-12);
  freeTree(T);
}

TEST_F(SPRTest, MovesOntoTheEdgesBesideTheParentChangeNothing) {
  std::mt19937_64 rng(11);
  int n = 9;
  tree* T = randomTree(n, rng);
  for (edge* e : allEdges(T)) {
    edge* up = e->tail->parentEdge;
    // An edge that hangs from the root has no edge above it to move onto.
    if (!up) continue;
    for (edge* f : {up, siblingEdge(e), e}) {
      tree* C = copyTree(T);
      // C has its own nodes and edges, so v and the target are looked up again by index; pointers
      // from T would alter the wrong tree.
      SPRDownShift(C, indexedNode(C, e->head->index), indexedEdge(C, f->head->index));
      EXPECT_EQ(validateTree(C), "");
      EXPECT_EQ(splits(C, n), splits(T, n));
      freeTree(C);
    }
  }
  freeTree(T);
}

// A whole refinement with the scoring shared by teams of every size makes
// the moves of one thread: the same log, count and tree, bit for bit.
TEST_F(SPRTest, EveryTeamSizeMakesTheMovesOfOneThread) {
  std::mt19937_64 rng(67);
  const int n = 60;
  DoubleMatrix D = randomMatrix(n, rng);
  tree* start = randomTree(n, rng);
  testing::LoggedRun first;
  for (int threads : {1, 2, 3, 8}) {
    WorkerTeam team(threads);
    const testing::LoggedRun run =
        testing::refineLogged(start, [&](tree* T, int* count, std::FILE* log) {
          DoubleMatrix A = initDoubleMatrix(static_cast<std::size_t>(T->size));
          SPR(T, D, A, count, log, nullptr, &team);
        });
    // The one-thread run must come first in the list, since the other runs are compared with it.
    if (threads == 1) {
      EXPECT_GT(run.count, 5);
      first = run;
      continue;
    }
    testing::expectSameRun(run, first, threads);
  }
  freeTree(start);
}

}  // namespace
}  // namespace dendrix
