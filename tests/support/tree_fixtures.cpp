/*
 * Builds random trees and matrices, and measures trees by walking them as plain graphs. graphOf
 * turns the edges into an undirected adjacency and walk follows it from one leaf to every node,
 * giving edge counts and lengths; additiveMatrix keeps the lengths, pathEdgeCounts the counts, and
 * pauplinLength weighs distances by those counts. Leaves are matched to matrix rows by index2,
 * which must therefore lie in 0..n-1. The remaining helpers handle files and strip texts down to
 * what a comparison needs.
 */
#include "tree_fixtures.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "tree/tree_checks.h"

namespace dendrix::testing {

namespace {

// Adjacency of all nodes of T, keyed by node address, with lengths.
struct Graph {
  std::map<node*, std::vector<std::pair<node*, double>>> next;
};

Graph graphOf(tree* T) {
  Graph g;
  // Each edge is entered at both ends, so that walk can climb towards the root as well as descend.
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e)) {
    g.next[e->tail].push_back({e->head, e->distance});
    g.next[e->head].push_back({e->tail, e->distance});
  }
  return g;
}

std::vector<node*> leavesOf(tree* T) {
  // The root is a leaf here but the head of no edge, so the traversal alone would miss it.
  std::vector<node*> leaves{T->root};
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e))
    if (leaf(e->head)) leaves.push_back(e->head);
  return leaves;
}

// Distances (edge count and length) from `from` to every node.
void walk(const Graph& g, node* from, std::map<node*, std::pair<int, double>>& out) {
  // Remembering the node it came from is enough to avoid going back, since a tree has no cycles.
  std::vector<std::pair<node*, node*>> stack{{from, nullptr}};
  out[from] = {0, 0.0};
  while (!stack.empty()) {
    auto [v, parent] = stack.back();
    stack.pop_back();
    auto it = g.next.find(v);
    if (it == g.next.end()) continue;
    for (auto [w, length] : it->second) {
      if (w == parent) continue;
      out[w] = {out[v].first + 1, out[v].second + length};
      stack.push_back({w, v});
    }
  }
}

}  // namespace

tree* randomTree(int n, std::mt19937_64& rng, double minLength, double maxLength) {
  std::uniform_real_distribution<double> length(minLength, maxLength);
  tree* T = newTree();
  // The node count: n leaves and n - 2 internal nodes. For n = 5 that is 8, the internal ones
  // numbered 5 to 7.
  T->size = 2 * n - 2;
  int nextInternal = n;
  int nextEdge = 0;
  std::function<node*(std::vector<int>)> build = [&](std::vector<int> taxa) -> node* {
    if (taxa.size() == 1) {
      node* v = makeNode("t" + std::to_string(taxa[0]), taxa[0]);
      v->index2 = taxa[0];
      return v;
    }
    std::shuffle(taxa.begin(), taxa.end(), rng);
    // Both parts get at least one taxon, so every call works on a smaller list and the recursion
    // ends.
    std::uniform_int_distribution<std::size_t> cut(1, taxa.size() - 1);
    std::size_t k = cut(rng);
    std::vector<int> left(taxa.begin(), taxa.begin() + k), right(taxa.begin() + k, taxa.end());
    node* v = makeNode("", nextInternal++);
    // Both subtrees are finished before their edges are made, so edges are numbered from the
    // bottom up: with n = 3 the leaf edges below the internal node are E0 and E1, the root's edge
    // E2.
    node* a = build(left);
    node* b = build(right);
    v->leftEdge = makeEdge("E" + std::to_string(nextEdge++), v, a, length(rng));
    a->parentEdge = v->leftEdge;
    v->rightEdge = makeEdge("E" + std::to_string(nextEdge++), v, b, length(rng));
    b->parentEdge = v->rightEdge;
    return v;
  };
  node* root = makeNode("t0", 0);
  root->index2 = 0;
  std::vector<int> rest;
  for (int i = 1; i < n; ++i) rest.push_back(i);
  node* below = build(rest);
  root->leftEdge = makeEdge("E" + std::to_string(nextEdge++), root, below, length(rng));
  below->parentEdge = root->leftEdge;
  T->root = root;
  assignAllSizeFields(T);
  return T;
}

set* speciesSet(int n) {
  set* S = new set;
  set* last = S;
  for (int i = 0; i < n; ++i) {
    node* v = makeNode("t" + std::to_string(i), -1);
    v->index2 = i;
    if (i == 0) {
      S->firstNode = v;
    } else {
      // The first taxon fills the set made before the loop; each later one is appended at the
      // tail, which keeps the list in index2 order.
      last->secondNode = new set;
      last = last->secondNode;
      last->firstNode = v;
    }
  }
  return S;
}

DoubleMatrix additiveMatrix(tree* T, int n) {
  DoubleMatrix D = initDoubleMatrix(n);
  Graph g = graphOf(T);
  for (node* a : leavesOf(T)) {
    std::map<node*, std::pair<int, double>> dist;
    walk(g, a, dist);
    for (node* b : leavesOf(T)) D[a->index2][b->index2] = dist[b].second;
  }
  return D;
}

DoubleMatrix randomMatrix(int n, std::mt19937_64& rng, double lo, double hi) {
  std::uniform_real_distribution<double> value(lo, hi);
  DoubleMatrix D = initDoubleMatrix(n);
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) D[i][j] = D[j][i] = value(rng);
  return D;
}

std::vector<std::vector<int>> pathEdgeCounts(tree* T, int n) {
  std::vector<std::vector<int>> counts(n, std::vector<int>(n, 0));
  Graph g = graphOf(T);
  for (node* a : leavesOf(T)) {
    std::map<node*, std::pair<int, double>> dist;
    walk(g, a, dist);
    for (node* b : leavesOf(T)) counts[a->index2][b->index2] = dist[b].first;
  }
  return counts;
}

double pauplinLength(tree* T, const DoubleMatrix& D, int n) {
  auto counts = pathEdgeCounts(T, n);
  double total = 0.0;
  // ldexp scales by a power of two. With three leaves every path has 2 edges, so each distance
  // counts half; with two leaves the single edge gives weight 1 and the length is the distance
  // itself.
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) total += std::ldexp(D[i][j], 1 - counts[i][j]);
  return total;
}

double totalLength(tree* T) {
  double total = 0.0;
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e))
    total += e->distance;
  return total;
}

std::string validateTree(tree* T, bool checkSizes) { return treeFaults(T, checkSizes); }

std::set<std::string> splits(tree* T, int n) {
  std::set<std::string> result;
  std::map<edge*, std::vector<bool>> below;
  // Needs the traversal to give both child edges before their parent, because the parent's side is
  // the union of the sides stored for them.
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e)) {
    node* h = e->head;
    std::vector<bool> side(n, false);
    if (leaf(h)) {
      side[h->index2] = true;
    } else {
      for (int i = 0; i < n; ++i) side[i] = below[h->leftEdge][i] || below[h->rightEdge][i];
    }
    below[e] = side;
    int count = static_cast<int>(std::count(side.begin(), side.end(), true));
    // A side of fewer than two leaves, above or below the edge, occurs in every tree and says
    // nothing about topology. For n = 5 only counts 2 and 3 pass.
    if (count < 2 || count > n - 2) continue;
    // Naming the side without leaf 0 makes the key independent of the rooting: for n = 5, the side
    // {0,3} becomes "1,2,4,".
    if (side[0]) side.flip();
    std::string key;
    for (int i = 0; i < n; ++i)
      if (side[i]) key += std::to_string(i) + ",";
    result.insert(key);
  }
  return result;
}

std::string writeTempFile(const std::string& text, const std::string& suffix) {
  std::string path = "/tmp/dendrix_test_XXXXXX" + suffix;
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  // The suffix length tells mkstemps where the X's end; it overwrites them in place, hence the
  // writable, null-terminated copy.
  int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return "";
  close(fd);
  std::ofstream out(name.data(), std::ios::binary);
  out << text;
  // The stream is closed on return, so the caller finds the whole text in the file.
  return name.data();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string withoutRunRecord(const std::string& info) {
  std::string kept;
  for (std::size_t start = 0; start < info.size();) {
    std::size_t end = info.find('\n', start);
    // The line keeps its newline, and a last line without one is handled too, so the kept lines
    // join up byte for byte.
    end = end == std::string::npos ? info.size() : end + 1;
    std::string line = info.substr(start, end - start);
    std::size_t text = line.find_first_not_of(' ');
    // The lengths 19 and 14 take in the two blanks after each caption, so a line that goes on
    // after a single blank is kept.
    bool record =
        text != std::string::npos && (line.compare(text, 19, "Number of threads  ") == 0 ||
                                      line.compare(text, 14, "Command line  ") == 0);
    if (!record) kept += line;
    start = end;
  }
  return kept;
}

std::string readAll(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
  return text;
}

std::string withoutSupport(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    plain += text[i];
    // Only digits directly after ")" are dropped: "(a,b)95:0.1" becomes "(a,b):0.1", while digits
    // in lengths and in names such as t12 stay.
    if (text[i] == ')')
      while (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') ++i;
  }
  return plain;
}

std::size_t occurrences(const std::string& text, const std::string& pattern) {
  std::size_t found = 0;
  // The search resumes one character further on, so overlapping matches count: "aa" occurs twice
  // in "aaa".
  for (std::size_t at = 0; (at = text.find(pattern, at)) != std::string::npos; ++at) ++found;
  return found;
}

}  // namespace dendrix::testing
