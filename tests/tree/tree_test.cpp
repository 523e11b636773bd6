#include "tree/tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/codes.h"
#include "core/fatal.h"
#include "tree/newick_writer.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::randomTree;
using testing::validateTree;

class TreeModel : public ::testing::Test {};

// Root a, internal v over b and an internal w over c and d.
tree* exampleTree() {
  tree* T = newTree();
  node* a = makeNode("a", 0);
  node* v = makeNode("", 1);
  node* b = makeNode("b", 2);
  node* w = makeNode("", 3);
  node* c = makeNode("c", 4);
  node* d = makeNode("d", 5);
  auto join = [](node* top, node* bottom, double length, bool left) {
    edge* e = makeEdge("", top, bottom, length);
    bottom->parentEdge = e;
    (left ? top->leftEdge : top->rightEdge) = e;
  };
  // The root is a leaf itself and has only a left edge. The five lengths add up to 1.5, the weight
  // expected in WeighTreeAddsLengths.
  join(a, v, 0.3, true);
  join(v, b, 0.1, true);
  join(v, w, 0.2, false);
  join(w, c, 0.4, true);
  join(w, d, 0.5, false);
  T->root = a;
  T->size = 6;
  return T;
}

// Passing nullptr asks for the first edge, and passing an edge asks for the one after it, until
// the walk returns nullptr. A head without a label is listed by its index, so v shows as "1" and w
// as "3".
std::vector<std::string> headLabels(tree* T, edge* (*next)(tree*, edge*)) {
  std::vector<std::string> labels;
  for (edge* e = next(T, nullptr); e; e = next(T, e))
    labels.push_back(e->head->label.empty() ? std::to_string(e->head->index) : e->head->label);
  return labels;
}

TEST_F(TreeModel, TraversalOrders) {
  tree* T = exampleTree();
  // Depth first gives an edge after all edges below it, so the root edge "1" comes last; top first
  // gives it before them, so "1" comes first.
  EXPECT_EQ(headLabels(T, depthFirstTraverse), (std::vector<std::string>{"b", "c", "d", "3", "1"}));
  EXPECT_EQ(headLabels(T, topFirstTraverse), (std::vector<std::string>{"1", "b", "3", "c", "d"}));
  freeTree(T);
}

TEST_F(TreeModel, SingleEdgeTreeTraversesOnce) {
  tree* T = newTree();
  T->root = makeNode("a", 0);
  node* b = makeNode("b", 1);
  T->root->leftEdge = makeEdge("", T->root, b, 0.5);
  b->parentEdge = T->root->leftEdge;
  T->size = 2;
  // The only edge is both the first and the last of either walk, so asking for its successor has
  // to end the walk and not return it again.
  EXPECT_EQ(depthFirstTraverse(T, nullptr), T->root->leftEdge);
  EXPECT_EQ(depthFirstTraverse(T, T->root->leftEdge), nullptr);
  EXPECT_EQ(topFirstTraverse(T, nullptr), T->root->leftEdge);
  EXPECT_EQ(topFirstTraverse(T, T->root->leftEdge), nullptr);
  freeTree(T);
}

TEST_F(TreeModel, SizesAgreeByEveryMethod) {
  std::mt19937_64 rng(7);
  for (int n : {2, 3, 4, 9, 40}) {
    tree* T = randomTree(n, rng);
    EXPECT_EQ(validateTree(T), "") << n;
    // No leaf count is negative, so sizes left over from randomTree cannot pass for those
    // partitionSizes has to compute.
    for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e))
      e->bottomsize = e->topsize = -5;
    partitionSizes(T);
    EXPECT_EQ(validateTree(T), "") << n;
    freeTree(T);
  }
}

TEST_F(TreeModel, UpdateSizesBelowAddsOneLeafAlongThePath) {
  tree* T = exampleTree();
  assignAllSizeFields(T);
  // Pretend a leaf hangs below the edge over c: every edge on the path to
  // the root gains a leaf below it, every subtree off the path one above.
  edge* toC = T->root->leftEdge->head->rightEdge->head->leftEdge;
  updateSizes(toC, BELOW);
  EXPECT_EQ(toC->bottomsize, 2);
  EXPECT_EQ(T->root->leftEdge->bottomsize, 4);
  EXPECT_EQ(T->root->leftEdge->head->leftEdge->topsize, 4);                    // b
  EXPECT_EQ(T->root->leftEdge->head->rightEdge->head->rightEdge->topsize, 4);  // d
  freeTree(T);
}

TEST_F(TreeModel, CopyIsIndependentOfSource) {
  std::mt19937_64 rng(11);
  tree* T = randomTree(12, rng);
  tree* C = copyTree(T);
  EXPECT_EQ(validateTree(C), "");
  EXPECT_EQ(testing::splits(C, 12), testing::splits(T, 12));
  double before = testing::totalLength(T);
  // Each edge of the copy is made longer by 1, which would change the total length of T if the two
  // trees shared an edge.
  for (edge* e = depthFirstTraverse(C, nullptr); e; e = depthFirstTraverse(C, e)) {
    EXPECT_EQ(e->totalweight, -1.0);
    e->distance += 1.0;
  }
  EXPECT_DOUBLE_EQ(testing::totalLength(T), before);
  freeTree(C);
  freeTree(T);
}

// A caterpillar as deep as it has leaves: every walk over it must keep its
// own stack, since the call stack would not hold 200,000 frames.
TEST_F(TreeModel, DeepTreesNeedNoCallStack) {
  const int n = 200000;
  tree* T = newTree();
  T->root = makeNode("t0", 0);
  // Leaves take the indices 0 to n - 1 and internal nodes those from n upwards, so no two nodes
  // share an index.
  node* spine = makeNode("", n);
  T->root->leftEdge = makeEdge("", T->root, spine, 1.0);
  spine->parentEdge = T->root->leftEdge;
  // Each pass hangs leaf i on the left of the spine and the next internal node on the right. At i
  // = n - 2 the last leaf takes the right slot instead, so the lowest internal node also has two
  // children, and the chain ends.
  for (int i = 1; i < n; ++i) {
    node* leafNode = makeNode("t" + std::to_string(i), i);
    spine->leftEdge = makeEdge("", spine, leafNode, 1.0);
    leafNode->parentEdge = spine->leftEdge;
    if (i == n - 1) break;
    node* next = i == n - 2 ? makeNode("t" + std::to_string(n - 1), n - 1) : makeNode("", n + i);
    spine->rightEdge = makeEdge("", spine, next, 1.0);
    next->parentEdge = spine->rightEdge;
    if (i == n - 2) break;
    spine = next;
  }
  // There are n leaves, the root among them, and n - 2 internal nodes.
  T->size = 2 * n - 2;
  assignAllSizeFields(T);
  EXPECT_EQ(T->root->leftEdge->bottomsize, n - 1);
  tree* C = copyTree(T);
  std::string text;
  NewickPrintTreeStr(C, text);
  // Each internal node opens one parenthesis, while the root, a leaf, is written as a member of
  // the outermost group.
  EXPECT_EQ(std::count(text.begin(), text.end(), '('), n - 2);
  // The edge over t1 has only the root edge above it, but the whole rest of the chain lies off
  // that path and gains a leaf above.
  updateSizes(T->root->leftEdge->head->leftEdge, BELOW);
  EXPECT_EQ(T->root->leftEdge->bottomsize, n);
  freeTree(C);
  freeTree(T);
}

TEST_F(TreeModel, WeighTreeAddsLengths) {
  tree* T = exampleTree();
  weighTree(T);
  EXPECT_DOUBLE_EQ(T->weight, 1.5);
  EXPECT_EQ(indexedNode(T, 3)->leftEdge->head->label, "c");
  EXPECT_EQ(indexedNode(T, 0), T->root);
  // An edge is looked up by the index of its head. The root is the head of no edge, so index 0
  // gives nullptr, while 5 gives the edge over d.
  EXPECT_EQ(indexedEdge(T, 0), nullptr);
  EXPECT_EQ(indexedEdge(T, 5)->head->label, "d");
  freeTree(T);
}

// A node keeps its name whole; only PHYLIP names are cut, and only by
// default.
TEST_F(TreeModel, LabelsAreWholeAndPhylipNamesCutTo20) {
  const std::string name = "abcdefghijklmnopqrstuvwxyz";
  node* v = makeNode(name, 0);
  EXPECT_EQ(v->label, name);
  delete v;
  EXPECT_EQ(phylipLabel(name, PhylipNames::cut), "abcdefghijklmnopqrst");
  EXPECT_EQ(phylipLabel(name, PhylipNames::whole), name);
  EXPECT_EQ(phylipLabel("short", PhylipNames::cut), "short");
}

// True when `text` is a sequence of whole UTF-8 characters.
bool wholeUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // The first byte tells how many bytes the character has. Bytes from 0x80 to 0xC1 cannot start
    // one, so length stays 0 and the text is refused.
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    if (lead < 0x80)
      length = 1;
    else if (lead >= 0xC2)
      length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // Testing the end of the text first keeps the loop below from reading past it.
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// Filler that moves the next character to a chosen offset: after as(19) its first byte is the
// 20th, the last one that fits.
std::string as(std::size_t count) { return std::string(count, 'a'); }

std::string repeat(const std::string& text, int count) {
  std::string result;
  for (int k = 0; k < count; ++k) result += text;
  return result;
}

// A multi-byte character across the 20-byte cut is dropped whole; one that
// ends at the cut, ASCII, and bytes that are not UTF-8 are cut as before.
TEST_F(TreeModel, LabelsAreCutAtACharacterBoundary) {
  const std::string two = "\xc3\xb1", three = "\xe2\x82\xac", four = "\xf0\x9f\x98\x80";
  struct Case {
    std::string name, label;
  };
  const std::vector<Case> cases = {
      {as(18) + two + "b", as(18) + two},
      {as(19) + two + "b", as(19)},
      {as(17) + three + "b", as(17) + three},
      {as(18) + three, as(18)},
      {as(19) + three + "b", as(19)},
      {as(16) + four + "b", as(16) + four},
      {as(17) + four, as(17)},
      {as(18) + four + "b", as(18)},
      {as(19) + four, as(19)},
      {as(20) + four, as(20)},
      // The first name of the report: 21 bytes, an n with tilde over the cut.
      {"a" + repeat(two, 10), "a" + repeat(two, 9)},
      {as(26), as(20)},
      // Latin-1 (one byte per letter) and stray bytes stay at 20 bytes.
      {as(19) + "\xe9t", as(19) + "\xe9"},
      {as(19) + "\xf1" + "aa", as(19) + "\xf1"},
      {as(20) + "\xb1\xb1", as(20)},
      {as(18) + "\xc3\xb1\xb1", as(18) + two},
      // A lead byte whose character the name does not complete.
      {as(19) + "\xe2\x82", as(19) + "\xe2"},
  };
  for (const Case& c : cases) EXPECT_EQ(cutLabel(c.name), c.label) << c.name;
  // Every name of whole characters gives the longest whole-character prefix
  // of at most 20 bytes.
  for (const std::string& character : {two, three, four})
    for (std::size_t before = 12; before <= 22; ++before) {
      const std::string name = as(before) + character + character + "z";
      const std::string label = cutLabel(name);
      EXPECT_EQ(name.compare(0, label.size(), label), 0) << name;
      EXPECT_LE(label.size(), maxLabel) << name;
      EXPECT_TRUE(wholeUtf8(label)) << name;
      const std::size_t next = label.size() < before ? 1 : character.size();
      EXPECT_TRUE(label.size() == name.size() || label.size() + next > maxLabel) << name;
    }
}

TEST_F(TreeModel, SetsKeepOrderAndCopyNodes) {
  set* S = new set;
  for (const char* name : {"x", "y", "z"}) addToSet(makeNode(name, -1), S);
  set* C = copySet(S);
  std::string order;
  for (set* cell = C; cell; cell = cell->secondNode) order += cell->firstNode->label;
  EXPECT_EQ(order, "xyz");
  EXPECT_NE(C->firstNode, S->firstNode);
  EXPECT_EQ(copySet(nullptr), nullptr);
  // Appending at the last cell, from an empty head on, gives the same list
  // and keeps `last` on its end.
  set* A = new set;
  set* last = A;
  for (const char* name : {"x", "y", "z"}) appendToSet(makeNode(name, -1), last);
  std::string appended;
  for (set* cell = A; cell; cell = cell->secondNode) appended += cell->firstNode->label;
  EXPECT_EQ(appended, order);
  EXPECT_EQ(last->firstNode->label, "z");
  EXPECT_EQ(last->secondNode, nullptr);
  freeSet(A);
  freeSet(C);
  freeSet(S);
}

// index2 holds the position in the list, counted from 0. compareSets is expected to hand it to the
// tree node with the same label.
set* namedSet(std::initializer_list<const char*> names) {
  set* S = new set;
  int i = 0;
  for (const char* name : names) {
    node* v = makeNode(name, -1);
    v->index2 = i++;
    addToSet(v, S);
  }
  return S;
}

TEST_F(TreeModel, CompareSetsMatchesLabels) {
  tree* T = exampleTree();
  // The list runs against the order of the tree, so a match by position would show: a, the root,
  // gets 3 and d gets 0.
  set* S = namedSet({"d", "c", "b", "a"});
  compareSets(T, S);
  EXPECT_EQ(T->root->index2, 3);
  EXPECT_EQ(indexedNode(T, 5)->index2, 0);
  freeSet(S);
  freeTree(T);
}

// A user tree drawn with whole names meets the cut names of a PHYLIP data
// set, as it did when every label was cut, and takes them; a whole name
// that matches is never cut, and a cut that names a used taxon is no match.
TEST_F(TreeModel, CompareSetsMatchesWholeNamesToCutOnes) {
  const std::string longA = "a_name_longer_than_twenty", longB = "b_name_longer_than_twenty";
  struct Case {
    std::vector<std::string> leaves;  // a, b, c, d of exampleTree
    std::initializer_list<const char*> taxa;
    std::vector<std::string> labels;  // after matching, in leaf order
    const char* message;              // or the error
  };
  const Case cases[] = {
      {{longA, "b", "c", longB},
       {"a_name_longer_than_t", "b", "c", "b_name_longer_than_t"},
       {"a_name_longer_than_t", "b", "c", "b_name_longer_than_t"},
       nullptr},
      {{longA, "b", "c", longB},
       {"a_name_longer_than_twenty", "b", "c", "b_name_longer_than_twenty"},
       {longA, "b", "c", longB},
       nullptr},
      {{"a_name_longer_than_twenty_too", "b", "c", longA},
       {"a_name_longer_than_t", "b", "c", "d"},
       {},
       "\n Error: leaf 'a_name_longer_than_twenty_too' in tree not in distance matrix.\n"},
  };
  for (const Case& c : cases) {
    tree* T = exampleTree();
    std::vector<node*> leaves = {T->root, indexedNode(T, 2), indexedNode(T, 4), indexedNode(T, 5)};
    for (std::size_t k = 0; k < leaves.size(); ++k) leaves[k]->label = c.leaves[k];
    set* S = namedSet(c.taxa);
    try {
      compareSets(T, S);
      EXPECT_EQ(c.message, nullptr);
      for (std::size_t k = 0; k < leaves.size(); ++k) EXPECT_EQ(leaves[k]->label, c.labels[k]);
    } catch (const FatalError& error) {
      ASSERT_NE(c.message, nullptr) << error.text;
      EXPECT_EQ(error.text, c.message);
    }
    freeSet(S);
    freeTree(T);
  }
}

TEST_F(TreeModel, CompareSetsReportsEachMismatch) {
  struct Case {
    std::initializer_list<const char*> taxa;
    const char* message;
  };
  for (const Case& c :
       {Case{{"a", "b", "c"}, "\n Error: leaf 'd' in tree not in distance matrix.\n"},
        Case{{"b", "c", "d", "a", "e", "f"},
             "\n Error: node 'e' in matrix but not a leaf in tree.\n"},
        Case{{"b", "c", "d"}, "\n Error: leaf 'a' in tree not in distance matrix.\n"}}) {
    tree* T = exampleTree();
    set* S = namedSet(c.taxa);
    try {
      compareSets(T, S);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const FatalError& error) {
      EXPECT_EQ(error.text, c.message);
    }
    freeSet(S);
    freeTree(T);
  }
}

// A root with three children, as the Newick reader leaves it.
tree* trifurcated(bool thirdIsSubtree) {
  tree* T = newTree();
  node* r = makeNode("", 0);
  auto attach = [](node* top, node* bottom, edge*& slot) {
    slot = makeEdge("", top, bottom, 0.1);
    bottom->parentEdge = slot;
  };
  attach(r, makeNode("a", 1), r->leftEdge);
  attach(r, makeNode("b", 2), r->rightEdge);
  // The third child is either an internal node over c and d or the leaf c itself, which gives 6 or
  // 4 nodes. The label c is the leftmost leaf on that side in both shapes.
  if (thirdIsSubtree) {
    node* w = makeNode("", 3);
    attach(r, w, r->middleEdge);
    attach(w, makeNode("c", 4), w->leftEdge);
    attach(w, makeNode("d", 5), w->rightEdge);
    T->size = 6;
  } else {
    attach(r, makeNode("c", 3), r->middleEdge);
    T->size = 4;
  }
  T->root = r;
  return T;
}

TEST_F(TreeModel, DetrifurcateRootsAtLeftmostLeafOfThirdChild) {
  for (bool subtree : {false, true}) {
    // The returned tree takes the place of the one passed in, so only T is freed.
    tree* T = detrifurcate(trifurcated(subtree));
    EXPECT_EQ(T->root->label, "c");
    // trifurcated counts no leaves, so the size fields are filled for the new root before the tree
    // is validated.
    assignAllSizeFields(T);
    EXPECT_EQ(validateTree(T), "");
    freeTree(T);
  }
}

TEST_F(TreeModel, DetrifurcateRejectsARootWithAParent) {
  tree* T = trifurcated(false);
  // An edge from leaf a up to the root gives the root a parent, which detrifurcate has to refuse.
  // The label set below is what the message names.
  edge* fake = makeEdge("", T->root->leftEdge->head, T->root, 0.0);
  T->root->parentEdge = fake;
  T->root->label = "r";
  try {
    detrifurcate(T);
    ADD_FAILURE();
  } catch (const FatalError& error) {
    EXPECT_EQ(error.text, "\n Error: root r is poorly rooted.\n");
  }
  // The extra edge sits in no child slot, so the test deletes it itself. The root's pointer is
  // cleared first, so that freeTree finds no dangling parentEdge.
  T->root->parentEdge = nullptr;
  delete fake;
  freeTree(T);
}

}  // namespace
}  // namespace dendrix
