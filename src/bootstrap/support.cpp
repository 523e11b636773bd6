#include "bootstrap/support.h"

#include <cassert>
#include <utility>

#include "core/fatal.h"
#include "core/format.h"
#include "tree/bipartitions.h"
#include "tree/newick_label.h"
#include "tree/newick_writer.h"
#include "tree/tree.h"

namespace dendrix {

namespace {

// Messages of this module, by condition.
namespace messages {
const char* const spaceInText = "Tree must not contain a ' ' character.";
const char* const notStart = "Tree text does not start with '('.";
const char* const endsEarly = "Tree text ends before its last ')'.";
const char* const misplacedOpen = "Tree text has a misplaced '(' at character %zu.";
const char* const singleSubtree = "A vertex of a tree text has a single subtree.";
const char* const subtreeLine = "\n. Subtree %d : %s\n";
const char* const degreeTooHigh = "\n. The degree of a node cannot be greater than %d\n";
}  // namespace messages

// ---------------------------------------------------------------------------
// Reading: the text is first gathered into a plain list of subtrees (items),
// each read at its own position in the text, then shaped into the tree.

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

struct ItemCollector : NewickEvents {
  std::vector<Item> items;  // items[0] is the whole tree
  std::vector<int> open;    // the lists whose ")" is still to come
  int leafCount = 0;

  void listStarts() override {
    const int index = static_cast<int>(items.size());
    items.emplace_back();
    if (!open.empty()) items[static_cast<std::size_t>(open.back())].children.push_back(index);
    open.push_back(index);
  }

  void memberEnds(const NewickMember& member) override {
    int index = 0;
    if (member.list) {
      index = open.back();
      open.pop_back();
    } else {
      index = static_cast<int>(items.size());
      items.emplace_back();
      items.back().leaf = true;
      items.back().name = leafTaxon(member);
      items[static_cast<std::size_t>(open.back())].children.push_back(index);
      ++leafCount;
    }
    Item& item = items[static_cast<std::size_t>(index)];
    if (member.list) item.labels = member.branchLabels;  // a leaf's are in its name
    item.length = member.length;
    item.hasLength = member.hasLength;
    item.coreBegin = member.begin;
    item.coreEnd = member.end;
  }
};

// The message of a list given one subtree too many: every subtree it holds.
[[noreturn]] void degreeTooHigh(const std::string& text, const ItemCollector& read) {
  const Item& parent = read.items[static_cast<std::size_t>(read.open.back())];
  std::string message;
  int number = 1;
  for (int child : parent.children) {
    const Item& c = read.items[static_cast<std::size_t>(child)];
    message += strFormat(messages::subtreeLine, number++,
                         text.substr(c.coreBegin, c.coreEnd - c.coreBegin).c_str());
  }
  message += strFormat(messages::degreeTooHigh, maxTreeTextDegree);
  Fatal(message);
}

[[noreturn]] void refuse(const std::string& text, const NewickReading& reading,
                         const ItemCollector& read) {
  switch (reading.fault) {
    case NewickFault::notStart:
      Exit(messages::notStart);
    case NewickFault::misplacedOpen:
      Exit(strFormat(messages::misplacedOpen, reading.at + 1));
    case NewickFault::tooManyMembers:
      degreeTooHigh(text, read);
    default:
      Exit(messages::endsEarly);  // the text ends, or a ";" stands, before the last ")"
  }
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

// The branch labels of an edge as they are written back.
std::string labelsText(const std::vector<std::string>& labels) {
  if (labels.size() > 9) return strFormat("#%d_labels", static_cast<int>(labels.size()));
  std::string text;
  for (const std::string& label : labels) text += "#" + label;
  return text;
}

// Builds the tree from the gathered items. Vertices are numbered as their
// subtrees start: leaves 0..n-1 in text order, the top n, the other
// internal vertices from n+1 on.
void buildTree(SupportTree& built, std::vector<Item>& items, int n) {
  for (std::size_t i = 1; i < items.size(); ++i)
    if (!items[i].leaf && items[i].children.size() == 1) Exit(messages::singleSubtree);
  if (items[0].children.size() == 1) Exit(messages::singleSubtree);
  std::vector<int> top = topSubtrees(items);

  const std::size_t vertices = 2 * static_cast<std::size_t>(n) - 2;
  built.T = newTree();
  built.T->size = static_cast<int>(vertices);
  built.branchLabels.assign(vertices, std::string());
  node* topNode = makeNode("", n);
  built.T->root = topNode;

  // Hangs `below` under `above` in its first free child slot.
  auto attach = [&built](node* above, node* below, const Item& item) {
    const double length = item.hasLength ? item.length : absentBootLength;
    edge* e = makeEdge("", above, below, length);
    below->parentEdge = e;
    edge** slot = !above->leftEdge    ? &above->leftEdge
                  : !above->rightEdge ? &above->rightEdge
                                      : &above->middleEdge;
    assert(!*slot);
    *slot = e;
    built.branchLabels[static_cast<std::size_t>(below->index)] = labelsText(item.labels);
  };

  int internalCount = 0, leafCount = 0;
  struct Pending {
    int item;
    node* parent;
  };
  std::vector<Pending> pending;
  for (auto it = top.rbegin(); it != top.rend(); ++it) pending.push_back({*it, topNode});
  while (!pending.empty()) {
    Pending p = pending.back();
    pending.pop_back();
    const Item& item = items[static_cast<std::size_t>(p.item)];
    if (item.leaf) {
      // Leaf names stay whole: makeNode would cut them as taxon names.
      node* d = makeNode("", leafCount++);
      d->label = item.name;
      attach(p.parent, d, item);
      continue;
    }
    node* d = makeNode("", n + ++internalCount);
    attach(p.parent, d, item);
    std::vector<int> children = mergeDown(items, item.children, 2);
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back({*it, d});
  }
  assert(leafCount == n && internalCount == n - 3);
}

}  // namespace

SupportTree::SupportTree(SupportTree&& other) noexcept
    : T(std::exchange(other.T, nullptr)),
      leaves(other.leaves),
      branchLabels(std::move(other.branchLabels)),
      splits(std::move(other.splits)) {}

SupportTree& SupportTree::operator=(SupportTree&& other) noexcept {
  std::swap(T, other.T);
  std::swap(leaves, other.leaves);
  std::swap(branchLabels, other.branchLabels);
  std::swap(splits, other.splits);
  return *this;
}

SupportTree::~SupportTree() { freeTree(T); }

SupportTree readSupportTree(const std::string& text) {
  if (text.find(' ') != std::string::npos) Exit(messages::spaceInText);
  ItemCollector read;
  const NewickReading reading = readNewickList(text, NewickDialect::support, read);
  if (reading.fault != NewickFault::none) refuse(text, reading, read);
  SupportTree built;
  built.leaves = read.leafCount;
  if (read.leafCount >= 3) {
    buildTree(built, read.items, read.leafCount);
    built.splits = bipartitionsOf(built.T);
  }
  return built;
}

void countSupport(const SupportTree& main, const SupportTree& replicate, std::vector<int>& counts) {
  if (!main.T || !replicate.T) return;
  for (const edge* e : sharedInternalEdges(main.T, main.splits, replicate.T, replicate.splits))
    ++counts[static_cast<std::size_t>(e->head->index)];
}

std::string writeSupportTree(const SupportTree& tree, const std::vector<int>& counts) {
  assert(tree.T);
  std::string text;
  NewickPrintTrinaryTreeStr(tree.T, text, [&](const node* v) -> std::string {
    if (v == tree.T->root) return "";
    const auto at = static_cast<std::size_t>(v->index);
    return (leaf(v) ? newickLabel(v->label) : strFormat("%d", counts[at])) + tree.branchLabels[at];
  });
  text.pop_back();  // the line feed
  return text;
}

void boot(const std::string& treeText, const std::vector<std::string>& replicateTexts, int count,
          std::FILE* outFile) {
  assert(count >= 0 && static_cast<std::size_t>(count) <= replicateTexts.size());
  SupportTree mainTree = readSupportTree(treeText);
  std::string written;
  if (!mainTree.T) {
    written = treeText;
    while (!written.empty() && (written.back() == '\n' || written.back() == '\r'))
      written.pop_back();
  } else {
    std::vector<int> counts(static_cast<std::size_t>(mainTree.T->size), 0);
    for (int i = 0; i < count; ++i)
      countSupport(mainTree, readSupportTree(replicateTexts[static_cast<std::size_t>(i)]), counts);
    written = writeSupportTree(mainTree, counts);
  }
  std::fputs(written.c_str(), outFile);
}

}  // namespace dendrix
