// The bipartitions of a tree's branches: cutting an edge splits the leaves
// in two, and two trees hold the same branch when they split their leaves
// alike. A side is identified by a key of its leaf-name multiset (the sum
// of one pseudo-random 128-bit key per name), so it depends on the names
// only, never on how a tree is drawn or rooted, and two trees are compared
// in time linear in their size.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dendrix {

struct edge;
struct tree;

using BipartitionKey = std::array<std::uint64_t, 2>;

// The key of one leaf name.
BipartitionKey nameKey(const std::string& name);

struct Bipartitions {
  int leaves = 0;
  BipartitionKey names{};  // the key of every leaf name
  // Indexed by the index of an edge's head: the key of the smaller side,
  // or with equal halves the smaller of the two keys, so that equal
  // bipartitions of two trees get equal keys whichever side stands below.
  std::vector<BipartitionKey> ofEdge;
};

// Every edge's bipartition. T may be rooted at a leaf or (just read) at a
// node with three children; node indexes are unique and below T->size.
// Iterative: the depth of T costs heap memory only.
Bipartitions bipartitionsOf(const tree* T);

// An edge between two internal nodes: the only kind whose bipartition says
// something of a tree's shape.
bool internalEdge(const edge* e);

// The internal edges of `T`, whose bipartitions `other` (of `otherTree`)
// holds too. Trees over different multisets of leaf names share none.
std::vector<const edge*> sharedInternalEdges(const tree* T, const Bipartitions& own,
                                             const tree* otherTree, const Bipartitions& other);

// The edges of T, every edge before the edges above it (children first).
std::vector<const edge*> edgesBottomUp(const tree* T);

}  // namespace dendrix
