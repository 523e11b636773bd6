/*
 * Creates, copies, measures, walks, matches and frees the linked nodes and edges that make up a
 * tree. The two traversals find the next edge from the links alone, and weighing, look-up by
 * index, partitionSizes and compareSets are all loops over depthFirstTraverse. They start at the
 * root's leftEdge and do not follow a middleEdge, so a tree just read with three children at its
 * root has to pass through detrifurcate first. Functions that must visit whole subtrees keep a
 * stack of their own, so that deep trees do not exhaust the call stack.
 */
#include "tree/tree.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "core/codes.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/utf8.h"
#include "core/warning.h"

namespace dendrix {

std::string cutLabel(const std::string& name) { return cutAtCharacter(name, maxLabel); }

std::string phylipLabel(const std::string& name, PhylipNames rule) {
  return rule == PhylipNames::cut ? cutLabel(name) : name;
}

std::string nameFault(const std::string& name) {
  if (name.empty()) return "is empty";
  if (name.find('\0') != std::string::npos) return "holds a NUL byte";
  return "";
}

std::string printableName(const std::string& name) {
  std::string printable;
  for (char c : name) {
    if (c == '\0')
      printable += "\\0";
    else
      printable.push_back(c);
  }
  return printable;
}

void warnCutNames(int dataset, const std::vector<std::string>& names) {
  if (names.empty()) return;
  constexpr std::size_t listed = 10;
  std::string text = strFormat("dataset %d: %zu name%s cut to %zu characters:", dataset,
                               names.size(), names.size() == 1 ? "" : "s", maxLabel);
  for (std::size_t k = 0; k < names.size() && k < listed; ++k)
    text +=
        strFormat("%s '%s' as '%s'", k ? "," : "", names[k].c_str(), cutLabel(names[k]).c_str());
  // With 12 names, ten are listed and the text goes on with "and 2 more".
  if (names.size() > listed) text += strFormat(" and %zu more", names.size() - listed);
  Warning(text + ". --full_names keeps names whole.");
}

node* makeNode(const std::string& label, int index) {
  node* v = new node;
  v->label = label;
  v->index = index;
  return v;
}

// Links the edge to its ends but not the ends to the edge: the caller still has to set the tail's
// child slot and the head's parentEdge. Unlike a node's label, the edge's label is cut.
edge* makeEdge(const std::string& label, node* tail, node* head, double distance) {
  edge* e = new edge;
  e->label = cutLabel(label);
  e->tail = tail;
  e->head = head;
  e->distance = distance;
  return e;
}

tree* newTree() { return new tree; }

node* copyNode(const node* v) {
  node* w = makeNode(v->label, v->index);
  w->index2 = v->index2;
  return w;
}

// The copy still points at the source's tail and head until the caller puts its own nodes there,
// as copyBelow does.
edge* copyEdge(const edge* e) {
  edge* f = makeEdge(e->label, e->tail, e->head, e->distance);
  f->bottomsize = e->bottomsize;
  f->topsize = e->topsize;
  f->totalweight = -1.0;
  return f;
}

namespace {

// Messages of the tree model, by condition.
namespace messages {
const char* const leafNotInMatrix = "\n Error: leaf '%s' in tree not in distance matrix.\n";
const char* const taxonNotInTree = "\n Error: node '%s' in matrix but not a leaf in tree.\n";
const char* const poorlyRooted = "\n Error: root %s is poorly rooted.\n";
const char* const rootOfTwo =
    "the tree's root has two children, so the tree cannot be re-rooted at a leaf.";
}  // namespace messages

// Copies the left and right edges below v, with everything under them, below
// w, the copy of v. Trees may be as deep as they have leaves (a caterpillar
// read from a user's file), so the walk keeps its own stack instead of
// recursing.
void copyBelow(const node* v, node* w) {
  struct Step {
    const edge* e;   // the edge to copy
    node* tailCopy;  // the copy of its tail
    edge** slot;     // where the copy hangs in tailCopy
  };
  std::vector<Step> pending;
  // The right edge goes in first so that the left one is popped first. The slots point into nodes,
  // not into the vector, so they stay valid while the stack grows.
  auto queue = [&pending](const node* from, node* to) {
    if (from->rightEdge) pending.push_back({from->rightEdge, to, &to->rightEdge});
    if (from->leftEdge) pending.push_back({from->leftEdge, to, &to->leftEdge});
  };
  queue(v, w);
  while (!pending.empty()) {
    // Taken by value, since the entry is popped and the stack grows again before the step is done.
    Step step = pending.back();
    pending.pop_back();
    edge* f = copyEdge(step.e);
    f->tail = step.tailCopy;
    f->head = copyNode(step.e->head);
    f->head->parentEdge = f;
    *step.slot = f;
    queue(step.e->head, f->head);
  }
}

}  // namespace

// The parentEdge of v is not carried over, so the copy stands as a root of its own and the caller
// owns it.
node* copySubtree(const node* v) {
  node* w = copyNode(v);
  copyBelow(v, w);
  return w;
}

// Only left and right edges are followed, so T should have no middleEdge left. A tree without a
// root gives a copy that has just size and weight.
tree* copyTree(const tree* T) {
  tree* copy = newTree();
  copy->size = T->size;
  copy->weight = T->weight;
  if (!T->root) return copy;
  copy->root = copyNode(T->root);
  copyBelow(T->root, copy->root);
  return copy;
}

// Iterative for the same reason as copyBelow.
void freeSubTree(edge* e) {
  // Frees e, its head and everything below. The tail of e is not touched and its slot still holds
  // the old pointer, so a caller that keeps the tail must clear that slot.
  std::vector<edge*> pending;
  if (e) pending.push_back(e);
  while (!pending.empty()) {
    edge* f = pending.back();
    pending.pop_back();
    if (node* v = f->head) {
      // The child edges are noted before their node is deleted, as they can be reached only
      // through it.
      for (edge* below : {v->leftEdge, v->rightEdge, v->middleEdge})
        if (below) pending.push_back(below);
      delete v;
    }
    delete f;
  }
}

void freeTree(tree* T) {
  if (!T) return;
  if (T->root) {
    freeSubTree(T->root->leftEdge);
    freeSubTree(T->root->rightEdge);
    freeSubTree(T->root->middleEdge);
    // The root is the head of no edge, so freeSubTree cannot reach it.
    delete T->root;
  }
  delete T;
}

// Returns the head of the list, which is new when S is null, so the caller must keep the result.
// The set takes over v: freeSet will delete it, so v must not belong to a tree as well.
set* addToSet(node* v, set* S) {
  if (!S) {
    S = new set;
    S->firstNode = v;
    return S;
  }
  if (!S->firstNode) {
    S->firstNode = v;
    return S;
  }
  set* cell = S;
  while (cell->secondNode) cell = cell->secondNode;
  cell->secondNode = new set;
  cell->secondNode->firstNode = v;
  return S;
}

// The caller keeps the head of the list elsewhere, because `last` moves away from it.
void appendToSet(node* v, set*& last) {
  if (last->firstNode) {
    last->secondNode = new set;
    last = last->secondNode;
  }
  last->firstNode = v;
}

set* copySet(const set* S) {
  if (!S) return nullptr;
  set* copy = new set;
  set* last = copy;
  for (const set* cell = S; cell; cell = cell->secondNode) {
    // The first cell of the copy exists already; each further cell gets one, even when it holds no
    // node.
    if (cell != S) {
      last->secondNode = new set;
      last = last->secondNode;
    }
    if (cell->firstNode) last->firstNode = copyNode(cell->firstNode);
  }
  return copy;
}

void freeSet(set* S) {
  while (S) {
    set* next = S->secondNode;
    delete S->firstNode;
    delete S;
    S = next;
  }
}

// A blank only marks a gap, and the underscore is written when the next character comes. So "
// Squir  Monk " gives "Squir_Monk": the leading blanks find the name still empty, and the trailing
// one is followed by nothing.
std::string blankFreeName(std::string_view field) {
  std::string name;
  bool gap = false;
  for (char c : field) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      gap = !name.empty();
      continue;
    }
    if (gap) name.push_back('_');
    gap = false;
    name.push_back(c);
  }
  return name;
}

// S must not be null. Call this before appending, so that truncateSet can go back to this point.
SetEnd setEnd(set* S) {
  while (S->secondNode) S = S->secondNode;
  return {S, S->firstNode == nullptr};
}

// Frees the appended nodes as well as their cells. A `last` pointer kept for appendToSet may then
// point at a freed cell and has to be taken anew.
void truncateSet(const SetEnd& end) {
  freeSet(end.last->secondNode);
  end.last->secondNode = nullptr;
  // The first node appended to an empty cell went into that cell itself, not into a new one after
  // it.
  if (end.empty) {
    delete end.last->firstNode;
    end.last->firstNode = nullptr;
  }
}

// Counts edges in both directions, so a root with a single child is a leaf too, and so is a node
// with no edges.
bool leaf(const node* v) {
  int count = 0;
  if (v->parentEdge) ++count;
  if (v->leftEdge) ++count;
  if (v->middleEdge) ++count;
  if (v->rightEdge) ++count;
  return count <= 1;
}

// For the root edge this is the rightEdge of the root, null in a tree rooted at a leaf;
// updateSizes relies on that.
edge* siblingEdge(const edge* e) {
  return e == e->tail->leftEdge ? e->tail->rightEdge : e->tail->leftEdge;
}

void weighTree(tree* T) {
  T->weight = 0.0;
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e))
    T->weight += e->distance;
}

node* indexedNode(tree* T, int i) {
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e))
    if (e->head->index == i) return e->head;
  // The loop above sees only heads of edges, and the root is not one.
  if (T->root->index == i) return T->root;
  return nullptr;
}

// The root's own index gives null, since no edge leads down to the root.
edge* indexedEdge(tree* T, int i) {
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e))
    if (e->head->index == i) return e;
  return nullptr;
}

void assignBottomsize(edge* e) {
  // Post-order over the subtree of e, without recursion (a tree may be as
  // deep as it has leaves).
  std::vector<std::pair<edge*, bool>> pending{{e, false}};
  // An internal edge is popped twice: first it goes back under its two children, then, with both
  // of them sized, it takes their sum. Above two leaves it thus gets 1 + 1 = 2. An internal head
  // must have both a left and a right edge.
  while (!pending.empty()) {
    auto [f, childrenDone] = pending.back();
    pending.pop_back();
    node* h = f->head;
    if (leaf(h)) {
      f->bottomsize = 1;
    } else if (childrenDone) {
      f->bottomsize = h->leftEdge->bottomsize + h->rightEdge->bottomsize;
    } else {
      pending.push_back({f, true});
      pending.push_back({h->rightEdge, false});
      pending.push_back({h->leftEdge, false});
    }
  }
}

// The bottomsize of every edge visited must be set already. A null e does nothing, which covers a
// tree of two leaves, where the root edge has no children.
void assignTopsize(edge* e, int n) {
  std::vector<edge*> pending;
  if (e) pending.push_back(e);
  while (!pending.empty()) {
    edge* f = pending.back();
    pending.pop_back();
    f->topsize = n - f->bottomsize;
    for (edge* child : {f->head->rightEdge, f->head->leftEdge})
      if (child) pending.push_back(child);
  }
}

void assignAllSizeFields(tree* T) {
  edge* rootEdge = T->root->leftEdge;
  assignBottomsize(rootEdge);
  // The number of leaves from the number of nodes: size 6 gives 6 / 2 + 1 = 4. The root edge then
  // has 3 leaves below it and 1, the root, above.
  int n = T->size / 2 + 1;
  rootEdge->topsize = n - rootEdge->bottomsize;
  assignTopsize(rootEdge->head->leftEdge, n);
  assignTopsize(rootEdge->head->rightEdge, n);
}

// Sets both sizes in one pass, which works because the post-order reaches both child edges before
// their parent.
void partitionSizes(tree* T) {
  int n = (T->size + 2) / 2;
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e)) {
    node* h = e->head;
    e->bottomsize = leaf(h) ? 1 : h->leftEdge->bottomsize + h->rightEdge->bottomsize;
    e->topsize = n - e->bottomsize;
  }
}

namespace {

// Direction ABOVE: e and every edge below it gain one leaf above.
void addLeafAbove(edge* e) {
  std::vector<edge*> pending{e};
  while (!pending.empty()) {
    edge* f = pending.back();
    pending.pop_back();
    f->topsize++;
    if (!leaf(f->head)) {
      pending.push_back(f->head->leftEdge);
      pending.push_back(f->head->rightEdge);
    }
  }
}

}  // namespace

// Adjusts the counts for one leaf added next to e, on the side named by direction. For BELOW, the
// edges from e up to the root gain a leaf below them, and the subtrees beside that path gain one
// above; edges under e keep their sizes.
void updateSizes(edge* e, int direction) {
  switch (direction) {
    case ABOVE:
      addLeafAbove(e);
      break;
    case BELOW:
      // Walk up to the root edge; each sibling subtree gains the leaf above it.
      for (edge* f = e; f; f = f->tail->parentEdge) {
        if (edge* sibling = siblingEdge(f)) addLeafAbove(sibling);
        f->bottomsize++;
      }
      break;
    default:
      break;
  }
}

// Gives e itself when its head has no left child.
edge* findBottomLeft(edge* e) {
  edge* f = e;
  while (f->head->leftEdge) f = f->head->leftEdge;
  return f;
}

// Climbs while f is not a left edge, then steps over to the right sibling. In a tree rooted at a
// leaf the climb can end at the root edge, whose missing sibling gives null.
edge* moveUpRight(edge* e) {
  if (!e) return nullptr;
  edge* f = e;
  while (f && f != f->tail->leftEdge) f = f->tail->parentEdge;
  if (!f) return nullptr;
  return f->tail->rightEdge;
}

// Below a root edge r with leaf edges a and b the order is a, b, r: a is a left edge, so its
// sibling's bottom left comes next; b is a right edge, so its parent does; r has no right sibling,
// which ends the walk. The position is held in the links alone, so the tree must not be relinked
// or freed during a walk.
edge* depthFirstTraverse(tree* T, edge* e) {
  if (!e) return findBottomLeft(T->root->leftEdge);
  node* tail = e->tail;
  if (e != tail->leftEdge) return tail->parentEdge;
  if (tail->rightEdge) return findBottomLeft(tail->rightEdge);
  return nullptr;
}

edge* topFirstTraverse(tree* T, edge* e) {
  if (!e) return T->root->leftEdge;
  if (!leaf(e->head)) return e->head->leftEdge;
  edge* f = e;
  // From a leaf, climbs to the nearest edge that is a left one and goes on with its right sibling.
  // With r, a and b as above the order is r, a, b, and the climb from b ends at r, which has no
  // sibling.
  while (f != f->tail->leftEdge) {
    f = f->tail->parentEdge;
    if (!f) return nullptr;
  }
  return f->tail->rightEdge;
}

void compareSets(tree* T, set* S) {
  // The first member of each label, so that matching costs one look-up a node.
  std::unordered_map<std::string, node*> members;
  for (set* cell = S; cell; cell = cell->secondNode)
    if (cell->firstNode) members.emplace(cell->firstNode->label, cell->firstNode);
  auto match = [&members](node* v) {
    auto found = members.find(v->label);
    if (found == members.end() && leaf(v) && v->label.size() > maxLabel) {
      // A tree drawn with whole names still fits a data set whose PHYLIP
      // names were cut, as it always did; the leaf takes the taxon's label.
      found = members.find(cutLabel(v->label));
      // Only a taxon not yet used lends its label; otherwise the leaf keeps its whole name, and
      // the message below shows it as it was written.
      if (found != members.end() && found->second->index2 >= 0) v->label = found->first;
    }
    if (found == members.end()) return;
    v->index2 = found->second->index2;
    // Marks the taxon as used, so a second leaf with the same label receives -1 and is reported
    // below.
    found->second->index2 = -1;
  };
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e)) match(e->head);
  match(T->root);
  auto leafMissing = [](const node* v) {
    Fatal(strFormat(messages::leafNotInMatrix, v->label.c_str()));
  };
  // These checks must follow all the matching: a leaf still at -1 found no free taxon, and a
  // member still at 0 or more was taken by no node. A label that stands twice in the set ends
  // there too, since only its first member can be matched.
  if (T->root->index2 == -1) leafMissing(T->root);
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e))
    if (leaf(e->head) && e->head->index2 == -1) leafMissing(e->head);
  for (set* cell = S; cell; cell = cell->secondNode) {
    node* member = cell->firstNode;
    if (member && member->index2 >= 0)
      Fatal(strFormat(messages::taxonNotInTree, member->label.c_str()));
  }
}

// Turns round each edge on the path from the root through its middle child and on along left
// edges, until a node without a left edge becomes the root. Nodes and edges are reused and
// distances stay, but bottomsize and topsize are not adjusted, so sizes belong after this step.
tree* detrifurcate(tree* T) {
  node* v = T->root;
  if (leaf(v)) return T;
  if (v->parentEdge) Fatal(strFormat(messages::poorlyRooted, v->label.c_str()));
  if (!v->middleEdge) Exit(messages::rootOfTwo);
  edge* e = v->middleEdge;
  // With this slot cleared, the old root keeps its left and right edges and gains a parentEdge,
  // like any other internal node.
  v->middleEdge = nullptr;
  node* w = nullptr;
  while (e) {
    node* u = e->tail;
    w = e->head;
    e->tail = w;
    e->head = u;
    u->parentEdge = e;
    // Read before the slot is overwritten. For a path v, x, y the first pass hangs v under x and
    // the second hangs x under y; x keeps its right child, and y, having no left edge, becomes the
    // root.
    edge* next = w->leftEdge;
    w->leftEdge = e;
    // Null marks w as the root for now; if the path goes on, the next pass sets this to the edge
    // that then leads down to w.
    w->parentEdge = nullptr;
    e = next;
  }
  T->root = w;
  return T;
}

}  // namespace dendrix
