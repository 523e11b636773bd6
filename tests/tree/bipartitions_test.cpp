#include "tree/bipartitions.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "tree/newick_reader.h"
#include "tree/newick_writer.h"
#include "tree/tree.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

std::set<BipartitionKey> internalKeys(const tree* T, const Bipartitions& splits) {
  std::set<BipartitionKey> keys;
  for (const edge* e : edgesBottomUp(T))
    if (internalEdge(e)) keys.insert(splits.ofEdge[static_cast<std::size_t>(e->head->index)]);
  return keys;
}

// A bipartition depends on the leaves only: the tree rooted at a leaf and
// the same tree read back with a three-child root hold the same ones, as
// many as an independent split count gives, and another tree over the same
// leaves shares exactly the splits the two have in common.
TEST(Bipartitions, DependOnTheLeavesNotOnTheRooting) {
  std::mt19937_64 rng(5);
  for (int n : {4, 5, 9, 30}) {
    tree* T = testing::randomTree(n, rng);
    std::string text;
    NewickPrintTreeStr(T, text);
    tree* read = readNewickString(text);
    const Bipartitions own = bipartitionsOf(T), again = bipartitionsOf(read);
    EXPECT_EQ(own.leaves, n);
    EXPECT_EQ(again.leaves, n);
    EXPECT_EQ(own.names, again.names);
    EXPECT_EQ(internalKeys(T, own), internalKeys(read, again)) << text;
    EXPECT_EQ(internalKeys(T, own).size(), testing::splits(T, n).size()) << text;
    EXPECT_EQ(sharedInternalEdges(read, again, T, own).size(), static_cast<std::size_t>(n - 3));

    tree* other = testing::randomTree(n, rng);
    std::set<std::string> common;
    const std::set<std::string> mine = testing::splits(T, n);
    for (const std::string& split : testing::splits(other, n))
      if (mine.count(split)) common.insert(split);
    EXPECT_EQ(sharedInternalEdges(T, own, other, bipartitionsOf(other)).size(), common.size());
    freeTree(other);
    freeTree(read);
    freeTree(T);
  }
}

}  // namespace
}  // namespace dendrix
