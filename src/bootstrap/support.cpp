#include "bootstrap/support.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "core/utils.h"
#include "tree/newick_label.h"

namespace dendrix {

namespace {

// ---------------------------------------------------------------------------
// Reading: the text is first parsed into a plain list of subtrees (items),
// each read at its own position in the text, then shaped into the light tree.

struct Item {
  bool leaf = false;
  std::vector<int> children;  // item indexes, in text order
  std::string name;           // leaf name
  std::vector<std::string> labels;
  double length = 0.0;        // as the text gives it
  bool hasLength = false;     // false when the text gives none or an unreadable one
  std::size_t coreBegin = 0;  // the subtree's text without labels and length,
  std::size_t coreEnd = 0;    // as quoted by the degree message
};

struct ParsedText {
  std::vector<Item> items;  // items[0] is the whole tree
  int leafCount = 0;
};

constexpr const char* nameEnds = "#):,;(";
constexpr const char* labelEnds = "#:,();";

bool isOneOf(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

[[noreturn]] void truncatedText() { Exit("Tree text ends before its last ')'."); }

[[noreturn]] void misplacedCharacter(std::size_t position) {
  Exit(strFormat("Tree text has a misplaced '(' at character %zu.", position + 1));
}

[[noreturn]] void degreeTooHigh(const std::string& text, const Item& parent,
                                const std::vector<Item>& items) {
  std::string message;
  int number = 1;
  for (int child : parent.children) {
    const Item& c = items[static_cast<std::size_t>(child)];
    message += strFormat("\n. Subtree %d : %s\n", number++,
                         text.substr(c.coreBegin, c.coreEnd - c.coreBegin).c_str());
  }
  message += strFormat("\n. The degree of a node cannot be greater than %d\n", maxTreeTextDegree);
  Fatal(message);
}

std::size_t scanUntil(const std::string& text, std::size_t pos, const char* ends) {
  while (pos < text.size() && !isOneOf(text[pos], ends)) ++pos;
  return pos;
}

// The end of the name at `pos`, which ends where scanUntil(nameEnds) would
// outside quoted labels; `name` receives it with its quoted parts unquoted.
std::size_t readName(const std::string& text, std::size_t pos, std::string& name) {
  name.clear();
  while (pos < text.size() && !isOneOf(text[pos], nameEnds)) {
    if (text[pos] != '\'') {
      name.push_back(text[pos++]);
      continue;
    }
    std::string quoted;
    std::size_t end = readQuotedLabel(text, pos, quoted);
    if (end == std::string::npos) truncatedText();
    name += quoted;
    pos = end;
  }
  return pos;
}

// Labels ("#a#b"), then ":length", then anything up to the next separator.
// Every value is taken from this subtree's own position in the text.
std::size_t readSuffix(const std::string& text, std::size_t pos, Item& item) {
  while (pos < text.size() && text[pos] == '#') {
    std::size_t end = scanUntil(text, pos + 1, labelEnds);
    item.labels.push_back(text.substr(pos + 1, end - pos - 1));
    pos = end;
  }
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    const char* start = text.c_str() + pos;
    char* end = nullptr;
    double value = std::strtod(start, &end);
    if (end != start) {
      item.length = value;
      item.hasLength = true;
      pos += static_cast<std::size_t>(end - start);
    }
  }
  return scanUntil(text, pos, ",);(");
}

ParsedText parseText(const std::string& text) {
  if (text.find(' ') != std::string::npos) Exit("Tree must not contain a ' ' character.");
  if (text.empty() || text[0] != '(') Exit("Tree text does not start with '('.");
  ParsedText parsed;
  std::vector<Item>& items = parsed.items;
  items.emplace_back();
  std::vector<int> open{0};  // the vertices whose ")" is still to come
  std::size_t pos = 1;
  bool expectSubtree = true;
  while (!open.empty()) {
    if (pos >= text.size()) truncatedText();
    int parent = open.back();
    if (expectSubtree) {
      if (items[static_cast<std::size_t>(parent)].children.size() >=
          static_cast<std::size_t>(maxTreeTextDegree))
        degreeTooHigh(text, items[static_cast<std::size_t>(parent)], items);
      Item child;
      child.coreBegin = pos;
      int index = static_cast<int>(items.size());
      if (text[pos] == '(') {
        items.push_back(std::move(child));
        items[static_cast<std::size_t>(parent)].children.push_back(index);
        open.push_back(index);
        ++pos;
        continue;
      }
      child.leaf = true;
      std::size_t end = readName(text, pos, child.name);
      child.coreEnd = end;
      pos = readSuffix(text, end, child);
      items.push_back(std::move(child));
      items[static_cast<std::size_t>(parent)].children.push_back(index);
      ++parsed.leafCount;
      expectSubtree = false;
      continue;
    }
    char c = text[pos];
    if (c == ',') {
      ++pos;
      expectSubtree = true;
    } else if (c == ')') {
      // An internal node's name stays in its quoted text but names nothing.
      std::string innerName;
      std::size_t end = readName(text, pos + 1, innerName);
      Item& closed = items[static_cast<std::size_t>(parent)];
      closed.coreEnd = end;
      pos = readSuffix(text, end, closed);
      open.pop_back();
    } else if (c == '(') {
      misplacedCharacter(pos);
    } else {
      truncatedText();  // ";" before the last ")"
    }
  }
  return parsed;
}

// Groups the first two subtrees into a new one until `target` remain:
// s1..sk becomes (((s1,s2),s3)...), s(k-target+2), ..., sk. The new
// subtrees have no length of their own.
std::vector<int> mergeDown(std::vector<Item>& items, std::vector<int> list, std::size_t target) {
  if (list.size() <= target) return list;
  std::size_t grouped = list.size() - target + 1;
  int acc = list[0];
  for (std::size_t i = 1; i < grouped; ++i) {
    Item merged;
    merged.children = {acc, list[i]};
    acc = static_cast<int>(items.size());
    items.push_back(std::move(merged));
  }
  std::vector<int> result{acc};
  result.insert(result.end(), list.begin() + static_cast<std::ptrdiff_t>(grouped), list.end());
  return result;
}

// The three top subtrees of the unrooted tree.
std::vector<int> topSubtrees(std::vector<Item>& items) {
  std::vector<int> top = items[0].children;
  if (top.size() > 3) return mergeDown(items, top, 3);
  if (top.size() == 3) return top;
  assert(top.size() == 2);
  // A rooted text: the root disappears and its two branches become one.
  int x = top[0], y = top[1];
  if (items[static_cast<std::size_t>(x)].leaf) std::swap(x, y);
  // x is internal now (three leaves or more, so not both are leaves).
  Item& below = items[static_cast<std::size_t>(x)];
  Item& joined = items[static_cast<std::size_t>(y)];
  joined.length += below.length;
  joined.hasLength = joined.hasLength || below.hasLength;
  std::vector<int> result = mergeDown(items, items[static_cast<std::size_t>(x)].children, 2);
  result.push_back(y);
  return result;
}

bNode* newNode(bTree* tree, int num, int isLeaf) {
  bNode* v = tree->nodes[static_cast<std::size_t>(num)].get();
  v->num = num;
  v->isLeaf = isLeaf;
  return v;
}

// Hangs d under a through the next edge, in a's first free slot.
void attach(bTree* tree, bNode* a, bNode* d, const Item& item) {
  int slot = 0;
  while (slot < 3 && a->neighbours[static_cast<std::size_t>(slot)]) ++slot;
  assert(slot < 3 && a->isLeaf == 0);
  bEdge* e = tree->edges[static_cast<std::size_t>(tree->nextEdge++)].get();
  auto s = static_cast<std::size_t>(slot);
  a->neighbours[s] = d;
  a->edges[s] = e;
  const double length = item.hasLength ? item.length : absentBootLength;
  a->lengths[s] = length;
  d->neighbours[0] = a;
  d->edges[0] = e;
  d->lengths[0] = length;
  e->left = a;
  e->right = d;
  e->dirLR = slot;
  e->dirRL = 0;
  e->length = length;
  e->labels = item.labels;
}

// Builds the light tree from the parsed items. Vertices are numbered as
// their subtrees start: leaves 0..n-1 in text order, the top n, the other
// internal vertices from n+1 on. Edges follow the same (pre-)order, so the
// leaves below any edge carry consecutive numbers.
void buildTree(bTree* tree, std::vector<Item>& items, int n) {
  for (std::size_t i = 1; i < items.size(); ++i)
    if (!items[i].leaf && items[i].children.size() == 1)
      Exit("A vertex of a tree text has a single subtree.");
  if (items[0].children.size() == 1) Exit("A vertex of a tree text has a single subtree.");
  std::vector<int> top = topSubtrees(items);

  std::size_t vertices = 2 * static_cast<std::size_t>(n) - 2;
  tree->nodes.reserve(vertices);
  for (std::size_t i = 0; i < vertices; ++i) tree->nodes.push_back(std::make_unique<bNode>());
  tree->edges.reserve(vertices - 1);
  for (std::size_t i = 0; i + 1 < vertices; ++i) tree->edges.push_back(std::make_unique<bEdge>());
  tree->nextEdge = 0;

  bNode* topNode = newNode(tree, n, 0);
  int internalCount = 0, leafCount = 0;
  struct Pending {
    int item;
    bNode* parent;
  };
  std::vector<Pending> pending;
  for (auto it = top.rbegin(); it != top.rend(); ++it) pending.push_back({*it, topNode});
  while (!pending.empty()) {
    Pending p = pending.back();
    pending.pop_back();
    const Item& item = items[static_cast<std::size_t>(p.item)];
    if (item.leaf) {
      bNode* d = newNode(tree, leafCount++, 1);
      d->name = item.name;
      attach(tree, p.parent, d, item);
      continue;
    }
    bNode* d = newNode(tree, n + ++internalCount, 0);
    attach(tree, p.parent, d, item);
    std::vector<int> children = mergeDown(items, item.children, 2);
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back({*it, d});
  }
  assert(leafCount == n && internalCount == n - 3);
  assert(tree->nextEdge == static_cast<int>(vertices) - 1);
}

// ---------------------------------------------------------------------------
// Writing.

void appendLabels(std::string& out, const bEdge* e) {
  if (e->labels.size() > 9) {
    out += strFormat("#%d_labels", static_cast<int>(e->labels.size()));
    return;
  }
  for (const std::string& label : e->labels) out += "#" + label;
}

void appendBranch(std::string& out, const bEdge* e) {
  appendLabels(out, e);
  out += strFormat(":%f,", e->length);
}

int slotOf(const bNode* v, const bNode* neighbour) {
  for (int k = 0; k < 3; ++k)
    if (v->neighbours[static_cast<std::size_t>(k)] == neighbour) return k;
  return -1;
}

// Appends the subtree of f seen from its neighbour p: a leaf as
// "name#labels:length,", an internal vertex as "(...)score#labels:length,".
void R_wtree(std::string& out, const bNode* p, const bNode* f) {
  struct Frame {
    const bNode* from;
    const bNode* at;
    int nextSlot;
  };
  std::vector<Frame> stack{{p, f, 0}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const bNode* v = frame.at;
    if (v->isLeaf == 1) {
      out += newickLabel(v->name);
      appendBranch(out, v->edges[0]);
      stack.pop_back();
      continue;
    }
    if (frame.nextSlot == 0) out += '(';
    while (frame.nextSlot < 3 &&
           v->neighbours[static_cast<std::size_t>(frame.nextSlot)] == frame.from)
      ++frame.nextSlot;
    if (frame.nextSlot < 3) {
      const bNode* next = v->neighbours[static_cast<std::size_t>(frame.nextSlot++)];
      stack.push_back({v, next, 0});  // invalidates `frame`
      continue;
    }
    out.back() = ')';
    const bEdge* e = v->edges[static_cast<std::size_t>(slotOf(v, frame.from))];
    out += strFormat("%d", e->bipScore);
    appendBranch(out, e);
    stack.pop_back();
  }
}

// A key for every name, two 64-bit words from two differently seeded FNV-1a
// hashes, each finished by the splitmix64 mixer.
std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

bipKey nameKey(const std::string& name) {
  std::uint64_t h1 = 0xcbf29ce484222325ull, h2 = 0x84222325cbf29ce4ull;
  for (unsigned char c : name) {
    h1 = (h1 ^ c) * 0x100000001b3ull;
    h2 = (h2 ^ c) * 0x100000001b3ull;
  }
  return {mix(h1), mix(h2 ^ name.size())};
}

bipKey operator+(const bipKey& a, const bipKey& b) { return {a[0] + b[0], a[1] + b[1]}; }
bipKey operator-(const bipKey& a, const bipKey& b) { return {a[0] - b[0], a[1] - b[1]}; }

struct BipHash {
  std::size_t operator()(const bipKey& key) const {
    return static_cast<std::size_t>(key[0] ^ key[1]);
  }
};

bool internalEdge(const bEdge* e) { return e->left->isLeaf == 0 && e->right->isLeaf == 0; }

}  // namespace

bTree* Read_Tree(const std::string& text) {
  ParsedText parsed = parseText(text);
  auto tree = std::make_unique<bTree>();  // freed should the reading fail
  tree->nLeaves = parsed.leafCount;
  if (parsed.leafCount >= 3) buildTree(tree.get(), parsed.items, parsed.leafCount);
  return tree.release();
}

void Get_Bip(bTree* tree) {
  int n = tree->nLeaves;
  tree->namesKey = {0, 0};
  // Keys and sizes of the leaves below each vertex. Edges in reverse order
  // visit a vertex's children before the vertex.
  std::vector<bipKey> below(tree->nodes.size());
  std::vector<int> count(tree->nodes.size());
  for (auto it = tree->edges.rbegin(); it != tree->edges.rend(); ++it) {
    const bNode* d = (*it)->right;
    auto v = static_cast<std::size_t>(d->num);
    if (d->isLeaf == 1) {
      below[v] = nameKey(d->name);
      count[v] = 1;
      tree->namesKey = tree->namesKey + below[v];
    } else {
      auto c1 = static_cast<std::size_t>(d->neighbours[1]->num);
      auto c2 = static_cast<std::size_t>(d->neighbours[2]->num);
      below[v] = below[c1] + below[c2];
      count[v] = count[c1] + count[c2];
    }
  }
  for (auto& e : tree->edges) {
    auto v = static_cast<std::size_t>(e->right->num);
    e->bipSize = count[v];
    bipKey inside = below[v], outside = tree->namesKey - below[v];
    if (2 * e->bipSize != n)
      e->bip = 2 * e->bipSize < n ? inside : outside;
    else
      e->bip = std::min(inside, outside);
  }
  tree->bipAllocated = true;
}

void Compare_Bip(bTree* tree1, bTree* tree2) {
  assert(tree1->bipAllocated && tree2->bipAllocated);
  if (tree1->nLeaves != tree2->nLeaves || tree1->namesKey != tree2->namesKey) return;
  std::unordered_map<bipKey, bEdge*, BipHash> held;
  for (auto& e : tree2->edges)
    if (internalEdge(e.get())) held.emplace(e->bip, e.get());
  for (auto& e : tree1->edges) {
    if (!internalEdge(e.get())) continue;
    auto found = held.find(e->bip);
    if (found == held.end()) continue;
    ++e->bipScore;
    ++found->second->bipScore;
  }
}

std::string Write_Tree(const bTree* tree) {
  assert(!tree->nodes.empty());
  const bNode* top = tree->nodes[static_cast<std::size_t>(tree->nLeaves)].get();
  std::string out = "(";
  for (const bNode* neighbour : top->neighbours) R_wtree(out, top, neighbour);
  out.back() = ')';
  out += ';';
  return out;
}

void Free_Tree(bTree* tree) { delete tree; }

void boot(const std::string& treeText, const std::vector<std::string>& replicateTexts, int count,
          std::FILE* outFile) {
  assert(count >= 0 && static_cast<std::size_t>(count) <= replicateTexts.size());
  using TreeHandle = std::unique_ptr<bTree, void (*)(bTree*)>;
  TreeHandle mainTree(Read_Tree(treeText), Free_Tree);
  std::string written;
  if (mainTree->nodes.empty()) {
    written = treeText;
    while (!written.empty() && (written.back() == '\n' || written.back() == '\r'))
      written.pop_back();
  } else {
    Get_Bip(mainTree.get());
    for (int i = 0; i < count; ++i) {
      TreeHandle replicate(Read_Tree(replicateTexts[static_cast<std::size_t>(i)]), Free_Tree);
      Get_Bip(replicate.get());
      Compare_Bip(mainTree.get(), replicate.get());
    }
    written = Write_Tree(mainTree.get());
  }
  std::fputs(written.c_str(), outFile);
}

}  // namespace dendrix
