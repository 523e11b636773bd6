#include "refine/heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace dendrix {
namespace {

// Heap order over positions 1..length, q inverse of p over every position,
// and the keys in the heap exactly `members`.
void expectValidHeap(const std::vector<int>& p, const std::vector<int>& q,
                     const std::vector<double>& v, int length, const std::set<int>& members) {
  const int m = static_cast<int>(p.size());
  for (int i = 0; i < m; ++i) ASSERT_EQ(q[p[i]], i) << "q is not the inverse at position " << i;
  for (int i = 2; i <= length; ++i)
    ASSERT_LE(v[p[i / 2]], v[p[i]]) << "parent heavier than child at position " << i;
  std::set<int> inHeap;
  for (int i = 1; i <= length; ++i) inHeap.insert(p[i]);
  ASSERT_EQ(inHeap, members);
}

TEST(HeapTest, InitPermAndInverse) {
  std::vector<int> p = initPerm(5);
  EXPECT_EQ(p, (std::vector<int>{0, 1, 2, 3, 4}));
  p = {3, 0, 4, 1, 2};
  std::vector<int> q(5, -1);
  permInverse(p, q, 5);
  EXPECT_EQ(q, (std::vector<int>{1, 3, 4, 0, 2}));
}

TEST(HeapTest, ThreshHeapHoldsExactlyTheKeysBelowThreshold) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> weight(-1.0, 1.0);
  for (int m : {1, 2, 3, 10, 101}) {
    std::vector<double> v(static_cast<std::size_t>(m));
    for (double& x : v) x = weight(rng);
    v[0] = -5.0;  // key 0 is never part of the heap
    std::vector<int> p = initPerm(m);
    std::vector<int> q = initPerm(m);
    const int length = makeThreshHeap(p, q, v, m, 0.0);
    std::set<int> expected;
    for (int k = 1; k < m; ++k)
      if (v[k] < 0.0) expected.insert(k);
    ASSERT_EQ(length, static_cast<int>(expected.size()));
    EXPECT_EQ(p[0], 0);
    expectValidHeap(p, q, v, length, expected);
    if (length > 0) {
      EXPECT_EQ(v[p[1]], *std::min_element(v.begin() + 1, v.end()));
    }
  }
}

TEST(HeapTest, ThresholdIsStrict) {
  std::vector<double> v = {0.0, 0.0, -1e-9, 0.0};
  std::vector<int> p = initPerm(4);
  std::vector<int> q = initPerm(4);
  EXPECT_EQ(makeThreshHeap(p, q, v, 4, 0.0), 1);
  EXPECT_EQ(p[1], 2);
}

TEST(HeapTest, LeftChildWinsTieAndEqualChildDoesNotReplaceParent) {
  // Position 1 holds the heaviest key; its children tie.
  std::vector<double> v = {0.0, 5.0, -2.0, -2.0};
  std::vector<int> p = initPerm(4);
  std::vector<int> q = initPerm(4);
  heapify(p, q, v, 1, 3);
  EXPECT_EQ(p, (std::vector<int>{0, 2, 1, 3}));
  // A child equal to its parent stays below it.
  v = {0.0, -2.0, -2.0, -1.0};
  p = initPerm(4);
  q = initPerm(4);
  heapify(p, q, v, 1, 3);
  EXPECT_EQ(p, (std::vector<int>{0, 1, 2, 3}));
}

// Random pushes, pops and weight changes, as the NNI loops do them; after
// every step the heap is checked against a plain set of its members.
TEST(HeapTest, RandomOperationsKeepOrderAndInverse) {
  std::mt19937_64 rng(42);
  const int m = 64;
  std::uniform_real_distribution<double> weight(-1.0, 0.0);
  std::vector<double> v(m, 0.0);
  for (int k = 1; k < m; ++k)
    if (rng() % 2) v[k] = weight(rng);
  std::vector<int> p = initPerm(m);
  std::vector<int> q = initPerm(m);
  int length = makeThreshHeap(p, q, v, m, 0.0);
  permInverse(p, q, m);
  std::set<int> members;
  for (int k = 1; k < m; ++k)
    if (v[k] < 0.0) members.insert(k);
  expectValidHeap(p, q, v, length, members);
  for (int step = 0; step < 2000; ++step) {
    const int key = 1 + static_cast<int>(rng() % (m - 1));
    const bool inHeap = members.count(key) > 0;
    switch (rng() % 4) {
      case 0:  // leaves the heap
        if (!inHeap) break;
        v[key] = 0.0;
        popHeap(p, q, v, length, q[key]);
        --length;
        members.erase(key);
        break;
      case 1:  // the top leaves the heap, as after an interchange
        if (length == 0) break;
        members.erase(p[1]);
        v[p[1]] = 0.0;
        popHeap(p, q, v, length, 1);
        --length;
        break;
      default:  // gains or changes a favourable weight
        v[key] = weight(rng) - 1e-3;
        if (inHeap) {
          reHeapElement(p, q, v, length, q[key]);
        } else {
          pushHeap(p, q, v, length, q[key]);
          ++length;
          members.insert(key);
        }
        break;
    }
    expectValidHeap(p, q, v, length, members);
    if (length > 0) {
      double least = 0.0;
      for (int k : members) least = std::min(least, v[k]);
      ASSERT_EQ(v[p[1]], least);
    }
  }
}

// Taking out the key at the last position leaves the rest untouched even
// when that key is lighter than its parent.
TEST(HeapTest, PopAtLastPositionLeavesHeapIntact) {
  std::vector<double> v = {0.0, -3.0, -2.0, -1.0};
  std::vector<int> p = initPerm(4);
  std::vector<int> q = initPerm(4);
  int length = makeThreshHeap(p, q, v, 4, 0.0);
  ASSERT_EQ(length, 3);
  const int last = p[3];
  v[last] = -10.0;
  popHeap(p, q, v, length, 3);
  --length;
  EXPECT_EQ(p[3], last);
  std::set<int> rest;
  for (int k = 1; k < 4; ++k)
    if (k != last) rest.insert(k);
  expectValidHeap(p, q, v, length, rest);
}

}  // namespace
}  // namespace dendrix
