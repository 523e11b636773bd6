// The tree model every algorithm works on: a binary tree of nodes joined by
// directed edges, rooted at a leaf. Also species sets, copies, sizes,
// traversals, and the matching of leaves to the taxa of a data set.
//
// Invariants after construction:
//  - the root is a leaf whose only edge is its leftEdge (the root edge);
//  - every other node is the head of exactly one edge, its parentEdge;
//  - an internal node has a leftEdge and a rightEdge and no middleEdge
//    (middleEdge exists only on trees just read from Newick text);
//  - with n leaves, size is 2n-2, and once sizes are assigned
//    bottomsize + topsize = n on every edge;
//  - index values are unique and lie in 0..2n-3; a leaf's index2 is its
//    taxon's row of D.
// tree_checks.h checks them (treeFaults), and checked builds check every
// tree of a pass once built and after each refinement.
// A tree owns its nodes and edges; a set owns its cells and their nodes.
// Copies never share nodes or edges with their source.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dendrix {

// The width PHYLIP names are cut to by default.
constexpr std::size_t maxLabel = 20;

// A name cut to maxLabel bytes at the last UTF-8 character boundary
// (cutAtCharacter), so an ASCII name keeps its first 20 characters.
std::string cutLabel(const std::string& name);

// How the readers of PHYLIP matrices and alignments, whose names were always
// cut to maxLabel, keep them: cut (the default, so that stored files and
// trees keep their names) or whole (--full_names). Every other form (FASTA,
// NEXUS, Stockholm, Newick) keeps its names whole.
enum class PhylipNames { cut, whole };

// The label a PHYLIP name becomes under `rule`; the readers check names for
// collisions as these labels.
std::string phylipLabel(const std::string& name, PhylipNames rule);

// Why `name` cannot name a taxon: "" when it can, "is empty", or "holds a
// NUL byte" (such a name would print as the text before its NUL, so that
// two taxa could be written alike). Every reader of names refuses these,
// saying where the name stands.
std::string nameFault(const std::string& name);
// `name` for a message: each NUL byte written as \0.
std::string printableName(const std::string& name);

// Once per data set, the names its reader cut (as written, in input order):
// "dataset %d: 2 names cut to 20 characters: 'long name' as 'cut name', ...",
// the list stopping after ten names, then how --full_names keeps them.
// Nothing when no name was cut.
void warnCutNames(int dataset, const std::vector<std::string>& names);

struct edge;

struct node {
  std::string label;           // taxon name (whole) for a leaf; empty for built internal nodes
  edge* parentEdge = nullptr;  // null for the root
  edge* leftEdge = nullptr;    // first child; the only edge of the root
  edge* middleEdge = nullptr;  // third child, only on trees read from Newick
  edge* rightEdge = nullptr;   // second child
  int index = 0;               // row/column in the averages table A
  int index2 = -1;             // leaf: row in D; -1 otherwise
};

struct edge {
  std::string label;
  node* tail = nullptr;  // upper end
  node* head = nullptr;  // lower end
  int bottomsize = 0;    // leaves below the edge
  int topsize = 0;       // leaves not below the edge (the root included)
  double distance = 0.0;
  double totalweight = 0.0;  // working score of construction and refinement
};

struct tree {
  node* root = nullptr;
  int size = 0;          // nodes, leaves and internal: 2n-2 for n leaves
  double weight = -1.0;  // tree length once weighTree has run
};

// A singly linked list of cells; a new set is one empty cell.
struct set {
  node* firstNode = nullptr;
  set* secondNode = nullptr;
};

// Creation and release.
node* makeNode(const std::string& label, int index);  // label kept whole
// A name as a fixed-width field or a quoted word holds it: outer blanks
// dropped, each inner run of blanks made one underscore, the Newick spelling
// of a blank in a label (so "Squir Monk" and "Squir_Monk" name one taxon).
std::string blankFreeName(std::string_view field);
edge* makeEdge(const std::string& label, node* tail, node* head, double distance);
tree* newTree();
node* copyNode(const node* v);  // label, index, index2; no edges
edge* copyEdge(const edge* e);  // totalweight becomes -1.0
node* copySubtree(const node* v);
tree* copyTree(const tree* T);
void freeSubTree(edge* e);
void freeTree(tree* T);
set* addToSet(node* v, set* S);
// Puts v in the cell after `last`, a list's last cell (in `last` itself
// while it is empty), and moves `last` there: appending in constant time,
// where addToSet walks the list.
void appendToSet(node* v, set*& last);
set* copySet(const set* S);
void freeSet(set* S);
// Where a set ends, so that the cells a failed reading appended can be
// released again (the head cell stays, emptied when it was empty before).
struct SetEnd {
  set* last = nullptr;
  bool empty = false;  // `last` held no node
};
SetEnd setEnd(set* S);
void truncateSet(const SetEnd& end);

// Queries.
bool leaf(const node* v);
edge* siblingEdge(const edge* e);
void weighTree(tree* T);
node* indexedNode(tree* T, int i);
edge* indexedEdge(tree* T, int i);

// Sizes.
void assignBottomsize(edge* e);
void assignTopsize(edge* e, int n);
void assignAllSizeFields(tree* T);
void partitionSizes(tree* T);
void updateSizes(edge* e, int direction);  // ABOVE or BELOW (core/codes.h)

// Traversals: the next edge after e (the first for null), null after the
// last. Iterative, no allocation.
edge* depthFirstTraverse(tree* T, edge* e);  // post-order, left before right
edge* topFirstTraverse(tree* T, edge* e);    // pre-order, left before right
edge* findBottomLeft(edge* e);
edge* moveUpRight(edge* e);

// Taxa and rooting.
// Copies each taxon's index2 into the leaf of the same label; the set's
// index2 values are used up. A leaf longer than maxLabel that matches no
// taxon whole matches the taxon of its cut label (a PHYLIP name cut by
// default), whose label it takes. Unmatched leaves or taxa end the run.
void compareSets(tree* T, set* S);
// Re-roots a tree whose root has three children at the leftmost leaf below
// the middle child. A tree rooted at a leaf is returned unchanged.
tree* detrifurcate(tree* T);

}  // namespace dendrix
