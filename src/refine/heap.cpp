/*
 * Keeps a binary min-heap inside a permutation of keys, with the children of position i at 2i and
 * 2i+1. Every reordering goes through swap, so p and q change together. Pushing and popping
 * exchange a key across the heap's end, which the caller then moves. Weights are only read here,
 * so a new weight must be stored before its key is sifted.
 */
#include "refine/heap.h"

#include <cassert>
#include <cstddef>

namespace dendrix {

std::vector<int> initPerm(int n) {
  std::vector<int> p(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) p[static_cast<std::size_t>(i)] = i;
  return p;
}

void permInverse(const std::vector<int>& p, std::vector<int>& q, int n) {
  for (int i = 0; i < n; ++i) q[static_cast<std::size_t>(p[static_cast<std::size_t>(i)])] = i;
}

void swap(std::vector<int>& p, std::vector<int>& q, int i, int j) {
  const std::size_t a = static_cast<std::size_t>(i);
  const std::size_t b = static_cast<std::size_t>(j);
  const int keyA = p[a];
  const int keyB = p[b];
  p[a] = keyB;
  p[b] = keyA;
  q[static_cast<std::size_t>(keyB)] = i;
  q[static_cast<std::size_t>(keyA)] = j;
}

void heapify(std::vector<int>& p, std::vector<int>& q, const std::vector<double>& v, int i,
             int length) {
  auto weightAt = [&](int position) {
    return v[static_cast<std::size_t>(p[static_cast<std::size_t>(position)])];
  };
  for (;;) {
    int smallest = i;
    const int left = 2 * i;
    const int right = left + 1;
    if (left <= length && weightAt(left) < weightAt(i)) smallest = left;
    if (right <= length && weightAt(right) < weightAt(smallest)) smallest = right;
    if (smallest == i) return;
    swap(p, q, i, smallest);
    i = smallest;
  }
}

void reHeapElement(std::vector<int>& p, std::vector<int>& q, const std::vector<double>& v,
                   int length, int i) {
  auto weightAt = [&](int position) {
    return v[static_cast<std::size_t>(p[static_cast<std::size_t>(position)])];
  };
  // Position 1 has no parent (1 / 2 is 0), so position 0 is never compared. A key that rises needs
  // no sift down: the parents it displaces were already no heavier than the keys below them.
  if (i / 2 >= 1 && weightAt(i) < weightAt(i / 2)) {
    while (i / 2 >= 1 && weightAt(i) < weightAt(i / 2)) {
      swap(p, q, i, i / 2);
      i /= 2;
    }
  } else {
    heapify(p, q, v, i, length);
  }
}

void pushHeap(std::vector<int>& p, std::vector<int>& q, const std::vector<double>& v, int length,
              int i) {
  swap(p, q, i, length + 1);
  reHeapElement(p, q, v, length + 1, length + 1);
}

void popHeap(std::vector<int>& p, std::vector<int>& q, const std::vector<double>& v, int length,
             int i) {
  assert(i >= 1 && i <= length);
  // Popping position 2 of 5 puts the last key at 2 and the popped one at 5, just past the
  // remaining 4.
  swap(p, q, i, length);
  // The key that took position i may belong higher or lower; when i was the
  // last position it is already outside the heap and nothing moves.
  if (i < length) reHeapElement(p, q, v, length - 1, i);
}

int makeThreshHeap(std::vector<int>& p, std::vector<int>& q, const std::vector<double>& v,
                   int arraySize, double threshold) {
  int length = 0;
  for (int key = 1; key < arraySize; ++key) {
    // Keys not yet visited still sit at their own positions, because every
    // swap so far involved positions no greater than the current key.
    if (v[static_cast<std::size_t>(key)] < threshold) {
      ++length;
      // With threshold 0 and weights 0, -2, -5 for keys 1 to 3, key 2 enters at position 1, then
      // key 3 enters at 2 and rises to 1, leaving p as 0, 3, 2, 1 and length 2.
      swap(p, q, key, length);
      reHeapElement(p, q, v, length, length);
    }
  }
  return length;
}

}  // namespace dendrix
