/*
 * Checks the pairwise protein distances estimated by maximum likelihood, from compacted site
 * patterns through to the finished matrix. A test builds a model and the patterns that go with it,
 * asks ML_Dist or JC69_Dist for a matrix, and reads the distances in dist and the fractions of
 * differing sites in P. The expected values come from limiting cases, from the likelihood function
 * itself, from closed formulas and from a published program. The model must exist before the
 * patterns are compacted, and Init_Model runs once the patterns are there.
 */
#include "distance/ml_distance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/input_file.h"
#include "distance/aa_models.h"
#include "distance/missing_distance.h"
#include "protein_fixtures.h"
#include "sequence/alignment_reader.h"
#include "sequence/site_patterns.h"

namespace dendrix {
namespace {

using enum DataType;
using enum ProteinModel;

using testing::compact;
using testing::makeModel;

using Rows = std::vector<std::pair<std::string, std::string>>;

// Holds the one model and pattern set of a test and releases them in TearDown, so tests free only
// the matrices and any further objects they create.
class MlDistance : public ::testing::Test {
 protected:
  void TearDown() override {
    Free_Cseq(cseq);
    Free_Model(model);
  }
  // Patterns of `rows` under `code`, with the model initialised for them.
  void prepare(const Rows& rows, ProteinModel code, double gamma) {
    // The order matters: compacting takes the model as an argument, and Init_Model takes the
    // compacted patterns.
    model = makeModel(code, gamma);
    cseq = compact(rows, model);
    Check_Ambiguities(cseq, model->dataType, model->stepSize);
    Init_Model(cseq, model);
  }
  Model* model = nullptr;
  Cseq* cseq = nullptr;
};

const std::string protein60 = "KIFERCELARTLKKLGLDGYKGVSLANWVCLAKWESGYNTEATNYNPGDESTDYGIFQIN";

TEST_F(MlDistance, IdenticalSequencesAreAtTheShortestLength) {
  prepare({{"a", protein60}, {"b", protein60}}, LG, 1.0);
  Mat* mat = ML_Dist(cseq, model);
  EXPECT_EQ(mat->dist[0][0], 0.0);
  // Identical rows do not give exactly 0 off the diagonal: the estimate stays at or above
  // minBranchLength, while the diagonal is exactly 0.
  EXPECT_GE(mat->dist[0][1], minBranchLength);
  EXPECT_LT(mat->dist[0][1], 1e-5);
  EXPECT_EQ(mat->dist[0][1], mat->dist[1][0]);
  EXPECT_EQ(mat->P[0][1], 0.0);
  Free_Mat(mat);
}

TEST_F(MlDistance, SequencesDifferingEverywhereGetTheLargestDistance) {
  prepare({{"a", "AAAAARRRRRNNNNN"}, {"b", "WWWWWYYYYYCCCCC"}}, JTT, 0.0);
  Mat* mat = ML_Dist(cseq, model);
  EXPECT_EQ(mat->P[0][1], 1.0);
  EXPECT_EQ(mat->dist[0][1], maxDistance);
  Free_Mat(mat);
}

TEST_F(MlDistance, PairWithoutComparableSiteIsUndefinedThenFilled) {
  // c shares no site with d: each has gaps where the other has residues.
  prepare({{"a", "KIFERCELARTLKKLGLDGY"},
           {"b", "KIFERCELARTLKRLGLDGY"},
           {"c", "KVFERCELAR----------"},
           {"d", "----------TLKRLGMDGY"},
           {"e", "KTYERCEFARTLKRNGMSGY"}},
          WAG, 1.0);
  Mat* mat = ML_Dist(cseq, model);
  // A pair with nothing to compare is marked by -1 in both triangles and has P = 1.
  // Fill_Missing_Dist below replaces such negative entries, so it must run after these checks.
  EXPECT_EQ(mat->dist[2][3], -1.0);
  EXPECT_EQ(mat->dist[3][2], -1.0);
  EXPECT_EQ(mat->P[2][3], 1.0);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      if (i != j && !((i == 2 && j == 3) || (i == 3 && j == 2))) {
        EXPECT_GT(mat->dist[i][j], 0.0);
      }
  Fill_Missing_Dist(mat);
  EXPECT_GT(mat->dist[2][3], 0.0);
  EXPECT_EQ(mat->dist[2][3], mat->dist[3][2]);
  Free_Mat(mat);
}

TEST_F(MlDistance, DistanceMaximisesThePairLikelihood) {
  prepare({{"a", "KIFERCELARTLKKLGLDGYKGVSLANWVCLAKWESGYNTEATNYNPGDESTDYGIFQIN"},
           {"b", "KVFSKCELAHKLKAQEMDGFGGYSLANWVCMAEYESNFNTRAFNGKNANGSSDYGLFQLN"},
           {"c", "KTYERCEFARTLKRNGMSGYYGVSLADWVCLAQHESNYNTQARNYDPGDQSTDYGIFQIN"}},
          LG, 0.5);
  Mat* mat = ML_Dist(cseq, model);
  const int ns = model->ns;
  for (auto [i, j] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
    // Rebuild F for the pair from the compacted pair, independently of ML_Dist.
    Cseq view;
    // The view borrows two rows that cseq still owns, so only the compacted pair made from it is
    // passed to Free_Cseq.
    view.seqs = {cseq->seqs[i], cseq->seqs[j]};
    view.weights = cseq->weights;
    view.nSeqs = 2;
    view.nPatterns = cseq->nPatterns;
    Cseq* pair = Compact_CSeq(&view, model);
    Check_Ambiguities(pair, model->dataType, 1);
    Hide_Ambiguities(pair);
    std::vector<double> F(ns * ns, 0.0);
    double total = 0;
    for (int p = 0; p < pair->nPatterns; ++p) {
      const int a = Assign_State(&pair->seqs[0]->state[p], PROTEIN, 1);
      const int b = Assign_State(&pair->seqs[1]->state[p], PROTEIN, 1);
      // A negative state on either side drops the pattern from both F and total, so after the
      // division F sums to 1 over the compared sites only.
      if (a < 0 || b < 0) continue;
      F[a * ns + b] += pair->weights[p];
      total += pair->weights[p];
    }
    for (double& f : F) f /= total;
    Free_Cseq(pair);
    const double d = mat->dist[i][j];
    const double best = Lk_Dist(F.data(), d, model);
    // The likelihood at d must be no lower than at points 0.1%, 1% and 10% away on either side,
    // which brackets a maximum without knowing its value.
    for (double step : {1e-3, 1e-2, 0.1}) {
      EXPECT_GE(best, Lk_Dist(F.data(), d * (1 + step), model)) << i << j;
      EXPECT_GE(best, Lk_Dist(F.data(), d * (1 - step), model)) << i << j;
    }
    // The optimiser works in place on start. These three pairs all differ somewhere, so it begins
    // at 0.3 and must still arrive within a relative 1e-5 of the distance in the matrix.
    double start = mat->P[i][j] > 0 ? 0.3 : 0.1;
    Opt_Dist_F(&start, F.data(), model);
    EXPECT_NEAR(start, d, 1e-5 * d);
  }
  Free_Mat(mat);
}

TEST_F(MlDistance, WeightsActAsSiteMultiplicities) {
  const Rows rows = {{"a", "KIFERCELARTLKKLGLDGYKGVS"},
                     {"b", "KVFSKCELAHKLKAQEMDGFGGYS"},
                     {"c", "KTYERCEFARTLKRNGMSGYYGVS"}};
  prepare(rows, JTT, 1.0);
  Mat* plain = ML_Dist(cseq, model);
  // Doubling every weight leaves the pair frequencies, and so the distances, as they were.
  for (int& w : cseq->weights) w *= 2;
  Mat* doubled = ML_Dist(cseq, model);
  // A pattern of weight 0 takes no part: same as the alignment without that column.
  for (int& w : cseq->weights) w /= 2;
  // The weights were halved back to their first values just before this. Column 1 reads I, V, T
  // and occurs once in the rows, so clearing its pattern should equal erasing that column below;
  // this relies on pattern 1 standing for column 1.
  cseq->weights[1] = 0;
  Mat* zeroed = ML_Dist(cseq, model);
  Rows shorter = rows;
  for (auto& row : shorter) row.second.erase(1, 1);
  // The shortened alignment gets a model of its own, because Init_Model ties a model to the
  // patterns it is given and the fixture's model belongs to cseq.
  Model* other = makeModel(JTT, 1.0);
  Cseq* without = compact(shorter, other);
  Init_Model(without, other);
  Mat* reference = ML_Dist(without, other);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_DOUBLE_EQ(plain->dist[i][j], doubled->dist[i][j]);
      EXPECT_DOUBLE_EQ(zeroed->dist[i][j], reference->dist[i][j]);
    }
  Free_Mat(plain);
  Free_Mat(doubled);
  Free_Mat(zeroed);
  Free_Mat(reference);
  Free_Cseq(without);
  Free_Model(other);
}

TEST_F(MlDistance, StartValuesArePoissonCorrected) {
  prepare({{"a", "AAAAAAAAAA"}, {"b", "AAAAAAAAAR"}, {"c", "A-AXA?AAAR"}}, LG, 1.0);
  Mat* mat = JC69_Dist(cseq, model);
  // Rows a and b differ in one site of ten, so p = 0.1 and the corrected distance is about 0.1057.
  // Row c keeps seven comparable sites, of which only the last differs from a, hence 1/7 below.
  const double p = 0.1;
  EXPECT_DOUBLE_EQ(mat->P[0][1], p);
  EXPECT_DOUBLE_EQ(mat->dist[0][1], -(19.0 / 20.0) * std::log(1.0 - 20.0 / 19.0 * p));
  EXPECT_DOUBLE_EQ(mat->P[1][2], 0.0);  // gaps, X and ? are not compared
  EXPECT_DOUBLE_EQ(mat->P[0][2], 1.0 / 7.0);
  Free_Mat(mat);
}

TEST_F(MlDistance, GammaLengthensDivergentPairs) {
  const Rows rows = {{"a", "KIFERCELARTLKKLGLDGYKGVSLANWVCLAKWESGYNTEATNYNPGDESTDYGIFQIN"},
                     {"b", "KVFSKCELAHKLKAQEMDGFGGYSLANWVCMAEYESNFNTRAFNGKNANGSSDYGLFQLN"}};
  prepare(rows, WAG, 0.0);
  Mat* flat = ML_Dist(cseq, model);
  // Alpha is changed without another Init_Model, so the second ML_Dist has to pick it up from the
  // model at the time of the call. Uneven rates hide more repeated changes at fast sites, so the
  // same differences imply a longer distance, here by more than 5%.
  model->alpha = 0.5;
  Mat* gamma = ML_Dist(cseq, model);
  EXPECT_GT(gamma->dist[0][1], flat->dist[0][1] * 1.05);
  Free_Mat(flat);
  Free_Mat(gamma);
}

// Distances of PHYLIP protdist 3.697 (Jones-Taylor-Thornton, no rate
// variation) on the lysozyme alignment of Stewart et al. (1987).
TEST_F(MlDistance, MatchesProtdistOnLysozymes) {
  const double protdist[6][6] = {{0.000000, 0.112716, 0.153033, 0.376771, 0.285247, 0.798618},
                                 {0.112716, 0.000000, 0.115073, 0.319566, 0.356527, 0.776839},
                                 {0.153033, 0.115073, 0.000000, 0.372749, 0.380498, 0.754028},
                                 {0.376771, 0.319566, 0.372749, 0.000000, 0.582389, 0.805259},
                                 {0.285247, 0.356527, 0.380498, 0.582389, 0.000000, 0.863676},
                                 {0.798618, 0.776839, 0.754028, 0.805259, 0.863676, 0.000000}};
  InputFile* in = openInput(std::string(DENDRIX_TEST_DATA) + "/protein/protein_6_130_stewart.phy");
  set* species = new set();
  int numSeqs = 0, numSites = 0;
  ::testing::internal::CaptureStdout();
  Seq** seqs = Get_Seq(in, AlignmentLayout::SEQUENTIAL, numSeqs, numSites, PROTEIN, species);
  ::testing::internal::GetCapturedStdout();
  closeInput(in);
  ASSERT_EQ(numSeqs, 6);
  model = makeModel(JTT, 0.0);
  // The fixture's prepare is bypassed because the rows come from a file, so the number of
  // sequences is set by hand before compacting.
  model->nOtu = numSeqs;
  cseq = Compact_Seq(seqs, model, 0);
  // The raw sequences can go at this point, since the steps that follow work from cseq alone.
  Free_Seq(seqs, numSeqs);
  Check_Ambiguities(cseq, model->dataType, model->stepSize);
  Init_Model(cseq, model);
  Mat* mat = ML_Dist(cseq, model);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      if (i == j) continue;
      // The tolerance is relative, 1% of the reference: about 0.0011 for the closest pair
      // (0.112716) and 0.0086 for the farthest (0.863676).
      EXPECT_NEAR(mat->dist[i][j], protdist[i][j], 0.01 * protdist[i][j]) << i << "," << j;
    }
  Free_Mat(mat);
  freeSet(species);
}

}  // namespace
}  // namespace dendrix
