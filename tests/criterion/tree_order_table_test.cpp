// A table whose places follow the tree: every entry keeps its bits, read by
// node index, whatever moves its entries go through (its unused end, room
// it allocates, a team that shares the move), and the places it ends with
// are the tree's order.
#include "criterion/tree_order_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "core/parallel.h"

namespace dendrix {
namespace {

// A value of its own for every unordered pair (i, j).
double pairValue(std::size_t i, std::size_t j) {
  const std::size_t high = std::max(i, j), low = std::min(i, j);
  return static_cast<double>(high * 1000 + low) + 0.25;
}

void fill(TreeOrderTable& A, std::size_t nodes) {
  for (std::size_t i = 0; i < nodes; ++i)
    for (std::size_t j = 0; j <= i; ++j) A(i, j) = pairValue(i, j);
}

// The number of entries among the first `nodes` indexes that lost their
// bits, and of cells at places beyond them that are no longer zero.
std::size_t damaged(const TreeOrderTable& A, std::size_t nodes) {
  std::size_t bad = 0;
  for (std::size_t i = 0; i < nodes; ++i)
    for (std::size_t j = 0; j < nodes; ++j) {
      const double want = pairValue(i, j), got = A(i, j);
      if (std::memcmp(&want, &got, sizeof(double)) != 0) ++bad;
    }
  for (std::size_t p = nodes; p < A.order; ++p)
    for (std::size_t q = 0; q <= p; ++q)
      if (A.cells(p, q) != 0.0) ++bad;
  return bad;
}

// Heads in some order: all but one (the root leaf's place comes after them)
// of the first `nodes` indexes, the first `shuffled` of them shuffled, the
// others in the order they have in A (so they keep their places).
std::vector<int> someHeads(const TreeOrderTable& A, std::size_t nodes, std::size_t shuffled,
                           std::mt19937_64& rng) {
  std::vector<int> heads(nodes);
  std::iota(heads.begin(), heads.end(), 0);
  std::sort(heads.begin(), heads.end(), [&](int a, int b) {
    return A.placeOf[static_cast<std::size_t>(a)] < A.placeOf[static_cast<std::size_t>(b)];
  });
  std::shuffle(heads.begin(), heads.begin() + static_cast<std::ptrdiff_t>(shuffled), rng);
  heads.pop_back();
  return heads;
}

TEST(TreeOrderTable, FollowingTheTreeKeepsEveryEntryAndGivesTheTreeItsPlaces) {
  std::mt19937_64 rng(29);
  WorkerTeam four(4);
  struct Case {
    std::size_t order, nodes;
    bool room;
    WorkerTeam* team;
  };
  const Case cases[] = {
      {40, 20, false, nullptr},    // through the unused end
      {40, 28, false, nullptr},    // the end too small, no room: nothing moves
      {40, 28, true, nullptr},     // through allocated room
      {40, 40, true, nullptr},     // the whole table
      {3000, 2100, false, &four},  // shared by a team, through the unused end
      {3000, 3000, true, &four},   // shared by a team, through allocated room
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "order " << c.order << ", nodes " << c.nodes);
    TreeOrderTable A = initTreeOrderTable(c.order);
    fill(A, c.nodes);
    // Every place shuffled, then only the lower half: the upper places keep
    // their indexes, whose entries with the moved ones move all the same.
    for (std::size_t shuffled : {c.nodes, c.nodes / 2, c.nodes, c.nodes / 3}) {
      const std::vector<int> heads = someHeads(A, c.nodes, shuffled, rng);
      const std::vector<std::uint32_t> before = A.placeOf;
      const bool moved = followTree(A, heads, c.nodes, c.room, c.team);
      EXPECT_EQ(moved, c.room || 2 * symmetricCells(c.nodes) <= symmetricCells(c.order));
      EXPECT_EQ(damaged(A, c.nodes), 0u);
      if (!moved) {
        EXPECT_EQ(A.placeOf, before);
        continue;
      }
      for (std::size_t k = 0; k < heads.size(); ++k)
        EXPECT_EQ(A.placeOf[static_cast<std::size_t>(heads[k])], k);
      for (std::size_t i = c.nodes; i < c.order; ++i) EXPECT_EQ(A.placeOf[i], i);
    }
  }
}

TEST(TreeOrderTable, PlacesForAFillLeaveEveryIndexAPlaceOfItsOwn) {
  TreeOrderTable A = initTreeOrderTable(6);
  placeByTree(A, {4, 2, 5});
  EXPECT_EQ(A.placeOf, (std::vector<std::uint32_t>{3, 4, 1, 5, 0, 2}));
  A(4, 2) = 1.5;
  EXPECT_EQ(A.cells(1, 0), 1.5);
  EXPECT_EQ(A(2, 4), 1.5);
  EXPECT_EQ(tableBytes(A), symmetricCells(6) * sizeof(double));
}

}  // namespace
}  // namespace dendrix
