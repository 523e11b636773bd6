// The balanced averages table A and the balanced branch lengths: the table
// of a whole tree, the pair corrections that keep it exact when weight moves
// between subtrees (insertion and balanced NNI), and the lengths read off it.
//
// A is indexed by the `index` of edge heads (an edge stands for its head).
// For disjoint edges e and f, A[e][f] is the balanced average distance
// between the leaves below e and below f; for f above e it is the average
// between the leaves below e and those outside f; A[e][e] is the average
// between below e and outside e. Row and column of the root leaf are unused.
// The caller allocates A (order 2n-2 for n species) and D, and owns both.
//
// A is a DoubleMatrix or a SymmetricMatrix (its pairs stored once, half the
// memory); every function below is made for both, and gives both the same
// bits. Only the insertion's step functions, which keep the new species' row
// and column apart, need the square one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/codes.h"
#include "core/matrix.h"
#include "core/parallel.h"
#include "criterion/edge_order.h"
#include "criterion/tree_order_table.h"
#include "tree/tree.h"

namespace dendrix {

// Where a new species lies relative to an edge whose entries are corrected
// (ABOVE and BELOW come from core/codes.h): neither above nor below, in a
// subtree beside the path from the insertion point to the root.
constexpr int BESIDE = 5;

// Corrects A[f][g] = A[g][f] for f and every edge beyond f (below f for
// ABOVE; f, its ancestors and their sibling subtrees for BELOW), moving the
// weight c from the subtree headed by h to v. Also used by balanced NNI.
// Reads v's and h's entries through their rows, so A must agree with its
// transpose in them (A[v][y] == A[y][v] for every edge y reached).
template <class Table>
void updatePair(Table& A, edge* g, edge* f, node* v, node* h, double c, int direction);

// The rows of the node gaining weight (v) and of the one losing it (h),
// laid out along `walk.order`: corrections over a run of the index then read
// them in sequence. Gathered once the rows are final for the update at hand.
struct PairRows {
  std::vector<double> gain;
  std::vector<double> loss;
  // On a TreeOrderTable, the place of the edge at each place of the index,
  // and how many places from there on follow one another in the table.
  std::vector<std::uint32_t> place;
  std::vector<std::uint32_t> streak;
};
template <class Table>
void gatherPairRows(const Table& A, const EdgeOrder& walk, const node* v, const node* h,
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
  // Weights at or below this leave every entry as it is, bit for bit, and
  // their runs are not collected (see negligibleWeight). At 0, only weights
  // of 0 (a thousand halvings away) are.
  double negligible = 0.0;
};
// A weight that leaves every entry of a table built from D as it is: each
// entry and gathered value is an average of distances between distinct
// taxa, so c * |gathered| <= c * max D stays below 2^-55 of every entry
// (min D) once c <= 2^-60 min D / max D, under half the spacing of the
// doubles next to the entry, and both the sum and the difference of a
// correction round back to it. (The margin of 2^5 covers the rounding of
// the averages themselves.) Deep in a chain-shaped tree, as many equal
// distances build, the halved weights fall this low after some sixty
// levels. 0 when some distance between distinct taxa is not positive.
double negligibleWeight(const DoubleMatrix& D);

// The rows of D as the balanced insertion reads them: row i of a square D,
// or, where only the later row of each pair is kept (a lower triangle, row
// i holding the distances to taxa 0 to i - 1, as keepLaterRows leaves it),
// its first i entries. The insertion of taxa in the order of their rows
// reads no other.
struct LaterRows {
  const double* cells = nullptr;
  std::size_t order = 0;
  bool triangle = false;
  explicit LaterRows(const DoubleMatrix& D) : cells(D.cells), order(D.order) {}
  LaterRows(const double* lower, std::size_t n) : cells(lower), order(n), triangle(true) {}
  const double* operator[](std::size_t i) const {
    return triangle ? cells + i * (i - 1) / 2 : cells + i * order;
  }
};
// Keeps of a square D only the later row of each pair, in place: a lower
// triangle in D's first n(n-1)/2 cells, the whole pages past it returned to
// the system (what the cells past the triangle hold is not to be read). D
// keeps its order and its block, and is copied and freed as any matrix; its
// rows are read through LaterRows.
void keepLaterRows(DoubleMatrix& D);
// Returns to the system the pages of the first `rows` rows of a D kept as
// its later rows (keepLaterRows), once the insertion has read them: the
// insertion of a taxon reads its own row only. `released` (0 at first) is
// where the pages returned so far end; they are returned `chunk` bytes or
// more at a time. D's cells stay allocated (freed as usual), those rows no
// longer read.
void releaseReadRows(DoubleMatrix& D, std::size_t rows, std::size_t& released,
                     std::size_t chunk = std::size_t{64} << 20);
// negligibleWeight for the distances the later rows hold (for a square D,
// both triangles).
double negligibleWeight(const LaterRows& D);
// The workers that share a tree search's table updates and edge tests
// (none: the calling thread alone), and the fewest table entries such a step
// must touch to be shared: below that, handing the step to the workers
// would cost more than they save (helpers that have just worked look for
// the next step before they sleep, so a step of some microseconds pays).
struct LineTally;
struct TableWorkers {
  WorkerTeam* team = nullptr;
  std::size_t shareFrom = std::size_t{1} << 12;
  LineTally* tally = nullptr;  // counts the updates' cache lines when set
};
// What the pair corrections of the updates made with a TableWorkers cost in
// memory traffic: the entries corrected, and the distinct 64-byte lines of
// the table they touched, each line counted once per update (the least an
// update can fetch). For measuring table layouts; counting is slow, so the
// runs it counts are not the runs that are timed.
struct LineTally {
  std::uint64_t batches = 0;
  std::uint64_t entries = 0;
  std::uint64_t lines = 0;
  std::vector<std::uintptr_t> scratch;
};
// c * 2^-times, bit for bit what std::ldexp(c, -times) gives (times >= 0):
// the product with an exact power of two is exact, or, deep below the
// normal doubles, rounded to the nearest as ldexp rounds it; far cheaper
// than ldexp for the weights of a table update, one per edge.
double halved(double c, int times);
// Runs body(first, last) over [0, count): in pieces shared by the workers
// when there are several and count reaches half their shareFrom (a step of
// a table update that touches each edge once, and each edge is worth about
// two corrections), else whole on the calling thread.
void shareRange(std::size_t count, const TableWorkers& workers,
                const std::function<void(std::size_t first, std::size_t last)>& body);
// A row of A along the index: row[k] = A[x][walk.order[k]].
template <class Table>
void gatherRow(const Table& A, const EdgeOrder& walk, std::size_t x, std::vector<double>& row,
               const TableWorkers& workers);
// The places of the edges along the index, and their streaks (PairRows), on
// a TreeOrderTable; nothing on another table.
template <class Table>
void gatherPlaces(const Table& A, const EdgeOrder& walk, PairRows& rows,
                  const TableWorkers& workers);
// gatherPairRows shared among the workers.
template <class Table>
void gatherPairRows(const Table& A, const EdgeOrder& walk, const node* v, const node* h,
                    PairRows& out, const TableWorkers& workers);
// Adds the runs of updatePair(g, f, c, direction) for the current index.
void addPairCorrections(PairCorrections& batch, const EdgeOrder& walk, edge* g, edge* f, double c,
                        int direction);
// The two directions of addPairCorrections, for callers that know theirs:
// ABOVE over the subtree under the edge headed by fi, BELOW over that edge,
// its ancestors and the subtrees beside them.
void pairAbove(PairCorrections& batch, const EdgeOrder& walk, std::size_t gi, std::size_t fi,
               double c);
void pairBelow(PairCorrections& batch, const EdgeOrder& walk, std::size_t gi, std::size_t fi,
               double c);
// Makes every run of `batch` with its gathered rows and empties the list of
// runs. With a team of several workers, a large batch is cut into pieces of
// equal size that the workers share.
template <class Table>
void applyPairCorrections(Table& A, const EdgeOrder& walk, PairCorrections& batch,
                          const TableWorkers& workers);

// Fills A completely for T from D.
template <class Table>
void makeBMEAveragesTable(tree* T, const DoubleMatrix& D, Table& A);
// The same table, the rows shared among the team's workers (none: the
// calling thread): every entry is made from the same entries, bit for bit.
template <class Table>
void makeBMEAveragesTable(tree* T, const DoubleMatrix& D, Table& A, WorkerTeam* team);
// A[e][g] = A[g][e] for g and every edge above it, up to but not including
// the root edge; g is an ancestor edge of e. D is not read.
template <class Table>
void calcUpAverages(const DoubleMatrix& D, Table& A, edge* e, edge* g);

// Sets every edge's distance to its balanced length, computed from A alone.
// Lengths may be negative. Does not set T->weight.
template <class Table>
void assignBMEWeights(tree* T, const Table& A);
// The same lengths, the edges shared among the team's workers (none: the
// calling thread).
template <class Table>
void assignBMEWeights(tree* T, const Table& A, WorkerTeam* team);
template <class Table>
double BalWFext(edge* e, const Table& A);  // an edge with a leaf at one end
template <class Table>
double BalWFint(edge* e, const Table& A);  // an edge with both ends internal

}  // namespace dendrix
