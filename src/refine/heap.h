// The indexed min-heap shared by the NNI refinements, and the interchange
// codes they store per edge.
//
// Keys are small integers (an edge's key is its head's index + 1). `p` is a
// permutation of the keys 0..m-1: positions 1..length form the heap, ordered
// by `v[key]` with the smallest weight at position 1; position 0 is never part
// of the heap and keys outside it sit at positions beyond length. `q` is the
// inverse permutation (q[key] is the key's position); every operation that
// moves keys keeps it so. Callers own all three arrays and the length.
#pragma once

#include <vector>

namespace dendrix {

// Interchange chosen for an edge: none, exchange the sibling subtree with the
// left child subtree, or with the right child subtree.
constexpr int NO_SWAP = 0;
constexpr int SWAP_LEFT = 3;
constexpr int SWAP_RIGHT = 4;

// 0, 1, ..., n-1.
std::vector<int> initPerm(int n);
// q[p[i]] = i for every i below n.
void permInverse(const std::vector<int>& p, std::vector<int>& q, int n);
// Exchanges the keys at positions i and j.
void swap(std::vector<int>& p, std::vector<int>& q, int i, int j);
// Sifts the key at position i down; a child replaces its parent only when
// strictly smaller, and the left child wins a tie between the two.
void heapify(std::vector<int>& p, std::vector<int>& q, const std::vector<double>& v, int i,
             int length);
// Restores the order after the weight of the key at position i changed.
void reHeapElement(std::vector<int>& p, std::vector<int>& q, const std::vector<double>& v,
                   int length, int i);
// Brings the key at position i (outside the heap) in as position length+1;
// the caller then counts length+1.
void pushHeap(std::vector<int>& p, std::vector<int>& q, const std::vector<double>& v, int length,
              int i);
// Takes the key at position i out of a heap of length keys; the caller then
// counts length-1.
void popHeap(std::vector<int>& p, std::vector<int>& q, const std::vector<double>& v, int length,
             int i);
// With p and q the identity, builds a heap of the keys 1..arraySize-1 whose
// weight is strictly below threshold and returns its length. q is the inverse
// of p again on return.
int makeThreshHeap(std::vector<int>& p, std::vector<int>& q, const std::vector<double>& v,
                   int arraySize, double threshold);

}  // namespace dendrix
