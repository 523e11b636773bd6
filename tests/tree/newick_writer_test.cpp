/*
 * Builds small trees node by node and checks the exact Newick text written for them, including
 * label placement and six-decimal lengths. Most cases go through a helper that runs the string
 * writer and the FILE writer on the same tree and requires equal output, so one expected string
 * covers both. Appending is checked on the string writer alone, and the malformed tree on the FILE
 * writer alone.
 */
#include "tree/newick_writer.h"

#include <gtest/gtest.h>

#include "core/fatal.h"
#include "tree/tree.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

// `slot` is a reference to one of the child pointers of `top`, so a single call sets the link down
// and the link back up. The caller sets the tree's `size` itself.
edge* join(node* top, node* bottom, double length, edge*& slot) {
  slot = makeEdge("", top, bottom, length);
  bottom->parentEdge = slot;
  return slot;
}

std::string textOf(tree* T) {
  std::string text;
  NewickPrintTreeStr(T, text);
  std::string path = testing::writeTempFile("");
  std::FILE* out = std::fopen(path.c_str(), "w");
  NewickPrintTree(T, out);
  std::fclose(out);
  EXPECT_EQ(testing::readFile(path), text) << "file and text writers differ";
  std::remove(path.c_str());
  return text;
}

TEST(NewickWriter, ShapesOfSmallTrees) {
  // Two taxa: both leaves inside the parentheses, the length on the first.
  tree* two = newTree();
  two->root = makeNode("a", 0);
  join(two->root, makeNode("b", 1), 0.5, two->root->leftEdge);
  two->size = 2;
  EXPECT_EQ(textOf(two), "(a:0.500000,b:0.000000);\n");
  freeTree(two);

  tree* three = newTree();
  three->root = makeNode("a", 0);
  node* v = makeNode("", 1);
  // The root is itself a leaf with one left edge, so "a" is written last, carrying the 0.3 of the
  // edge below it.
  join(three->root, v, 0.3, three->root->leftEdge);
  join(v, makeNode("b", 2), 0.1, v->leftEdge);
  join(v, makeNode("c", 3), 0.2, v->rightEdge);
  three->size = 4;
  EXPECT_EQ(textOf(three), "(b:0.100000,c:0.200000,a:0.300000);\n");

  // Splits the edge to c by putting w between v and c. The old head is saved before it is
  // overwritten, and the join below points c's parentEdge at its new edge. The two new nodes, w
  // and d, take the size from 4 to 6.
  node* w = makeNode("", 4);
  edge* toC = v->rightEdge;
  node* c = toC->head;
  toC->head = w;
  w->parentEdge = toC;
  join(w, c, 0.4, w->leftEdge);
  join(w, makeNode("d", 5), 0.5, w->rightEdge);
  toC->distance = 0.2;
  three->size = 6;
  EXPECT_EQ(textOf(three), "(b:0.100000,(c:0.400000,d:0.500000):0.200000,a:0.300000);\n");
  freeTree(three);
}

TEST(NewickWriter, TrinaryRootWritesThreeMembers) {
  tree* T = newTree();
  node* r = makeNode("root", 0);
  join(r, makeNode("a", 1), 0.1, r->leftEdge);
  join(r, makeNode("b", 2), 0.2, r->rightEdge);
  // With three children the root is no leaf: the members come out left, right, middle, and its
  // label follows the closing parenthesis.
  join(r, makeNode("c", 3), 0.3, r->middleEdge);
  T->root = r;
  T->size = 4;
  EXPECT_EQ(textOf(T), "(a:0.100000,b:0.200000,c:0.300000)root;\n");
  freeTree(T);
}

TEST(NewickWriter, TextAppendsToExistingContents) {
  tree* T = newTree();
  T->root = makeNode("a", 0);
  join(T->root, makeNode("b", 1), 1.25, T->root->leftEdge);
  T->size = 2;
  std::string text = "x";
  NewickPrintTreeStr(T, text);
  NewickPrintTreeStr(T, text);
  EXPECT_EQ(text, "x(a:1.250000,b:0.000000);\n(a:1.250000,b:0.000000);\n");
  freeTree(T);
}

TEST(NewickWriter, InternalNodeWithOneChildIsAnError) {
  tree* T = newTree();
  T->root = makeNode("a", 0);
  node* v = makeNode("", 1);
  join(T->root, v, 0.1, T->root->leftEdge);
  node* w = makeNode("", 2);
  join(v, makeNode("b", 3), 0.1, v->leftEdge);
  join(v, w, 0.1, v->rightEdge);
  join(w, makeNode("c", 4), 0.1, w->leftEdge);  // no right child
  std::FILE* out = std::tmpfile();
  try {
    NewickPrintTree(T, out);
    ADD_FAILURE() << "printed";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.text, "\n Error: Newick Printing routine error.\n");
  }
  std::fclose(out);
  freeTree(T);
}

}  // namespace
}  // namespace dendrix
