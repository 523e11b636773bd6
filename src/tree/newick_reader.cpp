#include "tree/newick_reader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/fatal.h"
#include "core/format.h"
#include "core/input_file.h"
#include "tree/newick_label.h"
#include "tree/nexus_trees.h"
#include "tree/tree.h"

namespace dendrix {

namespace {

// ---------------------------------------------------------------------------
// The grammar.

// User files written on Windows end their lines with "\r\n"; a carriage
// return left in a label would keep it from matching its taxon.
bool blank(char c) { return whiteSpace(static_cast<unsigned char>(c)) || c == '\r'; }

bool oneOf(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

// Bytes that end a name: in the support dialect, and in the replicate
// dialect (where any white space ends one too).
constexpr const char* supportNameEnds = "#):,;(";
constexpr const char* supportLabelEnds = "#:,();";
bool separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool replicateNameEnd(char c) { return oneOf(c, "(),:;#[]") || separator(c); }

class Parser {
 public:
  Parser(const std::string& text, NewickDialect dialect, NewickEvents& events)
      : text_(text), dialect_(dialect), events_(events) {}

  NewickReading run();

 private:
  struct OpenList {
    std::size_t begin;  // its "("
    int members = 0;
  };

  bool treeFile() const {
    return dialect_ == NewickDialect::userFile || dialect_ == NewickDialect::generated;
  }
  char at(std::size_t pos) const { return pos < text_.size() ? text_[pos] : '\0'; }
  std::size_t skipBlanks(std::size_t pos) const {
    while (pos < text_.size() && blank(text_[pos])) ++pos;
    return pos;
  }
  std::size_t scanUntil(std::size_t pos, const char* ends) const {
    while (pos < text_.size() && !oneOf(text_[pos], ends)) ++pos;
    return pos;
  }
  bool fail(NewickFault fault, std::size_t at) {
    reading_ = {fault, at};
    return false;
  }

  bool memberMayStart();
  template <class End>
  bool readQuotable(std::string& name, End end);
  bool readName(NewickMember& member, bool leaf);
  bool readFileLabel(NewickMember& member);
  bool readSuffix(NewickMember& member);
  bool readFileLength(NewickMember& member);
  bool memberMayEnd();
  bool listMayClose();

  const std::string& text_;
  NewickDialect dialect_;
  NewickEvents& events_;
  std::vector<OpenList> open_;
  std::size_t pos_ = 0;
  NewickReading reading_;
};

// Where a member of the innermost list is due.
bool Parser::memberMayStart() {
  switch (dialect_) {
    case NewickDialect::userFile:
    case NewickDialect::generated:
      pos_ = skipBlanks(pos_);
      if (pos_ >= text_.size()) return fail(NewickFault::endsInside, pos_);
      return true;
    case NewickDialect::support:
      if (pos_ >= text_.size()) return fail(NewickFault::endsInside, pos_);
      if (open_.back().members >= maxTreeTextDegree) return fail(NewickFault::tooManyMembers, pos_);
      return true;
    case NewickDialect::replicate:
      return true;  // a text that ends here has a leaf without a name
  }
  return true;
}

// A tree file's label runs up to the next ':', ',' or ')' outside quotes,
// white space dropped, the label kept whole. A quoted label is one label
// whatever it holds, its doubled quotes made single and its blanks made
// underscores, as the readers of names make them.
bool Parser::readFileLabel(NewickMember& member) {
  std::string label;
  for (pos_ = skipBlanks(pos_);; ++pos_) {
    if (pos_ >= text_.size()) return fail(NewickFault::nameRunsToEnd, pos_);
    char c = text_[pos_];
    if (c == ':' || c == ',' || c == ')') break;
    if (c == '(') return fail(NewickFault::openInName, pos_);
    if (c == '\'') {
      std::string quoted;
      std::size_t end = readQuotedLabel(text_, pos_, quoted);
      if (end == std::string::npos) return fail(NewickFault::unclosedQuote, pos_);
      label += blankFreeName(quoted);
      pos_ = end - 1;
    } else if (!blank(c)) {
      label.push_back(c);
    }
  }
  member.name = label;
  member.end = pos_;
  return true;
}

// Reads up to the first byte `end` accepts outside quoted labels, whose
// quotes are dropped. False when a quote is never closed: the name then
// holds what came before it, and the reading stands at the end of the text.
template <class End>
bool Parser::readQuotable(std::string& name, End end) {
  while (pos_ < text_.size() && !end(text_[pos_])) {
    if (text_[pos_] != '\'') {
      name.push_back(text_[pos_++]);
      continue;
    }
    std::string quoted;
    std::size_t after = readQuotedLabel(text_, pos_, quoted);
    if (after == std::string::npos) {
      pos_ = text_.size();
      return false;
    }
    name += quoted;
    pos_ = after;
  }
  return true;
}

// The name of a leaf, or the name after a list's ")".
bool Parser::readName(NewickMember& member, bool leaf) {
  const std::size_t start = pos_;
  bool closed = true;
  switch (dialect_) {
    case NewickDialect::userFile:
    case NewickDialect::generated:
      return readFileLabel(member);
    case NewickDialect::support:
      closed = readQuotable(member.name, [](char c) { return oneOf(c, supportNameEnds); });
      break;
    case NewickDialect::replicate:
      closed = readQuotable(member.name, replicateNameEnd);
      break;
  }
  if (!closed) return fail(NewickFault::unclosedQuote, start);
  if (leaf && dialect_ == NewickDialect::replicate && member.name.empty())
    return fail(NewickFault::unnamedLeaf, pos_);
  member.end = pos_;
  return true;
}

// A tree file's length after ':' runs up to the next ',' or ')', read as
// atof reads it (a number prefix, or 0.0).
bool Parser::readFileLength(NewickMember& member) {
  std::size_t start = pos_ + 1;
  std::size_t end = start;
  for (;; ++end) {
    if (end >= text_.size()) return fail(NewickFault::nameRunsToEnd, end);
    char c = text_[end];
    if (c == ',' || c == ')') break;
    if (c == '(') return fail(NewickFault::openInName, end);
    if (c == '\'') end = skipQuotedLabel(text_, end) - 1;  // closed: scanTree checked
  }
  member.length = std::strtod(text_.substr(start, end - start).c_str(), nullptr);
  member.hasLength = true;
  pos_ = end;
  return true;
}

// Branch labels ("#a#b") and ":length" after a name.
bool Parser::readSuffix(NewickMember& member) {
  if (treeFile()) return at(pos_) != ':' || readFileLength(member);
  const bool strict = dialect_ == NewickDialect::replicate;
  while (at(pos_) == '#') {
    std::size_t start = ++pos_;
    if (strict) {
      // A label whose quote is never closed leaves the reading at the end,
      // where a "," or ")" is due.
      std::string label;
      readQuotable(label, replicateNameEnd);
      if (label.empty()) return fail(NewickFault::emptyBranchLabel, pos_);
      member.branchLabels.push_back(label);
    } else {
      pos_ = scanUntil(pos_, supportLabelEnds);
      member.branchLabels.push_back(text_.substr(start, pos_ - start));
    }
  }
  if (at(pos_) == ':') {
    ++pos_;
    const char* start = text_.c_str() + pos_;
    char* end = nullptr;
    double value = std::strtod(start, &end);
    if (end != start && (!strict || std::isfinite(value))) {
      member.length = value;
      member.hasLength = true;
      pos_ += static_cast<std::size_t>(end - start);
    } else if (strict) {
      return fail(NewickFault::badLength, pos_);
    }
  }
  // The support dialect skips what else stands before the next separator.
  if (!strict) pos_ = scanUntil(pos_, ",);(");
  return true;
}

// A member is complete: may its list take it?
bool Parser::memberMayEnd() {
  const int members = open_.back().members;
  if (treeFile() && members >= 3) return fail(NewickFault::tooManyMembers, pos_);
  if (dialect_ == NewickDialect::replicate && members >= maxTreeTextDegree)
    return fail(NewickFault::tooManyMembers, pos_);
  return true;
}

bool Parser::listMayClose() {
  if (dialect_ == NewickDialect::replicate && open_.back().members < 2)
    return fail(NewickFault::singleMember, pos_);
  return true;
}

NewickReading Parser::run() {
  if (text_.empty() || text_[0] != '(') {
    fail(NewickFault::notStart, 0);
    return reading_;
  }
  events_.listStarts();
  open_.push_back({0});
  pos_ = 1;
  for (;;) {
    if (!memberMayStart()) return reading_;
    if (at(pos_) == '(') {
      events_.listStarts();
      open_.push_back({pos_});
      ++pos_;
      continue;
    }
    NewickMember member;
    member.begin = treeFile() ? skipBlanks(pos_) : pos_;
    events_.leafStarts();
    if (!readName(member, true) || !readSuffix(member)) return reading_;
    // The member is complete; after a ")" the finished list is itself a
    // member of the list below it, so this repeats.
    for (;;) {
      if (!memberMayEnd()) return reading_;
      ++open_.back().members;
      events_.memberEnds(member);
      const char c = at(pos_);
      if (c == ',') {
        ++pos_;
        break;
      }
      if (c != ')') {
        if (pos_ >= text_.size())
          fail(NewickFault::endsInside, pos_);
        else
          fail(c == '(' ? NewickFault::misplacedOpen : NewickFault::misplacedCharacter, pos_);
        return reading_;
      }
      if (!listMayClose()) return reading_;
      member = NewickMember{};
      member.list = true;
      member.begin = open_.back().begin;
      open_.pop_back();
      ++pos_;
      // Only the support dialect reads a name after the outermost list.
      const bool top = open_.empty();
      if (!top || dialect_ == NewickDialect::support) {
        if (!readName(member, false) || !readSuffix(member)) return reading_;
      }
      if (top) {
        events_.memberEnds(member);
        reading_ = {NewickFault::none, pos_};
        return reading_;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Trees of the model of tree.h from user files and generated texts.

// The two sources of text report their faults differently: user files name
// the file format, generated texts point at the program itself.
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

// A list's node keeps its placeholder label until its ")" is read, so the
// fourth member of a list always names it so.
const char* const tooManyChildren = "node   has too many (>3) children.";

const Messages& messagesOf(NewickDialect dialect) {
  return dialect == NewickDialect::userFile ? fileMessages : generatedMessages;
}

[[noreturn]] void refuse(const NewickReading& reading, const Messages& messages) {
  switch (reading.fault) {
    case NewickFault::notStart:
      Exit(messages.notStart);
    case NewickFault::nameRunsToEnd:
      Exit(messages.runsToEnd);
    case NewickFault::openInName:
      Exit(messages.openInLabel);
    case NewickFault::tooManyMembers:
      Exit(tooManyChildren);
    case NewickFault::unclosedQuote:
      Exit(messages.unclosedQuote);
    default:
      Exit(messages.tooFewRight);  // the text ends where a member is due
  }
}

// Builds the tree as the text is read, and owns every node and edge made
// for it until the tree is complete, so that a fault found half-way
// releases them all. While decoding, a node's `index` is its creation
// number and its slot in `nodes`.
struct TreeBuilder : NewickEvents {
  const Messages& messages;
  std::vector<node*> nodes;
  std::vector<edge*> edges;
  std::vector<node*> open;  // the lists whose ")" is still to come
  node* leafRead = nullptr;
  node* top = nullptr;

  explicit TreeBuilder(const Messages& m) : messages(m) {}
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;
  ~TreeBuilder() override {
    for (edge* e : edges) delete e;
    for (node* v : nodes) delete v;
  }

  [[noreturn]] void fail(const char* message) { Exit(message); }

  node* newNode() {
    node* v = makeNode(" ", static_cast<int>(nodes.size()));
    nodes.push_back(v);
    return v;
  }

  void listStarts() override { open.push_back(newNode()); }
  void leafStarts() override { leafRead = newNode(); }
  void memberEnds(const NewickMember& member) override {
    node* v = leafRead;
    if (member.list) {
      v = open.back();
      open.pop_back();
    }
    if (open.empty()) {
      v->label.clear();  // the top list: its label is the root label
      top = v;
      return;
    }
    v->label = member.name;
    attach(open.back(), v, member.length);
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
    if (!list->leftEdge)
      list->leftEdge = e;
    else if (!list->rightEdge)
      list->rightEdge = e;
    else
      list->middleEdge = e;  // the reader refuses a fourth member
  }

  node* decode(const std::string& text, NewickDialect dialect) {
    NewickReading reading = readNewickList(text, dialect, *this);
    if (reading.fault != NewickFault::none) refuse(reading, messages);
    return top;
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
std::size_t scanTree(const std::string& text, NewickDialect dialect, std::string& rootLabel) {
  const Messages& messages = messagesOf(dialect);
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
      if (dialect == NewickDialect::generated) break;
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

tree* readTree(const std::string& text, NewickDialect dialect) {
  std::string rootLabel;
  scanTree(text, dialect, rootLabel);
  auto T = std::unique_ptr<tree>(newTree());
  TreeBuilder builder(messagesOf(dialect));
  node* top = builder.decode(text, dialect);
  top->label = rootLabel;
  node* root = builder.normaliseRoot(top);
  T->size = builder.renumber();
  T->root = root;
  return T.release();
}

}  // namespace

NewickReading readNewickList(const std::string& text, NewickDialect dialect, NewickEvents& events) {
  return Parser(text, dialect, events).run();
}

node* decodeNewickSubtree(const std::string& text, tree* T) {
  TreeBuilder builder(fileMessages);
  node* top = builder.decode(text, NewickDialect::userFile);
  T->size += builder.renumber();
  return top;
}

tree* readNewickString(const std::string& text) { return readTree(text, NewickDialect::generated); }

tree* loadNewickTree(InputFile* in, int n) {
  nexusTreesToNewick(*in);
  std::string text;
  if (n > 0) text.reserve(static_cast<std::size_t>(n) * 16);
  bool inComment = false;
  bool inQuote = false;  // a quoted label is copied as it stands
  // What stands between two of "(),:" (a label, a length, blanks) is a
  // word: one longer than any word may be is refused as soon as it is that
  // long, before the tree holds it whole.
  std::size_t wordStart = 0;
  auto checkWord = [&] {
    if (text.size() - wordStart > maxWordBytes)
      Exit(strFormat("the user tree holds a word of more than %zu bytes that begins '%s...'.",
                     maxWordBytes, text.substr(wordStart, 20).c_str()));
  };
  for (int c = getChar(*in); c != EOF; c = getChar(*in)) {
    if (inQuote) {
      text.push_back(static_cast<char>(c));
      if (c == '\'') inQuote = false;
      checkWord();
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
      checkWord();
    } else {
      text.push_back(static_cast<char>(c));
      if (c == ';') break;
      if (oneOf(static_cast<char>(c), "(),:"))
        wordStart = text.size();
      else
        checkWord();
    }
  }
  return readTree(text, NewickDialect::userFile);
}

std::string leafTaxon(const NewickMember& member) {
  std::string taxon = member.name;
  for (const std::string& label : member.branchLabels) taxon += "#" + label;
  return taxon;
}

}  // namespace dendrix
