// The tables of the program: square and symmetric matrices of doubles in
// one block each, and integer arrays.
#pragma once

#include <cstddef>
#include <vector>

namespace dendrix {

// A square matrix of doubles in one contiguous block, zero on creation.
// M[i][j] addresses row i, column j; offsets are 64-bit so that orders past
// 46,341 (more than 2^31 cells) stay correct. The block comes from calloc:
// the system hands out zero pages as they are first touched, so a large
// matrix costs nothing until it is filled.
struct DoubleMatrix {
  std::size_t order = 0;
  double* cells = nullptr;  // order * order values, row after row; owned

  DoubleMatrix() = default;
  DoubleMatrix(const DoubleMatrix& other);
  DoubleMatrix(DoubleMatrix&& other) noexcept;
  DoubleMatrix& operator=(DoubleMatrix other) noexcept;
  ~DoubleMatrix();

  double* operator[](std::size_t row) { return cells + row * order; }
  const double* operator[](std::size_t row) const { return cells + row * order; }
};

// A k-by-k matrix of 0.0. Fails through Exit's low-memory message when the
// machine cannot hold it.
DoubleMatrix initDoubleMatrix(std::size_t k);
// Asks the system to back a large block (64 MiB and more) with huge pages:
// the averages table is read at random, and huge pages cut the cost of its
// address translations. A system that refuses runs the same, more slowly.
void adviseHugePages(void* block, std::size_t bytes);
// Releases the cells (the matrix becomes 0 by 0).
void freeMatrix(DoubleMatrix& M);

// A symmetric matrix that keeps each pair of entries once: (i, j) and (j, i)
// are one cell, in row max(i, j) of a lower triangle stored row after row.
// Half the memory of a DoubleMatrix of the same order, and one write where
// that needs two. row(i) holds the entries (i, 0) to (i, i) in sequence; an
// entry (i, j) with j > i lives in row j.
struct SymmetricMatrix {
  std::size_t order = 0;
  double* cells = nullptr;  // order * (order + 1) / 2 values; owned

  SymmetricMatrix() = default;
  SymmetricMatrix(const SymmetricMatrix& other);
  SymmetricMatrix(SymmetricMatrix&& other) noexcept;
  SymmetricMatrix& operator=(SymmetricMatrix other) noexcept;
  ~SymmetricMatrix();

  double* row(std::size_t i) { return cells + i * (i + 1) / 2; }
  const double* row(std::size_t i) const { return cells + i * (i + 1) / 2; }
  double& operator()(std::size_t i, std::size_t j) { return cells[place(i, j)]; }
  double operator()(std::size_t i, std::size_t j) const { return cells[place(i, j)]; }
  // Written to compile without a branch: where the table is read at random,
  // which of i and j is larger is a coin toss, and the mispredictions cost
  // more than the arithmetic (half of them gone in a default run).
  static std::size_t place(std::size_t i, std::size_t j) {
    const std::size_t high = i > j ? i : j;
    const std::size_t low = i > j ? j : i;
    return high * (high + 1) / 2 + low;
  }
};

// Cells of a symmetric matrix of order k.
inline std::size_t symmetricCells(std::size_t k) { return k * (k + 1) / 2; }
// A symmetric matrix of order k, every entry 0.0; fails as initDoubleMatrix.
SymmetricMatrix initSymmetricMatrix(std::size_t k);
void freeMatrix(SymmetricMatrix& M);

std::vector<int> initZeroArray(std::size_t k);
std::vector<int> initOneArray(std::size_t k);

}  // namespace dendrix
