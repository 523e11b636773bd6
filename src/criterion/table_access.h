// Index arithmetic shared by everything that reads or writes an averages
// table: a node's row, the row of the edge it heads, the edge above. Included
// by implementation files only, so that each keeps its own short names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/matrix.h"
#include "criterion/tree_order_table.h"
#include "tree/tree.h"

namespace dendrix {

// Row or column of A for a node, or for the edge it heads.
inline std::size_t at(const node* x) { return static_cast<std::size_t>(x->index); }
inline std::size_t at(const edge* e) { return static_cast<std::size_t>(e->head->index); }
inline std::size_t at(int index) { return static_cast<std::size_t>(index); }

inline edge* parentOf(const edge* e) { return e->tail->parentEdge; }

// The head of an edge is never the root, so it is internal exactly when it
// has a left child edge.
inline bool internalHead(const edge* e) { return e->head->leftEdge != nullptr; }

// Entry (i, j) of an averages table, and the write of both (i, j) and
// (j, i). A square table keeps the two entries of a pair apart; a symmetric
// one keeps them in one cell, so the write is one store.
inline double& cell(DoubleMatrix& A, std::size_t i, std::size_t j) { return A[i][j]; }
inline double cell(const DoubleMatrix& A, std::size_t i, std::size_t j) { return A[i][j]; }
inline double& cell(SymmetricMatrix& A, std::size_t i, std::size_t j) { return A(i, j); }
inline double cell(const SymmetricMatrix& A, std::size_t i, std::size_t j) { return A(i, j); }
inline double& cell(TreeOrderTable& A, std::size_t i, std::size_t j) { return A(i, j); }
inline double cell(const TreeOrderTable& A, std::size_t i, std::size_t j) { return A(i, j); }

inline void setBoth(DoubleMatrix& A, std::size_t i, std::size_t j, double value) {
  A[i][j] = value;
  A[j][i] = value;
}
inline void setBoth(SymmetricMatrix& A, std::size_t i, std::size_t j, double value) {
  A(i, j) = value;
}
inline void setBoth(TreeOrderTable& A, std::size_t i, std::size_t j, double value) {
  A(i, j) = value;
}

// Asks for the cache lines of both entries of a pair, ahead of their write.
inline void prefetchPair(DoubleMatrix& A, std::size_t i, std::size_t j) {
  __builtin_prefetch(A[i] + j, 1);
  __builtin_prefetch(A[j] + i, 1);
}
inline void prefetchPair(SymmetricMatrix& A, std::size_t i, std::size_t j) {
  __builtin_prefetch(&A(i, j), 1);
}
inline void prefetchPair(TreeOrderTable& A, std::size_t i, std::size_t j) {
  __builtin_prefetch(&A(i, j), 1);
}

// The 64-byte lines that a write of entry (i, j) and its mirror touches, for
// counting the memory traffic of a table layout.
inline std::uintptr_t lineOf(const double* cell) {
  return reinterpret_cast<std::uintptr_t>(cell) >> 6;
}
inline void addCellLines(const DoubleMatrix& A, std::size_t i, std::size_t j,
                         std::vector<std::uintptr_t>& lines) {
  lines.push_back(lineOf(A[i] + j));
  lines.push_back(lineOf(A[j] + i));
}
inline void addCellLines(const SymmetricMatrix& A, std::size_t i, std::size_t j,
                         std::vector<std::uintptr_t>& lines) {
  lines.push_back(lineOf(A.cells + SymmetricMatrix::place(i, j)));
}
inline void addCellLines(const TreeOrderTable& A, std::size_t i, std::size_t j,
                         std::vector<std::uintptr_t>& lines) {
  addCellLines(A.cells, A.placeOf[i], A.placeOf[j], lines);
}

// The edge leaving the root, from any edge of the tree.
inline edge* rootEdgeOf(edge* e) {
  while (parentOf(e)) e = parentOf(e);
  return e;
}

// Sizes enter the OLS formulas as doubles: their products reach n^2/4, which
// overflows int for large trees, and are exact in a double far beyond that.
inline double bs(const edge* e) { return e->bottomsize; }
inline double ts(const edge* e) { return e->topsize; }

// A[e][f] for edges is the entry of their heads.
template <class Table>
double& at(Table& A, const edge* e, const edge* f) {
  return cell(A, at(e), at(f));
}
template <class Table>
double at(const Table& A, const edge* e, const edge* f) {
  return cell(A, at(e), at(f));
}
template <class Table>
double& at(Table& A, const node* x, const node* y) {
  return cell(A, at(x), at(y));
}
template <class Table>
double& at(Table& A, const edge* e, const node* y) {
  return cell(A, at(e), at(y));
}
template <class Table>
double& at(Table& A, const node* x, const edge* f) {
  return cell(A, at(x), at(f));
}

template <class Table>
void setBoth(Table& A, const node* x, const node* y, double value) {
  setBoth(A, at(x), at(y), value);
}
template <class Table>
void setBoth(Table& A, const edge* e, const edge* f, double value) {
  setBoth(A, e->head, f->head, value);
}

}  // namespace dendrix
