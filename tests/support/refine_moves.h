// Independent enumeration of the SPR and TBR neighbourhoods of a tree, for
// the refinement tests: every move is made on a copy and judged by Pauplin's
// formula, so a test can compare predicted scores with actual changes and
// check that a refined tree has no improving move left.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "refine/spr.h"
#include "tree/tree.h"

namespace dendrix::testing {

// True when edge f lies in the subtree of node v (f's head is v or below it).
bool inSubtree(const edge* f, const node* v);

// The edges of T in depthFirstTraverse order.
std::vector<edge*> allEdges(tree* T);

// A subtree move by indexes: kind 0 moves the subtree below node v onto edge
// f (head index) outside it; kind 1 moves the rest of the tree, hanging at
// v, onto f at least two levels below v.
struct SPRMoveRef {
  int kind;
  int v;
  int f;
};
// Every move of T that changes the tree: down moves except onto the edges on
// either side of v's parent node, up moves except onto v's child edges.
std::vector<SPRMoveRef> allSPRMoves(tree* T);

// A reconnection by indexes of edge heads: the cut edge, and the top and
// bottom edges (-1 for none).
struct TBRMoveRef {
  int cut;
  int top;
  int bottom;
};
// Every reconnection of T with a top edge outside the cut edge's subtree (or
// none) and a bottom edge at least two levels below its head (or none),
// excluding the one with neither.
std::vector<TBRMoveRef> allTBRMoves(tree* T);

// A copy of T with the move made on it (SPRTopShift / TBRswitch). Sizes are
// reassigned. The caller frees it.
tree* movedCopy(tree* T, const SPRMoveRef& m);
tree* movedCopy(tree* T, const TBRMoveRef& m);

// The change of Pauplin's length that the move would make (the moved copy
// is validated on the way).
double actualChange(tree* T, const SPRMoveRef& m, const DoubleMatrix& D, int n);
double actualChange(tree* T, const TBRMoveRef& m, const DoubleMatrix& D, int n);

// Runs one refinement through `run` (which calls SPR or TBR with the counter
// and observer it is given), the counter starting at `start`, and checks
// every move against independent computations: the counter, a valid tree,
// T->weight equal to Pauplin's length, each score four times the change it
// made and below the threshold; at the end the tree's balanced lengths.
// Returns the number of moves.
using RefineRun = std::function<void(int* count, const RefineObserver& observer)>;
int checkedRefinement(tree* T, const DoubleMatrix& D, int n, int start, const RefineRun& run);

// Checks an information-file log of `moves` moves of `moveName` ("SPR",
// "TBR") counted on from `start`: one line per move, the first numbered
// start + 1, the last one carrying `finalWeight`.
void expectMoveLog(const std::string& log, const char* moveName, int start, int moves,
                   double finalWeight);

// What a refinement leaves behind, for comparing runs bit for bit: its
// information-file log, its move count and the Newick text of the tree.
struct LoggedRun {
  std::string log;
  int count = 0;
  std::string newick;
};
// Refines a copy of `start` through `refine` (given the copy, the counter
// and a scratch log file) and returns what it left.
LoggedRun refineLogged(tree* start,
                       const std::function<void(tree* T, int* count, std::FILE* log)>& refine);
// The run on `threads` threads made what `first` (one thread) made.
void expectSameRun(const LoggedRun& run, const LoggedRun& first, int threads);

// A balanced averages table of order T->size filled for T.
DoubleMatrix balancedTable(tree* T, const DoubleMatrix& D);

// Symmetric integer distances drawn from 1..top: sums of averages with
// power-of-two weights stay exact, so equal scores are exactly equal.
DoubleMatrix integerMatrix(int n, unsigned seed, int top);

}  // namespace dendrix::testing
