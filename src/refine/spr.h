// Subtree prune-and-regraft refinement under the balanced minimum-evolution
// criterion. Each pass scores, from the balanced averages table A alone,
// every down move (the subtree below a node onto an edge outside it) and
// every up move (the rest of the tree, hanging at a node, onto an edge inside
// the node's subtree), performs the best one when it lowers the tree length
// by more than 1e-7/4, and rebuilds A, the branch lengths and the tree length
// from D before the next pass.
//
// Scores are four times the predicted change of the balanced tree length
// (negative is better).
#pragma once

#include <cstdio>
#include <functional>
#include <vector>

#include "core/matrix.h"
#include "core/parallel.h"
#include "tree/tree.h"

namespace dendrix {

// Called after each performed move, once A, the branch lengths, the size
// fields and T->weight describe the new tree; `score` is the move's score.
using RefineObserver = std::function<void(tree* T, double score)>;

// Refines T in place. A must have order at least T->size; it is rebuilt from
// D here. *count is incremented once per move (never reset); every move
// writes "\tSPR  %5d: new tree length is %lf.\n" to `file` (may be null).
// On return T carries balanced branch lengths and its balanced length.
// With a team, its workers share the scoring of the moves; the moves are
// the same.
template <class Table>
void SPR(tree* T, const DoubleMatrix& D, Table& A, int* count, std::FILE* file,
         const RefineObserver& observer = nullptr, WorkerTeam* team = nullptr);

// Scores of the moves of one node, by the index of the target edge's head:
// down[f] for down moves, up[f] for up moves. Entries no move writes stay 0.
struct SPRScores {
  std::vector<double> down;
  std::vector<double> up;
};

// Clears W to T->size zeros per kind and fills the scores of node v (any
// node but the root).
template <class Table>
void assignSPRWeights(tree* T, node* v, const Table& A, SPRScores& W);

// The move a pass performs: the lowest score, ties going to down moves
// (kind 0) before up moves (kind 1), then to the lower node index, then to
// the lower target index. `v` is null when no score is below 0.
struct SPRMove {
  double score = 0.0;
  int kind = 0;  // 0 down, 1 up
  node* v = nullptr;
  edge* f = nullptr;
};
// Scores every move of T from A; W is working space.
template <class Table>
SPRMove findSPRMove(tree* T, const Table& A, SPRScores& W);
// The same move, the nodes' scoring shared among the team's workers (none:
// the calling thread), W[worker] the working space of each.
template <class Table>
SPRMove findSPRMove(tree* T, const Table& A, std::vector<SPRScores>& W, WorkerTeam* team);

// Down move: the subtree below v, with v's parent node, is pruned and
// regrafted on f, an edge outside v's subtree. Moves onto the edge above v's
// parent node or onto v's sibling edge change nothing and leave T as it is.
void SPRDownShift(tree* T, node* v, edge* f);
// Up move: the rest of the tree, hanging at v, moves onto f, an edge below
// v's subtree; v's former child subtree on the path to f hangs at the node
// below v on that path. A child edge of v changes nothing and is ignored.
void SPRUpShift(tree* T, node* v, edge* f);
// The down move for direction BELOW, the up move otherwise.
void SPRTopShift(tree* T, node* v, edge* f, int direction);

// The bookkeeping that follows a performed move of SPR or TBR (`moveName`):
// rebuilds the size fields (later consumers rely on them), A, the branch
// lengths and T->weight from D, counts the move, reports it and calls the
// observer. Returns whether the rebuilt length is below `previous`, the
// length before the move: a move shortens the tree by more than 2.5e-8 by
// its score, so a length that did not drop means rounding misled the score
// (distances of extreme magnitude). Stopping then keeps every length
// strictly decreasing, so no tree is visited twice and the loop ends. The
// team's workers (if any) share the rebuild.
template <class Table>
bool finishRefineMove(tree* T, const DoubleMatrix& D, Table& A, int* count, std::FILE* file,
                      const char* moveName, const RefineObserver& observer, double score,
                      double previous, WorkerTeam* team = nullptr);

}  // namespace dendrix
