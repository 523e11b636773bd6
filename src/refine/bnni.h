// Balanced NNI: nearest-neighbour interchanges under the balanced
// minimum-evolution criterion, with the balanced averages table A kept exact
// after every interchange.
//
// Preconditions: A holds the balanced averages of T (as after
// BMEaddSpecies or makeBMEAveragesTable), and has order at least T->size.
// Edge objects and node indexes stay fixed while links change, so an edge's
// key, its head's index + 1, is stable across interchanges.
#pragma once

#include <cstdio>
#include <vector>

#include "criterion/balanced_averages.h"
#include "tree/tree.h"

namespace dendrix {

// Refines T in place while an interchange lowers the balanced length by more
// than 1e-7, the best one first. Increments *count once per interchange and
// logs each to `file` (the information file). Ends with balanced branch
// lengths on every edge; T->weight is the starting length plus the predicted
// changes. With workers, they share the table updates; the result is the
// same, bit for bit.
template <class Table>
void bNNI(tree* T, Table& A, int* count, std::FILE* file,
          const TableWorkers& workers = TableWorkers{});

// The interchange that most lowers the criterion across e (NO_SWAP,
// SWAP_LEFT or SWAP_RIGHT of refine/heap.h), and through `weight` its change
// (0 when none lowers it). An edge with a leaf at either end gets NO_SWAP and
// `weight` is left alone.
template <class Table>
int bNNIEdgeTest(edge* e, tree* T, const Table& A, double* weight);

// Re-evaluates e and moves its key into, within or out of the heap.
template <class Table>
void bNNIRetestEdge(std::vector<int>& p, std::vector<int>& q, edge* e, tree* T, const Table& A,
                    std::vector<double>& weights, std::vector<int>& moveCode, int* heapLength);

// Exchanges e's sibling subtree with e's left (SWAP_LEFT) or right child
// subtree, and updates A.
template <class Table>
void bNNItopSwitch(tree* T, edge* e, int direction, Table& A);

// The table update after an interchange at v (the head of the interchanged
// edge): `above` is the edge above it, `sunk` moved down to v, `raised` moved
// up to v's parent node, `kept` stayed below v.
template <class Table>
void bNNIupdateAverages(Table& A, node* v, edge* above, edge* sunk, edge* raised, edge* kept);
// Corrects the entries between e (and the edges beyond it, coefficient
// halving with each step) and the rest of the tree, where the subtree headed
// by j gained the weight c and the one headed by x lost it; then refreshes
// A[v][e]. Directions ABOVE, BELOW, BESIDE as in the insertion.
template <class Table>
void updateSubTreeAfterNNI(Table& A, node* v, edge* e, node* j, node* x, double c, int direction);

}  // namespace dendrix
