/*
 * Walks a tree from its root down the child edges, collecting the nodes reached and the edges in
 * an order that puts each parent before its children, then tests the edges and nodes against that
 * record. Faults gather as text in one stream, so a single call can report several of them.
 * checkTree turns a text that is not empty into an exception.
 */
#include "tree/tree_checks.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "tree/tree.h"

namespace dendrix {

namespace {

// The child edges of v, left, right, middle.
std::vector<const edge*> childEdges(const node* v) {
  std::vector<const edge*> children;
  for (const edge* e : {v->leftEdge, v->rightEdge, v->middleEdge})
    if (e) children.push_back(e);
  return children;
}

}  // namespace

std::string treeFaults(const tree* T, bool sizesAssigned) {
  std::ostringstream faults;
  const node* root = T->root;
  if (!root) return "no root";
  if (!root->leftEdge || root->rightEdge || root->middleEdge || root->parentEdge)
    faults << "root is not a leaf with one left edge; ";
  // Walked through the child edges, each node once: a broken link may not
  // lead the walk around in a circle.
  std::set<const node*> reached{root};
  std::vector<const edge*> order;  // every edge before the edges below it
  std::vector<const edge*> pending = childEdges(root);
  // The stack pops from its back, so the reversal makes the left edge come out first, then right,
  // then middle.
  std::reverse(pending.begin(), pending.end());
  while (!pending.empty()) {
    const edge* e = pending.back();
    pending.pop_back();
    const node* h = e->head;
    // A dropped edge never enters order, so the loops below use e->head without a null test.
    if (!h || !reached.insert(h).second) {
      faults << "edge " << e->label << " leads to a node reached before; ";
      continue;
    }
    order.push_back(e);
    std::vector<const edge*> below = childEdges(h);
    for (auto it = below.rbegin(); it != below.rend(); ++it) pending.push_back(*it);
  }
  // The root counts as a leaf but is no edge's head in order, since reached holds it from the
  // start.
  int leaves = 1;
  std::set<int> indexes{root->index};  // listed in order when out of range
  for (const edge* e : order) {
    const node* h = e->head;
    if (h->parentEdge != e) faults << "edge " << e->label << " head's parentEdge differs; ";
    // A child hanging on middleEdge alone fails this test too.
    if (!e->tail || (e->tail->leftEdge != e && e->tail->rightEdge != e))
      faults << "edge " << e->label << " not a child of its tail; ";
    if (h->middleEdge) faults << "middle edge below " << e->label << "; ";
    if (leaf(h)) {
      ++leaves;
    } else if (!h->leftEdge || !h->rightEdge) {
      faults << "internal node with one child below " << e->label << "; ";
    } else if (h->leftEdge->tail != h || h->rightEdge->tail != h) {
      faults << "child edge tail differs below " << e->label << "; ";
    }
    if (!indexes.insert(h->index).second) faults << "index " << h->index << " repeated; ";
  }
  const int nodes = static_cast<int>(reached.size());
  if (nodes != T->size) faults << "size " << T->size << " but " << nodes << " nodes; ";
  for (int i : indexes)
    if (i < 0 || i >= T->size) faults << "index " << i << " out of range; ";
  if (sizesAssigned) {
    std::unordered_map<const edge*, int> belowCount;
    // Backwards, the edges below e have their counts before e adds them up.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      const edge* e = *it;
      int count = leaf(e->head) ? 1 : 0;
      for (const edge* f : childEdges(e->head)) count += belowCount[f];
      belowCount[e] = count;
      if (e->bottomsize != count) faults << "bottomsize of " << e->label << "; ";
      // With four leaves, root included, the root's edge has three leaves below it and one above.
      if (e->topsize != leaves - count) faults << "topsize of " << e->label << "; ";
    }
  }
  return faults.str();
}

void checkTree(const tree* T, bool sizesAssigned) {
  const std::string faults = treeFaults(T, sizesAssigned);
  if (!faults.empty()) throw std::logic_error("broken tree invariant: " + faults);
}

}  // namespace dendrix
