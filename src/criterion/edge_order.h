// The edge index of a rooted tree that the table updates and scans walk.
#pragma once

#include <cstddef>
#include <vector>

#include "core/parallel.h"
#include "tree/tree.h"

namespace dendrix {

// The edges of a tree laid out in post-order, so that every subtree is one
// contiguous run, with each edge's neighbours by index: the table updates and
// scans walk these arrays instead of chasing pointers through the tree.
// Valid until the tree's links change.
struct EdgeSlot {
  int position = 0;  // place in `order`
  int extent = 0;    // edges in the subtree, the edge included
  int depth = 0;     // edges above it (0 for the root edge)
  int parent = -1;   // index of the edge above; -1 for the root edge
  int sibling = -1;  // index of the sibling edge; -1 for the root edge
  int left = -1;     // indexes of the child edges; -1 below a leaf
  int right = -1;
  int taxon = -1;    // a leaf head's index2
  int preorder = 0;  // place in top-first order
  edge* self = nullptr;
};
struct EdgeOrder {
  std::vector<int> order;      // head indexes, children before parents
  std::vector<EdgeSlot> slot;  // by head index
};
// Fills `out` for the tree whose root edge is `rootEdge`; `capacity`
// exceeds every node index (the table's order will do).
void indexEdgeOrder(edge* rootEdge, std::size_t capacity, EdgeOrder& out);
// Refills the run of `walk` for the subtree under `top` after its links
// changed within it (the same edges below top, rearranged): the result
// equals a fresh indexEdgeOrder of the whole tree.
void reindexSubtree(edge* top, EdgeOrder& walk);
// Brings `walk` from the tree before to the tree after the split of edge e:
// e now ends at the new node, whose left edge `inner` leads to e's old head
// and whose right edge `pendant` to the new species. The result equals a
// fresh indexEdgeOrder of the grown tree. The team (none: the calling
// thread) shares its sweeps over the index.
void growEdgeOrder(EdgeOrder& walk, edge* e, edge* inner, edge* pendant,
                   WorkerTeam* team = nullptr);

// The run of `walk.order` holding the subtree under the edge headed by fi.
struct Run {
  std::size_t first;
  std::size_t last;  // one past the end
};
inline Run subtreeRun(const EdgeOrder& walk, std::size_t fi) {
  const EdgeSlot& slot = walk.slot[fi];
  const std::size_t end = static_cast<std::size_t>(slot.position) + 1;
  return {end - static_cast<std::size_t>(slot.extent), end};
}

}  // namespace dendrix
