// Replicate trees read back from replicate-tree files, so that a bootstrap
// split over several runs is merged into one support count. The files are
// those the runs of the ranges wrote: Newick trees, each ending in ";",
// separated by white space, names quoted as the tree writer quotes them. Each tree is checked to
// the end before the support step reads it, so a wrong file is refused with the file and the tree
// named instead of failing inside the support count.
#pragma once

#include <string>
#include <vector>

namespace dendrix {

// Every tree of the files, file after file, each as its text from "(" to ";"
// followed by a line feed: the line a run writes for it. Ends the run through
// Exit, naming the file and the tree, on text that is not such a tree (white
// space or a comment inside a tree, unbalanced parentheses, a list of one
// member or of more than maxTreeTextDegree members, an empty name, a branch
// length that is not a finite number, text after the last ";"), on a tree
// whose leaves are not `taxa`, each once, and when the files hold other
// than `expected` trees in all. Reading stops at the first tree past
// `expected`, and at a text longer than any tree of `taxa` can be (every
// name quoted, every length as long as "%f" writes a double), so that
// neither is read whole; the trees kept are checked against the memory
// room as they double from 64 MiB.
std::vector<std::string> readReplicateTrees(const std::vector<std::string>& names,
                                            const std::vector<std::string>& taxa, int expected);

// The leaf names of one tree text as readReplicateTrees accepts it, in text
// order; `problem` receives why a text is refused (then the result is empty).
std::vector<std::string> replicateTreeLeaves(const std::string& text, std::string& problem);

}  // namespace dendrix
