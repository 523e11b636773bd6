// The invariants of tree.h, checked: a description of every one a tree
// breaks, and, in checked builds (DENDRIX_CHECKED), a check at the points
// where a tree is complete (built, refined, read and rooted), which stops
// the program on a broken tree. A broken invariant is a fault of the
// program, never of its input: it ends as a std::logic_error, not through
// the fatal path of bad input.
#pragma once

#include <string>

namespace dendrix {

struct tree;

// Every broken invariant of T, rooted at a leaf, "; "-separated; empty when
// it has none: the root a leaf with one left edge, every other node the head
// of exactly one edge which is a child edge of its tail, internal nodes with
// a left and a right child and no middle one, size the count of nodes,
// indexes unique in 0..size-1, and, with `sizesAssigned`, bottomsize and
// topsize of every edge equal to a recount.
std::string treeFaults(const tree* T, bool sizesAssigned);

// Throws std::logic_error naming the faults when treeFaults finds any.
void checkTree(const tree* T, bool sizesAssigned);

}  // namespace dendrix

// The check at a natural point, compiled only into checked builds.
#ifdef DENDRIX_CHECKED
#define DENDRIX_CHECK_TREE(T, sizesAssigned) ::dendrix::checkTree((T), (sizesAssigned))
#else
#define DENDRIX_CHECK_TREE(T, sizesAssigned) ((void)0)
#endif
