/*
 * Checks the fast pair likelihood, and the distances found with it, against a plain evaluation
 * from full transition matrices, down to the last bit. The fixture prepares a model, tables of
 * state pairs are generated for it, and each table goes through pairCells once before
 * pairLikelihood evaluates it at many distances. The later tests feed both likelihoods to the same
 * optimiser, and finally compare whole ML_Dist matrices with a search written out pair by pair.
 */
#include "distance/pair_likelihood.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "distance/aa_models.h"
#include "distance/missing_distance.h"
#include "distance/ml_distance.h"
#include "protein_fixtures.h"
#include "sequence/site_patterns.h"

namespace dendrix {
namespace {

using enum DataType;
using enum ProteinModel;

using testing::allModelCodes;
using testing::compact;
using testing::makeModel;

// Comparing bit patterns tells 0.0 from -0.0 and lets no rounding difference pass.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The likelihood written out from the full transition matrix of every
// category (PMat_Empirical), read at the cells where F is not 0.
double fullMatrixLikelihood(const std::vector<double>& F, double d, Model* model) {
  const int ns = model->ns;
  std::vector<std::vector<double>> P(static_cast<std::size_t>(model->nCatg),
                                     std::vector<double>(static_cast<std::size_t>(ns) * ns));
  // The clamp applies to the distance after scaling by the category's rate, so each category can
  // meet a limit at a different d.
  for (int c = 0; c < model->nCatg; ++c)
    PMat_Empirical(std::clamp(d * model->gammaRR[c], minBranchLength, maxBranchLength), model,
                   P[c].data());
  double lnL = 0.0;
  for (int a = 0; a < ns; ++a) {
    for (int b = 0; b < ns; ++b) {
      // An empty cell adds nothing, and skipping it avoids 0 times the log of 0, which would be
      // NaN.
      if (F[a * ns + b] == 0.0) continue;
      double site = 0.0;
      for (int c = 0; c < model->nCatg; ++c)
        site += model->pi[a] * model->gammaRProba[c] * P[c][a * ns + b];
      lnL += F[a * ns + b] * std::log(site);
    }
  }
  return lnL;
}

// A pair's table as sites make it: `sites` random cells, more of them on the
// diagonal when `close`, integer weights, divided by their total.
std::vector<double> randomTable(std::mt19937& rng, int ns, int sites, bool close) {
  std::vector<double> F(static_cast<std::size_t>(ns) * ns, 0.0);
  std::uniform_int_distribution<int> state(0, ns - 1), weight(1, 5), coin(0, 3);
  double total = 0.0;
  for (int s = 0; s < sites; ++s) {
    const int a = state(rng);
    // When close, three draws in four copy a and the rest are free, so with 20 states about 76
    // percent of the sites land on the diagonal. The coin is drawn only when close is set.
    const int b = close && coin(rng) != 0 ? a : state(rng);
    const int w = weight(rng);
    F[a * ns + b] += w;
    total += w;
  }
  // The cells now sum to 1 up to rounding, whatever the number of sites.
  for (double& f : F) f /= total;
  return F;
}

// The tables of the checks: one cell, a diagonal only, every cell, and
// random ones of a few to many sites, close and distant.
std::vector<std::vector<double>> tables(std::mt19937& rng, int ns) {
  // Gives 15 tables: three fixed ones and twelve random ones. The generator is passed by reference
  // and moves on, so each call brings new random tables. The single cell needs ns of at least 8.
  std::vector<std::vector<double>> all;
  std::vector<double> one(static_cast<std::size_t>(ns) * ns, 0.0);
  one[3 * ns + 7] = 1.0;
  all.push_back(one);
  std::vector<double> diagonal(static_cast<std::size_t>(ns) * ns, 0.0);
  for (int a = 0; a < ns; ++a) diagonal[a * ns + a] = 1.0 / ns;
  all.push_back(diagonal);
  all.push_back(std::vector<double>(static_cast<std::size_t>(ns) * ns, 1.0 / (ns * ns)));
  for (int sites : {3, 20, 60, 150, 400, 2000})
    for (bool close : {true, false}) all.push_back(randomTable(rng, ns, sites, close));
  return all;
}

class PairLikelihood : public ::testing::Test {
 protected:
  void TearDown() override {
    Free_Cseq(cseq);
    Free_Model(model);
  }
  // The model as ML_Dist uses it: initialised on a small alignment, one
  // category of rate 1.
  void prepare(ProteinModel code, double gamma) {
    // The old pair is released first, so a test may call prepare once per model in a loop;
    // TearDown releases the last one.
    Free_Cseq(cseq);
    Free_Model(model);
    model = makeModel(code, gamma);
    cseq = compact({{"a", "ARNDCQEGHILKMFPSTWYV"}, {"b", "ARNDCQEGHILKMFPSTWYA"}}, model);
    Init_Model(cseq, model);
    // This must follow Init_Model, so that the ones are what the likelihoods read.
    std::fill(model->gammaRR.begin(), model->gammaRR.end(), 1.0);
    std::fill(model->gammaRProba.begin(), model->gammaRProba.end(), 1.0);
  }
  // Every path of the fast evaluation gives the full matrix's bits on
  // every table at every distance.
  void expectFullMatrixBits(std::mt19937& rng, const std::string& label) {
    PairCells cells;
    // Both scratch objects serve all tables and distances in turn, so values left from an earlier
    // table must not leak into a later result. They differ only in twoLanes.
    PairScratch wide, narrow;
    narrow.twoLanes = true;
    for (const std::vector<double>& F : tables(rng, model->ns)) {
      pairCells(F.data(), model, cells);
      for (double d : {1e-9, 1e-6, 2e-4, 0.01, 0.1, 0.37, 1.0, 2.9, 7.5, 60.0, 500.0}) {
        const double full = fullMatrixLikelihood(F, d, model);
        // The reference must be finite, since two equal infinities or NaNs would match and prove
        // nothing.
        ASSERT_TRUE(std::isfinite(full)) << label << " d " << d;
        EXPECT_EQ(bits(Lk_Dist(F.data(), d, model)), bits(full)) << label << " d " << d;
        EXPECT_EQ(bits(pairLikelihood(cells, d, model, wide)), bits(full)) << label << " d " << d;
        EXPECT_EQ(bits(pairLikelihood(cells, d, model, narrow)), bits(full)) << label << " d " << d;
      }
    }
  }
  Model* model = nullptr;
  Cseq* cseq = nullptr;
};

TEST_F(PairLikelihood, SameBitsAsTheFullMatrixForEveryModel) {
  std::mt19937 rng(21);
  for (ProteinModel code : allModelCodes()) {
    for (double gamma : {0.0, 0.4, 1.0, 2.5}) {
      prepare(code, gamma);
      expectFullMatrixBits(rng, "model " + constantToStr(code) + " gamma " + std::to_string(gamma));
    }
  }
}

TEST_F(PairLikelihood, CategoriesAddInTheirOrder) {
  std::mt19937 rng(5);
  for (double gamma : {0.0, 0.7}) {
    prepare(WAG, gamma);
    // Set after prepare, which builds a fresh model on every pass. The vectors need nCatg entries
    // each. Three is the smallest number of terms for which the order of adding can change the
    // rounded sum.
    model->nCatg = 3;
    model->gammaRR = {0.2, 0.9, 1.9};
    model->gammaRProba = {0.3, 0.45, 0.25};
    expectFullMatrixBits(rng, "three categories, gamma " + std::to_string(gamma));
  }
}

TEST_F(PairLikelihood, SameDistancesAsTheFullMatrixForEveryModel) {
  std::mt19937 rng(1);
  for (ProteinModel code : allModelCodes()) {
    for (double gamma : {0.0, 1.0}) {
      prepare(code, gamma);
      for (const std::vector<double>& F : tables(rng, model->ns)) {
        for (double start : {0.05, 1.2}) {
          // The optimiser starts from the value it is given and overwrites it, so each of the
          // three searches needs its own copy of the start.
          double full = start, fast = start, driver = start;
          ASSERT_TRUE(
              optimiseDistance(&full, [&](double d) { return fullMatrixLikelihood(F, d, model); }));
          PairCells cells;
          PairScratch scratch;
          pairCells(F.data(), model, cells);
          ASSERT_TRUE(optimiseDistance(
              &fast, [&](double d) { return pairLikelihood(cells, d, model, scratch); }));
          Opt_Dist_F(&driver, F.data(), model);
          EXPECT_EQ(bits(fast), bits(full)) << constantToStr(code) << " " << gamma << " " << start;
          EXPECT_EQ(bits(driver), bits(full))
              << constantToStr(code) << " " << gamma << " " << start;
        }
      }
    }
  }
}

// ML_Dist, which gathers each pair's cells from the patterns, gives every
// pair the distance of the written-out search on the pair's full table,
// gaps and unknown residues included.
TEST_F(PairLikelihood, MatrixIsTheFullMatrixSearchOfEveryPair) {
  std::mt19937 rng(8);
  const std::string residues = "ARNDCQEGHILKMFPSTWYV";
  std::vector<std::pair<std::string, std::string>> rows;
  std::string ancestor(90, 'A');
  for (char& c : ancestor) c = residues[rng() % 20];
  for (int i = 0; i < 7; ++i) {
    std::string s = ancestor;
    for (char& c : s) {
      // Member i has 5 * i percent of its sites redrawn: none for member 0, 25 percent for member
      // 5. Of the other draws, 97 and 98 give a gap and 99 an X.
      const unsigned r = rng() % 100;
      if (r < 5 * static_cast<unsigned>(i))
        c = residues[rng() % 20];
      else if (r > 96)
        c = r == 99 ? 'X' : '-';
    }
    rows.push_back({"s" + std::to_string(i), s});
  }
  rows[6].second = std::string(90, '-').replace(0, 3, "ARN");  // two comparable sites with some
  for (ProteinModel code : {LG, JTT}) {
    for (double gamma : {0.0, 1.0}) {
      Free_Cseq(cseq);
      Free_Model(model);
      model = makeModel(code, gamma);
      cseq = compact(rows, model);
      Check_Ambiguities(cseq, model->dataType, model->stepSize);
      Init_Model(cseq, model);
      // The searches below start from these distances; the results can agree to the last bit only
      // if ML_Dist starts from the same ones.
      Mat* start = JC69_Dist(cseq, model);
      Mat* mat = ML_Dist(cseq, model);
      const int ns = model->ns;
      for (int i = 0; i < cseq->nSeqs; ++i) {
        for (int j = i + 1; j < cseq->nSeqs; ++j) {
          std::vector<double> F(static_cast<std::size_t>(ns) * ns, 0.0);
          double total = 0.0;
          for (int p = 0; p < cseq->nPatterns; ++p) {
            const int a = Assign_State(&cseq->seqs[i]->state[p], PROTEIN, 1);
            const int b = Assign_State(&cseq->seqs[j]->state[p], PROTEIN, 1);
            // A negative state, as for a gap or an unknown residue, would index outside F, so the
            // pattern is left out of both the table and the total.
            if (a < 0 || b < 0 || cseq->weights[p] == 0) continue;
            F[a * ns + b] += cseq->weights[p];
            total += cseq->weights[p];
          }
          double d = start->dist[i][j];
          // A start at the cap or below zero is no usable estimate, so the search begins at 0.1
          // instead.
          if (d == maxDistance || d < 0.0) d = 0.1;
          // A pair without a comparable site gets -1 and no search, which also avoids dividing by
          // a zero total.
          if (total == 0.0) {
            d = -1.0;
          } else {
            for (double& f : F) f /= total;
            ASSERT_TRUE(
                optimiseDistance(&d, [&](double x) { return fullMatrixLikelihood(F, x, model); }));
          }
          // The cap comes after the search and leaves the -1 of an undefined pair as it is.
          d = std::min(d, maxDistance);
          EXPECT_EQ(bits(mat->dist[i][j]), bits(d))
              << constantToStr(code) << " " << gamma << " " << i << j;
          // The mirrored cell must hold the same bits, so the matrix is exactly symmetric.
          EXPECT_EQ(bits(mat->dist[j][i]), bits(d))
              << constantToStr(code) << " " << gamma << " " << i << j;
        }
      }
      Free_Mat(start);
      Free_Mat(mat);
    }
  }
}

}  // namespace
}  // namespace dendrix
