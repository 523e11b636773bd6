// Sequence distances on gapped alignments. Each model's distance of a pair
// is checked against its textbook formula evaluated here, independently,
// over the sites where both sequences hold a base (or a residue): gaps
// elsewhere in the pair, or in other sequences, must not move it, and
// sequences identical wherever both have a base are at 0. Bootstrap weights
// must act as repeated sites.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/codes.h"
#include "core/input_file.h"
#include "core/matrix.h"
#include "distance/nucleotide_distance.h"
#include "distance/scoring_distance.h"

namespace dendrix {
namespace {

using enum DataType;
using enum DnaModel;

class GappedDistance : public ::testing::Test {};

constexpr int sites = 160;

// full and halfgap agree wherever both have a base; so do early and late,
// whose gaps do not overlap. other differs from full at about 15% of the
// sites, drifted at 25% and has gaps of its own.
enum Taxon { full, halfgap, other, early, late, drifted, taxa };

std::vector<std::string> alignment() {
  const std::string bases = "ACGT";
  std::mt19937 draw(1812);
  auto below = [&](int k) { return static_cast<int>(draw() % static_cast<unsigned>(k)); };
  std::string base;
  for (int s = 0; s < sites; ++s) base += bases[static_cast<std::size_t>(below(4))];
  auto mutate = [&](std::string s, int perCent) {
    for (char& c : s)
      if (below(100) < perCent) c = bases[static_cast<std::size_t>(below(4))];
    return s;
  };
  auto gap = [](std::string s, int from, int to) {
    for (int k = from; k < to; ++k) s[static_cast<std::size_t>(k)] = '-';
    return s;
  };
  std::vector<std::string> seqs(taxa);
  seqs[full] = base;
  seqs[halfgap] = gap(base, sites / 2, sites);
  seqs[other] = gap(mutate(base, 15), 20, 45);
  seqs[early] = gap(base, 0, 50);
  seqs[late] = gap(base, 110, sites);
  seqs[drifted] = mutate(base, 25);
  for (int k = 0; k < sites; k += 7) seqs[drifted][static_cast<std::size_t>(k)] = '-';
  return seqs;
}

int code(char c) {
  switch (c) {
    case 'A':
      return 0;
    case 'C':
      return 1;
    case 'G':
      return 2;
    case 'T':
      return 3;
    default:
      return -1;
  }
}

// The pair's sites where both hold a base, as a 4 x 4 table of counts.
using Counts = std::array<std::array<double, 4>, 4>;

Counts pairCounts(const std::string& x, const std::string& y) {
  Counts n{};
  for (std::size_t s = 0; s < x.size(); ++s)
    if (code(x[s]) >= 0 && code(y[s]) >= 0)
      n[static_cast<std::size_t>(code(x[s]))][static_cast<std::size_t>(code(y[s]))] += 1;
  return n;
}

struct Proportions {
  double sites = 0, purine = 0, pyrimidine = 0, transversion = 0;
};

Proportions proportions(const Counts& n) {
  Proportions p;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) {
      p.sites += n[a][b];
      if (a == b) continue;
      if ((a == 0 && b == 2) || (a == 2 && b == 0))
        p.purine += n[a][b];
      else if ((a == 1 && b == 3) || (a == 3 && b == 1))
        p.pyrimidine += n[a][b];
      else
        p.transversion += n[a][b];
    }
  p.purine /= p.sites;
  p.pyrimidine /= p.sites;
  p.transversion /= p.sites;
  return p;
}

// Base frequencies pooled over every sequence of the alignment.
std::array<double, 4> pooledFrequencies(const std::vector<std::string>& seqs) {
  std::array<double, 4> f{};
  double total = 0;
  for (const std::string& s : seqs)
    for (char c : s)
      if (code(c) >= 0) {
        f[static_cast<std::size_t>(code(c))] += 1;
        total += 1;
      }
  for (double& x : f) x /= total;
  return f;
}

double jc69(const Proportions& p) {
  return -0.75 * std::log(1 - 4.0 / 3.0 * (p.purine + p.pyrimidine + p.transversion));
}

double k2p(const Proportions& p) {
  const double P = p.purine + p.pyrimidine;
  const double Q = p.transversion;
  return -0.5 * std::log(1 - 2 * P - Q) - 0.25 * std::log(1 - 2 * Q);
}

// FastDist's frequencies carry 1e-6 each, so that no product vanishes.
std::array<double, 4> shifted(std::array<double, 4> f) {
  for (double& x : f) x += 0.000001;
  return f;
}

// Felsenstein's F84 in Tamura's notation: K = piA piG / piR + piC piT / piY.
double f84(const Proportions& p, const std::array<double, 4>& pi) {
  const double piR = pi[0] + pi[2], piY = pi[1] + pi[3];
  const double K = pi[0] * pi[2] / piR + pi[1] * pi[3] / piY;
  const double L = pi[0] * pi[2] + pi[1] * pi[3];
  const double M = piR * piY;
  const double P = p.purine + p.pyrimidine, Q = p.transversion;
  return -2 * K * std::log(1 - P / (2 * K) - (K - L) * Q / (2 * K * M)) +
         2 * (K - L - M) * std::log(1 - Q / (2 * M));
}

double tn93(const Proportions& p, const std::array<double, 4>& pi) {
  const double piR = pi[0] + pi[2], piY = pi[1] + pi[3];
  const double ag = pi[0] * pi[2], ct = pi[1] * pi[3];
  const double Q = p.transversion;
  return -2 * ag / piR * std::log(1 - piR / (2 * ag) * p.purine - Q / (2 * piR)) -
         2 * ct / piY * std::log(1 - piY / (2 * ct) * p.pyrimidine - Q / (2 * piY)) -
         2 * (piR * piY - ag * piY / piR - ct * piR / piY) * std::log(1 - Q / (2 * piR * piY));
}

// The determinant by Gaussian elimination with partial pivoting.
double determinant(Counts m) {
  double d = 1;
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
    if (m[pivot][c] == 0) return 0;
    if (pivot != c) {
      std::swap(m[pivot], m[c]);
      d = -d;
    }
    d *= m[c][c];
    for (int r = c + 1; r < 4; ++r) {
      const double f = m[r][c] / m[c][c];
      for (int k = c; k < 4; ++k) m[r][k] -= f * m[c][k];
    }
  }
  return d;
}

// Lockhart's paralinear distance: F the pair's joint frequencies over its
// comparable sites, the two base compositions over those same sites.
double paralinear(const Counts& n) {
  double total = 0;
  for (const auto& row : n)
    for (double x : row) total += x;
  Counts F{};
  std::array<double, 4> fx{}, fy{};
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) {
      F[a][b] = n[a][b] / total;
      fx[a] += F[a][b];
      fy[b] += F[a][b];
    }
  double logs = 0;
  for (int a = 0; a < 4; ++a) logs += std::log(fx[a]) + std::log(fy[a]);
  return -0.25 * (std::log(determinant(F)) - 0.5 * logs);
}

double transversionOnly(const Proportions& p, const std::array<double, 4>& f) {
  const double R = f[0] + f[2], Y = f[1] + f[3];
  const double B = 1 - R * R - Y * Y;
  return -B * std::log(1 - p.transversion / B);
}

// Scores: 5 for a match, -1 for a transition, -4 for a transversion.
double score(char a, char b) {
  if (a == b) return 5;
  const int x = code(a), y = code(b);
  return (x + y) % 2 == 0 ? -1 : -4;  // A/G and C/T share parity
}

// The bases' scores, -2 for the ambiguity codes, and gap rows that are there
// only because every symbol needs one (-8, so that scoring them would show).
std::string scoreFile() {
  const std::string symbols = "ACGT-XRYN";
  std::string text = std::to_string(symbols.size()) + "\n";
  for (char a : symbols) {
    text += a;
    for (char b : symbols) {
      const bool gap = a == '-' || a == 'X' || b == '-' || b == 'X';
      const double value = gap ? -8 : code(a) < 0 || code(b) < 0 ? -2 : score(a, b);
      text += " " + std::to_string(static_cast<int>(value));
    }
    text += "\n";
  }
  return text;
}

// Sonnhammer and Hollich's Scoredist over the pair's aligned sites, with
// the expected score per site from the residue frequencies of the alignment.
double scoredist(const std::string& x, const std::string& y, const std::array<double, 4>& f) {
  double expectedPerSite = 0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) expectedPerSite += f[a] * f[b] * score("ACGT"[a], "ACGT"[b]);
  double sigma = 0, selfX = 0, selfY = 0, aligned = 0;
  for (std::size_t s = 0; s < x.size(); ++s) {
    if (code(x[s]) < 0 || code(y[s]) < 0) continue;
    sigma += score(x[s], y[s]);
    selfX += score(x[s], x[s]);
    selfY += score(y[s], y[s]);
    aligned += 1;
  }
  const double random = aligned * expectedPerSite;
  return -100 * std::log((sigma - random) / ((selfX + selfY) / 2 - random));
}

struct Loaded {
  DoubleMatrix M;
  int size = 0;
  std::string alphabet;
};

Loaded scores() {
  Loaded l;
  InputFile* in = inputFromText(scoreFile());
  l.M = loadScoreMatrix(l.size, in, l.alphabet);
  closeInput(in);
  return l;
}

DoubleMatrix distances(const std::vector<std::string>& seqs, DnaModel model,
                       std::vector<int> weights = {}, double gamma = 0.0,
                       unsigned char removeGaps = 0) {
  static const Loaded scoring = scores();
  const int n = static_cast<int>(seqs.size());
  const int length = static_cast<int>(seqs[0].size());
  if (weights.empty()) weights.assign(static_cast<std::size_t>(length), 1);
  ::testing::internal::CaptureStdout();
  DoubleMatrix D = makeDistMatrix(seqs, n, length, gamma, model, DNA, weights, &scoring.M,
                                  scoring.size, scoring.alphabet, removeGaps);
  ::testing::internal::GetCapturedStdout();
  return D;
}

const DnaModel everyModel[] = {JC69, K2P, F84, TN93, LOGDET, TRANSVERSION, SCOREDIST};

TEST_F(GappedDistance, EachModelMatchesItsFormulaOverThePairsComparableSites) {
  const std::vector<std::string> seqs = alignment();
  const std::array<double, 4> f = pooledFrequencies(seqs);
  auto textbook = [&](DnaModel model, int i, int j) {
    const Counts n =
        pairCounts(seqs[static_cast<std::size_t>(i)], seqs[static_cast<std::size_t>(j)]);
    const Proportions p = proportions(n);
    switch (model) {
      case JC69:
        return jc69(p);
      case K2P:
        return k2p(p);
      case F84:
        return f84(p, shifted(f));
      case TN93:
        return tn93(p, shifted(f));
      case LOGDET:
        return paralinear(n);
      case TRANSVERSION:
        return transversionOnly(p, f);
      default:
        return scoredist(seqs[static_cast<std::size_t>(i)], seqs[static_cast<std::size_t>(j)], f);
    }
  };
  const std::pair<int, int> differing[] = {{full, other},   {halfgap, other}, {early, other},
                                           {late, drifted}, {other, drifted}, {halfgap, drifted}};
  const std::pair<int, int> identical[] = {{full, halfgap}, {early, late}, {halfgap, late}};
  for (DnaModel model : everyModel) {
    DoubleMatrix D = distances(seqs, model);
    for (auto [i, j] : differing) {
      const double expected = textbook(model, i, j);
      ASSERT_GT(expected, 0.01) << constantToStr(model);
      EXPECT_NEAR(D[i][j], expected, 1e-12 * expected)
          << "model " << constantToStr(model) << ", pair " << i << " " << j;
      EXPECT_EQ(D[j][i], D[i][j]);
    }
    for (auto [i, j] : identical)
      EXPECT_NEAR(D[i][j], 0.0, 1e-12)
          << "model " << constantToStr(model) << ", pair " << i << " " << j;
    // halfgap against other is other against the first half of full.
    EXPECT_NE(D[halfgap][other], D[full][other]) << constantToStr(model);
  }
}

// The gap in the program's terms: a gap must change nothing but
// which sites a pair compares, so cutting the pair's incomparable sites out
// of the whole alignment gives the same distance.
TEST_F(GappedDistance, PairDistanceIsThatOfItsComparableSitesAlone) {
  const std::vector<std::string> seqs = alignment();
  for (DnaModel model : {LOGDET, SCOREDIST}) {  // the two that use nothing outside the pair
    DoubleMatrix D = distances(seqs, model);
    std::vector<std::string> cut(2);
    for (int s = 0; s < sites; ++s) {
      if (code(seqs[halfgap][static_cast<std::size_t>(s)]) < 0 ||
          code(seqs[other][static_cast<std::size_t>(s)]) < 0)
        continue;
      cut[0] += seqs[halfgap][static_cast<std::size_t>(s)];
      cut[1] += seqs[other][static_cast<std::size_t>(s)];
    }
    if (model == SCOREDIST) {
      // Scoredist's random expectation takes the whole alignment's residues.
      const double expected = scoredist(cut[0], cut[1], pooledFrequencies(seqs));
      EXPECT_NEAR(D[halfgap][other], expected, 1e-12 * expected);
    } else {
      EXPECT_NEAR(D[halfgap][other], distances(cut, model)[0][1], 1e-13);
    }
  }
}

// Each site repeated as often as its weight.
std::vector<std::string> expand(const std::vector<std::string>& seqs, const std::vector<int>& w) {
  std::vector<std::string> out(seqs.size());
  for (std::size_t i = 0; i < seqs.size(); ++i)
    for (std::size_t s = 0; s < w.size(); ++s)
      out[i].append(static_cast<std::size_t>(w[s]), seqs[i][s]);
  return out;
}

// A replicate is the alignment with each site repeated as often as it was
// drawn, gaps and ambiguity codes included, under every model.
TEST_F(GappedDistance, ReplicateEqualsTheAlignmentWithSitesRepeatedByWeight) {
  std::vector<std::string> seqs = alignment();
  // Ambiguity codes for FastDist to resolve, at sites some weights drop.
  seqs[other][3] = 'R';
  seqs[other][90] = 'N';
  seqs[drifted][60] = 'Y';
  seqs[early][120] = 'X';
  std::mt19937 draw(7);
  for (int round = 0; round < 3; ++round) {
    std::vector<int> w(sites);
    for (int& x : w) x = static_cast<int>(draw() % 4);
    const std::vector<std::string> repeated = expand(seqs, w);
    for (DnaModel model : everyModel) {
      for (double gamma : {0.0, 0.5}) {
        for (unsigned char removeGaps : {0, 1}) {
          DoubleMatrix weighted = distances(seqs, model, w, gamma, removeGaps);
          DoubleMatrix whole = distances(repeated, model, {}, gamma, removeGaps);
          for (int i = 0; i < taxa; ++i)
            for (int j = 0; j < taxa; ++j)
              EXPECT_EQ(weighted[i][j], whole[i][j])
                  << "model " << constantToStr(model) << " gamma " << gamma << " removeGaps "
                  << int(removeGaps) << " pair " << i << " " << j;
        }
      }
    }
  }
}

// A pair without a comparable site is saturated, with the model's warning.
TEST_F(GappedDistance, PairWithoutComparableSiteIsSaturated) {
  const std::vector<std::string> seqs = {"ACGTAC----", "------GTAC", "ACGTACGTAC"};
  for (DnaModel model : {LOGDET, TRANSVERSION}) {
    ::testing::internal::CaptureStdout();
    std::vector<int> w(10, 1);
    DoubleMatrix D = makeDistMatrix(seqs, 3, 10, 0.0, model, DNA, w, nullptr, 0, "", 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(D[0][1], divergenceCap) << constantToStr(model);
    EXPECT_NE(out.find("Distance goes to infinity"), std::string::npos) << constantToStr(model);
  }
  EXPECT_EQ(distances(seqs, SCOREDIST)[0][1], 3.0);
}

}  // namespace
}  // namespace dendrix
