#include "tree/newick_reader.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/input_file.h"
#include "core/utils.h"
#include "tree/newick_label.h"
#include "tree/nexus_trees.h"
#include "tree/tree.h"

namespace dendrix {

namespace {

// User files written on Windows end their lines with "\r\n"; a carriage
// return left in a label would keep it from matching its taxon.
bool blank(char c) { return whiteSpace(static_cast<unsigned char>(c)) || c == '\r'; }

// The two sources of text report their faults differently: user files name
// the file format, generated texts point at the program itself.
enum class Form { file, generated };

struct Messages {
  const char* notStart;
  const char* tooManyRight;
  const char* tooFewRight;
  const char* noEnd;
  const char* openAfterEnd;
  const char* runsToEnd;
  const char* openInLabel;
  const char* notBinary;
  const char* tooFewLeaves;
  const char* unclosedQuote;
};

const Messages fileMessages{
    "Invalid input tree file format. Does not start with '('.",
    "Invalid input tree file format. Too many right parentheses.",
    "Invalid input tree file format. Too few right parentheses.",
    "Invalid input tree file format. Does not end with ';'.",
    "Invalid input tree file format. '(' after the end of the tree.",
    "Invalid input tree file format. A label or branch length runs to the end of the tree.",
    "Invalid input tree file format. '(' inside a label or branch length.",
    "Invalid input tree file format. A node below the root has more than two children.",
    "Invalid input tree file format. The tree has fewer than two leaves.",
    "Invalid input tree file format. A quoted label is never closed.",
};

const Messages generatedMessages{
    "Error reading generated tree - does not start with '('.",
    "Error reading generated tree. Too many right parentheses.",
    "Error reading generated tree. Too few right parentheses.",
    "Error reading generated tree - does not end with ';'.",
    "Error reading generated tree. '(' after the end of the tree.",
    "Error reading generated tree. A label or branch length runs to the end of the tree.",
    "Error reading generated tree. '(' inside a label or branch length.",
    "Error reading generated tree. A node below the root has more than two children.",
    "Error reading generated tree. The tree has fewer than two leaves.",
    "Error reading generated tree. A quoted label is never closed.",
};

const Messages& messagesOf(Form form) {
  return form == Form::file ? fileMessages : generatedMessages;
}

// Owns every node and edge made for one text until the tree is complete, so
// that a fault found half-way releases them all (the fatal path may unwind
// instead of exiting). While decoding, a node's `index` is its creation number
// and its slot in `nodes`.
struct Decoder {
  const std::string& text;
  const Messages& messages;
  std::vector<node*> nodes;
  std::vector<edge*> edges;

  Decoder(const std::string& t, Form form) : text(t), messages(messagesOf(form)) {}
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder() {
    for (edge* e : edges) delete e;
    for (node* v : nodes) delete v;
  }

  [[noreturn]] void fail(const char* message) { Exit(message); }

  node* newNode() {
    node* v = makeNode(" ", static_cast<int>(nodes.size()));
    nodes.push_back(v);
    return v;
  }

  std::size_t skipBlanks(std::size_t pos) const {
    while (pos < text.size() && blank(text[pos])) ++pos;
    return pos;
  }

  // Attaches `member` below `list` by a new edge, or, when the member is a
  // list of one, joins the member's only edge to `list` directly.
  void attach(node* list, node* member, double length) {
    edge* e;
    if (member->leftEdge && !member->rightEdge && !member->middleEdge) {
      e = member->leftEdge;
      e->tail = list;
      e->distance += length;
      nodes[member->index] = nullptr;
      delete member;
    } else {
      e = makeEdge("", list, member, length);
      edges.push_back(e);
      member->parentEdge = e;
    }
    if (!list->leftEdge) {
      list->leftEdge = e;
    } else if (!list->rightEdge) {
      list->rightEdge = e;
    } else if (!list->middleEdge) {
      list->middleEdge = e;
    } else {
      // A list's node keeps its placeholder label until its ")" is read.
      Fatal(strFormat("\n Error: node %s has too many (>3) children.\n", list->label.c_str()));
    }
  }

  // Reads a label from `pos` up to the next ':', ',' or ')' outside quotes
  // (white space dropped, the label kept whole); returns the position of
  // that character. A quoted label is one label whatever it holds, its
  // doubled quotes made single and its blanks made underscores, as the
  // readers of names make them.
  std::size_t readLabel(std::size_t pos, std::string& label) {
    label.clear();
    for (;; ++pos) {
      if (pos >= text.size()) fail(messages.runsToEnd);
      char c = text[pos];
      if (c == ':' || c == ',' || c == ')') return pos;
      if (c == '(') fail(messages.openInLabel);
      if (c == '\'') {
        std::string quoted;
        std::size_t end = readQuotedLabel(text, pos, quoted);
        if (end == std::string::npos) fail(messages.unclosedQuote);
        label += blankFreeName(quoted);
        pos = end - 1;
      } else if (!blank(c)) {
        label.push_back(c);
      }
    }
  }

  // Reads the length after a ':' at `pos` (atof's rules: a number prefix, or
  // 0.0); returns the position of the ',' or ')' that ends it.
  std::size_t readLength(std::size_t pos, double& length) {
    std::size_t start = pos + 1;
    std::size_t end = start;
    for (;; ++end) {
      if (end >= text.size()) fail(messages.runsToEnd);
      char c = text[end];
      if (c == ',' || c == ')') break;
      if (c == '(') fail(messages.openInLabel);
      if (c == '\'') end = skipQuotedLabel(text, end) - 1;  // closed: scanTree checked
    }
    std::string number = text.substr(start, end - start);
    length = std::strtod(number.c_str(), nullptr);
    return end;
  }

  // Decodes the list opening at text[start]. Nested lists are kept on an
  // explicit stack, so the depth of the text is not bounded by the call stack.
  node* decodeList(std::size_t start) {
    std::vector<node*> open{newNode()};
    std::size_t pos = start + 1;
    std::string label;
    for (;;) {
      pos = skipBlanks(pos);
      if (pos >= text.size()) fail(messages.tooFewRight);
      node* member;
      if (text[pos] == '(') {
        open.push_back(newNode());
        ++pos;
        continue;
      }
      member = newNode();
      // The member is complete; after a ")" the finished list is itself a
      // member of the list below it on the stack, so this repeats.
      for (;;) {
        pos = readLabel(skipBlanks(pos), label);
        member->label = label;
        double length = 0.0;
        if (text[pos] == ':') pos = readLength(pos, length);
        attach(open.back(), member, length);
        if (text[pos] == ',') {
          ++pos;
          break;
        }
        // text[pos] is ')': the list on top of the stack is complete.
        member = open.back();
        open.pop_back();
        ++pos;
        if (open.empty()) {
          member->label.clear();
          return member;
        }
      }
    }
  }

  // Gives the surviving nodes and edges their final numbers, in creation
  // order, and hands them over to the tree. Returns the node count.
  int renumber() {
    int nodeCount = 0;
    for (node* v : nodes)
      if (v) v->index = nodeCount++;
    int edgeCount = 0;
    for (edge* e : edges)
      if (e) e->label = strFormat("E%d", edgeCount++);
    nodes.clear();
    edges.clear();
    return nodeCount;
  }

  // Turns the decoded top list into the tree's root: an unlabelled list of
  // one gives way to its member, a list of two (a rooted tree) to one of its members, whose
  // new third edge joins the two former root edges; a two-leaf tree is rooted
  // at its first leaf. Every other node must have exactly two children.
  node* normaliseRoot(node* root) {
    if (root->leftEdge && !root->rightEdge) {
      node* only = root->leftEdge->head;
      if (!root->label.empty() && !only->middleEdge) {
        // "(a:0.5)b;": a labelled top list of one is itself a leaf, and the
        // natural root; the writer spells two-taxon trees this way.
        releaseUnreachable(root);
        return root;
      }
      only->parentEdge = nullptr;
      root = only;
    }
    if (!root->leftEdge) fail(messages.tooFewLeaves);
    if (root->rightEdge && !root->middleEdge) {
      edge* toX = root->leftEdge;
      edge* toY = root->rightEdge;
      node* x = toX->head;
      node* y = toY->head;
      // toY is kept as the joined edge; toX goes with the old root.
      if (leaf(x) && leaf(y)) {
        x->leftEdge = toY;
      } else {
        auto hasTwoChildren = [](const node* v) { return v->leftEdge && !v->middleEdge; };
        if (!hasTwoChildren(x)) {
          // A member with three children would end with four neighbours.
          if (!hasTwoChildren(y) || !leaf(x)) fail(messages.notBinary);
          std::swap(x, y);
          std::swap(toX, toY);
        }
        x->middleEdge = toY;
      }
      x->parentEdge = nullptr;
      toY->tail = x;
      toY->distance += toX->distance;
      root = x;
    }
    releaseUnreachable(root);
    return root;
  }

  // Releases what the root's normalisation cut off (the old root and its
  // edges) and checks that no node below the root kept three children.
  void releaseUnreachable(node* root) {
    for (edge*& e : edges)
      if (e && e->head->parentEdge != e) {
        delete e;
        e = nullptr;
      }
    for (node*& v : nodes)
      if (v && v != root && !v->parentEdge) {
        delete v;
        v = nullptr;
      }
    for (node* v : nodes)
      if (v && v != root && v->middleEdge) fail(messages.notBinary);
  }
};

// Checks the parentheses of a whole tree text (quoted labels stepped over)
// and finds the root label. Returns the position of the ")" that closes the
// top list.
std::size_t scanTree(const std::string& text, Form form, std::string& rootLabel) {
  const Messages& messages = messagesOf(form);
  if (text.empty() || text[0] != '(') Exit(messages.notStart);
  long depth = 0;
  std::size_t close = std::string::npos;
  std::size_t pos = 0;
  for (; pos < text.size() && text[pos] != ';'; ++pos) {
    if (text[pos] == '\'') {
      std::size_t end = skipQuotedLabel(text, pos);
      if (end == std::string::npos) Exit(messages.unclosedQuote);
      pos = end - 1;
    } else if (text[pos] == '(') {
      if (close != std::string::npos) Exit(messages.openAfterEnd);
      ++depth;
    } else if (text[pos] == ')') {
      if (--depth < 0) Exit(messages.tooManyRight);
      if (depth == 0) close = pos;
    }
  }
  if (close == std::string::npos) Exit(messages.tooFewRight);
  if (pos >= text.size()) Exit(messages.noEnd);
  rootLabel.clear();
  for (std::size_t i = close + 1; i < pos; ++i) {
    if (blank(text[i])) {
      if (form == Form::generated) break;
      continue;
    }
    if (text[i] == '\'') {
      std::string quoted;
      i = readQuotedLabel(text, i, quoted) - 1;
      rootLabel += blankFreeName(quoted);
      continue;
    }
    rootLabel.push_back(text[i]);
  }
  return close;
}

tree* readTree(const std::string& text, Form form) {
  std::string rootLabel;
  scanTree(text, form, rootLabel);
  auto T = std::unique_ptr<tree>(newTree());
  Decoder decoder(text, form);
  node* top = decoder.decodeList(0);
  top->label = rootLabel;
  node* root = decoder.normaliseRoot(top);
  T->size = decoder.renumber();
  T->root = root;
  return T.release();
}

}  // namespace

node* decodeNewickSubtree(const std::string& text, tree* T) {
  Decoder decoder(text, Form::file);
  if (text.empty() || text[0] != '(') Exit(fileMessages.notStart);
  node* top = decoder.decodeList(0);
  T->size += decoder.renumber();
  return top;
}

tree* readNewickString(const std::string& text) { return readTree(text, Form::generated); }

tree* loadNewickTree(InputFile* in, int n) {
  nexusTreesToNewick(*in);
  std::string text;
  if (n > 0) text.reserve(static_cast<std::size_t>(n) * 16);
  bool inComment = false;
  bool inQuote = false;  // a quoted label is copied as it stands
  for (int c = getChar(*in); c != EOF; c = getChar(*in)) {
    if (inQuote) {
      text.push_back(static_cast<char>(c));
      if (c == '\'') inQuote = false;
      continue;
    }
    if (inComment) {
      if (c == ']') inComment = false;
      continue;
    }
    if (c == '\'') {
      text.push_back('\'');
      inQuote = true;
    } else if (c == '[') {
      inComment = true;
    } else if (c == ']') {
      // A stray closing bracket is dropped.
    } else if (blank(static_cast<char>(c))) {
      if (!text.empty()) text.push_back(' ');
    } else {
      text.push_back(static_cast<char>(c));
      if (c == ';') break;
    }
  }
  return readTree(text, Form::file);
}

}  // namespace dendrix
