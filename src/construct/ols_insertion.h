// Greedy minimum-evolution insertion under ordinary least squares (OLS). The
// table it keeps up to date, its preconditions and the OLS branch lengths
// are described in criterion/ols_averages.h.
#pragma once

#include "core/matrix.h"
#include "criterion/ols_averages.h"
#include "tree/tree.h"

namespace dendrix {

// Inserts leaf v (no edges yet, index2 set) at the edge of T that is best
// under the OLS criterion and returns the tree (a new one when T is null).
// Sizes stay exact. Only the entries of A that later insertions read stay
// exact: the row and column of v while it is inserted, every diagonal entry,
// and every pair of neighbouring edges (parent and child, siblings). Pairs
// two steps apart are updated too but not all of them stay exact; nothing
// reads them. Rebuild with makeOLSAveragesTable before any other use.
// v's index becomes T->size, its new internal node's T->size + 1.
tree* GMEaddSpecies(tree* T, node* v, const DoubleMatrix& D, DoubleMatrix& A);

// Row and column of v: A[e][v] = mean of D(v, below e), A[v][e] = mean of
// D(v, outside e), for every edge e of T.
void GMEcalcNewvAverages(tree* T, node* v, const DoubleMatrix& D, DoubleMatrix& A);
// The single entries A[e][v] and A[v][e] by the rules of GMEcalcNewvAverages
// (the entries they build on must already be filled).
double GMEcalcDownAverage(const node* v, const edge* e, const DoubleMatrix& D,
                          const DoubleMatrix& A);
double GMEcalcUpAverage(const node* v, const edge* e, const DoubleMatrix& D, const DoubleMatrix& A);

// Sets e->totalweight to the score of inserting v on e: twice the change of
// the OLS tree length against inserting v on the root edge (which scores 0).
// Reads the score of par(e), which must be set first.
void testEdge(edge* e, const node* v, const DoubleMatrix& A);

// Inserts v on e through a new internal node, updating A and every size.
void GMEsplitEdge(tree* T, node* v, edge* e, DoubleMatrix& A);
// The table update for inserting v on e through w, made while the tree and
// its sizes are still those without v.
void GMEupdateAveragesMatrix(DoubleMatrix& A, edge* e, const node* v, const node* w);
// The recursive part of that update. direction says where v goes relative
// to e: 1 above it (ABOVE), 3 under its head's left child edge (LEFTWARD),
// 4 under the right one (RIGHTWARD), 5 on or under its sibling edge
// (BESIDE); any other value does nothing.
void updateSubTreeAverages(DoubleMatrix& A, edge* e, const node* v, int direction);

// With A, B and C meeting at one node, twice the change in tree length when
// leaf D moves from the edge next to B to the edge next to A; lambda and
// lambda2 weigh the two placements.
double wf4(double lambda, double lambda2, double D_AB, double D_AC, double D_AD, double D_BC,
           double D_BD, double D_CD);

}  // namespace dendrix
