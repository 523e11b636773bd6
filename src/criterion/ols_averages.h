// The ordinary-least-squares (OLS) averages table of a whole tree and the OLS
// branch lengths read off it.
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

#include "core/matrix.h"
#include "tree/tree.h"

namespace dendrix {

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

// The OLS length of the middle edge of the split LR|DU from the means
// between the four subtrees; lambda weighs the two sides.
double wf(double lambda, double D_LR, double D_LU, double D_LD, double D_RU, double D_RD,
          double D_DU);

}  // namespace dendrix
