#include "distance/fastdist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "core/codes.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/matrix.h"
#include "sequence/alignment_reader.h"

namespace dendrix {
namespace {

using enum DataType;
using enum DnaModel;

class FastDistance : public ::testing::Test {
 protected:
  void TearDown() override { setLogLevel({}); }
};

// FastDist with unit weights; standard output is captured into `out`.
DoubleMatrix distances(const std::vector<std::string>& seqs, DnaModel model, double gamma,
                       std::string* out = nullptr, std::vector<int> weights = {}) {
  const int sites = static_cast<int>(seqs[0].size());
  if (weights.empty()) weights.assign(static_cast<std::size_t>(sites), 1);
  ::testing::internal::CaptureStdout();
  DoubleMatrix D = FastDist(seqs, static_cast<int>(seqs.size()), sites, model, gamma, weights);
  std::string text = ::testing::internal::GetCapturedStdout();
  if (out) *out = text;
  return D;
}

const DnaModel allModels[] = {JC69, K2P, F84, TN93};

std::vector<double> entries(const DoubleMatrix& D) {
  return {D.cells, D.cells + D.order * D.order};
}

TEST_F(FastDistance, IdenticalSequencesAreAtZero) {
  const std::vector<std::string> seqs = {"ACGTTGCAAC", "ACGTTGCAAC", "ACGTTGCAAC"};
  for (DnaModel model : allModels) {
    for (double gamma : {0.0, 0.5, 2.0}) {
      std::string out;
      DoubleMatrix D = distances(seqs, model, gamma, &out);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(D[i][j], 0.0) << constantToStr(model) << " " << gamma;
      EXPECT_EQ(out, "");
    }
  }
}

// One purine transition, one pyrimidine transition and one transversion in
// 20 sites: P1 = P2 = Q = 0.05. JC69: b = 0.8, -0.75 ln 0.8, and with
// alpha 0.5, 0.375 (0.8^-2 - 1) = 0.2109375. K2P: w1 = 0.75, w2 = 0.9.
// F84 and TN93 take the pooled frequencies (9, 10, 10, 11)/40 + 1e-6.
TEST_F(FastDistance, HandCheckedPairUnderEachModel) {
  const std::vector<std::string> seqs = {"ACGTACGTACGTACGTACGT", "GTGTACGTACGTACCTACGT"};
  struct Case {
    DnaModel model;
    double gamma;
    double expected;
  };
  const Case cases[] = {
      {JC69, 0.0, -0.75 * std::log(0.8)},
      {JC69, 0.5, 0.2109375},
      {K2P, 0.0, -0.5 * std::log(0.75) - 0.25 * std::log(0.9)},
      {K2P, 0.5, 0.5 * (0.5 / 0.5625 + 0.25 / 0.81 - 0.75)},
      {F84, 0.0, 0.17022432261723283},
      {F84, 0.5, 0.2239576945919144},
      {TN93, 0.0, 0.17029484774380074},
      {TN93, 0.5, 0.22433382403149338},
  };
  for (const Case& c : cases) {
    DoubleMatrix D = distances(seqs, c.model, c.gamma);
    EXPECT_NEAR(D[0][1], c.expected, 1e-12) << constantToStr(c.model) << " " << c.gamma;
    EXPECT_EQ(D[0][1], D[1][0]);
  }
}

// The line that follows the saturation warning: what it means for the pair
// of the first two sequences, capped at 5.
const std::string firstEstimateOfPair12 =
    " The first JC69 estimate of sequences 1 and 2 was above 5, before the ambiguous sites were "
    "resolved (their distance in the matrix: 5.000000); nothing was given up: the matrix was "
    "computed and is kept.\n";

// Past saturation the logarithm has no value: the cap of 5 is put in place,
// each entry of the pair warned once, and the data set is flagged.
TEST_F(FastDistance, SaturatedPairsGetTheCapWithWarnings) {
  const std::vector<std::string> seqs = {"ACGTACGT", "CATGCATG"};
  for (DnaModel model : allModels) {
    // 0.5 makes -1/alpha an even integer, where a negative base still has a power.
    for (double gamma : {0.0, 0.5, 0.3}) {
      std::string out;
      DoubleMatrix D = distances(seqs, model, gamma, &out);
      EXPECT_EQ(D[0][1], 5.0) << constantToStr(model);
      EXPECT_EQ(D[1][0], 5.0) << constantToStr(model);
      EXPECT_EQ(out,
                "\n Warning: Distance between 0 1 is too large, putting 5 in place.\n"
                "\n Warning: Distance between 1 0 is too large, putting 5 in place.\n"
                "\n Warning: Give up this dataset because JC69 dist >5.\n" +
                    firstEstimateOfPair12)
          << constantToStr(model) << " " << gamma;
    }
  }
}

TEST_F(FastDistance, PairWithoutComparableSiteAndLongGaps) {
  std::string out;
  // Only gaps against bases: deleted equals the number of sites.
  DoubleMatrix D = distances({"----", "ACGT"}, K2P, 0.0, &out);
  EXPECT_EQ(D[0][1], 5.0);
  EXPECT_EQ(out,
            "\n Warning: Give up this dataset because JC69 dist >5.\n" + firstEstimateOfPair12);
  // Ambiguous symbols as well: 1001 in the final pass, clamped with warnings.
  D = distances({"N---", "-CGT"}, K2P, 0.0, &out);
  EXPECT_EQ(D[0][1], 5.0);
  EXPECT_EQ(out,
            "\n Warning: Distance between 0 1 is too large, putting 5 in place.\n"
            "\n Warning: Distance between 1 0 is too large, putting 5 in place.\n"
            "\n Warning: Give up this dataset because JC69 dist >5.\n" +
                firstEstimateOfPair12);
  // More than half of one sequence unusable.
  D = distances({"ACGTACGTAC", "ACNNNNNN-C", "ACGTACGTAC"}, JC69, 0.0, &out);
  EXPECT_EQ(out, "\n Warning: Very long gaps in this data set.\n");
}

TEST_F(FastDistance, AmbiguityResolution) {
  // An N facing an A, everything else equal: the first distance is 0, TP
  // is the identity, the N becomes an A and the pair stays at 0.
  for (DnaModel model : allModels) {
    DoubleMatrix D = distances({"ACGTNACGTA", "ACGTAACGTA"}, model, 0.0);
    EXPECT_EQ(D[0][1], 0.0) << constantToStr(model);
  }

  // An R facing an A, in a pair with few differences, leans to A; an R
  // facing a C is left as it was.
  const std::vector<int> w(12, 1);
  const std::string seq = "RCGTACGTACGR";
  const std::string neighbour = "ACATACGTACTC";
  SeqStats s = Statistic(seq, 12, w);
  SeqStats nb = Statistic(neighbour, 12, w);
  ASSERT_EQ(s.ambiguousSites, (std::vector<int>{0, 11}));
  PairStats pair = StatisticIJ(seq, neighbour, 12, w);
  EXPECT_EQ(pair.deleted, 2);
  EXPECT_DOUBLE_EQ(pair.ts_purine_prob, 0.1);
  EXPECT_DOUBLE_EQ(pair.tv_prob, 0.1);
  // K2P: TP[A][A] = 0.8 (identical), TP[G][A] = 0.1 (P): x_A = 0.8 / 0.9.
  ResolveAmbiguity(s, nb, pair, 12, K2P, w);
  EXPECT_NEAR(s.siteProbs[0][0], 8.0 / 9.0, 1e-15);
  EXPECT_NEAR(s.siteProbs[0][2], 1.0 / 9.0, 1e-15);
  EXPECT_EQ(s.siteProbs[0][1], 0.0);
  EXPECT_EQ(s.siteProbs[1], (BaseProbs{0.5, 0.0, 0.5, 0.0}));

  // A site of weight 2 is two sites facing the same base: each is sharpened
  // once, and the pair's proportions count it twice (P = Q = 2/13).
  std::vector<int> w2 = w;
  w2[0] = 2;
  SeqStats s2 = Statistic(seq, 12, w2);
  PairStats pair2 = StatisticIJ(seq, neighbour, 12, w2);
  EXPECT_EQ(pair2.deleted, 3);
  EXPECT_DOUBLE_EQ(pair2.ts_purine_prob, 0.1);
  ResolveAmbiguity(s2, nb, pair2, 12, K2P, w2);
  EXPECT_NEAR(s2.siteProbs[0][0], 8.0 / 9.0, 1e-15);
  EXPECT_NEAR(s2.siteProbs[0][2], 1.0 / 9.0, 1e-15);
}

TEST_F(FastDistance, ExpectedDifferencesAtOneSite) {
  PairStats p;
  p.ts_purine_prob = 0.1;
  p.ts_pyrimidine_prob = 0.05;
  p.tv_prob = 0.1;
  p.identical_prob = 0.75;
  TransitionMatrix TP = ComputeTP(K2P, p);
  EXPECT_DOUBLE_EQ(TP[0][2], 0.15);
  EXPECT_DOUBLE_EQ(TP[0][1], 0.05);
  EXPECT_DOUBLE_EQ(TP[3][3], 0.75);
  TransitionMatrix tn = ComputeTP(TN93, p);
  EXPECT_DOUBLE_EQ(tn[0][2], 0.1);
  EXPECT_DOUBLE_EQ(tn[1][3], 0.05);
  EXPECT_DOUBLE_EQ(tn[0][0], 0.8);
  EXPECT_DOUBLE_EQ(tn[1][1], 0.85);
  // R against A: same 0.5*0.75, purine 0.5*0.15 (the G of R against A).
  double r = 0, y = 0, v = 0;
  CompAmbStatistic(TP, GetFre('R'), GetFre('A'), r, y, v);
  EXPECT_DOUBLE_EQ(r, 0.075 / (0.375 + 0.075));
  EXPECT_EQ(y, 0.0);
  EXPECT_EQ(v, 0.0);
  // A zero TP (no comparable site): the plain products without identity.
  TransitionMatrix zero{};
  CompAmbStatistic(zero, GetFre('R'), GetFre('Y'), r, y, v);
  EXPECT_DOUBLE_EQ(v, 1.0);
  EXPECT_EQ(r + y, 0.0);
}

TEST_F(FastDistance, LowerCaseAndFullStopsReadAsUpperCaseAndGaps) {
  const std::vector<std::string> upper = {"ACGTRY-ACGTNN", "ACTTAC-ACGGAA", "TCGTACGA--TAC"};
  const std::vector<std::string> lower = {"acgtry.acgtnn", "ACTtac.acggaa", "tcgtacga.-tac"};
  for (DnaModel model : allModels) {
    DoubleMatrix a = distances(upper, model, 0.5);
    DoubleMatrix b = distances(lower, model, 0.5);
    EXPECT_EQ(entries(a), entries(b)) << constantToStr(model);
  }
}

TEST_F(FastDistance, UnknownSymbolStops) {
  for (auto [seq, message] :
       {std::pair<const char*, const char*>{"ACUT", "\n What is [U, 85]???\n"},
        {"ACoT", "\n What is [O, 79]???\n"}}) {
    try {
      distances({"ACGT", seq}, F84, 0.0);
      ADD_FAILURE() << "no error for " << seq;
    } catch (const FatalError& e) {
      ::testing::internal::GetCapturedStdout();
      EXPECT_EQ(e.text, message);
    }
  }
}

TEST_F(FastDistance, ProbabilityVectorsOnlyAtAmbiguousSites) {
  SeqStats s = Statistic("ACGT-NRYACX?", 12, std::vector<int>(12, 2));
  EXPECT_EQ(s.ambiguousSites, (std::vector<int>{5, 6, 7, 10, 11}));
  EXPECT_EQ(s.siteProbs.size(), 5u);
  EXPECT_EQ(s.counts, (std::array<std::int64_t, 6>{4, 4, 2, 2, 2, 10}));
  EXPECT_EQ(GetFre('V'), (BaseProbs{1.0 / 3, 1.0 / 3, 1.0 / 3, 0}));
  EXPECT_EQ(GetFre('?'), GetFre('N'));
}

// ---------------------------------------------------------------------------
// A literal implementation of the procedure (dense probability vectors at
// every site, statistics of every ordered pair, the straightforward loop order),
// against which the packed one must agree.

struct Reference {
  int n, sites;
  DnaModel model;
  double gamma;
  const std::vector<std::string>& seqs;
  const std::vector<int>& w;
  std::vector<std::vector<int>> index;
  std::vector<std::vector<BaseProbs>> probs;
  std::array<std::int64_t, 4> baseCounts{};
  int total = 0;  // the weight of all sites

  Reference(const std::vector<std::string>& s, DnaModel m, double g,
            const std::vector<int>& weights)
      : n(static_cast<int>(s.size())),
        sites(static_cast<int>(s[0].size())),
        model(m),
        gamma(g),
        seqs(s),
        w(weights) {
    for (const std::string& q : seqs) {
      std::vector<int> idx;
      std::vector<BaseProbs> pr;
      for (int k = 0; k < sites; ++k) {
        char c = q[static_cast<std::size_t>(k)];
        int i = stateIndex(c);
        idx.push_back(i);
        pr.push_back(i == 4 ? BaseProbs{} : GetFre(c));
        if (i < 4) baseCounts[static_cast<std::size_t>(i)] += w[static_cast<std::size_t>(k)];
      }
      index.push_back(idx);
      probs.push_back(pr);
    }
    for (int x : w) total += x;
  }

  bool ambiguous(int i) const {
    for (int k = 0; k < sites; ++k)
      if (index[i][k] == 5 && w[k] != 0) return true;
    return false;
  }

  PairStats pair(int i, int j) const {
    PairStats p;
    for (int k = 0; k < sites; ++k) {
      int a = index[i][k], b = index[j][k];
      if (a > 3 || b > 3) {
        p.deleted += w[k];
      } else if (a != b) {
        bool purine = (a == 0 && b == 2) || (a == 2 && b == 0);
        bool pyrimidine = (a == 1 && b == 3) || (a == 3 && b == 1);
        (purine ? p.ts_purine : pyrimidine ? p.ts_pyrimidine : p.tv) += w[k];
      }
    }
    setPairProportions(p, total);
    return p;
  }

  DoubleMatrix run() {
    DoubleMatrix D = initDoubleMatrix(static_cast<std::size_t>(n));
    std::vector<std::vector<PairStats>> stats(n, std::vector<PairStats>(n));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) stats[i][j] = pair(i, j);
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j)
        D[i][j] = D[j][i] = ComputeDistance(model, stats[i][j], baseCounts, total, gamma);
    for (int j = 0; j < n && n > 1; ++j) {
      if (!ambiguous(j)) continue;
      int best = -1;
      for (int k = 0; k < n; ++k)
        if (k != j && D[j][k] >= 0 && D[j][k] < 1e7 && (best < 0 || D[j][k] < D[j][best])) best = k;
      if (best < 0) best = j == 0 ? 1 : 0;
      TransitionMatrix TP = ComputeTP(model, stats[j][best]);
      for (int s = 0; s < sites; ++s) {
        int e = index[best][s];
        BaseProbs& x = probs[j][s];
        if (index[j][s] != 5 || e > 3 || w[s] == 0 || x[e] == 0) continue;
        double sum = 0;
        for (int b = 0; b < 4; ++b) sum += x[b] * TP[b][e];
        for (int a = 0; a < 4; ++a) x[a] = x[a] * TP[a][e] / sum;
      }
    }
    for (int j = 0; j < n; ++j) {
      for (int k = 0; k < n; ++k) {
        if (j == k || (!ambiguous(j) && !ambiguous(k))) continue;
        PairStats& p = stats[j][k];
        TransitionMatrix TP = ComputeTP(model, p);
        for (int s = 0; s < sites; ++s) {
          if (index[j][s] == 4 || index[k][s] == 4 || (index[j][s] != 5 && index[k][s] != 5))
            continue;
          for (int t = 0; t < w[s]; ++t) {
            double r, y, v;
            CompAmbStatistic(TP, probs[j][s], probs[k][s], r, y, v);
            p.ts_purine += r;
            p.ts_pyrimidine += y;
            p.tv += v;
            --p.deleted;
          }
        }
        setPairProportions(p, total);
      }
    }
    for (int i = 0; i < n; ++i) {
      for (int j = i + 1; j < n; ++j) {
        if (!ambiguous(i) && !ambiguous(j)) continue;
        D[i][j] = stats[i][j].deleted == total
                      ? 1001.0
                      : ComputeDistance(model, stats[i][j], baseCounts, total, gamma);
        D[j][i] = D[i][j];
      }
    }
    for (std::size_t k = 0; k < D.order * D.order; ++k) {
      double& d = D.cells[k];
      if (d < 0 || std::isnan(d) || d > 5) d = 5;
    }
    for (int i = 0; i < n; ++i) D[i][i] = 0;
    return D;
  }
};

TEST_F(FastDistance, AgreesWithALiteralImplementation) {
  std::mt19937_64 rng(20261222);
  const std::string symbols = "ACGTACGTACGTACGTACGTRYN-MKSWBDHVX?";
  for (int round = 0; round < 24; ++round) {
    const int n = 2 + static_cast<int>(rng() % 7);
    const int sites = 1 + static_cast<int>(rng() % 150);
    const DnaModel model = allModels[round % 4];
    const double gamma = round % 3 == 0 ? 0.0 : 0.3 + 0.5 * (round % 5);
    std::vector<std::string> seqs(static_cast<std::size_t>(n));
    // A base sequence with mutations, so distances stay mostly defined.
    std::string base;
    for (int s = 0; s < sites; ++s) base.push_back("ACGT"[rng() % 4]);
    for (std::string& q : seqs) {
      q = base;
      for (char& c : q)
        if (rng() % 6 == 0) c = symbols[rng() % symbols.size()];
    }
    std::vector<int> w(static_cast<std::size_t>(sites), 1);
    if (round % 2 == 1)
      for (int& x : w) x = static_cast<int>(rng() % 4);
    SCOPED_TRACE("round " + std::to_string(round));
    std::string out;
    DoubleMatrix fast = distances(seqs, model, gamma, &out, w);
    DoubleMatrix slow = Reference(seqs, model, gamma, w).run();
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) EXPECT_NEAR(fast[i][j], slow[i][j], 1e-12) << i << " " << j;
  }
}

// ---------------------------------------------------------------------------
// The primate mitochondrial alignment (9 x 888, no ambiguity code).

std::vector<std::string> primates() {
  InputFile* in = openInput(std::string(DENDRIX_TEST_DATA) + "/alignments/dna_9_888_primates.phy");
  set* species = new set;
  int n = 0, sites = 0;
  Seq** seqs = Get_Seq(in, AlignmentLayout::SEQUENTIAL, n, sites, DNA, species);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(seqs[i]->state);
  Free_Seq(seqs, n);
  freeSet(species);
  closeInput(in);
  return out;
}

// A square PHYLIP distance matrix as written by dnadist.
std::vector<std::vector<double>> readDnadist(const std::string& name) {
  std::ifstream f(std::string(DENDRIX_TEST_DATA) + "/alignments/" + name);
  int n = 0;
  f >> n;
  std::vector<std::vector<double>> M(static_cast<std::size_t>(n),
                                     std::vector<double>(static_cast<std::size_t>(n)));
  for (auto& row : M) {
    std::string label;
    f >> label;
    for (double& x : row) f >> x;
  }
  return M;
}

// dnadist prints six decimals: agreement within rounding of the last one.
TEST_F(FastDistance, Jc69MatchesDnadistOnPrimates) {
  const auto seqs = primates();
  const auto expected = readDnadist("dna_9_888_primates_jc69.dnadist");
  ASSERT_EQ(expected.size(), seqs.size());
  DoubleMatrix D = distances(seqs, JC69, 0.0);
  for (std::size_t i = 0; i < seqs.size(); ++i)
    for (std::size_t j = 0; j < seqs.size(); ++j)
      EXPECT_NEAR(D[i][j], expected[i][j], 5.01e-7) << i << " " << j;
}

// K2P, F84 and TN93 closed forms, with and without gamma, against a short
// independent script (make_expected_distances.py beside the fixture).
TEST_F(FastDistance, ClosedFormsMatchAnIndependentComputation) {
  const auto seqs = primates();
  std::ifstream f(std::string(DENDRIX_TEST_DATA) + "/alignments/dna_9_888_primates.closed_forms");
  std::string line;
  int lines = 0;
  while (std::getline(f, line)) {
    std::istringstream row(line);
    std::string name;
    double gamma = 0;
    row >> name >> gamma;
    const DnaModel model = name == "K2P" ? K2P : name == "F84" ? F84 : TN93;
    DoubleMatrix D = distances(seqs, model, gamma);
    for (std::size_t i = 0; i < seqs.size(); ++i) {
      for (std::size_t j = i + 1; j < seqs.size(); ++j) {
        double expected = 0;
        row >> expected;
        EXPECT_NEAR(D[i][j], expected, 1e-12 * std::max(1.0, expected))
            << name << " " << gamma << " " << i << " " << j;
      }
    }
    ++lines;
  }
  EXPECT_EQ(lines, 9);
}

}  // namespace
}  // namespace dendrix
