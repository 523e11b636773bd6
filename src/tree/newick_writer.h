// Newick output of a tree rooted at a leaf (or, just read, at a node with
// up to three children), as one line ending in ";\n". Lengths use "%lf";
// a label Newick cannot carry bare is quoted (newick_label.h).
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace dendrix {

struct tree;
struct node;
struct edge;

void NewickPrintTree(tree* T, std::FILE* stream);
// Appends the same line to `text`; the text grows as needed.
void NewickPrintTreeStr(tree* T, std::string& text);

void NewickPrintBinaryTree(tree* T, std::FILE* stream);
void NewickPrintTrinaryTree(tree* T, std::FILE* stream);
void NewickPrintSubtree(tree* T, edge* e, std::FILE* stream);
void NewickPrintBinaryTreeStr(tree* T, std::string& text);
void NewickPrintTrinaryTreeStr(tree* T, std::string& text);
void NewickPrintSubtreeStr(tree* T, edge* e, std::string& text);

// The trinary line with each node's label written as `labelText` gives it,
// as it stands (no quotes added): for texts whose labels carry more than a
// name, such as support values and branch labels.
void NewickPrintTrinaryTreeStr(const tree* T, std::string& text,
                               const std::function<std::string(const node*)>& labelText);

}  // namespace dendrix
