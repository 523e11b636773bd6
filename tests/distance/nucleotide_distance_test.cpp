#include "distance/nucleotide_distance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "core/codes.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/matrix.h"
#include "sequence/alignment_reader.h"

namespace dendrix {
namespace {

using enum DataType;
using enum DnaModel;

class DivergenceDistance : public ::testing::Test {
 protected:
  void TearDown() override { setLogLevel({}); }
};

struct Outcome {
  DoubleMatrix D;
  std::vector<int> weights;  // as left by the call
  std::string out;
};

Outcome run(const std::vector<std::string>& seqs, DnaModel model, double gamma = 0.0,
            unsigned char removeGaps = 0, std::vector<int> weights = {}) {
  Outcome r;
  const int sites = static_cast<int>(seqs[0].size());
  r.weights = weights.empty() ? std::vector<int>(static_cast<std::size_t>(sites), 1) : weights;
  ::testing::internal::CaptureStdout();
  try {
    r.D = makeDistMatrix(seqs, static_cast<int>(seqs.size()), sites, gamma, model, DNA, r.weights,
                         nullptr, 0, "", removeGaps);
  } catch (...) {
    ::testing::internal::GetCapturedStdout();
    throw;
  }
  r.out = ::testing::internal::GetCapturedStdout();
  return r;
}

// Each site repeated as often as its weight.
std::vector<std::string> expand(const std::vector<std::string>& seqs, const std::vector<int>& w) {
  std::vector<std::string> out(seqs.size());
  for (std::size_t i = 0; i < seqs.size(); ++i)
    for (std::size_t s = 0; s < w.size(); ++s)
      out[i].append(static_cast<std::size_t>(w[s]), seqs[i][s]);
  return out;
}

const std::string infinity =
    "\n Warning: Distance goes to infinity, substituting large distance.\n";

TEST_F(DivergenceDistance, HandCheckedTransversionDistance) {
  // One A/C transversion in 10 sites; pooled frequencies A 5, C 7, G 4, T 4
  // of 20: R = 0.45, Y = 0.55, B = 1 - R^2 - Y^2 = 0.495.
  const std::vector<std::string> seqs = {"ACGTACGTAC", "ACGTACGTCC"};
  const double B = 0.495;
  const double q = 0.1 / B;
  EXPECT_NEAR(run(seqs, TRANSVERSION).D[0][1], -B * std::log(1 - q), 1e-14);
  EXPECT_NEAR(run(seqs, TRANSVERSION, 1.0).D[0][1], B * (1 / (1 - q) - 1), 1e-14);
  EXPECT_NEAR(run(seqs, TRANSVERSION, 0.5).D[0][1], B * 0.5 * (1 / ((1 - q) * (1 - q)) - 1), 1e-14);
  // Transitions do not count.
  EXPECT_EQ(run({"ACGTACGTAC", "GTACGTACGT"}, TRANSVERSION).D[0][1], 0.0);
}

TEST_F(DivergenceDistance, HandCheckedLogDet) {
  // P is lower triangular: det = 2*2*2*1 / 8^4; compositions 1/4 each and
  // (3, 2, 2, 1)/8.
  const std::vector<std::string> seqs = {"AACCGGTT", "AACCGGTA"};
  const double expected =
      -0.25 * std::log(8.0 / 4096.0) +
      0.125 * (4 * std::log(0.25) + std::log(3.0 / 8) + 2 * std::log(0.25) + std::log(1.0 / 8));
  for (double gamma : {0.0, 0.7}) EXPECT_NEAR(run(seqs, LOGDET, gamma).D[0][1], expected, 1e-14);
}

TEST_F(DivergenceDistance, IdenticalSequencesAreAtZero) {
  for (DnaModel model : {TRANSVERSION, LOGDET}) {
    Outcome r = run({"ACGTTGCAAC", "ACGTTGCAAC"}, model, 0.5);
    EXPECT_NEAR(r.D[0][1], 0.0, 1e-15) << constantToStr(model);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(DivergenceDistance, DeterminantByPermutations) {
  DivergenceMatrix m = {{{2, 1, 0, 3}, {1, 0, 2, 1}, {0, 1, 1, 2}, {3, 2, 1, 0}}};
  EXPECT_DOUBLE_EQ(det(m, 4), 28.0);
  EXPECT_DOUBLE_EQ(det(m, 3), -5.0);  // 2(0 - 2) - 1(1 - 0)
  EXPECT_DOUBLE_EQ(det(m, 1), 2.0);
}

TEST_F(DivergenceDistance, SaturationGivesTheCapWithAWarningPerPair) {
  // All A against all C: T = 1 while B = 0.5.
  Outcome r = run({"AAAA", "CCCC"}, TRANSVERSION);
  EXPECT_EQ(r.D[0][1], 3.0);
  EXPECT_EQ(r.out, infinity);
  // Every purine: B = 0 and the proportion has no value.
  r = run({"AAGG", "AAGA"}, TRANSVERSION);
  EXPECT_EQ(r.D[0][1], 3.0);
  EXPECT_EQ(r.out, infinity);
  // No G in one sequence: a singular divergence matrix against every other.
  r = run({"ACTTACTA", "ACGTACGT", "ACGTACGA"}, LOGDET);
  EXPECT_EQ(r.D[0][1], 3.0);
  EXPECT_EQ(r.D[0][2], 3.0);
  EXPECT_LT(r.D[1][2], 3.0);
  EXPECT_EQ(r.out, infinity + infinity);
}

TEST_F(DivergenceDistance, LargeDistancesAreCappedAndSummarised) {
  setLogLevel({.verbose = true});
  // q = 0.2 / 0.5 with alpha 0.1: 0.05 (0.6^-10 - 1) is about 8.2.
  Outcome r = run({"ACACACACAC", "ACACACACCA", "ACACACACAC"}, TRANSVERSION, 0.1);
  EXPECT_EQ(r.D[0][1], 3.0);
  EXPECT_EQ(r.D[1][2], 3.0);
  EXPECT_EQ(r.D[0][2], 0.0);
  EXPECT_EQ(r.out,
            "  . 10 sites are active.\n  . 10 sites are active.\n  . 10 sites are active.\n"
            "  . Distance matrix: Min value is 0.000000, max value is 3.000000.\n");
  r = run({"ACGT"}, LOGDET);
  EXPECT_EQ(r.D.order, 1u);
  EXPECT_EQ(r.out, "  . Distance matrix: Min value is 3.000000, max value is 0.000000.\n");
}

// A gap in one pair must not take its site away from the other pairs: the
// distance of a pair is the same in any company (LogDet uses only the two
// sequences' own compositions), and the caller's weights stay as they were.
TEST_F(DivergenceDistance, PairsDoNotDependOnEachOther) {
  // Site 2 is G against G in the pair (1, 2), and a gap in sequence 0.
  const std::vector<std::string> three = {"AC-TACGTAGCT", "ACGTACGTAGCT", "ACGTACGTTGCA"};
  Outcome all = run(three, LOGDET);
  Outcome pair = run({three[1], three[2]}, LOGDET);
  EXPECT_LT(pair.D[0][1], 3.0);
  EXPECT_EQ(all.D[1][2], pair.D[0][1]);
  EXPECT_EQ(all.weights, std::vector<int>(12, 1));
}

TEST_F(DivergenceDistance, RemovedGapColumnsEqualTheAlignmentWithoutThem) {
  setLogLevel({.verbose = true});
  const std::vector<std::string> gapped = {"AC-TACGXAGCT", "ACGTTCGAAGCT", "ACGT?CGTTGCA"};
  // Sites 2, 4 and 7 hold a gap, a ? or an X somewhere.
  const std::string report =
      "  . Removing site 2.\n  . Removing site 4.\n  . Removing site 7.\n  . 9 sites are active.\n";
  for (DnaModel model : {TRANSVERSION, LOGDET}) {
    Outcome removed = run(gapped, model, 0.0, 1);
    EXPECT_EQ(removed.weights, (std::vector<int>{1, 1, 0, 1, 0, 1, 1, 0, 1, 1, 1, 1}));
    EXPECT_EQ(removed.out.substr(0, report.size()), report);
    std::vector<std::string> manual;
    for (const std::string& s : gapped) {
      std::string t;
      for (std::size_t k = 0; k < s.size(); ++k)
        if (k != 2 && k != 4 && k != 7) t.push_back(s[k]);
      manual.push_back(t);
    }
    Outcome direct = run(manual, model);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(removed.D[i][j], direct.D[i][j], 1e-14) << constantToStr(model);
  }
}

// Site weights act as repeated sites, with and without the gap filter.
TEST_F(DivergenceDistance, WeightsEqualRepeatedSites) {
  const std::vector<std::string> seqs = {"ACGTACG-TACGTTAC", "ACCTAGGATACGATAC", "TCGTACGATTCGAGAC",
                                         "ACGAACGATACCTTAG"};
  const std::vector<int> w = {2, 0, 1, 3, 1, 1, 0, 2, 1, 1, 4, 1, 0, 1, 2, 1};
  for (DnaModel model : {TRANSVERSION, LOGDET}) {
    for (unsigned char removeGaps : {0, 1}) {
      Outcome weighted = run(seqs, model, 0.0, removeGaps, w);
      Outcome repeated = run(expand(seqs, w), model, 0.0, removeGaps);
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
          EXPECT_NEAR(weighted.D[i][j], repeated.D[i][j], 1e-13)
              << constantToStr(model) << " " << int(removeGaps);
    }
  }
}

TEST_F(DivergenceDistance, NoSiteLeftStops) {
  try {
    run({"A-GT", "AC?T", "ACGX", "-CGT"}, LOGDET, 0.0, 1);
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.text,
              "\n Error: No site is left to compute distances from: every site holds a gap or a "
              "non-standard "
              "symbol.\n");
  }
}

TEST_F(DivergenceDistance, ModelWithoutSequenceDistancesStops) {
  // No model the settings can name lacks distances: values outside them.
  for (int code : {-1, 7, 99}) {
    try {
      run({"ACGT", "ACGT"}, static_cast<DnaModel>(code));
      ADD_FAILURE() << code;
    } catch (const FatalError& e) {
      EXPECT_EQ(e.text, "\n Error: please specify model for sequence data\n");
    }
  }
}

TEST_F(DivergenceDistance, LogDetMatchesDnadistOnPrimates) {
  InputFile* in = openInput(std::string(DENDRIX_TEST_DATA) + "/alignments/dna_9_888_primates.phy");
  set* species = new set;
  int n = 0, sites = 0;
  Seq** seqs = Get_Seq(in, AlignmentLayout::SEQUENTIAL, n, sites, DNA, species);
  std::vector<std::string> states;
  for (int i = 0; i < n; ++i) states.push_back(seqs[i]->state);
  Free_Seq(seqs, n);
  freeSet(species);
  closeInput(in);

  std::ifstream f(std::string(DENDRIX_TEST_DATA) + "/alignments/dna_9_888_primates_logdet.dnadist");
  int order = 0;
  f >> order;
  ASSERT_EQ(order, n);
  Outcome r = run(states, LOGDET);
  for (int i = 0; i < n; ++i) {
    std::string label;
    f >> label;
    for (int j = 0; j < n; ++j) {
      double expected = 0;
      f >> expected;
      EXPECT_NEAR(r.D[i][j], expected, 5.01e-7) << i << " " << j;
    }
  }
}

}  // namespace
}  // namespace dendrix
