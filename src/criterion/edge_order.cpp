#include "criterion/edge_order.h"

#include "criterion/table_access.h"

namespace dendrix {

namespace {

// Indexes the subtree of `top` in post-order from position `first` of the
// walk (appending where the order ends), `depth` being top's depth, then
// gives every edge below top its top-first place. Returns the position after
// the last edge written. The root edge has no parent or sibling; any other
// top keeps its own, and its place.
std::size_t indexBelow(edge* top, std::size_t first, int depth, bool topIsRoot, EdgeOrder& walk) {
  std::size_t k = first;
  edge* e = top;
  while (e->head->leftEdge) {
    e = e->head->leftEdge;
    ++depth;
  }
  for (;;) {
    EdgeSlot& slot = walk.slot[at(e)];
    node* u = e->head;
    slot.position = static_cast<int>(k);
    if (k == walk.order.size())
      walk.order.push_back(u->index);
    else
      walk.order[k] = u->index;
    ++k;
    slot.depth = depth;
    slot.self = e;
    if (u->leftEdge) {
      slot.left = u->leftEdge->head->index;
      slot.right = u->rightEdge->head->index;
      slot.extent = 1 + walk.slot[at(slot.left)].extent + walk.slot[at(slot.right)].extent;
      slot.taxon = -1;
    } else {
      slot.left = slot.right = -1;
      slot.extent = 1;
      slot.taxon = u->index2;
    }
    if (e == top) {
      if (topIsRoot) slot.parent = slot.sibling = -1;
      break;
    }
    node* t = e->tail;
    slot.parent = t->parentEdge->head->index;
    edge* s = e == t->leftEdge ? t->rightEdge : t->leftEdge;
    slot.sibling = s ? s->head->index : -1;
    if (e == t->leftEdge && t->rightEdge) {
      e = t->rightEdge;
      while (e->head->leftEdge) {
        e = e->head->leftEdge;
        ++depth;
      }
    } else {
      e = t->parentEdge;
      --depth;
    }
  }
  // Top-first places, parents before children: a left child follows its
  // parent, a right child follows the parent and the whole left subtree.
  for (std::size_t y = k; y-- > first;) {
    const EdgeSlot& slot = walk.slot[at(walk.order[y])];
    if (slot.left < 0) continue;
    walk.slot[at(slot.left)].preorder = slot.preorder + 1;
    walk.slot[at(slot.right)].preorder = slot.preorder + 1 + walk.slot[at(slot.left)].extent;
  }
  return k;
}

}  // namespace

void indexEdgeOrder(edge* rootEdge, std::size_t capacity, EdgeOrder& out) {
  out.order.clear();
  out.slot.resize(capacity);
  indexBelow(rootEdge, 0, 0, true, out);
}

void reindexSubtree(edge* top, EdgeOrder& walk) {
  const EdgeSlot& before = walk.slot[at(top)];
  std::size_t first = static_cast<std::size_t>(before.position + 1 - before.extent);
  indexBelow(top, first, before.depth, false, walk);
}

namespace {

// Edges below which growEdgeOrder's sweeps stay on the calling thread.
constexpr std::size_t sharedSweep = std::size_t{1} << 13;

// body(k) for k in [first, last), in pieces on the team's workers when the
// stretch is long enough.
template <class Body>
void sweep(std::size_t first, std::size_t last, WorkerTeam* team, Body body) {
  const std::size_t count = last - first;
  if (!team || team->size() == 1 || count < sharedSweep) {
    for (std::size_t k = first; k < last; ++k) body(k);
    return;
  }
  const std::size_t pieces = 4 * static_cast<std::size_t>(team->size());
  team->run(
      pieces,
      [&](std::size_t piece, int) {
        const std::size_t to = first + count * (piece + 1) / pieces;
        for (std::size_t k = first + count * piece / pieces; k < to; ++k) body(k);
      },
      1);
}

}  // namespace

void growEdgeOrder(EdgeOrder& walk, edge* e, edge* inner, edge* pendant, WorkerTeam* team) {
  node* w = e->head;
  node* h = inner->head;
  node* v = pendant->head;
  const std::size_t hi = at(h), vi = at(v), wi = at(w);
  const EdgeSlot old = walk.slot[hi];
  const std::size_t place = static_cast<std::size_t>(old.position);
  const std::size_t first = place + 1 - static_cast<std::size_t>(old.extent);
  // Top-first, w takes h's place, h's subtree follows one place later and
  // v after it: everything that came after the subtree moves by two.
  const int afterSubtree = old.preorder + old.extent;
  sweep(0, walk.order.size(), team, [&](std::size_t k) {
    EdgeSlot& slot = walk.slot[at(walk.order[k])];
    if (slot.preorder >= afterSubtree) slot.preorder += 2;
  });
  for (std::size_t k = first; k <= place; ++k) {
    EdgeSlot& slot = walk.slot[at(walk.order[k])];
    ++slot.depth;
    ++slot.preorder;
  }
  // Post-order: v and then w follow h's subtree.
  const int inserted[] = {v->index, w->index};
  walk.order.insert(walk.order.begin() + static_cast<std::ptrdiff_t>(place + 1),
                    std::begin(inserted), std::end(inserted));
  sweep(place + 1, walk.order.size(), team,
        [&](std::size_t k) { walk.slot[at(walk.order[k])].position = static_cast<int>(k); });

  EdgeSlot& sw = walk.slot[wi];
  sw.extent = old.extent + 2;
  sw.depth = old.depth;
  sw.parent = old.parent;
  sw.sibling = old.sibling;
  sw.left = h->index;
  sw.right = v->index;
  sw.taxon = -1;
  sw.preorder = old.preorder;
  sw.self = e;
  EdgeSlot& sv = walk.slot[vi];
  sv.extent = 1;
  sv.depth = old.depth + 1;
  sv.parent = w->index;
  sv.sibling = h->index;
  sv.left = sv.right = -1;
  sv.taxon = v->index2;
  sv.preorder = old.preorder + 1 + old.extent;
  sv.self = pendant;
  EdgeSlot& sh = walk.slot[hi];
  sh.parent = w->index;
  sh.sibling = v->index;
  sh.self = inner;
  if (old.parent >= 0) {
    EdgeSlot& up = walk.slot[at(old.parent)];
    if (up.left == h->index)
      up.left = w->index;
    else
      up.right = w->index;
  }
  if (old.sibling >= 0) walk.slot[at(old.sibling)].sibling = w->index;
  for (int x = old.parent; x >= 0; x = walk.slot[at(x)].parent) walk.slot[at(x)].extent += 2;
}

}  // namespace dendrix
