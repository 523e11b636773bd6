/*
 * Builds small trees by repeated insertion and measures them in ways that do not rely on the
 * averages tables. The builders take their leaves from one source, so position, label and index2
 * agree with the rows of D. The measurements walk the finished tree through a shared edge list,
 * and identify nodes by index but taxa by index2. The subtree swap changes a tree in place, after
 * which it can be measured again.
 */
#include "bme_helpers.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "construct/bme_insertion.h"
#include "construct/ols_insertion.h"

namespace dendrix::testing {

std::vector<node*> freshLeaves(int n) {
  std::vector<node*> leaves;
  for (int i = 0; i < n; ++i) {
    node* v = makeNode("t" + std::to_string(i), -1);
    v->index2 = i;
    leaves.push_back(v);
  }
  return leaves;
}

tree* buildBME(const DoubleMatrix& D, int n, DoubleMatrix& A) {
  // An unrooted binary tree with n leaves has 2n-2 nodes, so n = 5 needs order 8, one row for each
  // node index.
  A = initDoubleMatrix(static_cast<std::size_t>(2 * n - 2));
  tree* T = nullptr;
  for (node* v : freshLeaves(n)) T = BMEaddSpecies(T, v, D, A);
  return T;
}

tree* buildOLS(const DoubleMatrix& D, int n, DoubleMatrix& A,
               const std::function<void(tree*, int)>& afterEach) {
  tree* T = nullptr;
  std::vector<node*> leaves = freshLeaves(n);
  for (int i = 0; i < n; ++i) {
    T = GMEaddSpecies(T, leaves[static_cast<std::size_t>(i)], D, A);
    if (afterEach && i >= 2) afterEach(T, i + 1);
  }
  return T;
}

std::vector<edge*> edgesOf(tree* T) {
  std::vector<edge*> edges;
  // A tree of one node has no edge to start the traversal from, so the list stays empty.
  if (!T->root->leftEdge) return edges;
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e))
    edges.push_back(e);
  return edges;
}

double maxTableDifference(tree* T, const DoubleMatrix& A, const DoubleMatrix& B) {
  double worst = 0.0;
  const std::vector<edge*> edges = edgesOf(T);
  for (edge* e : edges)
    for (edge* f : edges) {
      const std::size_t i = static_cast<std::size_t>(e->head->index);
      const std::size_t j = static_cast<std::size_t>(f->head->index);
      worst = std::max(worst, std::fabs(A[i][j] - B[i][j]));
    }
  return worst;
}

double quickPauplinLength(tree* T, const DoubleMatrix& D, int n) {
  // Adjacency by node index; indexes are unique in 0..size-1.
  const std::size_t nodes = static_cast<std::size_t>(T->size);
  std::vector<std::vector<int>> next(nodes);
  std::vector<int> taxon(nodes, -1);
  // The root is itself a taxon but is never the head of an edge, so the loop below would miss it.
  taxon[static_cast<std::size_t>(T->root->index)] = T->root->index2;
  for (edge* e : edgesOf(T)) {
    next[static_cast<std::size_t>(e->tail->index)].push_back(e->head->index);
    next[static_cast<std::size_t>(e->head->index)].push_back(e->tail->index);
    if (leaf(e->head)) taxon[static_cast<std::size_t>(e->head->index)] = e->head->index2;
  }
  double total = 0.0;
  std::vector<int> depth(nodes);
  std::vector<int> queue;
  for (std::size_t start = 0; start < nodes; ++start) {
    // Only taxa start a breadth-first search; inner nodes keep -1 in taxon.
    if (taxon[start] < 0) continue;
    std::fill(depth.begin(), depth.end(), -1);
    depth[start] = 0;
    queue.assign(1, static_cast<int>(start));
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::size_t x = static_cast<std::size_t>(queue[head]);
      for (int y : next[x])
        if (depth[static_cast<std::size_t>(y)] < 0) {
          depth[static_cast<std::size_t>(y)] = depth[x] + 1;
          queue.push_back(y);
        }
    }
    for (std::size_t other = 0; other < nodes; ++other) {
      const int i = taxon[start], j = taxon[other];
      // Requiring j > i counts each pair once and also drops inner nodes, whose j is -1. A pair
      // separated by d edges weighs 2^(1-d): two leaves on a common node have d = 2 and add half
      // their distance.
      if (j > i && j < n)
        total += std::ldexp(D[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)],
                            1 - depth[other]);
    }
  }
  return total;
}

namespace {

void collectBelow(edge* e, std::vector<int>& out) {
  if (leaf(e->head)) {
    out.push_back(e->head->index2);
    return;
  }
  collectBelow(e->head->leftEdge, out);
  collectBelow(e->head->rightEdge, out);
}

}  // namespace

std::map<std::string, double> lengthsBySide(tree* T) {
  std::map<std::string, double> lengths;
  for (edge* e : edgesOf(T)) {
    std::vector<int> side;
    collectBelow(e, side);
    // Sorting makes the key independent of the left and right order of the children.
    std::sort(side.begin(), side.end());
    std::string key;
    for (int x : side) key += (key.empty() ? "" : ",") + std::to_string(x);
    lengths[key] = e->distance;
  }
  return lengths;
}

void swapAcross(edge* e, bool left) {
  node* t = e->tail;
  node* u = e->head;
  edge* s = siblingEdge(e);
  // Both s and c are fetched before any link changes, since the assignments below overwrite the
  // fields they come from. Each edge keeps its head, so only the tails need updating. The head of
  // e must have children.
  edge* c = left ? u->leftEdge : u->rightEdge;
  (t->leftEdge == s ? t->leftEdge : t->rightEdge) = c;
  (u->leftEdge == c ? u->leftEdge : u->rightEdge) = s;
  c->tail = t;
  s->tail = u;
}

}  // namespace dendrix::testing
