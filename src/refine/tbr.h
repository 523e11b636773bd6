// Tree bisection and reconnection under the balanced minimum-evolution
// criterion. For every edge e the tree is cut at e into a top part and the
// bottom part below e; the bottom part may be regrafted on another edge of
// the top part (a top move, the SPR down move of e's head), re-rooted on an
// edge inside itself (a bottom move, the SPR up move), or both. Each pass
// scores all reconnections from the balanced averages table A, performs the
// best one when its score is below -1e-7, and rebuilds A, the branch lengths
// and the tree length from D.
//
// Scores are four times the predicted change of the balanced tree length.
// Working space grows with the square of the tree size: the scores of one
// cut edge at a time (W) and the averages of the top part as seen from the
// bottom part (Q); the best reconnection is kept while scoring.
#pragma once

#include <cstdio>

#include "refine/spr.h"
#include "run/utils.h"
#include "tree/tree.h"

namespace dendrix {

// Refines T in place. A must hold the balanced averages of T (the caller
// fills it with makeBMEAveragesTable) and have order at least T->size.
// *count is incremented once per move (never reset); every move writes
// "\tTBR  %5d: new tree length is %lf.\n" to `file` (may be null). On return
// T carries balanced branch lengths and its balanced length.
void TBR(tree* T, DoubleMatrix& A, const DoubleMatrix& D, int* count, std::FILE* file,
         const RefineObserver& observer = nullptr);

// A reconnection: the cut edge, and the top edge and bottom edge when there
// are such moves (null otherwise). `cut` is null when no score is below 0.
struct TBRMove {
  double score = 0.0;
  edge* cut = nullptr;
  edge* top = nullptr;
  edge* bottom = nullptr;
};

// Scores every reconnection of cut edge e into W (order T->size), with the
// indexes of heads: W[x][x] is the score of the single move to edge x (a top
// move outside e, a bottom move inside), and W[y][x], for a bottom edge y and
// a top edge x, the additional score of the bottom move y made together with
// the top move x. Only the entries of this cut are meaningful afterwards.
// `best` becomes any candidate strictly better than it, in scoring order.
// Q (order T->size) is working space.
void assignTBRCutWeights(tree* T, edge* e, const DoubleMatrix& A, DoubleMatrix& Q, DoubleMatrix& W,
                         TBRMove& best);

// The best reconnection of T: every cut edge in depthFirstTraverse order,
// the first of equal scores kept.
TBRMove findTBRMove(tree* T, const DoubleMatrix& A, DoubleMatrix& Q, DoubleMatrix& W);

// Fills Q[u][x] for every node u strictly below e and every edge x of the
// top part: the balanced average between the leaves below u and the top part
// regrafted with its root on x.
void calcTBRaverages(tree* T, edge* e, const DoubleMatrix& A, DoubleMatrix& Q);

// Performs a reconnection: the top move first, then the bottom move.
void TBRswitch(tree* T, edge* cut, edge* top, edge* bottom);

}  // namespace dendrix
