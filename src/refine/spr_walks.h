// The recursive walks that score subtree prune-and-regraft moves of one node
// v from the balanced averages table alone. Shared by SPR (which keeps the
// scores in a row per move kind) and TBR (which keeps them in the slice of
// the cut edge and tracks its best reconnection as it goes), so the scoring
// formulas exist once.
//
// Every walk visits edge e (head x) arriving from edge `from` (null on the
// first call, which scores nothing for e itself and only starts the walk).
// `prev` is the node whose average enters the running value `run`, and `c`
// the weight that the pruned side has in the averages being corrected; it
// halves with every step away from v.
//
// A score is four times the predicted change of the balanced tree length;
// negative is better. Each score builds on the score of the edge the walk
// came from, so `Scores` must hand back what was stored for that edge (0 for
// the edges next to v, which the first calls never store).
//
// `Scores` provides:
//   double get(const node* x)  - the score stored for the edge headed by x;
//   void set(edge* e, double score) - stores the score of the move to e.
//
// The walks read the table through `WalkRows`: the row of v and the row of
// the walk's reference node, and two entries of each node kept in arrays
// (LocalAverages), its entry with its sibling and with its parent node. A
// walk over the whole tree then reads two rows and two arrays in place of a
// row of its own for every edge. The table must agree with its transpose
// (every rebuilt table does): the entry (y, x) is read as (x, y) where that
// is the row at hand, to the same bits.
#pragma once

#include <cstddef>
#include <vector>

#include "core/matrix.h"
#include "criterion/tree_order_table.h"
#include "tree/tree.h"

namespace dendrix {

inline edge* sprParent(const edge* e) { return e->tail->parentEdge; }

// Row i of a table, read by node: a pointer into a square table, the table
// itself for one that keeps each pair once.
template <class Table>
struct TableRow {
  const Table* A;
  std::size_t i;
  double operator[](const node* y) const { return (*A)(i, static_cast<std::size_t>(y->index)); }
};
template <>
struct TableRow<DoubleMatrix> {
  const double* row;
  double operator[](const node* y) const { return row[static_cast<std::size_t>(y->index)]; }
};
inline TableRow<DoubleMatrix> tableRow(const DoubleMatrix& A, const node* x) {
  return {A[static_cast<std::size_t>(x->index)]};
}
template <class Table>
TableRow<Table> tableRow(const Table& A, const node* x) {
  return {&A, static_cast<std::size_t>(x->index)};
}

// Each node's entry with its sibling and with its parent node, by node
// index (0 where a node has none): the entries every walk reads for every
// edge it visits, gathered once per table.
struct LocalAverages {
  std::vector<double> sibling;
  std::vector<double> parent;
};
template <class Table>
void gatherLocalAverages(const tree* T, const Table& A, LocalAverages& out) {
  const std::size_t size = static_cast<std::size_t>(T->size);
  out.sibling.assign(size, 0.0);
  out.parent.assign(size, 0.0);
  for (edge* e = depthFirstTraverse(const_cast<tree*>(T), nullptr); e;
       e = depthFirstTraverse(const_cast<tree*>(T), e)) {
    const std::size_t x = static_cast<std::size_t>(e->head->index);
    out.parent[x] = A(x, static_cast<std::size_t>(e->tail->index));
    if (edge* s = siblingEdge(e)) out.sibling[x] = A(x, static_cast<std::size_t>(s->head->index));
  }
}
inline void gatherLocalAverages(const tree* T, const DoubleMatrix& A, LocalAverages& out) {
  gatherLocalAverages(
      T, [&A](std::size_t x, std::size_t y) { return A[x][y]; }, out);
}

// What one walk reads: v's row, the reference node's row, the local
// averages.
template <class Row>
struct WalkRows {
  Row v;
  Row ref;
  const double* sibling;
  const double* parent;
  double sib(const node* x) const { return sibling[static_cast<std::size_t>(x->index)]; }
  double up(const node* x) const { return parent[static_cast<std::size_t>(x->index)]; }
};
template <class Table>
WalkRows<TableRow<Table>> walkRows(const Table& A, const node* v, const node* ref,
                                   const LocalAverages& local) {
  return {tableRow(A, v), tableRow(A, ref), local.sibling.data(), local.parent.data()};
}

// Down moves of v onto edges below e, e lying in a subtree beside the path
// from v's parent upwards.
template <class Row, class Scores>
void assignDownWeightsDown(edge* e, const WalkRows<Row>& R, edge* from, node* prev, double run,
                           double c, Scores& W) {
  node* x = e->head;
  edge* s = siblingEdge(e);
  double Rn = run;
  if (from) {
    node* sh = s->head;
    Rn = 0.5 * (run + R.v[prev]);
    W.set(e,
          ((((R.ref[sh] - R.v[sh]) * c + R.up(sh)) + R.v[x]) - Rn) - R.sib(x) + W.get(from->head));
  }
  if (x->leftEdge) assignDownWeightsDown(x->leftEdge, R, e, s->head, Rn, 0.5 * c, W);
  if (x->rightEdge) assignDownWeightsDown(x->rightEdge, R, e, s->head, Rn, 0.5 * c, W);
}

// Down moves of v onto e, a sibling edge of the path from v upwards, and then
// onto the edges below it.
template <class Row, class Scores>
void assignDownWeightsSkew(edge* e, const WalkRows<Row>& R, edge* from, node* prev, double run,
                           double c, Scores& W) {
  node* x = e->head;
  node* t = e->tail;
  double Rn = 0.0;
  double next = 0.5;
  if (from) {
    Rn = 0.5 * (run + R.v[prev]);
    W.set(e, ((((R.ref[t] - R.v[t]) * c + R.up(from->head)) + R.v[x]) - Rn) - R.up(x) +
                 W.get(from->head));
    next = 0.5 * c;
  } else {
    Rn = R.v[t];
  }
  if (x->leftEdge) assignDownWeightsDown(x->leftEdge, R, e, t, Rn, next, W);
  if (x->rightEdge) assignDownWeightsDown(x->rightEdge, R, e, t, Rn, next, W);
}

// Down moves of v onto e, an edge on the path from v's parent to the root,
// then further up and into the sibling subtrees of that path.
template <class Row, class Scores>
void assignDownWeightsUp(edge* e, const WalkRows<Row>& R, node* v, node* ref, edge* from,
                         node* prev, double run, double c, Scores& W) {
  node* x = e->head;
  node* y = ref;
  double Rn = 0.0;
  double next = 0.5;
  if (from) {
    node* s2 = siblingEdge(from)->head;
    Rn = 0.5 * (run + R.v[prev]);
    W.set(e,
          ((((R.ref[s2] - R.v[s2]) * c + R.sib(s2)) + R.v[x]) - Rn) - R.up(s2) + W.get(from->head));
    y = s2;
    next = 0.5 * c;
  } else {
    Rn = R.ref[v];
  }
  if (edge* up = sprParent(e)) {
    assignDownWeightsUp(up, R, v, ref, e, y, Rn, next, W);
    assignDownWeightsSkew(siblingEdge(e), R, e, y, Rn, next, W);
  }
}

// Up moves: the rest of the tree, hanging at v, onto e inside v's subtree.
template <class Row, class Scores>
void assignUpWeights(edge* e, const WalkRows<Row>& R, node* v, node* ref, edge* from, node* prev,
                     double run, double c, Scores& W) {
  node* x = e->head;
  node* y = ref;
  double Rn = 0.0;
  double next = 0.5;
  if (from) {
    node* s = siblingEdge(e)->head;
    Rn = 0.5 * (run + R.v[prev]);
    W.set(e, ((((R.ref[s] - R.v[s]) * c + R.up(s)) + R.v[x]) - Rn) - R.sib(x) + W.get(from->head));
    y = s;
    next = 0.5 * c;
  } else {
    Rn = R.ref[v];
  }
  if (x->leftEdge) assignUpWeights(x->leftEdge, R, v, ref, e, y, Rn, next, W);
  if (x->rightEdge) assignUpWeights(x->rightEdge, R, v, ref, e, y, Rn, next, W);
}

// All down moves of v (the subtree below v onto an edge outside it).
template <class Table, class Scores>
void assignDownWeights(node* v, const Table& A, const LocalAverages& local, Scores& W) {
  edge* e = v->parentEdge;
  edge* up = sprParent(e);
  edge* s = siblingEdge(e);
  if (up) {
    assignDownWeightsUp(up, walkRows(A, v, s->head, local), v, s->head, nullptr, nullptr, 0.0, 1.0,
                        W);
    assignDownWeightsSkew(s, walkRows(A, v, s->tail, local), nullptr, nullptr, 0.0, 1.0, W);
  } else if (s) {
    assignDownWeightsSkew(s, walkRows(A, v, s->tail, local), nullptr, nullptr, 0.0, 1.0, W);
  }
}

}  // namespace dendrix
