/*
 * Tests the TBR search against a slow reference, against recomputed tree lengths and through whole
 * runs. The reference scores each cut edge in a full cube, walking outward from the cut so that a
 * cell builds on its neighbour nearer the cut, and offers candidates in a fixed order in which the
 * first of equal scores wins. A reconnection has a top edge outside the cut subtree, a bottom edge
 * inside it, or both. Scores are four times the change in length. The averages table has to match
 * the current tree, so it is rebuilt after a switch.
 */
#include "refine/tbr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "construct/bme_insertion.h"
#include "core/codes.h"
#include "core/format.h"
#include "core/log.h"
#include "core/matrix.h"
#include "core/parallel.h"
#include "refine/spr.h"
#include "refine_moves.h"
#include "tree/newick_writer.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::actualChange;
using testing::allEdges;
using testing::allSPRMoves;
using testing::allTBRMoves;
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
using testing::TBRMoveRef;
using testing::validateTree;

class TBRTest : public ::testing::Test {
 protected:
  // Some tests turn verbose output on and leave it on; this puts it back before the next test.
  void TearDown() override { setLogLevel({}); }
};

// ---------------------------------------------------------------------------
// A straightforward transcription of the scoring with the full score cube
// W[v][x][y] of size^3, zeroed once per pass, against which the slice kept
// by the program must choose the same reconnection in every pass.

struct Cube {
  // The index is (v * n + x) * n + y, so with n = 20 the cell (2, 3, 4) is number 864. Cells with
  // x equal to y hold moves with one edge; cells with a bottom x and a top y hold what the bottom
  // adds to that top.
  std::size_t n;
  std::vector<double> w;
  explicit Cube(std::size_t order) : n(order), w(order * order * order, 0.0) {}
  double& operator()(const node* v, const node* x, const node* y) {
    return w[(static_cast<std::size_t>(v->index) * n + static_cast<std::size_t>(x->index)) * n +
             static_cast<std::size_t>(y->index)];
  }
};

// A is held by reference and must outlive this object. The first four members are filled by
// position in referenceBest, so their order matters there.
struct Reference {
  const DoubleMatrix& A;
  DoubleMatrix Q;
  Cube W;
  TBRMove best;

  double a(const node* x, const node* y) const {
    return A[static_cast<std::size_t>(x->index)][static_cast<std::size_t>(y->index)];
  }
  // The average from u, below the cut, to the part above the cut when that part is joined through
  // edge x. topBottom fills it before up reads it.
  double& q(const node* u, const node* x) {
    return Q[static_cast<std::size_t>(u->index)][static_cast<std::size_t>(x->index)];
  }
  static edge* par(const edge* e) { return e->tail->parentEdge; }

  int ties = 0;  // candidates equal to a best already held

  // The strict comparison keeps the earliest of equal candidates, which makes the order of calls
  // in find part of the expected result. Testing best.cut keeps candidates that merely equal the
  // start score from counting as ties while no move is held.
  void offer(double score, edge* cut, edge* top, edge* bottom) {
    if (score < best.score)
      best = TBRMove{score, cut, top, bottom};
    else if (best.cut && score == best.score)
      ++ties;
  }
  void offerTop(node* v, edge* e) { offer(W(v, e->head, e->head), v->parentEdge, e, nullptr); }

  // Walks down away from the cut. The run argument is the average from v to the parts already
  // passed, with the latest weighing one half; c is the weight v still has in averages taken
  // across the cut, halved at each step.
  void downDown(edge* e, node* v, node* ref, edge* from, node* prev, double run, double c) {
    node* x = e->head;
    node* sp = siblingEdge(e)->head;
    double R = run;
    if (from) {
      R = 0.5 * (run + a(v, prev));
      // The term with c takes v out of an old average and puts ref in its place. With a(sp, ref) =
      // 6, a(sp, v) = 4 and c = 0.5, an average of 5 becomes 6. Keep the grouping: results are
      // compared for exact equality, and another order of additions could change the last bits.
      W(v, x, x) = ((((a(sp, ref) - a(sp, v)) * c + a(sp, from->head)) + a(v, x)) - R) - a(sp, x) +
                   W(v, from->head, from->head);
      offerTop(v, e);
    }
    if (x->leftEdge) {
      downDown(x->leftEdge, v, ref, e, sp, R, 0.5 * c);
      downDown(x->rightEdge, v, ref, e, sp, R, 0.5 * c);
    }
  }

  // Handles an edge reached from its sibling or straight from the cut, where the third part at the
  // junction lies above the tail t. From its children on, the third part is an ordinary sibling,
  // so downDown takes over.
  void downSkew(edge* e, node* v, node* ref, edge* from, node* prev, double run, double c) {
    node* x = e->head;
    node* t = e->tail;
    if (from) {
      double R = 0.5 * (run + a(v, prev));
      W(v, x, x) = ((((a(ref, t) - a(v, t)) * c + a(from->head, t)) + a(v, x)) - R) - a(t, x) +
                   W(v, from->head, from->head);
      offerTop(v, e);
      run = R;
      c = 0.5 * c;
    } else {
      run = a(v, t);
      c = 0.5;
    }
    if (x->leftEdge) {
      downDown(x->leftEdge, v, ref, e, t, run, c);
      downDown(x->rightEdge, v, ref, e, t, run, c);
    }
  }

  // Climbs towards the root and at each level also turns into the sibling subtree. The first edge
  // touches the cut, so it gets no score and its cell stays 0 as the base for the next one. There
  // prev is ref again, so the first R is just a(v, ref).
  void downUp(edge* e, node* v, node* ref, edge* from, node* prev, double run, double c) {
    node* x = e->head;
    node* y = ref;
    if (from) {
      node* s2 = siblingEdge(from)->head;
      double R = 0.5 * (run + a(v, prev));
      W(v, x, x) = ((((a(s2, ref) - a(s2, v)) * c + a(s2, from->head)) + a(v, x)) - R) - a(s2, x) +
                   W(v, from->head, from->head);
      offerTop(v, e);
      y = s2;
      run = R;
      c = 0.5 * c;
    } else {
      run = a(ref, v);
      c = 0.5;
    }
    if (par(e)) {
      downUp(par(e), v, ref, e, y, run, c);
      downSkew(siblingEdge(e), v, ref, e, y, run, c);
    }
  }

  // Walks below v to find bottom edges, with ref as the other child of v. Without a top it scores
  // the bottom alone; with a top it needs W(v, t, t) and the q values for that top, so the
  // downward walks and topBottom have to run first.
  void up(edge* e, node* v, node* ref, edge* from, node* prev, double run, double c, edge* top) {
    node* x = e->head;
    node* sp = siblingEdge(e)->head;
    node* y = ref;
    if (!top) {
      if (from) {
        double R = 0.5 * (run + a(v, prev));
        W(v, x, x) = ((((a(ref, sp) - a(v, sp)) * c + a(from->head, sp)) + a(x, v)) - R) -
                     a(sp, x) + W(v, from->head, from->head);
        offer(W(v, x, x), v->parentEdge, nullptr, e);
        y = sp;
        run = R;
        c = 0.5 * c;
      } else {
        run = a(ref, v);
        c = 0.5;
      }
    } else {
      node* t = top->head;
      if (!from) {
        offer(W(v, t, t), v->parentEdge, top, nullptr);
        run = q(ref, t);
        c = 0.5;
      } else {
        double R = 0.5 * (run + q(prev, t));
        // Here q(x, t) is the distance to the upper part as joined at t, while a(sp, v) stays the
        // old average, because it is being removed from a(from->head, sp), which was measured
        // before the move.
        W(v, x, t) = ((((a(ref, sp) - a(sp, v)) * c + a(from->head, sp)) + q(x, t)) - R) -
                     a(sp, x) + W(v, from->head, t);
        // The bottom's share depends on the top, so the total is that share plus the top's own
        // score.
        offer(W(v, x, t) + W(v, t, t), v->parentEdge, top, e);
        y = sp;
        run = R;
        c = 0.5 * c;
      }
    }
    if (x->leftEdge) {
      up(x->leftEdge, v, ref, e, y, run, c, top);
      up(x->rightEdge, v, ref, e, y, run, c, top);
    }
  }

  void topBottom(node* u, double run, edge* cut, edge* x, edge* from, int direction) {
    bool first = from == cut;
    // Moving the join one edge on raises the weight of the part beyond x by a quarter and lowers
    // that of the parts already passed by as much. If q was 4, a(u, x) is 8 and run is 2, the new
    // value is 0.25 * 6 + 4 = 5.5. Beside the cut the upper part looks as it did before, so the
    // old average serves.
    q(u, x->head) = first ? a(u, cut->head) : 0.25 * (a(u, x->head) - run) + q(u, from->head);
    if (direction == 1) {
      if (!par(x)) return;
      double next =
          first ? a(u, siblingEdge(from)->head) : 0.5 * (run + a(u, siblingEdge(from)->head));
      edge* beside = siblingEdge(x);
      topBottom(u, next, cut, par(x), x, 1);
      topBottom(u, next, cut, beside, x, 2);
    } else {
      if (!x->head->leftEdge) return;
      // Reached from its sibling, x has passed the part above; reached from its parent, it has
      // passed its sibling.
      edge* y = from == siblingEdge(x) ? par(x) : siblingEdge(x);
      double next = first ? a(u, y->head) : 0.5 * (run + a(u, y->head));
      topBottom(u, next, cut, x->head->leftEdge, x, 2);
      topBottom(u, next, cut, x->head->rightEdge, x, 2);
    }
  }

  TBRMove find(tree* T) {
    best = TBRMove{};
    for (edge* e : allEdges(T)) {
      node* v = e->head;
      if (par(e)) {
        edge* s = siblingEdge(e);
        downUp(par(e), v, s->head, nullptr, nullptr, 0.0, 1.0);
        downSkew(s, v, s->tail, nullptr, nullptr, 0.0, 1.0);
        for (edge* f : allEdges(T)) {
          // Q is not cleared between cuts, so the rows of the nodes below this cut are rewritten
          // before both reads them.
          if (f == e || !inSubtree(f, v)) continue;
          topBottom(f->head, 0.0, e, par(e), e, 1);
          topBottom(f->head, 0.0, e, s, e, 2);
        }
      }
      // A leaf has no edges below it, so its moves with a top alone, offered above, are complete.
      if (!v->leftEdge) continue;
      edge* l = v->leftEdge;
      edge* r = v->rightEdge;
      auto both = [&](edge* top) {
        up(l, v, r->head, nullptr, nullptr, 0.0, 1.0, top);
        up(r, v, l->head, nullptr, nullptr, 0.0, 1.0, top);
      };
      // Bottom-only moves come before pairs. A top beside the cut leaves the upper part as it was,
      // so such a pair only ties with the bottom-only move, which then stays chosen.
      both(nullptr);
      // Climbs to the root edge, trying as tops the edges in the subtree beside the path and then
      // the edge above. Changing this order would change which of several equal moves wins.
      for (edge* g = e;;) {
        if (edge* beside = siblingEdge(g))
          for (edge* t : allEdges(T))
            if (inSubtree(t, beside->head)) both(t);
        g = par(g);
        if (!g) break;
        both(g);
      }
    }
    return best;
  }
};

TBRMove referenceBest(tree* T, const DoubleMatrix& A, int& ties) {
  std::size_t size = static_cast<std::size_t>(T->size);
  // A new cube for each pass, because the walks read cells beside the cut as 0 and values from an
  // earlier tree would spoil them. The edges in the returned move belong to T, so they stay valid
  // after ref is gone.
  Reference ref{A, initDoubleMatrix(size), Cube(size), TBRMove{}};
  TBRMove best = ref.find(T);
  ties += ref.ties;
  return best;
}

TEST_F(TBRTest, SliceChoosesWhatTheFullCubeChoosesInEveryPass) {
  int passes = 0;
  int moves = 0;
  int ties = 0;
  WorkerTeam pair(2), three(3);
  for (int n = 4; n <= 11; ++n) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
      std::mt19937_64 rng(seed * 131 + static_cast<unsigned>(n));
      tree* T = randomTree(n, rng);
      // Odd seeds use integer distances, which bring many equal scores; even seeds use random
      // ones.
      DoubleMatrix D = seed % 2 ? integerMatrix(n, seed * 17u + static_cast<unsigned>(n), 2)
                                : randomMatrix(n, rng);
      DoubleMatrix A = balancedTable(T, D);
      std::size_t size = static_cast<std::size_t>(T->size);
      // Reused over the passes of one tree, so leftovers from an earlier pass would show up as a
      // difference from the cube.
      TBRWork work = makeTBRWork(size);
      for (int pass = 0; pass < 50; ++pass) {
        TBRMove mine = findTBRMove(T, A, work);
        TBRMove cube = referenceBest(T, A, ties);
        ++passes;
        EXPECT_EQ(mine.score, cube.score) << "n " << n << " seed " << seed << " pass " << pass;
        EXPECT_EQ(mine.cut, cube.cut);
        EXPECT_EQ(mine.top, cube.top);
        EXPECT_EQ(mine.bottom, cube.bottom);
        // Cut edges shared among workers: the same reconnection.
        for (WorkerTeam* team : {&pair, &three}) {
          std::vector<TBRWork> perWorker;
          TBRMove shared = findTBRMove(T, A, perWorker, team);
          EXPECT_EQ(shared.score, cube.score) << team->size() << " workers";
          EXPECT_EQ(shared.cut, cube.cut) << team->size() << " workers";
          EXPECT_EQ(shared.top, cube.top) << team->size() << " workers";
          EXPECT_EQ(shared.bottom, cube.bottom) << team->size() << " workers";
        }
        // Stops before the switch if the gain is too small or no move was found, so a null cut is
        // not passed on.
        if (!(mine.score < -1e-7)) break;
        ++moves;
        TBRswitch(T, mine.cut, mine.top, mine.bottom);
        partitionSizes(T);
        // The switch makes A out of date; the next pass would score the old tree without this
        // rebuild.
        makeBMEAveragesTable(T, D, A);
      }
      freeTree(T);
    }
  }
  EXPECT_GT(moves, 40);
  // A run that stops by itself has one pass more than it has moves, so this fails if the limit of
  // 50 ended them all.
  EXPECT_GT(passes, moves);
  EXPECT_GT(ties, 100);  // equal candidates were met, so their order was compared
}

// ---------------------------------------------------------------------------

TEST_F(TBRTest, EveryScoreIsFourTimesTheChangeOfItsReconnection) {
  for (int n : {4, 5, 6, 8}) {
    for (unsigned seed = 1; seed <= 2; ++seed) {
      std::mt19937_64 rng(seed * 1000 + static_cast<unsigned>(n));
      tree* T = randomTree(n, rng);
      DoubleMatrix D = randomMatrix(n, rng);
      DoubleMatrix A = balancedTable(T, D);
      std::size_t size = static_cast<std::size_t>(T->size);
      TBRWork work = makeTBRWork(size);
      std::vector<TBRMoveRef> moves = allTBRMoves(T);
      for (edge* e : allEdges(T)) {
        TBRMove best;
        assignTBRCutWeights(T, e, A, work, best);
        for (const TBRMoveRef& m : moves) {
          // The work slice holds the scores of one cut at a time, so moves of other cuts wait for
          // their turn.
          if (m.cut != e->head->index) continue;
          // A missing edge has a negative index, which turns into a huge number here; the choice
          // below avoids indexing with it.
          std::size_t t = static_cast<std::size_t>(m.top);
          std::size_t b = static_cast<std::size_t>(m.bottom);
          double predicted = m.top < 0      ? work.single[b]
                             : m.bottom < 0 ? work.single[t]
                                            : TBRPairScore(work, t, b) + work.single[t];
          EXPECT_NEAR(0.25 * predicted, actualChange(T, m, D, n), 1e-9)
              << "n " << n << " cut " << m.cut << " top " << m.top << " bottom " << m.bottom;
        }
      }
      freeTree(T);
    }
  }
}

// Runs TBR with an observer that checks every move against independent
// computations; returns the number of moves.
int checkedTBR(tree* T, const DoubleMatrix& D, int n, std::FILE* file = nullptr, int start = 0) {
  // Unlike SPR in its tests, TBR is handed a table that already holds the averages of T.
  DoubleMatrix A = balancedTable(T, D);
  return checkedRefinement(T, D, n, start, [&](int* count, const RefineObserver& observer) {
    TBR(T, A, D, count, file, observer);
  });
}

TEST_F(TBRTest, EveryMoveLowersThePauplinLengthAsPredictedUntilNoneHelps) {
  int total = 0;
  for (int n : {7, 9}) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      std::mt19937_64 rng(seed * 3 + static_cast<unsigned>(n));
      tree* T = randomTree(n, rng);
      DoubleMatrix D = randomMatrix(n, rng);
      total += checkedTBR(T, D, n);
      double length = pauplinLength(T, D, n);
      for (const TBRMoveRef& m : allTBRMoves(T)) {
        tree* C = movedCopy(T, m);
        EXPECT_GE(pauplinLength(C, D, n) - length, -0.25e-7 - 1e-9);
        freeTree(C);
      }
      freeTree(T);
    }
  }
  EXPECT_GT(total, 5);
}

TEST_F(TBRTest, LargerTreesStayConsistent) {
  for (unsigned seed = 1; seed <= 2; ++seed) {
    std::mt19937_64 rng(seed + 77);
    int n = 30;
    tree* T = randomTree(n, rng);
    DoubleMatrix D = randomMatrix(n, rng);
    EXPECT_GT(checkedTBR(T, D, n), 3);
    freeTree(T);
  }
}

// A start tree one reconnection (with both a top and a bottom edge) away from
// the generating tree of an additive matrix, and no single SPR away from it:
// TBR must return to the generating tree in one move.
TEST_F(TBRTest, FindsTheGeneratingTreeWhereOneSPRCannot) {
  int found = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937_64 rng(seed * 5);
    int n = 9 + static_cast<int>(seed % 3);
    tree* G = randomTree(n, rng);
    DoubleMatrix D = testing::additiveMatrix(G, n);
    std::set<std::string> target = splits(G, n);
    std::vector<TBRMoveRef> moves = allTBRMoves(G);
    tree* T = nullptr;
    for (int attempt = 0; attempt < 200 && !T; ++attempt) {
      const TBRMoveRef& m = moves[rng() % moves.size()];
      // A move with one edge is no use here: the start must differ from G by both a top and a
      // bottom.
      if (m.top < 0 || m.bottom < 0) continue;
      tree* C = movedCopy(G, m);
      bool sprReaches = false;
      for (const SPRMoveRef& s : allSPRMoves(C)) {
        tree* X = movedCopy(C, s);
        sprReaches = splits(X, n) == target;
        freeTree(X);
        if (sprReaches) break;
      }
      if (!sprReaches)
        T = C;
      else
        freeTree(C);
    }
    // A seed without a suitable start is skipped; the check at the end demands that at least 4 of
    // the 6 seeds had one.
    if (!T) {
      freeTree(G);
      continue;
    }
    ++found;
    EXPECT_EQ(checkedTBR(T, D, n), 1) << "seed " << seed;
    EXPECT_EQ(splits(T, n), target) << "seed " << seed;
    freeTree(T);
    freeTree(G);
  }
  EXPECT_GE(found, 4);
}

TEST_F(TBRTest, ThreeLeavesHaveNoReconnection) {
  std::mt19937_64 rng(3);
  tree* T = randomTree(3, rng);
  DoubleMatrix D = randomMatrix(3, rng);
  std::FILE* info = std::tmpfile();
  EXPECT_EQ(checkedTBR(T, D, 3, info, 2), 0);
  EXPECT_EQ(readAll(info), "");
  std::fclose(info);
  freeTree(T);
}

TEST_F(TBRTest, ReportsTheBalancedLengthBeforeTheFirstMove) {
  std::mt19937_64 rng(12);
  int n = 10;
  tree* T = randomTree(n, rng);  // lengths of its own, not balanced ones
  DoubleMatrix D = randomMatrix(n, rng);
  DoubleMatrix A = balancedTable(T, D);
  // Taken before the run, because TBR may change T and the message must give the length of the
  // start tree.
  double balanced = pauplinLength(T, D, n);
  setLogLevel({.verbose = true});
  int count = 0;
  ::testing::internal::CaptureStdout();
  TBR(T, A, D, &count, nullptr);
  std::string out = ::testing::internal::GetCapturedStdout();
  // Searching backwards from position 0 can match only at the start, so the message has to be the
  // first output.
  EXPECT_EQ(out.rfind(strFormat("\n  . Before TBR: tree length is %lf.\n", balanced), 0), 0u);
  freeTree(T);
}

TEST_F(TBRTest, AMoveWithoutABottomEdgeNamesNone) {
  // Find a tree whose first reconnection has a single part, then check the
  // verbose line names the missing edge.
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937_64 rng(seed);
    int n = 8;
    tree* T = randomTree(n, rng);
    DoubleMatrix D = randomMatrix(n, rng);
    DoubleMatrix A = balancedTable(T, D);
    std::size_t size = static_cast<std::size_t>(T->size);
    TBRWork work = makeTBRWork(size);
    TBRMove best = findTBRMove(T, A, work);
    // The score must also pass the cutoff, or TBR would not carry out the move and there would be
    // no line to find.
    if (best.score < -1e-7 && best.top && !best.bottom) {
      setLogLevel({.verbose = true});
      int count = 0;
      ::testing::internal::CaptureStdout();
      TBR(T, A, D, &count, nullptr);
      std::string out = ::testing::internal::GetCapturedStdout();
      setLogLevel({});
      // The labels are read after the run, so the edges in best must still exist and the tree is
      // freed afterwards.
      EXPECT_NE(
          out.find(strFormat("  . TBR #1: Splitting edge %s: top edge %s, bottom edge none.\n",
                             best.cut->label.c_str(), best.top->label.c_str())),
          std::string::npos);
      freeTree(T);
      return;
    }
    freeTree(T);
  }
  FAIL() << "no tree with a top-only first move";
}

// A whole refinement with the scoring shared by teams of every size makes
// the reconnections of one thread: the same log, count and tree.
TEST_F(TBRTest, EveryTeamSizeMakesTheMovesOfOneThread) {
  std::mt19937_64 rng(73);
  const int n = 40;
  DoubleMatrix D = randomMatrix(n, rng);
  tree* start = randomTree(n, rng);
  testing::LoggedRun first;
  for (int threads : {1, 2, 3, 8}) {
    WorkerTeam team(threads);
    const testing::LoggedRun run =
        testing::refineLogged(start, [&](tree* T, int* count, std::FILE* log) {
          DoubleMatrix A = initDoubleMatrix(static_cast<std::size_t>(T->size));
          // TBR expects a filled table and changes it as it goes, so each team size starts from a
          // fresh one.
          makeBMEAveragesTable(T, D, A);
          TBR(T, A, D, count, log, nullptr, &team);
        });
    if (threads == 1) {
      // With too few moves, equal logs would prove little about the teams.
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
