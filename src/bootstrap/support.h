// Bootstrap support of the branches of a tree. The main tree and the replicate
// trees arrive as Newick texts written by the tree writer. Each text becomes a
// light tree of its own: unrooted, every internal vertex with exactly three
// neighbours. The taxa on either side of an internal branch form its
// bipartition; each internal branch of the main tree counts the replicate
// trees that hold the same bipartition, and the main tree is written again
// with that count before the length of each internal branch. Bipartitions
// are compared through keys of their leaf-name multisets (see bEdge::bip),
// so two trees meet in time linear in their size.
//
// Reading, listing and writing are iterative, so a deeply nested text costs
// heap memory only. Texts that are not trees end the run with a message
// through Exit; nothing here trusts the text.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace dendrix {

// A vertex may carry at most this many subtrees in a tree text.
constexpr int maxTreeTextDegree = 50;
// The length of a branch the text does not give: one made by resolving a
// vertex of many subtrees, or one written without ":length". A length the
// text gives is kept as read, whatever its value, so that the written tree
// differs from the main tree only by its support values.
constexpr double absentBootLength = 0.000001;

struct bEdge;

// A set of leaf names, as the sum of one pseudo-random 128-bit key per name.
using bipKey = std::array<std::uint64_t, 2>;

struct bNode {
  // A leaf uses slot 0 only. A vertex below the top has its parent in slot 0
  // and its children in slots 1 and 2; the top vertex has its three subtrees
  // in slots 0, 1, 2, in the order of the text.
  std::array<bNode*, 3> neighbours{};
  std::array<bEdge*, 3> edges{};    // the edge to the neighbour in the same slot
  std::array<double, 3> lengths{};  // length toward that neighbour (bEdge::length)
  int num = 0;                      // leaves 0..n-1 in text order, internal n..2n-3
  int isLeaf = -1;                  // 1 leaf, 0 internal, -1 not yet built
  std::string name;                 // leaf name, whole
};

struct bEdge {
  bNode* left = nullptr;            // end toward the top vertex
  bNode* right = nullptr;           // end away from the top; a leaf end is always right
  int dirLR = 0;                    // slot of right in left's neighbours
  int dirRL = 0;                    // slot of left in right's neighbours
  double length = 0.0;              // as read; absentBootLength where the text gives none
  int bipScore = 0;                 // replicate trees holding this edge's bipartition
  std::vector<std::string> labels;  // branch labels ("#label" in the text)
  // Filled by Get_Bip. bipSize counts the leaves on right's side. bip
  // identifies the bipartition by one side: the smaller, or with equal
  // halves the one with the smaller key. The key of a side is the sum of
  // the 128-bit keys of its leaf names, so it depends on the multiset of
  // names only, never on how the tree is drawn, and equal bipartitions of
  // two trees get equal keys whichever side stands below.
  int bipSize = 0;
  bipKey bip{};
};

struct bTree {
  // 2n-2 vertices (leaves first, then the top vertex n) and 2n-3 edges in
  // the order their subtrees start in the text. Both are empty for a text of
  // fewer than three leaves, which has no internal branch.
  std::vector<std::unique_ptr<bNode>> nodes;
  std::vector<std::unique_ptr<bEdge>> edges;
  bool bipAllocated = false;  // set by Get_Bip
  int nLeaves = 0;
  int nextEdge = 0;
  bipKey namesKey{};  // key of all leaf names (Get_Bip)
};

// Reads a Newick text: "(" subtrees ")" and an optional ";", where each
// subtree is a leaf name (bare, or quoted as newick_label.h reads it; the
// writer quotes it again) or a parenthesised list, optionally followed (after
// a list) by a node name, by "#label" branch labels and by ":length".
// Vertices with more than three top subtrees or two child subtrees are
// resolved by grouping the first two repeatedly (new branches get
// absentBootLength); a top with two subtrees is unrooted, the two root
// branches joining into one whose length is their sum. Ends the run through
// Exit on a space in the text, an unbalanced or misplaced parenthesis or a
// vertex with a single subtree; through Fatal on stdout when a vertex has
// more than maxTreeTextDegree subtrees. The caller frees the tree with
// Free_Tree.
bTree* Read_Tree(const std::string& text);

// Sets the bipartition of every edge (bipSize, bip) and namesKey, in time
// and memory linear in the number of leaves.
void Get_Bip(bTree* tree);

// Adds 1 to bipScore of every internal edge of tree1 whose bipartition
// tree2 holds, and of that edge of tree2. Both trees need Get_Bip. Trees
// over different multisets of leaf names share no bipartition.
void Compare_Bip(bTree* tree1, bTree* tree2);

// The tree in Newick text, every internal branch carrying its bipScore
// before its labels and length: "(a:0.100000,b:0.200000)7:0.050000". The
// top vertex's three subtrees come in text order. Needs at least three
// leaves.
std::string Write_Tree(const bTree* tree);

void Free_Tree(bTree* tree);

// Reads the main tree and the first `count` replicate texts, counts for each
// internal branch of the main tree the replicates that hold its bipartition,
// and writes the main tree with those counts to outFile, without a final line
// feed. A main tree of fewer than three leaves has no internal branch and is
// written as it stands (its final line break dropped).
void boot(const std::string& treeText, const std::vector<std::string>& replicateTexts, int count,
          std::FILE* outFile);

}  // namespace dendrix
