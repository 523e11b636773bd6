/*
 * Allocates, copies and releases the zeroed blocks behind the two matrix types. The init functions
 * refuse an order whose byte count would overflow, and set the order only once the block exists.
 * Copy constructors go through them, while assignment takes its argument by value and swaps, so
 * the argument's destructor frees the old block. A failed allocation ends in lowMemory, which
 * throws.
 */
#include "core/matrix.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/memory_room.h"

namespace dendrix {

DoubleMatrix::DoubleMatrix(const DoubleMatrix& other)
    : DoubleMatrix(initDoubleMatrix(other.order)) {
  // An order of 0 has no block, and memcpy must not get a null pointer even for zero bytes.
  if (other.cells) std::memcpy(cells, other.cells, order * order * sizeof(double));
}

DoubleMatrix::DoubleMatrix(DoubleMatrix&& other) noexcept : order(other.order), cells(other.cells) {
  // The source must let go of the block, or both destructors would free it.
  other.order = 0;
  other.cells = nullptr;
}

DoubleMatrix& DoubleMatrix::operator=(DoubleMatrix other) noexcept {
  std::swap(order, other.order);
  std::swap(cells, other.cells);
  return *this;
}

DoubleMatrix::~DoubleMatrix() { std::free(cells); }

DoubleMatrix initDoubleMatrix(std::size_t k) {
  DoubleMatrix M;
  if (k == 0) return M;
  // Divides because k * k could wrap: with 64-bit sizes, k = 2^32 gives a product of 0, but the
  // bound here is 2^29 - 1, so it is refused.
  if (k > (static_cast<std::size_t>(-1) / sizeof(double)) / k) lowMemory();
  M.cells = static_cast<double*>(std::calloc(k * k, sizeof(double)));
  if (!M.cells) lowMemory();
  M.order = k;
  adviseHugePages(M.cells, k * k * sizeof(double));
  return M;
}

void adviseHugePages(void* block, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bytes < (std::size_t{64} << 20)) return;
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return;
  const std::uintptr_t page = static_cast<std::uintptr_t>(pageSize);
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(block);
  // madvise needs a page-aligned start, so this rounds up: with 4096-byte pages, 0x10010 becomes
  // 0x11000.
  const std::uintptr_t start = (first + page - 1) & ~(page - 1);
  const std::uintptr_t end = first + bytes;
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

void freeMatrix(DoubleMatrix& M) { M = DoubleMatrix(); }

SymmetricMatrix::SymmetricMatrix(const SymmetricMatrix& other)
    : SymmetricMatrix(initSymmetricMatrix(other.order)) {
  if (other.cells) std::memcpy(cells, other.cells, symmetricCells(order) * sizeof(double));
}

SymmetricMatrix::SymmetricMatrix(SymmetricMatrix&& other) noexcept
    : order(other.order), cells(other.cells) {
  other.order = 0;
  other.cells = nullptr;
}

SymmetricMatrix& SymmetricMatrix::operator=(SymmetricMatrix other) noexcept {
  std::swap(order, other.order);
  std::swap(cells, other.cells);
  return *this;
}

SymmetricMatrix::~SymmetricMatrix() { std::free(cells); }

SymmetricMatrix initSymmetricMatrix(std::size_t k) {
  SymmetricMatrix M;
  if (k == 0) return M;
  // Bounds k * (k + 1) before halving, since symmetricCells multiplies first.
  if (k + 1 > (static_cast<std::size_t>(-1) / sizeof(double)) / k) lowMemory();
  const std::size_t count = symmetricCells(k);
  M.cells = static_cast<double*>(std::calloc(count, sizeof(double)));
  if (!M.cells) lowMemory();
  M.order = k;
  adviseHugePages(M.cells, count * sizeof(double));
  return M;
}

void freeMatrix(SymmetricMatrix& M) { M = SymmetricMatrix(); }

std::vector<int> initZeroArray(std::size_t k) { return std::vector<int>(k, 0); }
std::vector<int> initOneArray(std::size_t k) { return std::vector<int>(k, 1); }

}  // namespace dendrix
