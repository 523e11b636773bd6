/*
 * Joins clusters step by step on a full matrix and spells the result as Newick text, then offers
 * checks for the trees that builders produce. The join loop picks a pair, computes its two branch
 * lengths, folds the second cluster into the first and flags the second, until three clusters
 * remain. The tree checks validate the structure, and compare two trees by the leaf sets their
 * edges separate, so neither rooting nor child order matters.
 */
#include "join_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "tree_fixtures.h"

namespace dendrix::testing {

namespace {

// The working matrix as the method describes it: order n+1, used from 1;
// distances below the diagonal, variances above, sums on it, and column 0
// flags absorbed clusters.
struct Reference {
  int n;
  std::vector<std::vector<double>> m;
  std::vector<std::string> text;

  // The accessors take the indexes in either order: distance(2, 5) and distance(5, 2) both reach
  // m[5][2], while the variance of that pair is m[2][5]. They must not be called with i == j,
  // where both would hit the sum on the diagonal.
  double& distance(int i, int j) { return i > j ? m[i][j] : m[j][i]; }
  double& variance(int i, int j) { return i > j ? m[j][i] : m[i][j]; }
  bool emptied(int i) { return m[i][0] != 0.0; }
};

std::string length(double x) {
  char buffer[64];
  // Six decimals, so 0.5 is spelled 0.500000; text comparisons depend on this rounding.
  std::snprintf(buffer, sizeof buffer, "%lf", x);
  return buffer;
}

}  // namespace

DoubleMatrix symmetricAdditiveMatrix(tree* T, int n) {
  DoubleMatrix D = additiveMatrix(T, n);
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) D[i][j] = D[j][i];
  return D;
}

std::string referenceJoinText(const DoubleMatrix& D, int n, JoinMethod method) {
  Reference R{n, std::vector<std::vector<double>>(n + 1, std::vector<double>(n + 1, 0.0)), {}};
  R.text.resize(n + 1);
  for (int i = 1; i <= n; ++i) {
    // Clusters count from 1 but labels from 0, which leaves column 0 free for the flags.
    R.text[i] = "t" + std::to_string(i - 1);
    for (int j = 1; j <= n; ++j) R.m[i][j] = D[i - 1][j - 1];
  }
  for (int i = 2; i <= n; ++i)
    for (int j = 1; j < i; ++j) {
      double average = 0.5 * (R.m[i][j] + R.m[j][i]);
      // After averaging, the upper triangle still holds the distances, and these serve as the
      // starting variances of NJ and BIONJ. UNJ replaces them with 1, which must come after the
      // average has read both triangles.
      if (R.m[i][j] != R.m[j][i]) R.m[i][j] = R.m[j][i] = average;
      if (method == JoinMethod::unj) R.m[j][i] = 1.0;
    }
  // r is the number of clusters left. With n = 3 the loop does not run and the text comes straight
  // from the closing formula.
  for (int r = n; r >= 4; --r) {
    for (int i = 1; i <= n; ++i) {
      if (R.emptied(i)) continue;
      double sum = 0.0;
      for (int k = 1; k <= n; ++k)
        if (k != i && !R.emptied(k)) sum += R.distance(i, k);
      R.m[i][i] = sum;
    }
    double best = 1e300;
    int a = 0;
    int b = 0;
    for (int i = 1; i <= n; ++i) {
      if (R.emptied(i)) continue;
      for (int j = 1; j < i; ++j) {
        if (R.emptied(j)) continue;
        double Q = (r - 2) * R.distance(i, j) - R.m[i][i] - R.m[j][j];
        // A later pair must win by more than 1e-6, so near ties stay with the pair met first in
        // row order. Since j < i, a is always the larger index.
        if (Q < best - 1e-6) {
          best = Q;
          a = i;
          b = j;
        }
      }
    }
    const double dab = R.distance(a, b);
    double lenA;
    double lenB;
    std::vector<double> newDistance(n + 1);
    std::vector<double> newVariance(n + 1);
    if (method == JoinMethod::unj) {
      double weights = 0.0;
      for (int k = 1; k <= n; ++k)
        if (k != a && k != b && !R.emptied(k)) {
          double c = R.variance(a, k) + R.variance(b, k);
          // A zero variance sum counts as 1e-7, hence the weight 1e7; the loops below put the same
          // 1e-7 into c.
          weights += c == 0.0 ? 1e7 : 1.0 / c;
        }
      // The factors mu / c add up to one half, so lenA + lenB equals dab. With five clusters and
      // all variances 1, three others give c = 2 each, weights = 1.5 and mu = 1/3, so each factor
      // is 1/6.
      double mu = weights == 0.0 ? 5e6 : 0.5 / weights;
      lenA = 0.0;
      lenB = 0.0;
      for (int k = 1; k <= n; ++k)
        if (k != a && k != b && !R.emptied(k)) {
          double c = R.variance(a, k) + R.variance(b, k);
          if (c == 0.0) c = 1e-7;
          lenA += mu / c * (dab + R.distance(a, k) - R.distance(b, k));
          lenB += mu / c * (dab + R.distance(b, k) - R.distance(a, k));
        }
      for (int k = 1; k <= n; ++k)
        if (k != a && k != b && !R.emptied(k)) {
          double c = R.variance(a, k) + R.variance(b, k);
          if (c == 0.0) c = 1e-7;
          // The cluster with the smaller variance gets the larger share. Two variances of 1 give
          // lamda = 0.5 and a new variance of 0.5.
          double lamda = R.variance(b, k) / c;
          newDistance[k] = lamda * R.distance(a, k) + (1 - lamda) * R.distance(b, k) -
                           lamda * lenA - (1 - lamda) * lenB;
          newVariance[k] = R.variance(a, k) * R.variance(b, k) / c;
        }
    } else {
      // The two lengths add up to dab. With dab = 4, sums 12 and 9 and r = 5 they are 2.5 and 1.5.
      lenA = 0.5 * (dab + (R.m[a][a] - R.m[b][b]) / (r - 2));
      lenB = 0.5 * (dab + (R.m[b][b] - R.m[a][a]) / (r - 2));
      double lamda = 0.5;
      double vab = R.variance(a, b);
      // NJ keeps lamda at one half. BIONJ does too when vab is zero, because the formula divides
      // by it.
      if (method == JoinMethod::bionj && vab != 0.0) {
        double sum = 0.0;
        for (int k = 1; k <= n; ++k)
          if (k != a && k != b && !R.emptied(k)) sum += R.variance(b, k) - R.variance(a, k);
        lamda = 0.5 + sum / (2 * (r - 2) * vab);
        // Clamping keeps both weights between 0 and 1, so neither cluster enters with a negative
        // share.
        lamda = std::min(1.0, std::max(0.0, lamda));
      }
      for (int k = 1; k <= n; ++k)
        if (k != a && k != b && !R.emptied(k)) {
          newDistance[k] =
              lamda * (R.distance(a, k) - lenA) + (1 - lamda) * (R.distance(b, k) - lenB);
          newVariance[k] =
              lamda * R.variance(a, k) + (1 - lamda) * R.variance(b, k) - lamda * (1 - lamda) * vab;
        }
    }
    // The joined cluster takes over the slot of a. The entries of b keep their old values, and
    // only the flag set below keeps later rounds from reading them.
    for (int k = 1; k <= n; ++k)
      if (k != a && k != b && !R.emptied(k)) {
        R.distance(a, k) = newDistance[k];
        R.variance(a, k) = newVariance[k];
      }
    R.text[a] = "(" + R.text[a] + ":" + length(lenA) + "," + R.text[b] + ":" + length(lenB) + ")";
    R.m[b][0] = 1.0;
  }
  std::vector<int> last;
  for (int i = 1; i <= n; ++i)
    if (!R.emptied(i)) last.push_back(i);
  int i1 = last[0];
  int i2 = last[1];
  int i3 = last[2];
  // Each length is half of the two distances that meet at the cluster minus the third. Distances
  // 3, 4 and 5 for d12, d13 and d23 give lengths 1, 2 and 3.
  double d12 = R.distance(i1, i2);
  double d13 = R.distance(i1, i3);
  double d23 = R.distance(i2, i3);
  // With three clusters left UNJ's weighted lengths reduce to these.
  return "(" + R.text[i1] + ":" + length(0.5 * (d12 + d13 - d23)) + "," + R.text[i2] + ":" +
         length(0.5 * (d12 + d23 - d13)) + "," + R.text[i3] + ":" +
         length(0.5 * (d13 + d23 - d12)) + ");\n";
}

std::string prepareBuiltTree(tree* T, set* S, int n) {
  set* matched = copySet(S);
  compareSets(T, matched);
  freeSet(matched);
  partitionSizes(T);
  std::string faults = validateTree(T);
  if (T->size != 2 * n - 2) faults += "size " + std::to_string(T->size) + "; ";
  return faults;
}

std::map<std::set<std::string>, double> edgeLengthsByLabels(tree* T) {
  std::map<edge*, std::set<std::string>> below;
  // The root is a leaf but no edge's head, so its label has to be added by hand.
  std::set<std::string> all{T->root->label};
  for (edge* e = depthFirstTraverse(T, nullptr); e; e = depthFirstTraverse(T, e)) {
    node* h = e->head;
    if (leaf(h)) {
      below[e] = {h->label};
      all.insert(h->label);
    } else {
      // The traversal yields child edges before their parent, so both label sets are already
      // filled.
      below[e] = below[h->leftEdge];
      below[e].insert(below[h->rightEdge].begin(), below[h->rightEdge].end());
    }
  }
  // Each edge is named by the side without the anchor. With leaves t0 to t4, an edge above t0 and
  // t1 gets the key t2, t3, t4, as it would in a tree rooted at t0.
  const std::string anchor = all.count("t0") ? "t0" : T->root->label;
  std::map<std::set<std::string>, double> lengths;
  for (auto& [e, side] : below) {
    std::set<std::string> key = side;
    if (key.count(anchor)) {
      key.clear();
      for (const std::string& label : all)
        if (!side.count(label)) key.insert(label);
    }
    lengths[key] = e->distance;
  }
  return lengths;
}

std::string compareEdges(tree* a, tree* b, double tolerance) {
  auto ea = edgeLengthsByLabels(a);
  auto eb = edgeLengthsByLabels(b);
  std::ostringstream out;
  int faults = 0;
  auto name = [](const std::set<std::string>& side) {
    std::string text = "{";
    for (const std::string& label : side) text += label + " ";
    return text + "}";
  };
  for (auto& [side, length] : ea) {
    auto it = eb.find(side);
    if (it == eb.end()) {
      if (faults++ < 5) out << "edge " << name(side) << " only in the first tree; ";
    } else if (!(std::fabs(it->second - length) <= tolerance)) {
      // The negated test also reports a NaN length. All faults are counted, but only the first
      // five are written out.
      if (faults++ < 5)
        out << "edge " << name(side) << " " << length << " vs " << it->second << "; ";
    }
  }
  for (auto& [side, length] : eb)
    if (!ea.count(side) && faults++ < 5)
      out << "edge " << name(side) << " only in the second tree; ";
  return out.str();
}

TreePtr checkedBuiltTree(tree* T, set* S, int n) {
  // Ownership is taken before the check, and a failed expectation does not stop the function, so a
  // faulty tree is still returned and later freed.
  TreePtr owned(T, freeTree);
  if (n >= 2) {
    EXPECT_EQ(prepareBuiltTree(owned.get(), S, n), "");
  }
  return owned;
}

}  // namespace dendrix::testing
