#include "bootstrap/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/format.h"
#include "tree/bipartitions.h"
#include "tree/newick_writer.h"
#include "tree/tree.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

class Support : public ::testing::Test {};

// What boot writes for the main text and the replicates.
std::string supportText(const std::string& mainText, const std::vector<std::string>& replicates) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
  boot(mainText, replicates, static_cast<int>(replicates.size()), out.get());
  std::rewind(out.get());
  std::string text;
  for (int c = std::fgetc(out.get()); c != EOF; c = std::fgetc(out.get()))
    text += static_cast<char>(c);
  return text;
}

FatalError fatalOf(const std::string& mainText) {
  try {
    supportText(mainText, {});
  } catch (const FatalError& error) {
    return error;
  }
  ADD_FAILURE() << "no error for " << mainText.substr(0, 80);
  return FatalError("");
}

TEST_F(Support, CountsTheReplicatesThatHoldEachBranch) {
  // Seven replicates grouping a with b.
  const std::string mainText = "((a:0.100000,b:0.200000):0.050000,c:0.300000,d:0.400000);\n";
  EXPECT_EQ(supportText(mainText, std::vector<std::string>(7, mainText)),
            "((a:0.100000,b:0.200000)7:0.050000,c:0.300000,d:0.400000);");

  // Five taxa, two internal branches: {a,b} and {d,e}. The replicates write
  // the same splits from other leaves, orders and rootings, or other splits.
  const std::string five = "((a:1,b:1):1,c:1,(d:1,e:1):1);\n";
  struct Case {
    std::vector<std::string> replicates;
    int ab, de;
  } cases[] = {
      {{}, 0, 0},
      {{"(c:1,(e:1,d:1):1,(b:1,a:1):1);\n"}, 1, 1},
      {{"(e:1,d:1,(c:1,(a:1,b:1):1):1);\n", "(a:1,c:1,(b:1,(d:1,e:1):1):1);\n"}, 1, 2},
      {{"((a:1,c:1):1,b:1,(d:1,e:1):1);\n", "((a:1,e:1):1,b:1,(c:1,d:1):1);\n",
        "((b:1,a:1):1,(c:1,(e:1,d:1):1):1);\n"},
       1,
       2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        supportText(five, c.replicates),
        strFormat(
            "((a:1.000000,b:1.000000)%d:1.000000,c:1.000000,(d:1.000000,e:1.000000)%d:1.000000);",
            c.ab, c.de));
  }
}

// The split of an edge between leaves named t<i>, encoded as testing::splits
// does: the indexes of the side without t0.
std::string splitBelow(const edge* e, int n) {
  std::vector<bool> side(static_cast<std::size_t>(n), false);
  std::vector<const node*> stack{e->head};
  while (!stack.empty()) {
    const node* at = stack.back();
    stack.pop_back();
    if (leaf(at)) {
      side[static_cast<std::size_t>(std::stoi(at->label.substr(1)))] = true;
      continue;
    }
    for (const edge* below : {at->leftEdge, at->rightEdge, at->middleEdge})
      if (below) stack.push_back(below->head);
  }
  if (side[0]) side.flip();
  std::string key;
  for (int i = 0; i < n; ++i)
    if (side[static_cast<std::size_t>(i)]) key += std::to_string(i) + ",";
  return key;
}

TEST_F(Support, CountsMatchAnIndependentSplitComparisonOnRandomTrees) {
  std::mt19937_64 rng(7);
  const int n = 12, replicates = 8;
  tree* mainTree = testing::randomTree(n, rng);
  std::string mainText;
  NewickPrintTreeStr(mainTree, mainText);
  std::set<std::string> mainSplits = testing::splits(mainTree, n);
  std::vector<std::string> texts;
  std::map<std::string, int> expected;
  for (int r = 0; r < replicates; ++r) {
    tree* T = testing::randomTree(n, rng);
    if (r % 2 == 0) {  // half of them repeat the main topology
      freeTree(T);
      T = copyTree(mainTree);
    }
    texts.emplace_back();
    NewickPrintTreeStr(T, texts.back());
    for (const std::string& s : testing::splits(T, n))
      if (mainSplits.count(s)) ++expected[s];
    freeTree(T);
  }
  SupportTree read = readSupportTree(mainText);
  ASSERT_NE(read.T, nullptr);
  std::vector<int> counts(static_cast<std::size_t>(read.T->size), 0);
  for (const std::string& text : texts) countSupport(read, readSupportTree(text), counts);
  // Every internal branch counts exactly the replicates holding its split.
  int internal = 0;
  for (const edge* e : edgesBottomUp(read.T)) {
    const int count = counts[static_cast<std::size_t>(e->head->index)];
    if (!internalEdge(e)) {
      EXPECT_EQ(count, 0);
      continue;
    }
    ++internal;
    std::string split = splitBelow(e, n);
    ASSERT_TRUE(mainSplits.count(split)) << split;
    EXPECT_EQ(count, expected[split]) << split;
  }
  EXPECT_EQ(internal, n - 3);
  freeTree(mainTree);
}

TEST_F(Support, EqualHalvesAreMatchedWhicheverSideStandsBelow) {
  // The split {x1,x2,x3}|{x4,x5,x6}: below the top on the x4 side in the main
  // tree and on the x1 side in the replicate; every name starts alike.
  const std::string mainText = "((x1:1,x2:1):1,x3:1,(x4:1,(x5:1,x6:1):1):1);";
  const std::string replicate = "((x1:1,(x2:1,x3:1):1):1,x4:1,(x5:1,x6:1):1);";
  EXPECT_EQ(supportText(mainText, {replicate}),
            "((x1:1.000000,x2:1.000000)0:1.000000,x3:1.000000,"
            "(x4:1.000000,(x5:1.000000,x6:1.000000)1:1.000000)1:1.000000);");
  // Halves told apart by a later character only.
  const std::string ab = "((ab:1,ac:1):1,(ba:1,bb:1):1);";
  EXPECT_EQ(supportText("((ab:1,ba:1):1,ac:1,bb:1);", {ab, ab}),
            "((ab:1.000000,ba:1.000000)0:1.000000,ac:1.000000,bb:1.000000);");
  EXPECT_EQ(supportText("((ba:1,bb:1):1,ab:1,ac:1);", {ab, ab}),
            "((ba:1.000000,bb:1.000000)2:1.000000,ab:1.000000,ac:1.000000);");
}

TEST_F(Support, BranchLengthsAreKeptAsReadAtTheirOwnPlace) {
  struct Case {
    const char* text;
    const char* written;
  } cases[] = {
      // Any length the text gives is written back; only a branch without one
      // gets the smallest length.
      {"((a:250,b:0):-3,c,d:1e-9);",
       "((a:250.000000,b:0.000000)0:-3.000000,c:0.000001,d:0.000000);"},
      {"((a:0.000001,b:100):99.5,c:nan,d:inf);",
       "((a:0.000001,b:100.000000)0:99.500000,c:nan,d:inf);"},
      {"((a:-0.000000,b:-nan):-0.25,c:-inf,d:1e-7);",
       "((a:-0.000000,b:-nan)0:-0.250000,c:-inf,d:0.000000);"},
      // A leaf named A after a leaf named BA keeps its own length.
      {"(BA:0.5,A:0.25,(C:1,D:2):3);",
       "(BA:0.500000,A:0.250000,(C:1.000000,D:2.000000)0:3.000000);"},
      {"(BA#x:0.5,A#x:0.25,(C,D)#y#z:3);",
       "(BA#x:0.500000,A#x:0.250000,(C:0.000001,D:0.000001)0#y#z:3.000000);"},
      // Internal node names name nothing; junk after a length is skipped.
      {"((a:1,b:2)inner:0.5xyz,c:3,d:4)top;",
       "((a:1.000000,b:2.000000)0:0.500000,c:3.000000,d:4.000000);"},
      {"(a:1,b:1,(c:1,d:1)#1#2#3#4#5#6#7#8#9#10:1);",
       "(a:1.000000,b:1.000000,(c:1.000000,d:1.000000)0#10_labels:1.000000);"},
  };
  for (const Case& c : cases) EXPECT_EQ(supportText(c.text, {}), c.written) << c.text;
}

TEST_F(Support, NamesOfTwentyCharactersAndMoreAreKeptWhole) {
  const std::string twenty = "abcdefghijklmnopqrst", longer = "abcdefghijklmnopqrstuvwxyz";
  std::string text = "((" + twenty + ":1," + longer + ":1):1,c:1,d:1);";
  std::string written = supportText(text, {text});
  EXPECT_NE(written.find("((" + twenty + ":1.000000," + longer + ":1.000000)1:"), std::string::npos)
      << written;
}

// Quoted names are leaves like any other: a ',' or ')' inside one splits
// nothing, the same name bare or quoted is one taxon, and each is written
// back as the tree writer spells it.
TEST_F(Support, QuotedNamesAreOneLeafEach) {
  const std::string text = "(('a,b':1,'it''s':1):1,'(c)':1,d:1);";
  EXPECT_EQ(
      supportText(text, {"(('a,b':1,'it''s':1):1,'(c)':1,'d':1);", "('a,b','(c)',('it''s',d));"}),
      "(('a,b':1.000000,'it''s':1.000000)1:1.000000,'(c)':1.000000,d:1.000000);");
}

// A '#' in a leaf's name is part of it (sample#1 and sample#2 are two
// taxa): the counts are those of the same names written without it.
TEST_F(Support, LeafNamesMayHoldHashes) {
  auto renamed = [](std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
  };
  const std::string main = "((s#1:1,s#2:1):1,(s#3:1,t:1):1,u:1);";
  const std::vector<std::string> replicates = {"((s#1,s#2),(s#3,t),u);", "((s#1,s#3),(s#2,t),u);",
                                               "((s#2,s#1),u,(t,s#3));"};
  std::vector<std::string> plain;
  for (const std::string& r : replicates) plain.push_back(renamed(r, '#', '_'));
  const std::string written = supportText(main, replicates);
  EXPECT_EQ(written, renamed(supportText(renamed(main, '#', '_'), plain), '_', '#'));
  EXPECT_EQ(written,
            "((s#1:1.000000,s#2:1.000000)2:1.000000,(s#3:1.000000,t:1.000000)2:1.000000,"
            "u:1.000000);");
}

TEST_F(Support, ReshapesRootedAndMultifurcatingTexts) {
  struct Case {
    const char* text;
    const char* written;
  } cases[] = {
      // Rooted: the two root branches become one, of their summed length.
      {"((a:1,b:2):0.5,(c:3,d:4):0.25);",
       "(a:1.000000,b:2.000000,(c:3.000000,d:4.000000)0:0.750000);"},
      {"(a:0.5,(b:1,(c:2,d:3):4):0.25);",
       "(b:1.000000,(c:2.000000,d:3.000000)0:4.000000,a:0.750000);"},
      // More than three top subtrees: the first ones are grouped.
      {"(a:1,b:2,c:3,d:4,e:5);",
       "(((a:1.000000,b:2.000000)0:0.000001,c:3.000000)0:0.000001,d:4.000000,e:5.000000);"},
      {"(a:1,b:2,(c:3,d:4,e:5):6);",
       "(a:1.000000,b:2.000000,((c:3.000000,d:4.000000)0:0.000001,e:5.000000)0:6.000000);"},
  };
  for (const Case& c : cases) EXPECT_EQ(supportText(c.text, {}), c.written) << c.text;
}

TEST_F(Support, WrittenTreeReadsBackToTheSameText) {
  std::mt19937_64 rng(3);
  for (int n : {3, 4, 9, 40}) {
    tree* T = testing::randomTree(n, rng);
    std::string text;
    NewickPrintTreeStr(T, text);
    freeTree(T);
    std::string once = supportText(text, {text, text, text});
    // Support values read back as internal node names; the counts stay.
    EXPECT_EQ(supportText(once, {once, once, once}), once) << n;
    EXPECT_EQ(once.find(")0:"), std::string::npos) << once;  // all branches held thrice
  }
}

// The support step annotates the tree the writer gave it and changes nothing
// else: zero, negative, tiny and huge lengths come back as written.
TEST_F(Support, WrittenTreeIsTheMainTreeWithSupportValues) {
  std::mt19937_64 rng(11);
  for (int n : {4, 5, 12, 60}) {
    for (double low : {-2.0, 0.0}) {
      tree* T = testing::randomTree(n, rng, low, 250.0);
      for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e))
        if (e->head->index % 3 == 0) e->distance = e->head->index % 2 ? 0.0 : -0.0000004;
      std::string text;
      NewickPrintTreeStr(T, text);
      freeTree(T);
      const std::string written = supportText(text, {text});
      EXPECT_NE(written, text.substr(0, text.size() - 1)) << "no support value in " << written;
      EXPECT_EQ(testing::withoutSupport(written) + "\n", text);
    }
  }
}

TEST_F(Support, TwoTaxaHaveNoInternalBranchAndAreWrittenAsTheyStand) {
  EXPECT_EQ(supportText("(a:0.500000)b;\n", {"(a:0.400000)b;\n", "(b:0.1)a;\n"}), "(a:0.500000)b;");
  // Replicates too small to hold a branch count nothing and stop nothing.
  EXPECT_EQ(supportText("((a:1,b:1):1,c:1,d:1);", {"(a:1)b;"}),
            "((a:1.000000,b:1.000000)0:1.000000,c:1.000000,d:1.000000);");
}

TEST_F(Support, TreesOverOtherTaxaShareNoBranch) {
  EXPECT_EQ(supportText("((a:1,b:1):1,c:1,d:1);",
                        {"((a:1,b:1):1,c:1,e:1);", "((a:1,b:1):1,c:1,d:1,d:1);"}),
            "((a:1.000000,b:1.000000)0:1.000000,c:1.000000,d:1.000000);");
}

TEST_F(Support, HostileTextsStopWithAClearMessage) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"((a:1,b:1):1,c:1, d:1);", "\n Error: Tree must not contain a ' ' character.\n"},
      {"", "\n Error: Tree text does not start with '('.\n"},
      {"a,b,c;", "\n Error: Tree text does not start with '('.\n"},
      {"((a:1,b:1):1,c:1,d:1", "\n Error: Tree text ends before its last ')'.\n"},
      {"((a:1,b:1", "\n Error: Tree text ends before its last ')'.\n"},
      {"((a,b),c;d)", "\n Error: Tree text ends before its last ')'.\n"},
      {"(((", "\n Error: Tree text ends before its last ')'.\n"},
      {"((a,b)(c,d),e);", "\n Error: Tree text has a misplaced '(' at character 7.\n"},
      {"(a:1(b,c),d);", "\n Error: Tree text has a misplaced '(' at character 5.\n"},
      {"((a),b,c);", "\n Error: A vertex of a tree text has a single subtree.\n"},
      {"((a,b,c));", "\n Error: A vertex of a tree text has a single subtree.\n"},
      {std::string(300000, '(') + "a,b,c" + std::string(300000, ')') + ";",
       "\n Error: A vertex of a tree text has a single subtree.\n"},
      {std::string(300000, '(') + "a,b,c", "\n Error: Tree text ends before its last ')'.\n"},
  };
  for (const Case& c : cases) {
    FatalError error = fatalOf(c.text);
    EXPECT_EQ(error.text, c.message) << c.text.substr(0, 40);
  }
}

TEST_F(Support, ArbitraryTextsGiveATreeOrAFatalMessage) {
  // Texts over the characters the reader cares about, random and mutated
  // from a valid tree; under the sanitizers this also checks memory safety.
  std::mt19937_64 rng(11);
  const std::string alphabet = "(((()))),,,::##;ab1.-e";
  const std::string valid = "((a:1,b#x:2):0.5,(c:3,d:4)n:0.25,e:1);";
  int results = 0, errors = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string text = i % 2 ? valid : "(";
    std::size_t edits = rng() % 6 + (i % 2 ? 1 : 30);
    for (std::size_t k = 0; k < edits; ++k) {
      char c = alphabet[rng() % alphabet.size()];
      std::size_t at = rng() % (text.size() + 1);
      if (rng() % 3 == 0 && at < text.size())
        text.erase(at, 1);
      else
        text.insert(at, 1, c);
    }
    try {
      std::string written = supportText(text, {text, valid});
      ++results;
      if (written.find('(') != 0) ADD_FAILURE() << text << " gave " << written;
    } catch (const FatalError& error) {
      ++errors;
      EXPECT_FALSE(error.text.empty());
    }
  }
  EXPECT_GT(results, 100);
  EXPECT_GT(errors, 100);
}

TEST_F(Support, MoreThanFiftySubtreesAtAVertexStop) {
  std::string text = "(";
  for (int i = 1; i <= 51; ++i) text += strFormat("t%d:1#x,", i);
  text.back() = ')';
  text += ';';
  FatalError error = fatalOf(text);
  std::string expected;
  for (int i = 1; i <= 50; ++i) expected += strFormat("\n. Subtree %d : t%d\n", i, i);
  expected += "\n. The degree of a node cannot be greater than 50\n";
  EXPECT_EQ(error.text, expected);
  text.erase(text.rfind(",t51"), 8);  // fifty are fine
  EXPECT_EQ(supportText(text, {}).substr(0, 5), "(((((");
}

// The caterpillar ((((t0,t1),t2),t3)...,t(n-2),t(n-1)), nested as deep as it
// has leaves, with every length `length` and every internal branch `score`.
std::string caterpillar(int n, const std::string& length, const std::string& score) {
  std::string text(static_cast<std::size_t>(n - 2), '(');
  text += "t0:" + length + ",t1:" + length + ")";
  for (int i = 2; i < n - 1; ++i)
    text += score + ":" + length + strFormat(",t%d:", i) + length + ")";
  text.back() = ',';
  text += strFormat("t%d:", n - 1) + length + ");";
  return text;
}

TEST_F(Support, DeepTreesAreReadAndWrittenWithoutRecursion) {
  const int n = 100000;
  SupportTree read = readSupportTree(caterpillar(n, "1", ""));
  ASSERT_EQ(read.leaves, n);
  EXPECT_EQ(writeSupportTree(read, std::vector<int>(static_cast<std::size_t>(read.T->size), 0)),
            caterpillar(n, "1.000000", "0"));

  const int m = 1500;
  std::string text = caterpillar(m, "1", "");
  EXPECT_EQ(supportText(text, {text, text}), caterpillar(m, "1.000000", "2"));
}

}  // namespace
}  // namespace dendrix
