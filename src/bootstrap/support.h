// Bootstrap support of the branches of a tree. The main tree and the replicate
// trees arrive as Newick texts written by the tree writer; each is read in
// the support dialect of the Newick reader into a tree of the model of
// tree.h, unrooted: the root is the top vertex with three children, every
// other internal vertex has two. The taxa on either side of an internal
// branch form its bipartition (tree/bipartitions.h); each internal branch of
// the main tree counts the replicate trees that hold the same bipartition,
// and the main tree is written again with that count before the length of
// each internal branch.
//
// Reading, counting and writing are iterative, so a deeply nested text costs
// heap memory only. Texts that are not trees end the run with a message;
// nothing here trusts the text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tree/bipartitions.h"
#include "tree/newick_reader.h"

namespace dendrix {

struct tree;

// The length of a branch the text does not give: one made by resolving a
// vertex of many subtrees, or one written without ":length". A length the
// text gives is kept as read, whatever its value, so that the written tree
// differs from the main tree only by its support values.
constexpr double absentBootLength = 0.000001;

// One tree text as support counting reads it. A text of fewer than three
// leaves has no internal branch and gives no tree.
struct SupportTree {
  tree* T = nullptr;  // owned; node indexes below T->size
  int leaves = 0;
  // Indexed by the index of an edge's head: the branch labels the text gave
  // the edge, as they are written back ("#a#b", or "#12_labels" for more
  // than nine).
  std::vector<std::string> branchLabels;
  Bipartitions splits;  // of T's edges

  SupportTree() = default;
  SupportTree(SupportTree&& other) noexcept;
  SupportTree& operator=(SupportTree&& other) noexcept;
  SupportTree(const SupportTree&) = delete;
  SupportTree& operator=(const SupportTree&) = delete;
  ~SupportTree();
};

// Reads a Newick text: "(" subtrees ")" and an optional ";", where each
// subtree is a leaf name (bare, or quoted as newick_label.h reads it; the
// writer quotes it again) or a parenthesised list, optionally followed (after
// a list) by a node name, by "#label" branch labels and by ":length".
// Vertices with more than three top subtrees or two child subtrees are
// resolved by grouping the first two repeatedly (new branches get
// absentBootLength); a top with two subtrees is unrooted, the two root
// branches joining into one whose length is their sum. Leaf names are kept
// whole. Ends the run on a space in the text, an unbalanced or misplaced
// parenthesis, a vertex with a single subtree (only in a text of three
// leaves or more) or one with more than maxTreeTextDegree subtrees.
SupportTree readSupportTree(const std::string& text);

// Adds 1 to counts[e->head->index] for every internal edge e of `main`
// whose bipartition `replicate` holds. Trees over different multisets of
// leaf names share no bipartition.
void countSupport(const SupportTree& main, const SupportTree& replicate, std::vector<int>& counts);

// The tree in Newick text, every internal branch carrying its count before
// its labels and length: "(a:0.100000,b:0.200000)7:0.050000". The top
// vertex's three subtrees come in text order; a leaf name that Newick cannot
// carry bare is quoted. Needs a tree (three leaves or more).
std::string writeSupportTree(const SupportTree& tree, const std::vector<int>& counts);

// Reads the main tree and the first `count` replicate texts, counts for each
// internal branch of the main tree the replicates that hold its bipartition,
// and writes the main tree with those counts to outFile, without a final line
// feed. A main tree of fewer than three leaves has no internal branch and is
// written as it stands (its final line break dropped).
void boot(const std::string& treeText, const std::vector<std::string>& replicateTexts, int count,
          std::FILE* outFile);

}  // namespace dendrix
