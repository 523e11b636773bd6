// The balanced averages table with each pair of entries stored once, at
// places that follow the tree.
//
// A table update corrects the entries of one edge with every edge of a
// subtree; in a post-order index a subtree is one run of places, so when
// the places of the table follow that index the run is one stretch of a
// row: the update reads and writes whole cache lines in sequence instead of
// one line per entry at random. The table keeps a place for every node
// index and moves its entries when asked to follow the tree again (the tree
// changes under it: an insertion adds two nodes, which take the next free
// places, and keeps the order of the others, so the places stay close to
// the tree's order between moves).
//
// Which place an entry has changes no value: every entry holds the bits it
// would hold in a square table, and cell(A, i, j) reads entry (i, j) by
// node index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/matrix.h"
#include "core/parallel.h"

namespace dendrix {

struct TreeOrderTable {
  std::size_t order = 0;
  SymmetricMatrix cells;               // by place
  std::vector<std::uint32_t> placeOf;  // by node index: a permutation of [0, order)

  double& operator()(std::size_t i, std::size_t j) { return cells(placeOf[i], placeOf[j]); }
  double operator()(std::size_t i, std::size_t j) const { return cells(placeOf[i], placeOf[j]); }
};

// A table of order k, every entry 0.0, each index at its own place; fails as
// initSymmetricMatrix.
TreeOrderTable initTreeOrderTable(std::size_t k);
void freeMatrix(TreeOrderTable& A);
inline std::size_t tableBytes(const TreeOrderTable& A) {
  return symmetricCells(A.order) * sizeof(double);
}

// Gives the edges whose head indexes `heads` lists (a tree's edges in
// post-order, as EdgeOrder::order) the places 0, 1, ... in that order, and
// every other index the places left, in increasing order of index. For a
// table about to be filled whole: no entry moves.
void placeByTree(TreeOrderTable& A, const std::vector<int>& heads);

// Moves the entries of the `nodes` lowest indexes (the nodes of the tree
// whose edges `heads` lists, its root leaf included) to the places
// placeByTree would give, every entry keeping its bits. The entries move through room of
// their size: the unused end of the table when it is that large, else room
// allocated for the move when `mayAllocate`, else nothing moves and false
// is returned. The team (none: the calling thread) shares the move.
bool followTree(TreeOrderTable& A, const std::vector<int>& heads, std::size_t nodes,
                bool mayAllocate, WorkerTeam* team);

}  // namespace dendrix
