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
// cut edge at a time, and the averages of the top part as seen from the
// bottom part; the best reconnection is kept while scoring.
#pragma once

#include <cstddef>
#include <cstdio>
#include <vector>

#include "core/matrix.h"
#include "refine/spr.h"
#include "tree/tree.h"

namespace dendrix {

// Refines T in place. A must hold the balanced averages of T (the caller
// fills it with makeBMEAveragesTable, which leaves it symmetric) and have
// order at least T->size.
// *count is incremented once per move (never reset); every move writes
// "\tTBR  %5d: new tree length is %lf.\n" to `file` (may be null). On return
// T carries balanced branch lengths and its balanced length.
// With a team, its workers share the scoring, cut edge by cut edge, each
// with working space of its own (two blocks of the size of the cut edge's
// bottom part times its top part, at most a quarter of a table of order
// T->size each); the moves are the same.
template <class Table>
void TBR(tree* T, Table& A, const DoubleMatrix& D, int* count, std::FILE* file,
         const RefineObserver& observer = nullptr, WorkerTeam* team = nullptr);

// A reconnection: the cut edge, and the top edge and bottom edge when there
// are such moves (null otherwise). `cut` is null when no score is below 0.
struct TBRMove {
  double score = 0.0;
  edge* cut = nullptr;
  edge* top = nullptr;
  edge* bottom = nullptr;
};

// One step of the bottom-move walk of a cut edge, in walk order (pre-order
// below each child edge of the cut edge's head, left child first). The terms
// of the score that do not depend on the top edge are computed once per cut.
struct TBRBottomStep {
  edge* e;            // the bottom edge scored
  int parent;         // the step this one continues, -1 below a child edge of the cut head
  std::size_t x;      // index of e's head
  std::size_t place;  // place of e's head in TBRWork::bottom
  std::size_t prev;   // place there of the node whose average enters the running value
  double fixed;       // the averages inside the bottom part, weighted as the walk goes
  double sibling;     // the average between e and its sibling edge
};

// One step of the walk over the top edges of a cut that fills TBRWork::Q.
struct TBRTopStep {
  static constexpr std::size_t start = static_cast<std::size_t>(-1);
  std::size_t x;     // index of the top edge's head
  std::size_t t;     // its place in TBRWork::tops
  std::size_t from;  // the place there of the top edge the walk came from (start: the cut edge)
  std::size_t y;     // index of the node whose average enters the running value handed on
};

// Working space of one TBR run; what is indexed by node index (an edge by
// its head) has T->size entries. Only the entries of the cut edge being
// scored are live.
//   Q[k * tops.size() + t]  the balanced average between the leaves below
//               bottom node bottom[k] and the top part regrafted with its root
//               on top edge tops[t] (a row per bottom node: the walk over the
//               top edges fills one row at a time, and the walks with a group
//               of top edges read the group side by side);
//   pairScore   the score that each bottom move adds to each top move (read
//               through TBRPairScore);
//   single[x]   the score of the single move to edge x (a top move outside
//               the cut edge, a bottom move inside).
struct TBRWork {
  std::vector<double> Q;
  std::vector<double> single;
  std::vector<std::size_t> bottom;  // indexes of the nodes strictly below the cut edge
  std::vector<std::size_t> place;   // by node index: the place in `bottom`
  std::vector<TBRBottomStep>
      steps[2];  // the bottom walks below the two child edges of the cut head
  std::vector<double> stepRun, pairScore;
  std::vector<edge*> tops;           // the top edges of the cut being scored, in scoring order
  std::vector<std::size_t> topOf;    // by node index: the place in `tops`
  std::vector<TBRTopStep> topSteps;  // the walk that fills Q
  std::vector<double> topRun;        // its running values, by place in `tops`
};
TBRWork makeTBRWork(std::size_t size);

// Scores every reconnection of cut edge e into `work`; `best` becomes any
// candidate strictly better than it, in scoring order (the top moves, the
// bottom moves alone, then the bottom moves with each top edge: those of the
// subtree beside e, the edge above e, the subtree beside that, and so on up
// to the root edge).
template <class Table>
void assignTBRCutWeights(tree* T, edge* e, const Table& A, TBRWork& work, TBRMove& best);

// The best reconnection of T: every cut edge in depthFirstTraverse order,
// the first of equal scores kept.
template <class Table>
TBRMove findTBRMove(tree* T, const Table& A, TBRWork& work);
// The same move, the cut edges shared among the team's workers (none: the
// calling thread), work[worker] the working space of each, made as needed.
template <class Table>
TBRMove findTBRMove(tree* T, const Table& A, std::vector<TBRWork>& work, WorkerTeam* team);

// Fills work.Q for the bottom part of e (work.bottom must list its nodes and
// work.tops the top edges).
template <class Table>
void calcTBRaverages(tree* T, edge* e, const Table& A, TBRWork& work);

// The score that the bottom move to the edge headed by node `bottom` adds
// to the top move to the edge headed by node `top`, for the cut edge last
// scored into `work` with both (0 for a bottom move that the walks with a
// top edge do not score: the child edges of the cut edge's head).
double TBRPairScore(const TBRWork& work, std::size_t top, std::size_t bottom);

// Performs a reconnection: the top move first, then the bottom move.
void TBRswitch(tree* T, edge* cut, edge* top, edge* bottom);

}  // namespace dendrix
