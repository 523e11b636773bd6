/*
 * Lists the SPR and TBR moves of a tree, applies single moves to copies, and checks refinement
 * runs against tree lengths computed afresh. Moves are stored as node indexes rather than
 * pointers, which lets a move listed on one tree be looked up in its copy. The run checks follow
 * the refinement through a callback after every move, and compare its count, scores, weights and
 * log.
 */
#include "refine_moves.h"

#include <gtest/gtest.h>

#include <random>

#include "construct/bme_insertion.h"
#include "core/codes.h"
#include "core/format.h"
#include "core/matrix.h"
#include "refine/spr.h"
#include "refine/tbr.h"
#include "tree/newick_writer.h"
#include "tree_fixtures.h"

namespace dendrix::testing {

// Climbs from the head of f to the root. The edge leading into v counts as inside, because its
// head is v itself.
bool inSubtree(const edge* f, const node* v) {
  for (const node* x = f->head;; x = x->parentEdge->tail) {
    if (x == v) return true;
    if (!x->parentEdge) return false;
  }
}

std::vector<edge*> allEdges(tree* T) {
  std::vector<edge*> edges;
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e))
    edges.push_back(e);
  return edges;
}

std::vector<SPRMoveRef> allSPRMoves(tree* T) {
  std::vector<SPRMoveRef> moves;
  std::vector<edge*> edges = allEdges(T);
  for (edge* e : edges) {
    node* v = e->head;
    for (edge* f : edges) {
      if (!inSubtree(f, v)) {
        // Cutting off v's subtree merges the parent edge and the sibling edge into one, so
        // regrafting on either would give the same tree back. The same holds below for the child
        // edges of v when the other side moves.
        if (f != e->tail->parentEdge && f != siblingEdge(e))
          moves.push_back({0, v->index, f->head->index});
      } else if (f != e && f->tail != v) {
        moves.push_back({1, v->index, f->head->index});
      }
    }
  }
  return moves;
}

std::vector<TBRMoveRef> allTBRMoves(tree* T) {
  std::vector<TBRMoveRef> moves;
  std::vector<edge*> edges = allEdges(T);
  for (edge* e : edges) {
    node* v = e->head;
    // The value -1 means that this side stays where it was cut. The pair of two -1 values is left
    // out below, as it would move nothing.
    std::vector<int> tops{-1};
    std::vector<int> bottoms{-1};
    for (edge* f : edges) {
      // Unlike the SPR list, this one keeps the parent and sibling edges as top targets.
      if (!inSubtree(f, v))
        tops.push_back(f->head->index);
      else if (f != e && f->tail != v)
        bottoms.push_back(f->head->index);
    }
    for (int t : tops)
      for (int b : bottoms)
        if (t >= 0 || b >= 0) moves.push_back({v->index, t, b});
  }
  return moves;
}

tree* movedCopy(tree* T, const SPRMoveRef& m) {
  tree* C = copyTree(T);
  // Node and edge are looked up in the copy, so T stays unchanged and can serve for the next move.
  SPRTopShift(C, indexedNode(C, m.v), indexedEdge(C, m.f), m.kind == 1 ? ABOVE : BELOW);
  partitionSizes(C);
  return C;
}

tree* movedCopy(tree* T, const TBRMoveRef& m) {
  tree* C = copyTree(T);
  TBRswitch(C, indexedEdge(C, m.cut), m.top >= 0 ? indexedEdge(C, m.top) : nullptr,
            m.bottom >= 0 ? indexedEdge(C, m.bottom) : nullptr);
  partitionSizes(C);
  return C;
}

DoubleMatrix balancedTable(tree* T, const DoubleMatrix& D) {
  DoubleMatrix A = initDoubleMatrix(static_cast<std::size_t>(T->size));
  makeBMEAveragesTable(T, D, A);
  return A;
}

DoubleMatrix integerMatrix(int n, unsigned seed, int top) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> value(1, top);
  DoubleMatrix D = initDoubleMatrix(static_cast<std::size_t>(n));
  // One draw fills both halves, so the matrix is symmetric with whole distances from 1 to top. A
  // seed repeats its matrix within one standard library, but the distribution may give other
  // values in another.
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) D[i][j] = D[j][i] = value(rng);
  return D;
}

namespace {

template <class MoveRef>
double changeOf(tree* T, const MoveRef& m, const DoubleMatrix& D, int n) {
  tree* C = movedCopy(T, m);
  EXPECT_EQ(validateTree(C), "");
  // A negative change means that the move shortens the tree.
  double change = pauplinLength(C, D, n) - pauplinLength(T, D, n);
  freeTree(C);
  return change;
}

}  // namespace

double actualChange(tree* T, const SPRMoveRef& m, const DoubleMatrix& D, int n) {
  return changeOf(T, m, D, n);
}
double actualChange(tree* T, const TBRMoveRef& m, const DoubleMatrix& D, int n) {
  return changeOf(T, m, D, n);
}

int checkedRefinement(tree* T, const DoubleMatrix& D, int n, int start, const RefineRun& run) {
  int count = start;
  int moves = 0;
  double before = pauplinLength(T, D, n);
  run(&count, [&](tree* X, double score) {
    ++moves;
    // The run must raise the count before it calls back.
    EXPECT_EQ(count, start + moves);
    EXPECT_EQ(validateTree(X), "");
    double now = pauplinLength(X, D, n);
    EXPECT_NEAR(X->weight, now, 1e-9);
    // A score is four times the change in length: a score of -0.4 must go with a tree shorter by
    // 0.1. Moving `before` along makes each check cover one move only.
    EXPECT_NEAR(now - before, 0.25 * score, 1e-9);
    EXPECT_LT(score, -1e-7);
    before = now;
  });
  EXPECT_EQ(count, start + moves);
  EXPECT_NEAR(T->weight, pauplinLength(T, D, n), 1e-9);
  EXPECT_NEAR(totalLength(T), T->weight, 1e-9);
  return moves;
}

void expectMoveLog(const std::string& log, const char* moveName, int start, int moves,
                   double finalWeight) {
  std::string last =
      strFormat("\t%s  %5d: new tree length is %lf.\n", moveName, start + moves, finalWeight);
  // The assertion leaves the function here if the log is too short; otherwise the unsigned
  // subtraction below would wrap around. An empty log fails too, so at least one move is expected.
  ASSERT_GE(log.size(), last.size());
  EXPECT_EQ(log.substr(log.size() - last.size()), last);
  // Searching backwards from position 0 can match only at the start, so this tests how the first
  // line begins.
  EXPECT_EQ(log.rfind(strFormat("\t%s  %5d: new tree length is ", moveName, start + 1), 0), 0u);
  std::size_t lines = 0;
  for (char c : log) lines += c == '\n';
  EXPECT_EQ(lines, static_cast<std::size_t>(moves));
}

LoggedRun refineLogged(tree* start,
                       const std::function<void(tree* T, int* count, std::FILE* log)>& refine) {
  // Working on a copy leaves `start` as it was, so repeated runs begin from the same tree.
  tree* T = copyTree(start);
  LoggedRun run;
  std::FILE* file = std::tmpfile();
  refine(T, &run.count, file);
  run.log = readAll(file);
  std::fclose(file);
  NewickPrintTreeStr(T, run.newick);
  freeTree(T);
  return run;
}

void expectSameRun(const LoggedRun& run, const LoggedRun& first, int threads) {
  EXPECT_EQ(run.count, first.count) << threads << " threads";
  EXPECT_EQ(run.log, first.log) << threads << " threads";
  EXPECT_EQ(run.newick, first.newick) << threads << " threads";
}

}  // namespace dendrix::testing
