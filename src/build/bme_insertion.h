// Balanced minimum evolution: greedy insertion of species, the balanced
// averages table A, and balanced branch lengths.
//
// A is indexed by the `index` of edge heads (an edge stands for its head).
// For disjoint edges e and f, A[e][f] is the balanced average distance
// between the leaves below e and below f; for f above e it is the average
// between the leaves below e and those outside f; A[e][e] is the average
// between below e and outside e. Row and column of the root leaf are unused.
// The caller allocates A (order 2n-2 for n species) and D, and owns both.
#pragma once

#include <vector>

#include "run/codes.h"
#include "run/parallel.h"
#include "run/utils.h"
#include "tree/tree.h"

namespace dendrix {

// Where a new species lies relative to an edge whose entries are corrected
// (ABOVE and BELOW come from run/codes.h): neither above nor below, in a
// subtree beside the path from the insertion point to the root.
constexpr int BESIDE = 5;

// Inserts leaf v (index2 set, no edges) into T at the edge that is best under
// the balanced criterion, and keeps A complete for the grown tree from the
// third species on. T is null for the first species; returns T, or the new
// tree. A must have order at least T->size + 2. This form indexes the tree
// afresh at every call; a whole build goes through the context form below.
tree* BMEaddSpecies(tree* T, node* v, const DoubleMatrix& D, DoubleMatrix& A);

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
// Corrects A[f][g] = A[g][f] for f and every edge beyond f (below f for
// ABOVE; f, its ancestors and their sibling subtrees for BELOW), moving the
// weight c from the subtree headed by h to v. Also used by balanced NNI.
// Reads v's and h's entries through their rows, so A must agree with its
// transpose in them (A[v][y] == A[y][v] for every edge y reached).
void updatePair(DoubleMatrix& A, edge* g, edge* f, node* v, node* h, double c, int direction);

// The edges of a tree laid out in post-order, so that every subtree is one
// contiguous run, with each edge's neighbours by index: the table updates and
// scans walk these arrays instead of chasing pointers through the tree.
// Valid until the tree's links change.
struct EdgeSlot {
  int position = 0;  // place in `order`
  int extent = 0;    // edges in the subtree, the edge included
  int depth = 0;     // edges above it (0 for the root edge)
  int parent = -1;   // index of the edge above; -1 for the root edge
  int sibling = -1;  // index of the sibling edge; -1 for the root edge
  int left = -1;     // indexes of the child edges; -1 below a leaf
  int right = -1;
  int taxon = -1;    // a leaf head's index2
  int preorder = 0;  // place in top-first order
  edge* self = nullptr;
};
struct EdgeOrder {
  std::vector<int> order;      // head indexes, children before parents
  std::vector<EdgeSlot> slot;  // by head index
};
// Fills `out` for the tree whose root edge is `rootEdge`; `capacity`
// exceeds every node index (the table's order will do).
void indexEdgeOrder(edge* rootEdge, std::size_t capacity, EdgeOrder& out);
// Refills the run of `walk` for the subtree under `top` after its links
// changed within it (the same edges below top, rearranged): the result
// equals a fresh indexEdgeOrder of the whole tree.
void reindexSubtree(edge* top, EdgeOrder& walk);
// Brings `walk` from the tree before to the tree after the split of edge e:
// e now ends at the new node, whose left edge `inner` leads to e's old head
// and whose right edge `pendant` to the new species. The result equals a
// fresh indexEdgeOrder of the grown tree.
void growEdgeOrder(EdgeOrder& walk, edge* e, edge* inner, edge* pendant);
// The rows of the node gaining weight (v) and of the one losing it (h),
// laid out along `walk.order`: corrections over a run of the index then read
// them in sequence. Gathered once the rows are final for the update at hand.
struct PairRows {
  std::vector<double> gain;
  std::vector<double> loss;
};
void gatherPairRows(const DoubleMatrix& A, const EdgeOrder& walk, const node* v, const node* h,
                    PairRows& out);

// The pair corrections of a table update, collected before they are made:
// a run corrects A[g][y] = A[y][g] for the edges y at places [first, last)
// of the index, with weight c moving to the gathered gain row from the loss
// row. Within one update no entry is corrected twice and a correction reads
// only its own entry and the gathered rows, so the runs may be made in any
// order, or split among workers, and every entry gets the same bits.
struct PairRun {
  std::size_t g;
  std::size_t first;
  std::size_t last;
  double c;
};
struct PairCorrections {
  PairRows rows;
  std::vector<PairRun> runs;
};
// The workers that share a tree search's table updates (none: the calling
// thread alone), and the fewest entries an update must correct to be shared:
// below that, waking the workers would cost more than they save.
struct TableWorkers {
  WorkerTeam* team = nullptr;
  std::size_t shareFrom = std::size_t{1} << 14;
};
// Adds the runs of updatePair(g, f, c, direction) for the current index.
void addPairCorrections(PairCorrections& batch, const EdgeOrder& walk, edge* g, edge* f, double c,
                        int direction);
// Makes every run of `batch` with its gathered rows and empties the list of
// runs. With a team of several workers, a large batch is cut into pieces of
// equal size that the workers share.
void applyPairCorrections(DoubleMatrix& A, const EdgeOrder& walk, PairCorrections& batch,
                          const TableWorkers& workers);

// What balanced insertion carries from one species to the next while it
// grows one tree: the tree's edge index (grown with each split rather than
// rebuilt), the new species' column, and the scratch of the table update;
// and the workers that share the update (none: the calling thread alone).
// The caller owns it and hands the same one to every insertion into one
// tree, and a fresh one for another tree.
struct BMEInsertionContext {
  EdgeOrder walk;
  std::vector<double> down;
  PairCorrections pairs;
  int indexedSize = 0;  // the tree size `walk` describes; 0 for none yet
  TableWorkers workers;
};
// BMEaddSpecies through `context`; every result is the same, bit for bit,
// with or without workers.
tree* BMEaddSpecies(tree* T, node* v, const DoubleMatrix& D, DoubleMatrix& A,
                    BMEInsertionContext& context);

// Fills A completely for T from D.
void makeBMEAveragesTable(tree* T, const DoubleMatrix& D, DoubleMatrix& A);
// A[e][g] = A[g][e] for g and every edge above it, up to but not including
// the root edge; g is an ancestor edge of e. D is not read.
void calcUpAverages(const DoubleMatrix& D, DoubleMatrix& A, edge* e, edge* g);

// Sets every edge's distance to its balanced length, computed from A alone.
// Lengths may be negative. Does not set T->weight.
void assignBMEWeights(tree* T, const DoubleMatrix& A);
double BalWFext(edge* e, const DoubleMatrix& A);  // an edge with a leaf at one end
double BalWFint(edge* e, const DoubleMatrix& A);  // an edge with both ends internal

}  // namespace dendrix
