// Small utilities every module uses: the one fatal path (core/fatal.h), warnings, matrices,
// integer arrays and file opening.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "core/fatal.h"

namespace dendrix {

// Process-wide verbosity flag: 1 turns on the "  . " detail lines of the
// algorithms and turns off the driver's short progress lines.
extern unsigned char verbose;

// "\n Warning: <message>\n" on standard output; the run goes on.
void Warning(const std::string& message);

// A kind of warning that a pass reporting in short counts instead of
// listing: "distance set to 5" / "distances set to 5".
struct WarningKind {
  const char* one;
  const char* many;
};
// Writes `message` as Warning does; inside a WarningsGathered scope adds
// `count` to its kind instead.
void Warning(const std::string& message, const WarningKind& kind, long count = 1);

// While one lives on a thread, the warnings given on that thread are
// gathered instead of written: each kind into one count, each other text
// once with how often it came. A bootstrap replicate reports its warnings
// this way, one line per kind, where its data set's own pass lists them.
class WarningsGathered {
 public:
  WarningsGathered();
  ~WarningsGathered();
  WarningsGathered(const WarningsGathered&) = delete;
  WarningsGathered& operator=(const WarningsGathered&) = delete;

  // One line per kind or text, in the order each first came: "12 distances
  // set to 5", "<text>", "<text> (3 times)".
  std::vector<std::string> lines() const;

  void add(const std::string& text, const WarningKind* kind, long count);

 private:
  struct Entry {
    std::string text;  // a warning without a kind
    const WarningKind* kind = nullptr;
    long count = 0;
  };
  std::vector<Entry> entries_;
  WarningsGathered* outer_;
};

// The longest prefix of `text` of at most `maxBytes` bytes that does not end
// inside a UTF-8 character: when a multi-byte character straddles the cut,
// the cut moves back to the character's first byte, so a cut text is never
// longer than `maxBytes` and never a broken character. Bytes that do not form
// UTF-8 there (Latin-1 text, say) are cut at `maxBytes`, as plain bytes.
std::string cutAtCharacter(const std::string& text, std::size_t maxBytes);

// printf into a std::string.
std::string strFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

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

// Space, tab and line feed; a carriage return is not white space.
bool whiteSpace(int c);

// Opens a file for reading; on failure ends the run with
// "Cannot open file '<name>': <the system's reason>.", the whole name.
std::FILE* Openfile(const std::string& name, const char* mode);

// "Cannot open file '<name>': <strerror(error)>." through Exit: the one open
// failure of every input and output file.
[[noreturn]] void cannotOpen(const std::string& name, int error);

// The low-memory failure: "\n. Err: low memory\n" through Exit.
[[noreturn]] void lowMemory();

// Stops with the low-memory message when `bytes` more cannot be held in
// physical memory: the available memory, and the room left in the process's
// memory cgroup and the groups above it (memoryRoomBytes).
// Allocations on Linux succeed lazily and fail on first touch, so this check
// is what keeps a too-large run from being killed half-way.
void ensureMemoryAvailable(double bytes);

}  // namespace dendrix
