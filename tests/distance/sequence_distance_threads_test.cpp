// The sequence distances (FastDist's four models, LogDet, transversions and
// scoring matrices) share their pairs among worker threads: D, the site
// weights left behind and everything printed must be those of one thread.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/codes.h"
#include "core/fatal.h"
#include "core/input_file.h"
#include "core/log.h"
#include "core/matrix.h"
#include "distance/nucleotide_distance.h"
#include "distance/scoring_distance.h"

namespace dendrix {
namespace {

using enum DataType;
using enum DnaModel;

class SequenceDistanceThreads : public ::testing::Test {
 protected:
  void TearDown() override { setLogLevel({}); }
};

// A DNA family grown by copying a random earlier member and changing some of
// its sites. Some members carry ambiguity codes (a few lower-case), gap
// blocks or '?'; two are unrelated random sequences, so that some pairs are
// saturated; one holds no T and no C, so that its LogDet distances cannot be
// evaluated.
std::vector<std::string> family(int n, int sites, unsigned seed) {
  const std::string bases = "ACGT";
  const std::string ambiguous = "RYMKSWBDHVNXrn";
  std::mt19937 draw(seed);
  auto below = [&](int k) { return static_cast<int>(draw() % static_cast<unsigned>(k)); };
  auto randomSequence = [&] {
    std::string s;
    for (int k = 0; k < sites; ++k) s += bases[static_cast<std::size_t>(below(4))];
    return s;
  };
  std::vector<std::string> seqs{randomSequence()};
  while (static_cast<int>(seqs.size()) < n - 3) {
    std::string child = seqs[static_cast<std::size_t>(below(static_cast<int>(seqs.size())))];
    const int change = 1 + below(150);  // per mille
    for (auto& c : child)
      if (below(1000) < change) c = bases[static_cast<std::size_t>(below(4))];
    seqs.push_back(child);
  }
  seqs.push_back(randomSequence());
  seqs.push_back(randomSequence());
  std::string purines = seqs[1];
  for (auto& c : purines) c = (c == 'C' || c == 'T') ? 'A' : c;
  seqs.push_back(purines);
  for (std::size_t i = 0; i < seqs.size(); ++i) {
    std::string& s = seqs[i];
    if (i % 3 == 1)
      for (int k = 0; k < 1 + below(6); ++k)
        s[static_cast<std::size_t>(below(sites))] = ambiguous[static_cast<std::size_t>(below(14))];
    if (i % 5 == 2) s.replace(static_cast<std::size_t>(below(sites / 2)), 12, 12, '-');
    if (i % 7 == 4) s[static_cast<std::size_t>(below(sites))] = '?';
  }
  return seqs;
}

// Bootstrap-style weights: `sites` draws with replacement, so that many
// weights are 0 and some reach 3 or more.
std::vector<int> resampled(int sites, unsigned seed) {
  std::mt19937 draw(seed);
  std::vector<int> w(static_cast<std::size_t>(sites), 0);
  for (int k = 0; k < sites; ++k) ++w[draw() % static_cast<unsigned>(sites)];
  return w;
}

// A scoring matrix over every symbol the family holds, so that no site
// stops the run.
struct ScoreMatrix {
  DoubleMatrix M;
  int size = 0;
  std::string alphabet;
};

ScoreMatrix dnaScores() {
  const std::string symbols = "ACGTRYMKSWBDHVNX?-rn";
  std::string text = std::to_string(symbols.size()) + "\n";
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    text += symbols[i];
    for (std::size_t j = 0; j < symbols.size(); ++j)
      text += " " + std::to_string(i == j ? 5 : i < 4 && j < 4 ? -2 : -1);
    text += "\n";
  }
  ScoreMatrix s;
  InputFile* in = inputFromText(text);
  s.M = loadScoreMatrix(s.size, in, s.alphabet);
  closeInput(in);
  return s;
}

struct Outcome {
  DoubleMatrix D;
  std::vector<int> weights;  // as left by the call
  std::string out;
};

Outcome distances(const std::vector<std::string>& seqs, DnaModel model, double gamma,
                  std::vector<int> weights, unsigned char removeGaps, int threads,
                  const ScoreMatrix* scores = nullptr) {
  Outcome r;
  r.weights = std::move(weights);
  const int sites = static_cast<int>(seqs[0].size());
  ::testing::internal::CaptureStdout();
  try {
    r.D = makeDistMatrix(seqs, static_cast<int>(seqs.size()), sites, gamma, model, DNA, r.weights,
                         scores ? &scores->M : nullptr, scores ? scores->size : 0,
                         scores ? scores->alphabet : std::string(), removeGaps, threads);
  } catch (...) {
    ::testing::internal::GetCapturedStdout();
    throw;
  }
  r.out = ::testing::internal::GetCapturedStdout();
  return r;
}

// Entry by entry, bit for bit (a NaN would equal itself, 0.0 and -0.0 not).
void expectSameOutcome(const Outcome& one, const Outcome& many, const std::string& what) {
  ASSERT_EQ(one.D.order, many.D.order) << what;
  for (std::size_t i = 0; i < one.D.order; ++i)
    for (std::size_t j = 0; j < one.D.order; ++j)
      ASSERT_EQ(std::memcmp(&one.D[i][j], &many.D[i][j], sizeof(double)), 0)
          << what << ": D[" << i << "][" << j << "] " << one.D[i][j] << " vs " << many.D[i][j];
  EXPECT_EQ(one.weights, many.weights) << what;
  EXPECT_EQ(one.out, many.out) << what;
}

struct ModelCase {
  const char* name;
  DnaModel model;
  double gamma;
};

const ModelCase modelCases[] = {
    {"JC69", JC69, 0.0},
    {"JC69+G", JC69, 0.5},
    {"K2P", K2P, 0.0},
    {"K2P+G", K2P, 1.0},
    {"F84", F84, 0.0},
    {"F84+G", F84, 0.7},
    {"TN93", TN93, 0.0},
    {"TN93+G", TN93, 1.5},
    {"LogDet", LOGDET, 0.0},
    {"transversion", TRANSVERSION, 0.0},
    {"transversion+G", TRANSVERSION, 0.8},
    {"scoring matrix", SCOREDIST, 0.0},
};

TEST_F(SequenceDistanceThreads, EveryModelGivesOneThreadsMatrixAndOutput) {
  const int sites = 230;  // not a multiple of 64: the last word of the masks is partial
  const std::vector<std::string> seqs = family(53, sites, 11);
  const ScoreMatrix scores = dnaScores();
  const std::vector<int> unit(static_cast<std::size_t>(sites), 1);
  const std::vector<int> replicate = resampled(sites, 5);
  for (const ModelCase& c : modelCases) {
    for (unsigned char removeGaps : {0, 1}) {
      for (const std::vector<int>* w : {&unit, &replicate}) {
        const std::string what = std::string(c.name) + (removeGaps ? ", gaps removed" : "") +
                                 (w == &unit ? "" : ", resampled weights");
        const Outcome one = distances(seqs, c.model, c.gamma, *w, removeGaps, 1, &scores);
        for (int threads : {2, 8}) {
          expectSameOutcome(one,
                            distances(seqs, c.model, c.gamma, *w, removeGaps, threads, &scores),
                            what + ", " + std::to_string(threads) + " threads");
        }
      }
    }
  }
}

// The warnings the equality above relies on are really printed: saturated
// pairs under FastDist's models, and LogDet and transversion distances that
// cannot be evaluated.
TEST_F(SequenceDistanceThreads, SaturatedPairsWarnAsOnOneThread) {
  const int sites = 200;
  const std::vector<std::string> seqs = family(20, sites, 3);
  const std::vector<int> unit(static_cast<std::size_t>(sites), 1);
  const std::string tooLarge = "is too large, putting 5 in place.";
  const std::string infinity =
      "\n Warning: Distance goes to infinity, substituting large distance.\n";
  auto occurrences = [](const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++count;
    return count;
  };

  const Outcome jc = distances(seqs, JC69, 1.0, unit, 0, 8);
  EXPECT_GT(occurrences(jc.out, tooLarge), 0u);
  EXPECT_EQ(jc.out, distances(seqs, JC69, 1.0, unit, 0, 1).out);

  // The sequence without C and T pairs with each of the other 19 at a
  // determinant of 0.
  const Outcome logdet = distances(seqs, LOGDET, 0.0, unit, 0, 8);
  EXPECT_GE(occurrences(logdet.out, infinity), 19u);
  EXPECT_EQ(logdet.out, distances(seqs, LOGDET, 0.0, unit, 0, 1).out);

  // With purines only, B = 0 and every transversion distance is saturated.
  std::vector<std::string> purines(9, std::string(100, 'A'));
  for (std::size_t i = 0; i < purines.size(); ++i) purines[i][i] = 'G';
  const Outcome tv = distances(purines, TRANSVERSION, 0.0, std::vector<int>(100, 1), 0, 8);
  EXPECT_EQ(occurrences(tv.out, infinity), 36u);
  EXPECT_EQ(tv.D[0][8], divergenceCap);
}

// The verbose trace follows the pairs one by one; it is the same whatever
// the number of threads asked for.
TEST_F(SequenceDistanceThreads, VerboseTraceIsThatOfOneThread) {
  const int sites = 90;
  const std::vector<std::string> seqs = family(9, sites, 8);
  const ScoreMatrix scores = dnaScores();
  const std::vector<int> replicate = resampled(sites, 2);
  setLogLevel({.verbose = true});
  for (const ModelCase& c : modelCases) {
    const Outcome one = distances(seqs, c.model, c.gamma, replicate, 1, 1, &scores);
    EXPECT_FALSE(one.out.empty()) << c.name;
    expectSameOutcome(one, distances(seqs, c.model, c.gamma, replicate, 1, 8, &scores),
                      std::string(c.name) + ", verbose");
  }
}

// Failures stop the run from the calling thread with the message of the
// first offending symbol, as on one thread.
TEST_F(SequenceDistanceThreads, FailuresAreThoseOfOneThread) {
  std::vector<std::string> seqs = family(12, 80, 4);
  seqs[5][30] = 'Z';
  seqs[9][10] = 'J';
  const ScoreMatrix scores = dnaScores();
  const std::vector<int> unit(80, 1);
  for (DnaModel model : {F84, SCOREDIST}) {
    std::vector<FatalError> failures;
    for (int threads : {1, 8}) {
      try {
        distances(seqs, model, 0.0, unit, 0, threads, &scores);
        ADD_FAILURE() << "no failure at " << threads << " threads";
      } catch (const FatalError& e) {
        failures.push_back(e);
      }
    }
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].text, failures[1].text);
    EXPECT_NE(failures[0].text.find(model == F84 ? "[Z, 90]" : "character Z"), std::string::npos)
        << failures[0].text;
  }
}

}  // namespace
}  // namespace dendrix
