// Newick input: user trees read from a file one at a time, and the texts the
// agglomerative builders write and read back. Both go through one decoder.
//
// The trees returned are in the model of tree.h with one exception: the root
// is the node of the outermost parentheses and has three children (its
// middleEdge set), ready for detrifurcate. A two-taxon text gives a tree
// rooted at a leaf. A two-member outermost list (a rooted tree) is unrooted by
// joining the root's two edges (lengths added); a one-member list is removed by
// joining the edges above and below it. Every other node has exactly two
// children. Node indexes run from 0 to size-1 in the order the nodes appear in
// the text, edges are labelled "E0", "E1", ... in the order their members end;
// nodes and edges removed by the two rules above leave no gaps.
//
// Labels are kept whole. A quoted label ('a,b', 'it''s') is one label, its
// doubled quotes made single and its blanks underscores, so it names the
// taxon a reader of names would have made of it.
//
// Malformed text ends the run through Exit (or Fatal for a node with more than
// three members) after releasing everything built so far. Nesting depth is
// limited only by memory: the decoder keeps its own stack.
#pragma once

#include <string>

namespace dendrix {

struct InputFile;
struct node;
struct tree;

// Reads the next tree of `in`, up to and including its ";". Square-bracket
// comments are dropped. A NEXUS file is first turned into the Newick texts
// of its TREES block (nexus_trees.h). `n`, the number of taxa of the data set, is only a
// hint for the text's size; any length is accepted.
tree* loadNewickTree(InputFile* in, int n);

// Builds a tree from a complete Newick text ending in ";" (the texts the
// builders generate). Errors use the generated-tree messages.
tree* readNewickString(const std::string& text);

// Decodes the parenthesised list starting at text[0], adds every node it
// creates to T's size and returns the list's node with its members attached.
// A one-member list below the top is already removed; the top list itself is
// returned as read (the entry functions normalise the root). Node indexes are
// numbered from 0 in creation order.
node* decodeNewickSubtree(const std::string& text, tree* T);

}  // namespace dendrix
