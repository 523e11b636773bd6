// Nearest-neighbour interchanges under the ordinary-least-squares (OLS)
// minimum-evolution criterion.
//
// Every internal edge e (both ends internal) separates four subtrees: L and R
// below the child edges l and r of its head, S below its sibling edge s, and
// U outside the edge above. An interchange exchanges S with L or with R. The
// OLS table A (criterion/ols_averages.h) holds plain means of D over leaf sets,
// so an interchange across e changes only the row and column of e, and the
// subtree sizes only of e; both are kept exact through every interchange.
//
// Preconditions: exact bottomsize/topsize on every edge and A filled for T by
// makeOLSAveragesTable.
#pragma once

#include <cstdio>
#include <vector>

#include "core/matrix.h"
#include "tree/tree.h"

namespace dendrix {

// Refines T in place until no interchange lowers the OLS tree length by more
// than 1e-7. *count is incremented once per interchange (never reset); each
// one writes "\tNNI  %5d: new tree length is %lf.\n" to `file` (may be
// null), after a first "\tBefore NNI:     tree length is %lf.\n".
// On return the branch lengths are the OLS lengths of the starting tree and
// T->weight is the starting length plus the predicted changes; the caller
// assigns OLS lengths to the final tree.
void NNI(tree* T, DoubleMatrix& A, int* count, std::FILE* file);

// The best interchange across e: NO_SWAP, SWAP_LEFT (S with L) or SWAP_RIGHT
// (S with R), storing its change of tree length through `weight` (0 for
// NO_SWAP). An edge with a leaf end gives NO_SWAP and leaves *weight as it
// was. A tie between the two alternatives goes to SWAP_RIGHT.
int NNIEdgeTest(edge* e, tree* T, const DoubleMatrix& A, double* weight);

// Tests e again and moves its key (head index + 1) into, within or out of
// the heap (refine/heap.h) so that the heap holds exactly the edges with a
// favourable interchange.
void NNIRetestEdge(std::vector<int>& p, std::vector<int>& q, edge* e, tree* T,
                   const DoubleMatrix& A, std::vector<double>& weights, std::vector<int>& moveCode,
                   int* heapLength);

// Performs interchange `direction` (SWAP_LEFT or SWAP_RIGHT) across e, fixes
// the sizes of e and rewrites the row and column of e in A.
void NNItopSwitch(tree* T, edge* e, int direction, DoubleMatrix& A);

// Rewrites the row and column of e after an interchange in which `sunk` moved
// below e's head and `raised` up beside e, `kept` staying below e and `above`
// being the edge above e; e's sizes are already the new ones.
void NNIupdateAverages(DoubleMatrix& A, edge* e, edge* above, edge* sunk, edge* raised, edge* kept,
                       tree* T);

}  // namespace dendrix
