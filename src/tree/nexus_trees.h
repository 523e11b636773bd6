// User trees from a NEXUS file: the TREES block, its TRANSLATE table (or
// the taxon numbers of the TAXA block) applied to the leaves, quoted labels
// unquoted with their blanks made underscores (as the alignment and matrix
// readers name taxa). The trees are handed to the Newick reader as plain
// Newick text, so that they read, and fail, exactly as a Newick file would;
// every name and quoted label goes into that text as one Newick label
// (quoted where it must be), so that a label never adds or joins leaves.
#pragma once

#include <string>
#include <unordered_map>

namespace dendrix {

struct InputFile;

// When `in` begins with "#NEXUS" (startsNexus), replaces the file by the
// trees of its first TREES block, one Newick text per line, in file order;
// otherwise leaves it as it is. A malformed file, or one without a tree,
// ends the run through Exit with the line concerned.
void nexusTreesToNewick(InputFile& in);

// The Newick text of one TREE command (the text after its '='): each leaf
// label found in `names` replaced by its name, quoted labels unquoted with
// blanks made underscores, both written as Newick labels (newickLabel);
// bare labels that name no taxon, branch lengths and inner labels kept.
std::string translatedNewick(const std::string& text,
                             const std::unordered_map<std::string, std::string>& names);

}  // namespace dendrix
