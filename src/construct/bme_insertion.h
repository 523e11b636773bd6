// Balanced minimum evolution: greedy insertion of species, keeping the
// balanced averages table (criterion/balanced_averages.h) complete as the
// tree grows.

#pragma once

#include <vector>

#include "core/matrix.h"
#include "criterion/balanced_averages.h"
#include "criterion/edge_order.h"
#include "tree/tree.h"

namespace dendrix {

// Inserts leaf v (index2 set, no edges) into T at the edge that is best under
// the balanced criterion, and keeps A complete for the grown tree from the
// third species on. T is null for the first species; returns T, or the new
// tree. A must have order at least T->size + 2. This form indexes the tree
// afresh at every call; a whole build goes through the context form below.
// A is a DoubleMatrix or a SymmetricMatrix, to the same bits.
template <class Table>
tree* BMEaddSpecies(tree* T, node* v, const DoubleMatrix& D, Table& A);

// What balanced insertion carries from one species to the next while it
// grows one tree: the tree's edge index (grown with each split rather than
// rebuilt), the new species' column, and the scratch of the table update;
// and the workers that share the update. The caller owns it and hands the
// same one to every insertion into one tree, and a fresh one for another
// tree.
struct BMEInsertionContext {
  EdgeOrder walk;
  std::vector<double> down;
  PairCorrections pairs;
  int indexedSize = 0;   // the tree size `walk` describes; 0 for none yet
  bool weighed = false;  // pairs.negligible set from D
  TableWorkers workers;
  // A TreeOrderTable follows the tree again once the tree has this many
  // nodes (0: at the first chance), while it has room to move its entries.
  std::size_t followAt = 0;
  // On a TreeOrderTable that grows with the tree, the team touches the
  // table's fresh pages a little ahead of the rows the insertion reaches
  // (the system zero-fills a page at its first touch), up to this many
  // cells so far; the table must hold only zeros beyond its used rows.
  bool touchAhead = false;
  std::size_t touchedCells = 0;
  // Scratch of the steps shared among the workers: a frontier of the tree
  // and the terms of the edges' scores.
  std::vector<std::size_t> roots;
  std::vector<int> top;
  std::vector<double> terms;
};
// BMEaddSpecies through `context`; every result is the same, bit for bit,
// with or without workers.
template <class Table>
tree* BMEaddSpecies(tree* T, node* v, const DoubleMatrix& D, Table& A,
                    BMEInsertionContext& context);
// The same with D read through its later rows (criterion/balanced_averages.h):
// a D kept as a lower triangle serves when the taxa are inserted in the
// order of their rows (index2 increasing), and gives the same bits.
template <class Table>
tree* BMEaddSpecies(tree* T, node* v, const LaterRows& D, Table& A, BMEInsertionContext& context);

// The steps of one insertion, on a square table only: while v is inserted
// its row and column hold different averages.
//
// Fills row and column v.index of A for v, not yet in T: A[e][v] is the
// average between below e and v, A[v][e] between v and outside e.
void BMEcalcNewvAverages(tree* T, node* v, const DoubleMatrix& D, DoubleMatrix& A);
// The single entries A[e][v] and A[v][e] computed by BMEcalcNewvAverages
// (children of e, respectively the edge above e, already filled).
double BMEcalcDownAverage(tree* T, node* v, edge* e, const DoubleMatrix& D, const DoubleMatrix& A);
double BMEcalcUpAverage(tree* T, node* v, edge* e, const DoubleMatrix& D, const DoubleMatrix& A);

// Sets e.totalweight to the score of inserting v on e (lower is better); the
// edge above e must already carry its score, the root edge scoring 0.
void BMEtestEdge(edge* e, node* v, const DoubleMatrix& A);
// Inserts v on e through a new internal node and updates A; v's row and
// column must hold what BMEcalcNewvAverages leaves there.
void BMEsplitEdge(tree* T, node* v, edge* e, DoubleMatrix& A);
// The table update for inserting v on e through w; e still ends at its old
// head when this runs, and v's row and column are as for BMEsplitEdge.
void BMEupdateAveragesMatrix(DoubleMatrix& A, edge* e, node* v, node* w);
// Fills w's entries for edge g and for the edges beyond it (coefficient
// halving with each step away), then corrects the pairs between them.
void updateSubTree(DoubleMatrix& A, edge* g, node* v, node* h, node* w, double c, int direction);

}  // namespace dendrix
