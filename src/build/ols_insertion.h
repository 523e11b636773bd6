// Greedy minimum-evolution insertion under ordinary least squares (OLS), the
// OLS averages table of a whole tree, and OLS branch lengths.
//
// The OLS table A is indexed by the index of edge heads (A[e][f] stands for
// A[e->head->index][f->head->index]). Its entries are plain means of D:
//  - e and f disjoint: mean over (leaves below e) x (leaves below f);
//  - f an ancestor of e: mean over (below e) x (outside f);
//  - A[e][e]: mean over (below e) x (outside e).
// Because these means depend only on the two leaf sets, a rearrangement
// leaves every entry valid whose two sets it does not change.
//
// Preconditions shared by every function: the tree is rooted at a leaf, its
// subtree sizes (bottomsize, topsize) are exact, every leaf's index2 is a
// row of D, and A has a row for every index the tree uses (2n-2 for n taxa).
#pragma once

#include "run/utils.h"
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

// Fills every entry of A for T from D.
void makeOLSAveragesTable(tree* T, const DoubleMatrix& D, DoubleMatrix& A);
// A[e][g] for f and every edge above it, f being an ancestor edge of e.
void fillTableUp(edge* e, edge* f, DoubleMatrix& A, const DoubleMatrix& D, tree* T);

// Gives every edge its OLS branch length from A and the sizes (lengths may
// be negative). A two-taxon tree's edge gets the distance between the two
// taxa. Does not set T->weight.
void assignOLSWeights(tree* T, const DoubleMatrix& A);
// Length of an edge with both ends internal, and of an edge with a leaf end.
double OLSint(const edge* e, const DoubleMatrix& A);
double OLSext(const edge* e, const DoubleMatrix& A);

// Arithmetic kernels over the means between subtrees. wf: the OLS length
// of the middle edge of the split LR|DU. wf4: with A, B and C meeting at one
// node, twice the change in tree length when leaf D moves from the edge next to B
// to the edge next to A; lambda and lambda2 weigh the two placements.
double wf(double lambda, double D_LR, double D_LU, double D_LD, double D_RU, double D_RD,
          double D_DU);
double wf4(double lambda, double lambda2, double D_AB, double D_AC, double D_AD, double D_BC,
           double D_BD, double D_CD);

}  // namespace dendrix
