/*
 * Gives each branch a key built from the leaf names on one side of it, so that branches of two
 * trees can be matched by hash lookup. edgesBottomUp supplies a children-first order,
 * bipartitionsOf sums name keys along it, and sharedInternalEdges compares the results. Each
 * Bipartitions must come from the tree passed with it, because its keys are indexed by that tree's
 * node indexes.
 */
#include "tree/bipartitions.h"

#include <algorithm>
#include <cstddef>
#include <unordered_set>

#include "tree/tree.h"

namespace dendrix {

namespace {

// The splitmix64 mixer, finishing each of the two FNV-1a hashes of a name.
std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// Each word wraps modulo 2^64 on its own, so a sum does not depend on the order of the leaves and
// subtraction undoes addition exactly.
BipartitionKey operator+(const BipartitionKey& a, const BipartitionKey& b) {
  return {a[0] + b[0], a[1] + b[1]};
}
BipartitionKey operator-(const BipartitionKey& a, const BipartitionKey& b) {
  return {a[0] - b[0], a[1] - b[1]};
}

struct KeyHash {
  std::size_t operator()(const BipartitionKey& key) const {
    return static_cast<std::size_t>(key[0] ^ key[1]);
  }
};

template <class Visit>
void forEachChildEdge(const node* v, Visit visit) {
  for (const edge* e : {v->leftEdge, v->rightEdge, v->middleEdge})
    if (e) visit(e);
}

}  // namespace

BipartitionKey nameKey(const std::string& name) {
  std::uint64_t h1 = 0xcbf29ce484222325ull, h2 = 0x84222325cbf29ce4ull;
  // Read as unsigned char so that bytes above 127 hash alike whether or not plain char is signed.
  for (unsigned char c : name) {
    h1 = (h1 ^ c) * 0x100000001b3ull;
    h2 = (h2 ^ c) * 0x100000001b3ull;
  }
  return {mix(h1), mix(h2 ^ name.size())};
}

std::vector<const edge*> edgesBottomUp(const tree* T) {
  std::vector<const edge*> order;
  if (!T->root) return order;
  std::vector<const edge*> pending;
  forEachChildEdge(T->root, [&](const edge* e) { pending.push_back(e); });
  while (!pending.empty()) {
    const edge* e = pending.back();
    pending.pop_back();
    order.push_back(e);
    forEachChildEdge(e->head, [&](const edge* f) { pending.push_back(f); });
  }
  // Edges were taken parent first, so reversing puts children first: edge a above b and c is taken
  // as a, c, b and returned as b, c, a.
  std::reverse(order.begin(), order.end());
  return order;
}

bool internalEdge(const edge* e) { return !leaf(e->head) && !leaf(e->tail); }

Bipartitions bipartitionsOf(const tree* T) {
  Bipartitions result;
  const std::vector<const edge*> edges = edgesBottomUp(T);
  const std::size_t size = static_cast<std::size_t>(T->size);
  std::vector<BipartitionKey> below(size);  // of the leaves below each node
  std::vector<int> count(size);
  auto leafBelow = [&](const node* v) {
    const auto at = static_cast<std::size_t>(v->index);
    below[at] = nameKey(v->label);
    count[at] = 1;
    result.names = result.names + below[at];
    ++result.leaves;
  };
  // A leaf at the root is the head of no edge, so the loop below would miss its name.
  if (T->root && leaf(T->root)) leafBelow(T->root);
  for (const edge* e : edges) {
    const node* v = e->head;
    const auto at = static_cast<std::size_t>(v->index);
    if (leaf(v)) {
      leafBelow(v);
      continue;
    }
    forEachChildEdge(v, [&](const edge* f) {
      const auto child = static_cast<std::size_t>(f->head->index);
      below[at] = below[at] + below[child];
      count[at] += count[child];
    });
  }
  // A second pass is needed because the far side is known only once names holds the total over all
  // leaves.
  result.ofEdge.assign(size, BipartitionKey{});
  for (const edge* e : edges) {
    const auto at = static_cast<std::size_t>(e->head->index);
    const BipartitionKey inside = below[at], outside = result.names - below[at];
    // With 5 leaves, 2 below give 4 < 5 and the inside key, while 3 below give 6 > 5 and the
    // outside key. With 4 leaves and 2 below the counts tie, so the smaller key decides.
    if (2 * count[at] != result.leaves)
      result.ofEdge[at] = 2 * count[at] < result.leaves ? inside : outside;
    else
      result.ofEdge[at] = std::min(inside, outside);
  }
  return result;
}

std::vector<const edge*> sharedInternalEdges(const tree* T, const Bipartitions& own,
                                             const tree* otherTree, const Bipartitions& other) {
  std::vector<const edge*> shared;
  if (own.leaves != other.leaves || own.names != other.names) return shared;
  std::unordered_set<BipartitionKey, KeyHash> held;
  for (const edge* e : edgesBottomUp(otherTree))
    if (internalEdge(e)) held.insert(other.ofEdge[static_cast<std::size_t>(e->head->index)]);
  for (const edge* e : edgesBottomUp(T))
    if (internalEdge(e) && held.count(own.ofEdge[static_cast<std::size_t>(e->head->index)]))
      shared.push_back(e);
  return shared;
}

}  // namespace dendrix
