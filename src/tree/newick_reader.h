// The one Newick reader of the program. Every tree text goes through one
// grammar: a parenthesised list of members, each a leaf or a list, a name
// after a member, "#label" branch labels and ":length" after the name. The
// texts come in four dialects, which differ only in what a name may hold,
// how many members a list may have and which faults are looked for:
//
//  - user tree files (-T) and the texts the builders write and read back
//    give trees of the model of tree.h (loadNewickTree, readNewickString);
//  - the trees of support counting and the replicate-tree files are read
//    through readNewickList by the bootstrap module, which words their
//    faults (the replicate dialect is the strict, validating one).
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
// doubled quotes made single (and, in tree files, its blanks underscores, so
// it names the taxon a reader of names would have made of it).
//
// Malformed text ends the run through Exit after releasing everything built
// so far. Nesting depth is limited only by memory: the reader keeps its own
// stack.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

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

// ---------------------------------------------------------------------------
// The grammar itself, for the readers of the bootstrap module.

enum class NewickDialect {
  userFile,   // blanks dropped inside names, 3 members at most
  generated,  // as userFile; the builders' own texts
  support,    // whole names, "#label" branch labels, junk after a length skipped
  replicate,  // the support form checked strictly: every fault of it found
};

// The most members a list may have in the support and replicate dialects.
constexpr int maxTreeTextDegree = 50;

// What the text says of a member once it has ended.
struct NewickMember {
  bool list = false;
  std::string name;                       // a leaf's name, or the name after a list's ")"
  std::vector<std::string> branchLabels;  // "#label"s after the name
  double length = 0.0;                    // after ":", as strtod reads it
  bool hasLength = false;                 // a ":" with a number after it
  std::size_t begin = 0;                  // where the member starts (a list: its "(")
  std::size_t end = 0;                    // where its name ends (labels and length follow)
};

// The taxon a leaf of the support or replicate dialect names: its name with
// the "#label"s written after it, as they stand ("a#b" names the taxon a#b).
// The tree writer never gives a leaf a branch label, and a name may hold
// '#' (sample#1), so in the program's own texts the labels of a leaf are
// the rest of its name.
std::string leafTaxon(const NewickMember& member);

// Receives the members of a text as they are read: each list and each leaf
// as it starts, in text order, and each member as it ends (the members of a
// list before the list, the outermost list last).
class NewickEvents {
 public:
  virtual ~NewickEvents() = default;
  virtual void listStarts() {}
  virtual void leafStarts() {}
  virtual void memberEnds(const NewickMember& member) = 0;
};

// The first fault of a text, by condition. Which ones a dialect looks for:
// notStart all; endsInside, misplacedOpen and misplacedCharacter where a
// member or a "," or ")" is due (the dialects differ in which they tell
// apart); nameRunsToEnd and openInName the tree-file dialects;
// tooManyMembers all (a fourth member in the tree-file dialects, more than
// maxTreeTextDegree in the others); unclosedQuote all (in the replicate
// dialect, not in a branch label); unnamedLeaf, emptyBranchLabel, badLength
// and singleMember the replicate dialect.
enum class NewickFault {
  none,
  notStart,            // the text does not open with "("
  endsInside,          // the text ends where a member or a "," or ")" is due
  misplacedOpen,       // "(" where a "," or ")" is due
  misplacedCharacter,  // another byte where a "," or ")" is due
  nameRunsToEnd,       // a name or a length runs to the end of the text
  openInName,          // "(" inside a name or a length
  unclosedQuote,       // a quoted label that is never closed
  tooManyMembers,      // one member more than the list may have
  unnamedLeaf,         // a leaf without a name
  emptyBranchLabel,    // "#" followed by no label
  badLength,           // a length that is not a finite number
  singleMember,        // a list of one member
};

struct NewickReading {
  NewickFault fault = NewickFault::none;
  std::size_t at = 0;  // the fault's position; without a fault, the byte after the top list
};

// Reads the list that opens at text[0] in `dialect`, handing its members to
// `events`, up to the first fault. What follows the outermost list (";",
// anything else) is left to the caller.
NewickReading readNewickList(const std::string& text, NewickDialect dialect, NewickEvents& events);

}  // namespace dendrix
