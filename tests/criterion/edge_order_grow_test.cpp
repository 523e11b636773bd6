#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bme_helpers.h"
#include "construct/bme_insertion.h"
#include "core/parallel.h"
#include "tree/tree.h"

namespace dendrix {
namespace {

// The two-species tree the insertion starts from: root leaf 0, leaf 1.
tree* twoSpecies() {
  tree* T = newTree();
  T->root = makeNode("t0", 0);
  T->root->index2 = 0;
  node* leafOne = makeNode("t1", 1);
  leafOne->index2 = 1;
  edge* e = makeEdge("E1", T->root, leafOne, 0.0);
  T->root->leftEdge = e;
  leafOne->parentEdge = e;
  T->size = 2;
  return T;
}

// Splits e as the insertion does (old subtree left, new species right) and
// returns the new inner edge.
edge* split(tree* T, edge* e, int taxon) {
  node* v = makeNode("t", T->size);
  v->index2 = taxon;
  node* w = makeNode("", T->size + 1);
  node* h = e->head;
  edge* pendant = makeEdge("P", w, v, 0.0);
  edge* inner = makeEdge("I", w, h, 0.0);
  w->parentEdge = e;
  h->parentEdge = inner;
  v->parentEdge = pendant;
  e->head = w;
  w->leftEdge = inner;
  w->rightEdge = pendant;
  T->size += 2;
  return inner;
}

void expectSameIndex(const EdgeOrder& grown, const EdgeOrder& fresh) {
  ASSERT_EQ(grown.order, fresh.order);
  for (int y : fresh.order) {
    const EdgeSlot& a = grown.slot[static_cast<std::size_t>(y)];
    const EdgeSlot& b = fresh.slot[static_cast<std::size_t>(y)];
    SCOPED_TRACE(y);
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(a.extent, b.extent);
    EXPECT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.parent, b.parent);
    EXPECT_EQ(a.sibling, b.sibling);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    EXPECT_EQ(a.taxon, b.taxon);
    EXPECT_EQ(a.preorder, b.preorder);
    EXPECT_EQ(a.self, b.self);
  }
}

// Grows a tree by splits chosen by `pick` (from the edges in post-order)
// and checks after each (after every `every`-th, the last included) that
// the grown index equals a fresh one; a team shares the sweeps of growth.
template <typename Pick>
void growAndCompare(int splits, Pick pick, WorkerTeam* team = nullptr, int every = 1) {
  const std::size_t capacity = static_cast<std::size_t>(2 * splits + 4);
  tree* T = twoSpecies();
  EdgeOrder grown, fresh;
  indexEdgeOrder(T->root->leftEdge, capacity, grown);
  for (int s = 0; s < splits; ++s) {
    std::vector<edge*> edges;
    for (int y : grown.order) edges.push_back(grown.slot[static_cast<std::size_t>(y)].self);
    edge* e = pick(edges);
    edge* inner = split(T, e, s + 2);
    growEdgeOrder(grown, e, inner, inner->tail->rightEdge, team);
    if (s % every != every - 1 && s != splits - 1) continue;
    indexEdgeOrder(T->root->leftEdge, capacity, fresh);
    expectSameIndex(grown, fresh);
    if (::testing::Test::HasFailure()) break;
  }
  freeTree(T);
}

TEST(GrowEdgeOrder, RandomSplitsGiveTheFreshIndex) {
  std::mt19937_64 rng(11);
  growAndCompare(120, [&](const std::vector<edge*>& edges) {
    return edges[static_cast<std::size_t>(rng() % edges.size())];
  });
}

// Trees large enough that a team shares the sweeps over the index.
TEST(GrowEdgeOrder, SweepsSharedByATeamGiveTheFreshIndex) {
  std::mt19937_64 rng(13);
  WorkerTeam three(3);
  growAndCompare(
      4500,
      [&](const std::vector<edge*>& edges) {
        return edges[static_cast<std::size_t>(rng() % edges.size())];
      },
      &three, 500);
}

// The root edge (no parent or sibling) and the deepest edge (a chain whose
// depths and extents change along its whole length) at every step.
TEST(GrowEdgeOrder, RootAndChainSplitsGiveTheFreshIndex) {
  growAndCompare(40, [](const std::vector<edge*>& edges) { return edges.back(); });
  growAndCompare(40, [](const std::vector<edge*>& edges) { return edges.front(); });
}

// Interchanges across random internal edges, each followed by re-indexing
// the subtree above the edge only, keep the index equal to a fresh one.
TEST(GrowEdgeOrder, InterchangesReindexedInTheirSubtreeGiveTheFreshIndex) {
  std::mt19937_64 rng(23);
  const int splits = 60;
  const std::size_t capacity = static_cast<std::size_t>(2 * splits + 4);
  tree* T = twoSpecies();
  EdgeOrder walk, fresh;
  indexEdgeOrder(T->root->leftEdge, capacity, walk);
  for (int s = 0; s < splits; ++s) {
    std::vector<edge*> edges;
    for (int y : walk.order) edges.push_back(walk.slot[static_cast<std::size_t>(y)].self);
    edge* e = edges[static_cast<std::size_t>(rng() % edges.size())];
    edge* inner = split(T, e, s + 2);
    growEdgeOrder(walk, e, inner, inner->tail->rightEdge);
  }
  for (int round = 0; round < 200; ++round) {
    std::vector<edge*> internal;
    for (int y : walk.order) {
      edge* e = walk.slot[static_cast<std::size_t>(y)].self;
      if (!leaf(e->tail) && !leaf(e->head)) internal.push_back(e);
    }
    ASSERT_FALSE(internal.empty());
    edge* e = internal[static_cast<std::size_t>(rng() % internal.size())];
    testing::swapAcross(e, rng() % 2 == 0);
    reindexSubtree(e->tail->parentEdge, walk);
    indexEdgeOrder(T->root->leftEdge, capacity, fresh);
    expectSameIndex(walk, fresh);
    if (::testing::Test::HasFailure()) break;
  }
  freeTree(T);
}

}  // namespace
}  // namespace dendrix
