/*
 * Runs a table of tree texts through replicateTreeLeaves and compares the problem text it sets
 * and, where a row lists them, the leaves in order. Accepted texts with three leaves or more go on
 * to readSupportTree, whose leaf count must match the scanner's. One deeply nested text is scanned
 * on its own at the end.
 */
#include "bootstrap/replicate_trees.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bootstrap/support.h"
#include "core/fatal.h"

namespace dendrix {
namespace {

// Every text the scanner accepts, the support step reads with the same
// leaves; the texts it refuses name why.
TEST(ReplicateTrees, TheScannerAcceptsWhatTheSupportStepReads) {
  // Holds exactly maxTreeTextDegree leaves and is left open, so one row closes it at the limit and
  // another adds u to go one over.
  std::string wide = "(";
  for (int k = 0; k < maxTreeTextDegree; ++k) wide += (k ? ",t" : "t") + std::to_string(k);
  // A ladder of 400 nested lists, which the scanner walks without recursion.
  std::string deep = "a";
  for (int k = 1; k < 400; ++k) deep = "(" + deep + ",b" + std::to_string(k) + ":0.5)";
  deep = "(" + deep + ",z);";
  struct Case {
    std::string text;
    std::vector<std::string> leaves;  // empty: refused with `problem`
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"(a:0.1,b:0.2,c:0.3);", {"a", "b", "c"}, ""},
      {"((a,b),c);", {"a", "b", "c"}, ""},
      {"(a,b);", {"a", "b"}, ""},
      {"((a:1e-3,b:-2)x#l1#l2:0.5,(c,d)7:3,e);", {"a", "b", "c", "d", "e"}, ""},
      {"(a,b,c,d,e,f);", {"a", "b", "c", "d", "e", "f"}, ""},
      {wide + ");", {}, ""},
      {wide + ",u);", {}, "a vertex with too many subtrees"},
      {"a;", {}, "it does not start with '('"},
      {"((a,b);", {}, "unbalanced parentheses or a misplaced character"},
      {"(a,b));", {}, "text after the outermost list"},
      {"(a,b)x;", {}, "text after the outermost list"},
      {"(a,b)", {}, "text after the outermost list"},
      {"((a),b);", {}, "a list of one member"},
      {"(a,,b);", {}, "a leaf without a name"},
      {"(a:,b);", {}, "a branch length that is not a number"},
      {"(a:nan,b);", {}, "a branch length that is not a number"},
      {"(a#,b);", {}, "an empty branch label"},
      {"(a,b;c);", {}, "unbalanced parentheses or a misplaced character"},
      // A quoted name is one leaf, given unquoted.
      {"('a,b':1,'it''s',('(c)','d;e')'x:y');", {"a,b", "it's", "(c)", "d;e"}, ""},
      {"('a,b,c);", {}, "a quoted label that is never closed"},
      {"(a,(b,c)'x);", {}, "a quoted label that is never closed"},
  };
  for (const Case& c : cases) {
    // Starts as a text no row expects, so an accepted row passes only if the scanner itself
    // empties it.
    std::string problem = "unset";
    std::vector<std::string> leaves = replicateTreeLeaves(c.text, problem);
    EXPECT_EQ(problem, c.problem) << c.text;
    if (!problem.empty()) {
      EXPECT_TRUE(leaves.empty()) << c.text;
      continue;
    }
    // The row at the degree limit is accepted but lists no leaves, so only its count is checked,
    // further down.
    if (!c.leaves.empty()) {
      EXPECT_EQ(leaves, c.leaves) << c.text;
    }
    if (leaves.size() < 3) continue;  // no internal branch to count
    try {
      EXPECT_EQ(readSupportTree(c.text).leaves, static_cast<int>(leaves.size())) << c.text;
    } catch (const FatalError& error) {
      ADD_FAILURE() << c.text << ": " << error.text;
    }
  }
  std::string problem;
  // Leaves a, b1 to b399 and z: 1 + 399 + 1 = 401.
  EXPECT_EQ(replicateTreeLeaves(deep, problem).size(), 401u) << problem;
}

}  // namespace
}  // namespace dendrix
