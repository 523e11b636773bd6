#include "tree/tree_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tree/tree.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

// Each way of breaking a sound tree is named by the check, and the check
// of the checked builds stops on it.
// Each way of breaking a sound tree is named by the check, and the check
// of the checked builds stops on it. Each case breaks one link or count and
// gives back what undoes it, so that the tree is freed whole.
TEST(TreeChecks, EveryBrokenInvariantIsNamed) {
  using Undo = std::function<void()>;
  struct Case {
    const char* what;
    std::function<Undo(tree*)> breakIt;
    std::string fault;  // a part of the faults found
    bool sizes;
  };
  auto below = [](tree* T) { return T->root->leftEdge->head; };  // the first internal node
  const std::vector<Case> cases = {
      {"root with two edges",
       [&](tree* T) {
         T->root->rightEdge = below(T)->leftEdge;
         return Undo([T] { T->root->rightEdge = nullptr; });
       },
       "root is not a leaf with one left edge", false},
      {"parent edge pointing elsewhere",
       [&](tree* T) {
         node* v = below(T)->leftEdge->head;
         edge* was = v->parentEdge;
         v->parentEdge = T->root->leftEdge;
         return Undo([v, was] { v->parentEdge = was; });
       },
       "head's parentEdge differs", false},
      {"middle edge below the root",
       [&](tree* T) {
         node* v = below(T);
         v->middleEdge = v->leftEdge;
         return Undo([v] { v->middleEdge = nullptr; });
       },
       "middle edge below", false},
      {"repeated index",
       [&](tree* T) {
         node* v = below(T);
         const int was = v->index;
         v->index = T->root->index;
         return Undo([v, was] { v->index = was; });
       },
       "repeated", false},
      {"index out of range",
       [](tree* T) {
         const int was = T->root->index;
         T->root->index = T->size;
         return Undo([T, was] { T->root->index = was; });
       },
       "out of range", false},
      {"size",
       [](tree* T) {
         ++T->size;
         return Undo([T] { --T->size; });
       },
       "nodes", false},
      {"bottomsize",
       [](tree* T) {
         ++T->root->leftEdge->bottomsize;
         return Undo([T] { --T->root->leftEdge->bottomsize; });
       },
       "bottomsize of", true},
      {"topsize",
       [&](tree* T) {
         edge* e = below(T)->leftEdge;
         --e->topsize;
         return Undo([e] { ++e->topsize; });
       },
       "topsize of", true},
  };
  std::mt19937_64 rng(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tree* T = testing::randomTree(8, rng);
    ASSERT_EQ(treeFaults(T, true), "");
    EXPECT_NO_THROW(checkTree(T, true));
    const Undo undo = c.breakIt(T);
    const std::string faults = treeFaults(T, c.sizes);
    EXPECT_NE(faults.find(c.fault), std::string::npos) << faults;
    try {
      checkTree(T, c.sizes);
      ADD_FAILURE() << "no fault found";
    } catch (const std::logic_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.fault), std::string::npos) << error.what();
    }
#ifdef DENDRIX_CHECKED
    EXPECT_THROW(DENDRIX_CHECK_TREE(T, c.sizes), std::logic_error);
#endif
    undo();
    EXPECT_EQ(treeFaults(T, true), "");
    freeTree(T);
  }
}

}  // namespace
}  // namespace dendrix
