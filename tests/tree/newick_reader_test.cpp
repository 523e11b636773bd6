#include "tree/newick_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/format.h"
#include "core/input_file.h"
#include "join_reference.h"
#include "tree/newick_writer.h"
#include "tree/tree.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

class NewickReader : public ::testing::Test {};

// Frees a tree of any depth (freeTree recurses over the depth).
void freeDeep(tree* T) {
  if (!T) return;
  std::vector<node*> stack{T->root};
  while (!stack.empty()) {
    node* v = stack.back();
    stack.pop_back();
    for (edge* e : {v->leftEdge, v->rightEdge, v->middleEdge}) {
      if (!e) continue;
      stack.push_back(e->head);
      delete e;
    }
    delete v;
  }
  delete T;
}

using TreePtr = std::unique_ptr<tree, void (*)(tree*)>;

TreePtr fromFile(const std::string& text) {
  std::unique_ptr<InputFile, void (*)(InputFile*)> in(inputFromText(text), closeInput);
  return TreePtr(loadNewickTree(in.get(), 10), freeDeep);
}

TreePtr fromString(const std::string& text) { return TreePtr(readNewickString(text), freeDeep); }

// "#index label (children)" with each child followed by "/edge label:length".
std::string describe(const node* v) {
  std::string text = "#" + std::to_string(v->index) + v->label;
  std::vector<const edge*> children;
  for (const edge* e : {v->leftEdge, v->rightEdge, v->middleEdge})
    if (e) children.push_back(e);
  if (children.empty()) return text;
  text += "(";
  for (const edge* e : children) {
    if (e != children.front()) text += ",";
    EXPECT_EQ(e->tail, v) << "tail of " << e->label;
    EXPECT_EQ(e->head->parentEdge, e) << "parentEdge below " << e->label;
    text += describe(e->head) + "/" + e->label + ":" + strFormat("%g", e->distance);
  }
  return text + ")";
}

std::string describe(tree* T) {
  EXPECT_EQ(T->root->parentEdge, nullptr);
  return describe(T->root) + " size " + std::to_string(T->size);
}

std::string errorOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const FatalError& error) {
    return error.text;
  }
  return "no error";
}

std::string fileError(const std::string& message) {
  return "\n Error: Invalid input tree file format. " + message + "\n";
}

struct Shape {
  std::string text;
  std::string shape;
};

// Texts read the same way by both entry points.
TEST_F(NewickReader, ShapesOfTexts) {
  const std::vector<Shape> cases = {
      // Three members; indexes in text order, edges numbered as members end.
      {"(a:0.1,b:0.2,(c:0.3,d:0.4):0.5);",
       "#0(#1a/E0:0.1,#2b/E1:0.2,#3(#4c/E2:0.3,#5d/E3:0.4)/E4:0.5) size 6"},
      // Missing lengths, empty lengths, white space between tokens and inside
      // labels, carriage returns of Windows line ends.
      {"( a b :0.1 ,\n b\t, c: ) ;", "#0(#1ab/E0:0.1,#2b/E1:0,#3c/E2:0) size 4"},
      {"(a,\r\nb,\r\nc);\r\n", "#0(#1a/E0:0,#2b/E1:0,#3c/E2:0) size 4"},
      // Internal labels; labels kept whole; lengths read as atof.
      {"(a,(b,c)inner:1.5x,abcdefghijklmnopqrstuvwxyz:2e-1);",
       "#0(#1a/E0:0,#2inner(#3b/E1:0,#4c/E2:0)/E3:1.5,#5abcdefghijklmnopqrstuvwxyz/E4:0.2) size "
       "6"},
      // A rooted tree: the two root edges become one (lengths added), below
      // the first member, which takes the third child slot.
      {"((a:1,b:2):3,(c:4,d:5):6);", "#0(#1a/E0:1,#2b/E1:2,#3(#4c/E2:4,#5d/E3:5)/E4:9) size 6"},
      // ... a leaf beside a subtree: the subtree becomes the root.
      {"(a:1,(b:2,c:3):4);", "#1(#2b/E1:2,#3c/E2:3,#0a/E0:5) size 4"},
      // ... two leaves: one edge, rooted at the first leaf.
      {"(a:1,b:2);", "#0a(#1b/E0:3) size 2"},
      // Lists of one member vanish, their lengths added to the edge below.
      {"(a:1,((b:2):3):4,c:5);", "#0(#1a/E0:1,#2b/E1:9,#3c/E2:5) size 4"},
      {"((a,b,c):7);", "#0(#1a/E0:0,#2b/E1:0,#3c/E2:0) size 4"},
      {"(((a:1,b:2):3):4,c:5);", "#0(#1a/E0:1,#2b/E1:2,#3c/E2:12) size 4"},
      // A labelled list of one is a leaf: the writer's two-taxon form.
      {"(a:0.5)b;", "#0b(#1a/E0:0.5) size 2"},
  };
  for (const Shape& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(describe(fromFile(c.text).get()), c.shape);
    EXPECT_EQ(describe(fromString(c.text).get()), c.shape);
  }
}

TEST_F(NewickReader, RootLabelDiffersByForm) {
  // The file form keeps every non-blank character up to ";", the generated
  // form stops at a blank; both keep the label whole.
  EXPECT_EQ(fromFile("(a,b,c):0.0;")->root->label, ":0.0");
  EXPECT_EQ(fromFile("(a,b,c)ro ot;")->root->label, "root");
  EXPECT_EQ(fromString("(a,b,c)ro ot;")->root->label, "ro");
  EXPECT_EQ(fromFile("(a,b,c)abcdefghijklmnopqrstuvwxyz;")->root->label,
            "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(fromString("(a,b,c)abcdefghijklmnopqrstuvwxyz;")->root->label,
            "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(fromFile("(a,b,c)abcdefghijklmnopqr\xc3\xb1;")->root->label,
            "abcdefghijklmnopqr\xc3\xb1");
}

// A label keeps every byte but its blanks, however long, so a user tree's
// leaf meets its taxon whole (compareSets still meets a cut PHYLIP name).
TEST_F(NewickReader, LabelsAreKeptWhole) {
  const std::string name = "abcdefghijklmnopq\xe2\x82\xac\xe2\x82\xac";
  const std::string text = "(x,y,abc defghijklmnopq\xe2\x82\xac\xe2\x82\xac:1);";
  EXPECT_EQ(describe(fromFile(text).get()), "#0(#1x/E0:0,#2y/E1:0,#3" + name + "/E2:1) size 4");
  EXPECT_EQ(describe(fromString(text).get()), describe(fromFile(text).get()));
}

// A quoted label is one label whatever it holds: punctuation, brackets, a
// ';', doubled quotes; its blanks become underscores as the name readers
// make them. Both forms read it alike; an unclosed one is refused.
TEST_F(NewickReader, QuotedLabelsAreOneLabel) {
  struct Case {
    const char* text;
    const char* shape;
  };
  const Case cases[] = {
      {"('a,b':1,'it''s':2,('x y':3,'(c)':4)'in:ner':5);",
       "#0(#1a,b/E0:1,#2it's/E1:2,#3in:ner(#4x_y/E2:3,#5(c)/E3:4)/E4:5) size 6"},
      {"('a[1]':1,'b;c':2,'d''':3);", "#0(#1a[1]/E0:1,#2b;c/E1:2,#3d'/E2:3) size 4"},
      {"(' a  b ',c'd e',''f);", "#0(#1a_b/E0:0,#2cd_e/E1:0,#3f/E2:0) size 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(describe(fromFile(c.text).get()), c.shape);
    EXPECT_EQ(describe(fromString(c.text).get()), c.shape);
  }
  EXPECT_EQ(fromFile("(a,b,c)'r o'[x];")->root->label, "r_o");
  EXPECT_EQ(fromString("(a,b,c)'r,o';")->root->label, "r,o");
  for (const char* text : {"(a,'b,c);", "(a,b,c)'r;", "(a,b:'1,c);"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(errorOf([&] { fromFile(text); }), fileError("A quoted label is never closed."));
    EXPECT_EQ(errorOf([&] { fromString(text); }),
              "\n Error: Error reading generated tree. A quoted label is never closed.\n");
  }
}

// The writer quotes what Newick cannot carry bare, and the reader gives the
// names back: a tree of odd names reads back to itself.
TEST_F(NewickReader, OddNamesSurviveTheWriterAndTheReader) {
  const std::vector<std::string> names = {"it's_odd", "x+y=z",       "q\"uote", "a{b}",
                                          "sp:3",     "(a,b)",       "c;d",     "sq[br]",
                                          "''",       "back\\slash", "t0",      "M\xc3\xbcller"};
  std::mt19937_64 rng(29);
  tree* T = testing::randomTree(static_cast<int>(names.size()), rng);
  auto rename = [&names](node* v) {
    if (leaf(v)) v->label = names[static_cast<std::size_t>(v->index2)];
  };
  rename(T->root);
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e)) rename(e->head);
  std::string text;
  NewickPrintTreeStr(T, text);
  EXPECT_NE(text.find("'it''s_odd':"), std::string::npos) << text;
  EXPECT_NE(text.find("t0:"), std::string::npos) << text;
  for (bool file : {true, false}) {
    TreePtr copy = file ? fromFile(text) : fromString(text);
    detrifurcate(copy.get());
    std::map<std::string, int> leaves;
    auto count = [&leaves](const node* v) {
      if (leaf(v)) ++leaves[v->label];
    };
    count(copy->root);
    for (edge* e = depthFirstTraverse(copy.get(), nullptr); e;
         e = depthFirstTraverse(copy.get(), e))
      count(e->head);
    EXPECT_EQ(leaves.size(), names.size());
    for (const std::string& name : names) EXPECT_EQ(leaves[name], 1) << name;
    // The same splits (keyed away from t0), with the lengths as written.
    auto want = testing::edgeLengthsByLabels(T);
    auto got = testing::edgeLengthsByLabels(copy.get());
    ASSERT_EQ(got.size(), want.size());
    for (auto& [side, length] : want) {
      ASSERT_TRUE(got.count(side));
      EXPECT_NEAR(got[side], length, 5e-7);
    }
  }
  freeTree(T);
}

TEST_F(NewickReader, FileFormDropsComments) {
  EXPECT_EQ(describe(fromFile("[&R] (a:0.1,[x;y]b[z]:0.2,c:0.3]);").get()),
            "#0(#1a/E0:0.1,#2b/E1:0.2,#3c/E2:0.3) size 4");
}

TEST_F(NewickReader, FileGivesItsTreesInTurn) {
  std::unique_ptr<InputFile, void (*)(InputFile*)> in(
      inputFromText("(a,b,c)first;\n(d,(e,f),g)second;\n"), closeInput);
  TreePtr first(loadNewickTree(in.get(), 3), freeDeep);
  TreePtr second(loadNewickTree(in.get(), 3), freeDeep);
  EXPECT_EQ(first->root->label, "first");
  EXPECT_EQ(describe(second.get()),
            "#0second(#1d/E0:0,#2(#3e/E1:0,#4f/E2:0)/E3:0,#5g/E4:0) size 6");
  EXPECT_EQ(errorOf([&] { loadNewickTree(in.get(), 3); }), fileError("Does not start with '('."));
}

TEST_F(NewickReader, DetrifurcateRootsAtTheLeafBelowTheThirdMember) {
  TreePtr T = fromString("(a:0.1,b:0.2,(c:0.3,d:0.4):0.5);");
  detrifurcate(T.get());
  EXPECT_EQ(T->root->label, "c");
  TreePtr rooted = fromFile("((a:1,b:2):3,(c:4,d:5):6);");
  detrifurcate(rooted.get());
  partitionSizes(rooted.get());
  EXPECT_EQ(rooted->root->label, "c");
  EXPECT_EQ(testing::validateTree(rooted.get()), "");
}

struct Fault {
  std::string text;
  std::string fileMessage;       // after "Invalid input tree file format. "
  std::string generatedMessage;  // after "Error reading generated tree"
};

TEST_F(NewickReader, MalformedTextsStopWithTheirMessage) {
  const std::vector<Fault> cases = {
      {"a,(b,c);", "Does not start with '('.", " - does not start with '('."},
      {"", "Does not start with '('.", " - does not start with '('."},
      {"(a,b,c));", "Too many right parentheses.", ". Too many right parentheses."},
      {"(a,(b,c);", "Too few right parentheses.", ". Too few right parentheses."},
      {"(a,b,c)", "Does not end with ';'.", " - does not end with ';'."},
      {"(a,b,c)(d);", "'(' after the end of the tree.", ". '(' after the end of the tree."},
      {"(a,b(c,d),e);", "'(' inside a label or branch length.",
       ". '(' inside a label or branch length."},
      {"(a:1(c,d),e);", "'(' inside a label or branch length.",
       ". '(' inside a label or branch length."},
      // Only the top list may have three members: a node below it would keep
      // its third child out of every traversal.
      {"(a,(b,c,d),e);", "A node below the root has more than two children.",
       ". A node below the root has more than two children."},
      {"((a,b,c),d);", "A node below the root has more than two children.",
       ". A node below the root has more than two children."},
      {"((a,b,c),(d,e,f));", "A node below the root has more than two children.",
       ". A node below the root has more than two children."},
      {"(a);", "The tree has fewer than two leaves.", ". The tree has fewer than two leaves."},
      {"((()));", "The tree has fewer than two leaves.", ". The tree has fewer than two leaves."},
  };
  for (const Fault& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(errorOf([&] { fromFile(c.text); }), fileError(c.fileMessage));
    EXPECT_EQ(errorOf([&] { fromString(c.text); }),
              "\n Error: Error reading generated tree" + c.generatedMessage + "\n");
  }
  // A stream without ";" and an unclosed comment are both unfinished trees.
  EXPECT_EQ(errorOf([] { fromFile("(a,b,c)\n\n"); }), fileError("Does not end with ';'."));
  EXPECT_EQ(errorOf([] { fromFile("(a,b,c)[;"); }), fileError("Does not end with ';'."));
}

TEST_F(NewickReader, FourMembersStopWithTheChildrenMessage) {
  // The list's node still has its placeholder label when the fourth member ends.
  const std::string message = "\n Error: node   has too many (>3) children.\n";
  EXPECT_EQ(errorOf([] { fromFile("(a,b,c,d);"); }), message);
  EXPECT_EQ(errorOf([] { fromString("(a,(b,c,d,e)x,f);"); }), message);
}

TEST_F(NewickReader, DecoderAloneRejectsTextEndingInsideAList) {
  tree T;
  EXPECT_EQ(errorOf([&] { decodeNewickSubtree("(a,b", &T); }),
            fileError("A label or branch length runs to the end of the tree."));
  EXPECT_EQ(errorOf([&] { decodeNewickSubtree("(a,b:0.5", &T); }),
            fileError("A label or branch length runs to the end of the tree."));
  EXPECT_EQ(errorOf([&] { decodeNewickSubtree("(a,", &T); }),
            fileError("Too few right parentheses."));
  node* v = decodeNewickSubtree("(x,(y,z)w)tail", &T);
  EXPECT_EQ(T.size, 5);
  EXPECT_EQ(describe(v), "#0(#1x/E0:0,#2w(#3y/E1:0,#4z/E2:0)/E3:0)");
  freeSubTree(v->leftEdge);
  freeSubTree(v->rightEdge);
  delete v;
}

TEST_F(NewickReader, DeepNestingNeedsNoCallStack) {
  const std::size_t depth = 1000000;
  // One-member lists a million deep around a three-leaf list.
  std::string wrapped = std::string(depth, '(') + "a:1,b:2,c:3" + std::string(depth, ')') + ";";
  EXPECT_EQ(describe(fromString(wrapped).get()), "#0(#1a/E0:1,#2b/E1:2,#3c/E2:3) size 4");
  EXPECT_EQ(errorOf([&] { fromFile(std::string(depth, '(') + "a;"); }),
            fileError("Too few right parentheses."));
  EXPECT_EQ(errorOf([&] { fromFile(std::string(1000, '(') + "a" + std::string(1000, ')') + ";"); }),
            fileError("The tree has fewer than two leaves."));

  // A caterpillar 20,000 leaves deep: ((((t0,t1),t2),t3)...).
  const int n = 20000;
  std::string text = std::string(n - 1, '(') + "t0:1,t1:1";
  for (int i = 2; i < n; ++i) text += "):1,t" + std::to_string(i) + ":1";
  text += ");";
  TreePtr T = fromFile(text);
  EXPECT_EQ(T->size, 2 * n - 2);
  detrifurcate(T.get());
  partitionSizes(T.get());
  EXPECT_EQ(T->root->leftEdge->bottomsize, n - 1);
}

TEST_F(NewickReader, WrittenTreesReadBackUnchanged) {
  std::mt19937_64 rng(20240611);
  for (int n : {2, 3, 4, 7, 30, 200}) {
    SCOPED_TRACE(n);
    tree* original = testing::randomTree(n, rng, 0.000001, 3.0);
    std::string text;
    NewickPrintTreeStr(original, text);
    for (bool file : {true, false}) {
      TreePtr copy = file ? fromFile(text) : fromString(text);
      detrifurcate(copy.get());
      partitionSizes(copy.get());
      EXPECT_EQ(testing::validateTree(copy.get()), "");
      EXPECT_EQ(copy->size, original->size);
      auto want = testing::edgeLengthsByLabels(original);
      auto got = testing::edgeLengthsByLabels(copy.get());
      ASSERT_EQ(got.size(), want.size());
      for (auto& [side, length] : want) {
        ASSERT_TRUE(got.count(side));
        EXPECT_NEAR(got[side], length, 5e-7);
      }
      std::string again;
      NewickPrintTreeStr(copy.get(), again);
      TreePtr third = fromString(again);
      detrifurcate(third.get());
      EXPECT_EQ(testing::edgeLengthsByLabels(third.get()), got);
    }
    freeTree(original);
  }
}

}  // namespace
}  // namespace dendrix
