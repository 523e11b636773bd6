#include "tree/newick_writer.h"

#include <functional>
#include <vector>

#include "core/fatal.h"
#include "core/format.h"
#include "tree/newick_label.h"
#include "tree/tree.h"

namespace dendrix {

namespace {

// Both writers produce the same bytes; only where they go differs.
struct FileSink {
  std::FILE* stream;
  void put(const std::string& piece) { std::fputs(piece.c_str(), stream); }
  void put(char c) { std::fputc(c, stream); }
};

struct TextSink {
  std::string& text;
  void put(const std::string& piece) { text += piece; }
  void put(char c) { text += c; }
};

std::string lengthText(double distance) { return strFormat("%lf", distance); }

// A label as Newick carries it: most names as they stand, the others quoted.
template <class Sink>
void putLabel(Sink& sink, const std::string& label) {
  if (needsNewickQuotes(label))
    sink.put(newickLabel(label));
  else
    sink.put(label);
}

// "label:length", the end of an edge's text.
template <class Sink>
void putLabelAndLength(Sink& sink, const std::string& label, double length) {
  putLabel(sink, label);
  sink.put(':');
  sink.put(lengthText(length));
}

// Writes a node's label: its name, quoted where Newick needs it.
struct NameLabels {
  template <class Sink>
  void operator()(Sink& sink, const node* v) const {
    putLabel(sink, v->label);
  }
};

// Writes the text a caller makes of each node, as it stands.
struct GivenLabels {
  const std::function<std::string(const node*)>& text;
  template <class Sink>
  void operator()(Sink& sink, const node* v) const {
    sink.put(text(v));
  }
};

// S(e): "(" S(left) "," S(right) ")" for an internal head, then the head's
// label, ":" and the length. Written with its own stack: a tree may be as
// deep as it has leaves.
template <class Sink, class Labels = NameLabels>
void printSubtree(Sink& sink, const edge* e, const Labels& labels = {}) {
  struct Step {
    const edge* e;
    int stage;  // 0: open, 1: after the left subtree, 2: after the right one
  };
  std::vector<Step> pending{{e, 0}};
  while (!pending.empty()) {
    Step& step = pending.back();
    const node* h = step.e->head;
    if (step.stage == 0 && !leaf(h)) {
      if (!h->leftEdge || !h->rightEdge) Exit("Newick Printing routine error.");
      sink.put('(');
      step.stage = 1;
      pending.push_back({h->leftEdge, 0});
      continue;
    }
    if (step.stage == 1) {
      sink.put(',');
      step.stage = 2;
      pending.push_back({h->rightEdge, 0});
      continue;
    }
    if (step.stage == 2) sink.put(')');
    labels(sink, h);
    sink.put(':');
    sink.put(lengthText(step.e->distance));
    pending.pop_back();
  }
}

// The subtrees below v's child edges, left, right, then middle, each
// followed by a ',' (the middle one by `afterMiddle`).
template <class Sink, class Labels = NameLabels>
void printChildren(Sink& sink, const node* v, const Labels& labels = {}, char afterMiddle = ',') {
  for (const edge* e : {v->leftEdge, v->rightEdge, v->middleEdge}) {
    if (!e) continue;
    printSubtree(sink, e, labels);
    sink.put(e == v->middleEdge ? afterMiddle : ',');
  }
}

template <class Sink>
void printBinary(Sink& sink, const tree* T) {
  const edge* rootEdge = T->root->leftEdge;
  const node* v = rootEdge->head;
  if (leaf(v)) {
    // Two taxa: "(a:L)b;" would name b as an internal node, and other
    // programs read one leaf; both are leaves here, the length on the first.
    sink.put('(');
    putLabelAndLength(sink, T->root->label, rootEdge->distance);
    sink.put(',');
    putLabelAndLength(sink, v->label, 0.0);
    sink.put(");\n");
    return;
  }
  sink.put('(');
  printChildren(sink, v);
  putLabelAndLength(sink, T->root->label, rootEdge->distance);
  sink.put(')');
  putLabel(sink, v->label);
  sink.put(";\n");
}

template <class Sink, class Labels = NameLabels>
void printTrinary(Sink& sink, const tree* T, const Labels& labels = {}) {
  const node* root = T->root;
  sink.put('(');
  printChildren(sink, root, labels, ')');
  labels(sink, root);
  sink.put(";\n");
}

template <class Sink>
void printTree(Sink& sink, const tree* T) {
  if (leaf(T->root))
    printBinary(sink, T);
  else
    printTrinary(sink, T);
}

}  // namespace

void NewickPrintTree(tree* T, std::FILE* stream) {
  FileSink sink{stream};
  printTree(sink, T);
}

void NewickPrintTreeStr(tree* T, std::string& text) {
  TextSink sink{text};
  printTree(sink, T);
}

void NewickPrintBinaryTree(tree* T, std::FILE* stream) {
  FileSink sink{stream};
  printBinary(sink, T);
}

void NewickPrintTrinaryTree(tree* T, std::FILE* stream) {
  FileSink sink{stream};
  printTrinary(sink, T);
}

// Writes no semicolon or newline, so the output is a fragment and not a whole Newick text.
void NewickPrintSubtree(tree*, edge* e, std::FILE* stream) {
  FileSink sink{stream};
  printSubtree(sink, e);
}

void NewickPrintBinaryTreeStr(tree* T, std::string& text) {
  TextSink sink{text};
  printBinary(sink, T);
}

void NewickPrintTrinaryTreeStr(tree* T, std::string& text) {
  TextSink sink{text};
  printTrinary(sink, T);
}

void NewickPrintTrinaryTreeStr(const tree* T, std::string& text,
                               const std::function<std::string(const node*)>& labelText) {
  TextSink sink{text};
  printTrinary(sink, T, GivenLabels{labelText});
}

void NewickPrintSubtreeStr(tree*, edge* e, std::string& text) {
  TextSink sink{text};
  printSubtree(sink, e);
}

}  // namespace dendrix
