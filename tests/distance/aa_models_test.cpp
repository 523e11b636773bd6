/*
 * Checks the amino acid rate matrices and the transition probabilities computed from them. The
 * embedded tables are compared with data files or literal text; the models built from them are
 * then tested by their mathematical properties, by a separately computed matrix exponential and by
 * numerical integration. The model tests share one path: makeModel gives a model, skewedDataSet
 * builds sequences with it, Init_Model fills pi, qmat and eigen, and PMat turns these into
 * probabilities for a branch length. Each test frees the sequences and the model it made.
 */
#include "distance/aa_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "core/fatal.h"
#include "distance/ml_distance.h"
#include "protein_fixtures.h"

namespace dendrix {
namespace {

using enum DataType;
using enum ProteinModel;

using testing::allModelCodes;
using testing::makeModel;

// Number of amino acid states. Matrices are flat and row by row, so entry (i, j) is at i * ns + j.
constexpr int ns = 20;

class AaModels : public ::testing::Test {};

// Exchangeabilities (lower triangle, row by row) and frequencies of a file
// in the PAML .dat layout.
void readDat(const std::string& path, std::vector<double>& exchange, std::vector<double>& freqs) {
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  // 190 = 20 * 19 / 2, the pairs below the diagonal of a symmetric table; the diagonal is not in
  // the file.
  exchange.assign(190, 0.0);
  freqs.assign(20, 0.0);
  for (double& v : exchange) ASSERT_TRUE(in >> v) << path;
  for (double& v : freqs) ASSERT_TRUE(in >> v) << path;
}

using InitQmat = int (*)(double*, double*);

// Pairs a data file with the function that fills the same model's exchangeabilities and
// frequencies.
struct Table {
  const char* file;
  InitQmat init;
};

TEST_F(AaModels, EmbeddedTablesEqualThePublishedFiles) {
  const Table tables[] = {{"wag.dat", Init_Qmat_WAG},     {"dayhoff.dat", Init_Qmat_Dayhoff},
                          {"jtt.dat", Init_Qmat_JTT},     {"mtrev24.dat", Init_Qmat_MtREV},
                          {"rtrev.dat", Init_Qmat_RtREV}, {"cprev.dat", Init_Qmat_CpREV},
                          {"dcmut.dat", Init_Qmat_DCMut}, {"vt.dat", Init_Qmat_VT}};
  for (const Table& t : tables) {
    std::vector<double> exchange, freqs;
    readDat(std::string(DENDRIX_TEST_DATA) + "/aa_models/" + t.file, exchange, freqs);
    // Starting from -1 exposes any entry that init leaves unwritten, the diagonal included, which
    // must come out as 0.
    std::vector<double> daa(ns * ns, -1.0), pi(ns, -1.0);
    EXPECT_EQ(t.init(daa.data(), pi.data()), 1);
    // k follows the file's order through the lower triangle: (1,0) is 0, (2,0) is 1, (2,1) is 2,
    // and (19,18) is 189. Each value is expected at both mirrored places.
    int k = 0;
    for (int i = 1; i < ns; ++i) {
      for (int j = 0; j < i; ++j, ++k) {
        EXPECT_EQ(daa[i * ns + j], exchange[k]) << t.file << " " << i << "," << j;
        EXPECT_EQ(daa[j * ns + i], exchange[k]) << t.file << " " << j << "," << i;
      }
    }
    for (int i = 0; i < ns; ++i) {
      EXPECT_EQ(daa[i * ns + i], 0.0) << t.file;
      EXPECT_EQ(pi[i], freqs[i]) << t.file << " pi " << i;
    }
  }
}

// The LG table this program has always used, digit for digit; it is not
// PAML's later lg.dat (R-A 0.425093).
constexpr const char* programLG =
    "0.449682\n"
    "0.267582 0.827348\n"
    "0.401081 0.132811 5.921004\n"
    "2.312843 0.552587 0.522133 0.056428\n"
    "0.944706 3.109412 1.877436 0.498202 0.080602\n"
    "1.164358 0.442407 0.599223 6.374225 0.00133 4.799804\n"
    "2.101845 0.44398 1.566189 0.922928 0.529114 0.279365 0.407773\n"
    "0.341479 2.657648 4.889564 0.982202 0.593147 5.177996 0.458209 0.30432\n"
    "0.122945 0.134451 0.216069 0.010922 0.262931 0.073719 0.056153 0.008454 0.106232\n"
    "0.391826 0.33036 0.075149 0.017176 0.541544 0.61329 0.086633 0.047556 0.363554 3.801506\n"
    "0.556137 7.114371 2.463341 0.278545 0.003892 3.466773 2.168935 0.313114 0.682564 0.173179 "
    "0.145273\n"
    "1.050301 0.477124 0.370061 0.022762 0.773189 1.656669 0.183748 0.137976 0.395265 3.84902 "
    "5.836269 0.672252\n"
    "0.237746 0.055544 0.090929 0.017714 0.950511 0.033627 0.024362 0.080743 0.616582 1.020659 "
    "2.426267 0.026721 1.626175\n"
    "1.232907 0.404818 0.19063 0.449817 0.076565 0.69839 0.523437 0.226307 0.545492 0.086269 "
    "0.265077 0.445474 0.096861 0.104849\n"
    "4.655234 0.897892 4.299421 1.268215 2.605967 1.205796 0.667092 1.784779 0.947402 0.063251 "
    "0.184361 0.755746 0.319101 0.355654 1.424806\n"
    "1.986433 0.579784 2.061491 0.405969 0.993542 1.027335 0.659097 0.114336 0.526423 0.992803 "
    "0.286481 1.152184 1.866946 0.145526 0.592443 6.266071\n"
    "0.179433 0.701255 0.054722 0.046559 0.659458 0.249044 0.099542 0.292882 0.559689 0.121839 "
    "0.649934 0.047995 0.660667 2.425821 0.118287 0.267487 0.144967\n"
    "0.223517 0.342216 0.658002 0.147235 1.095311 0.244886 0.140547 0.056885 5.446234 0.238891 "
    "0.292232 0.138336 0.436403 7.598781 0.109774 0.407468 0.236493 3.344523\n"
    "2.368823 0.173721 0.088856 0.03872 1.745884 0.204644 0.278624 0.075577 0.108961 9.416771 "
    "1.519645 0.184432 1.595049 0.578417 0.302548 0.062285 1.947321 0.201078 0.235819\n"
    "0.079611 0.053191 0.039948 0.050634 0.01359 0.038611 0.066539 0.059913 0.021738 0.063589 "
    "0.105134 0.061845 0.02299 0.044365 0.044909 0.059477 0.054114 0.012588 0.035709 0.071505\n";

TEST_F(AaModels, EmbeddedLgIsTheProgramsOwnTable) {
  // The text has the same layout as the data files: 190 exchangeabilities, then 20 frequencies,
  // all read from one stream.
  std::istringstream in(programLG);
  std::vector<double> daa(ns * ns), pi(ns);
  Init_Qmat_LG(daa.data(), pi.data());
  for (int i = 1; i < ns; ++i) {
    for (int j = 0; j < i; ++j) {
      double v = 0;
      ASSERT_TRUE(in >> v);
      EXPECT_EQ(daa[i * ns + j], v) << i << "," << j;
      EXPECT_EQ(daa[j * ns + i], v);
    }
  }
  // Reading goes on where the triangle ended, so these are the last 20 numbers of the text. One
  // number too many or too few above would shift all of them.
  for (int i = 0; i < ns; ++i) {
    double v = 0;
    ASSERT_TRUE(in >> v);
    EXPECT_EQ(pi[i], v);
  }
}

// A data set whose own frequencies are far from every model's.
Cseq* skewedDataSet(Model* model) {
  // Of the 20 characters 17 are W and 3 are C; the other 18 amino acids do not occur at all.
  return testing::compact({{"a", "WWWWWWWWWC"}, {"b", "WWWWWWWWCC"}}, model);
}

TEST_F(AaModels, EveryModelGivesANormalisedReversibleDecomposition) {
  for (ProteinModel code : allModelCodes()) {
    SCOPED_TRACE(constantToStr(code));
    Model* model = makeModel(code, 1.0);
    Cseq* cseq = skewedDataSet(model);
    Init_Model(cseq, model);
    const std::vector<double>& Q = model->qmat;
    double rate = 0.0;
    for (int i = 0; i < ns; ++i) {
      double row = 0.0;
      for (int j = 0; j < ns; ++j) row += Q[i * ns + j];
      // Each diagonal entry is minus the sum of the others in its row, which keeps the rows of
      // exp(Q t) at a sum of 1.
      EXPECT_NEAR(row, 0.0, 1e-13);
      rate -= model->pi[i] * Q[i * ns + i];
      for (int j = 0; j < ns; ++j)  // detailed balance
        EXPECT_NEAR(model->pi[i] * Q[i * ns + j], model->pi[j] * Q[j * ns + i], 1e-13);
    }
    // The rate is the sum of -pi[i] * Q[i][i], the expected substitutions per unit of time. At 1,
    // a branch length reads as expected substitutions per site.
    EXPECT_NEAR(rate, 1.0, 1e-12);

    const struct Eigen* e = model->eigen;
    // The zero eigenvalue belongs to the stationary distribution and must come first. The others
    // have to be clearly negative, so that their terms die out as the branch grows.
    EXPECT_NEAR(e->eVal[0], 0.0, 1e-12);
    for (int k = 1; k < ns; ++k) EXPECT_LT(e->eVal[k], -1e-6) << k;
    // A reversible matrix is similar to a symmetric one, so its spectrum is real; the imaginary
    // parts must be exactly zero, not just small.
    for (int k = 0; k < ns; ++k) EXPECT_EQ(e->eValIm[k], 0.0);
    for (int i = 0; i < ns; ++i) {
      for (int j = 0; j < ns; ++j) {
        double rebuilt = 0.0, identity = 0.0;
        for (int k = 0; k < ns; ++k) {
          // Right eigenvectors are the columns of rEVect and left ones the rows of lEVect. Summed
          // over k with the eigenvalues they give back Q; without them they give the identity,
          // which shows that lEVect is the inverse of rEVect.
          rebuilt += e->rEVect[i * ns + k] * e->eVal[k] * e->lEVect[k * ns + j];
          identity += e->rEVect[i * ns + k] * e->lEVect[k * ns + j];
        }
        EXPECT_NEAR(rebuilt, Q[i * ns + j], 1e-10) << i << "," << j;
        EXPECT_NEAR(identity, i == j ? 1.0 : 0.0, 1e-10);
      }
    }
    Free_Cseq(cseq);
    Free_Model(model);
  }
}

TEST_F(AaModels, FrequenciesAreTheModelsWhateverTheAlignment) {
  for (ProteinModel code : allModelCodes()) {
    Model* model = makeModel(code, 0.0);
    std::vector<double> daa(ns * ns), table(ns);
    switch (code) {
      case WAG:
        Init_Qmat_WAG(daa.data(), table.data());
        break;
      case DAYHOFF:
        Init_Qmat_Dayhoff(daa.data(), table.data());
        break;
      case JTT:
        Init_Qmat_JTT(daa.data(), table.data());
        break;
      case MTREV:
        Init_Qmat_MtREV(daa.data(), table.data());
        break;
      case RTREV:
        Init_Qmat_RtREV(daa.data(), table.data());
        break;
      case CPREV:
        Init_Qmat_CpREV(daa.data(), table.data());
        break;
      case DCMUT:
        Init_Qmat_DCMut(daa.data(), table.data());
        break;
      case VT:
        Init_Qmat_VT(daa.data(), table.data());
        break;
      // LG has no case of its own and is handled here. A model added to allModelCodes() without a
      // case would be compared with the LG table too.
      default:
        Init_Qmat_LG(daa.data(), table.data());
        break;
    }
    Cseq* cseq = skewedDataSet(model);
    Init_Model(cseq, model);
    // Exact equality of whole vectors: pi must have 20 entries with the table's own bits.
    // Frequencies counted from the data would give W about 0.85.
    EXPECT_EQ(model->pi, table) << constantToStr(code);
    Free_Cseq(cseq);
    Free_Model(model);
  }
}

TEST_F(AaModels, SecondDataSetRebuildsTheSameModel) {
  Model* model = makeModel(JTT, 1.0);
  Cseq* first = skewedDataSet(model);
  Init_Model(first, model);
  // Copies, because the second Init_Model works on the same model and would change anything held
  // by reference.
  const std::vector<double> Q = model->qmat;
  const std::vector<double> inverse = model->eigen->lEVect;
  Cseq* second =
      testing::compact({{"x", "ACDEFGHIKL"}, {"y", "MNPQRSTVWY"}, {"z", "AAAAAAAAAA"}}, model);
  Init_Model(second, model);
  for (int k = 0; k < ns * ns; ++k) {
    // Equal to within 4 units in the last place. Running Init_Model on its own earlier results
    // must not normalise or invert them a second time.
    EXPECT_DOUBLE_EQ(model->qmat[k], Q[k]);
    EXPECT_DOUBLE_EQ(model->eigen->lEVect[k], inverse[k]);
  }
  Free_Cseq(first);
  Free_Cseq(second);
  Free_Model(model);
}

// exp(Q t) by scaling and squaring of a Taylor series, independent of the
// eigen decomposition.
std::vector<double> expm(const std::vector<double>& Q, double t) {
  int squarings = 0;
  double norm = 0.0;
  for (double q : Q) norm = std::max(norm, std::fabs(q) * t);
  // ns times the largest entry bounds every row sum of |Q| t. Halving until this is at most 0.5
  // makes the series converge fast: a largest entry of 3 gives 60, and 7 halvings bring it to
  // about 0.47.
  while (norm * ns > 0.5) {
    norm /= 2.0;
    ++squarings;
  }
  const double scale = t / std::pow(2.0, squarings);
  std::vector<double> result(ns * ns, 0.0), term(ns * ns, 0.0), next(ns * ns);
  for (int i = 0; i < ns; ++i) result[i * ns + i] = term[i * ns + i] = 1.0;
  for (int order = 1; order < 30; ++order) {
    for (int i = 0; i < ns; ++i)
      for (int j = 0; j < ns; ++j) {
        double s = 0.0;
        // term holds (Q * scale)^order / order!, made from the previous term by one more product
        // and a division by order. With the bound of 0.5, what is left out after 29 terms is far
        // below double precision.
        for (int k = 0; k < ns; ++k) s += term[i * ns + k] * Q[k * ns + j] * scale;
        next[i * ns + j] = s / order;
      }
    term = next;
    for (int k = 0; k < ns * ns; ++k) result[k] += term[k];
  }
  // exp(2A) is exp(A) squared, so one squaring undoes each halving of t.
  for (int s = 0; s < squarings; ++s) {
    for (int i = 0; i < ns; ++i)
      for (int j = 0; j < ns; ++j) {
        double v = 0.0;
        for (int k = 0; k < ns; ++k) v += result[i * ns + k] * result[k * ns + j];
        next[i * ns + j] = v;
      }
    result = next;
  }
  return result;
}

TEST_F(AaModels, TransitionProbabilitiesAreStochasticAndMatchTheExponential) {
  for (ProteinModel code : allModelCodes()) {
    SCOPED_TRACE(constantToStr(code));
    Model* model = makeModel(code, 0.0);
    Cseq* cseq = skewedDataSet(model);
    Init_Model(cseq, model);
    std::vector<double> P(ns * ns);
    for (double alpha : {0.0, 0.3, 1.0, 4.0}) {
      // alpha is changed on a model that is already initialised, so PMat has to use the current
      // value at each call.
      model->alpha = alpha;
      for (double t : {1e-5, 0.05, 0.5, 2.0, 20.0}) {
        PMat(t, model, P.data());
        for (int i = 0; i < ns; ++i) {
          double row = 0.0;
          for (int j = 0; j < ns; ++j) {
            // At t = 1e-5 the eigen sum nearly cancels off the diagonal, where rounding alone
            // could leave a tiny negative number.
            EXPECT_GE(P[i * ns + j], 0.0);
            row += P[i * ns + j];
          }
          EXPECT_NEAR(row, 1.0, 1e-10) << "alpha " << alpha << " t " << t;
        }
      }
    }
    // The loop above leaves alpha at 4. Only with 0, which means no gamma mixture, is the result
    // the plain exp(Q t) of the reference.
    model->alpha = 0.0;
    for (double t : {0.05, 0.7, 3.0}) {
      PMat(t, model, P.data());
      const std::vector<double> reference = expm(model->qmat, t);
      for (int k = 0; k < ns * ns; ++k) EXPECT_NEAR(P[k], reference[k], 1e-10) << t;
    }
    // Below the shortest branch length the identity is used.
    PMat(1e-7, model, P.data());
    // Computed from the exponential, a diagonal entry at t = 1e-7 would fall just short of 1, so
    // exact equality shows that the identity was used.
    for (int i = 0; i < ns; ++i) EXPECT_EQ(P[i * ns + i], 1.0);
    Free_Cseq(cseq);
    Free_Model(model);
  }
}

TEST_F(AaModels, GammaMixtureIsTheExpectationOverRates) {
  // With shape alpha the transition probability is the gamma expectation of
  // exp(Q r t); check one entry by numerical integration over r.
  Model* model = makeModel(WAG, 0.7);
  Cseq* cseq = skewedDataSet(model);
  Init_Model(cseq, model);
  const double alpha = 0.7, t = 0.8;
  std::vector<double> P(ns * ns);
  PMat(t, model, P.data());
  const struct Eigen* e = model->eigen;
  // Entry (i, j) of exp(Q r t), the transition probability at a site whose rate is r.
  auto entry = [&](double r, int i, int j) {
    double s = 0.0;
    for (int k = 0; k < ns; ++k)
      s += e->rEVect[i * ns + k] * std::exp(e->eVal[k] * r * t) * e->lEVect[k * ns + j];
    return s;
  };
  // Substitute r = u^(1/alpha) to remove the singularity of the density at 0.
  const int steps = 50000;
  // This u corresponds to r = 60, where the factor exp(-alpha * r) is exp(-42), so the tail left
  // out does not matter at a tolerance of 1e-6.
  const double uMax = std::pow(60.0, alpha);
  for (auto [i, j] : {std::pair{0, 0}, std::pair{3, 6}, std::pair{18, 13}}) {
    double integral = 0.0;
    for (int s = 0; s < steps; ++s) {
      // Midpoint of each step, so u = 0 is never evaluated.
      const double u = (s + 0.5) * uMax / steps;
      const double r = std::pow(u, 1.0 / alpha);
      // The gamma density with mean 1 has the factor r^(alpha - 1). With dr = u^(1/alpha - 1) /
      // alpha du the powers of u cancel, and only the division by alpha remains.
      integral += std::pow(alpha, alpha) / std::tgamma(alpha) / alpha * std::exp(-alpha * r) *
                  entry(r, i, j) * (uMax / steps);
    }
    EXPECT_NEAR(P[i * ns + j], integral, 1e-6) << i << "," << j;
  }
  Free_Cseq(cseq);
  Free_Model(model);
}

TEST_F(AaModels, CodeWithoutRateMatrixStopsTheRun) {
  Model* model = makeModel(BLOSUM62, 1.0);
  Cseq* cseq = skewedDataSet(model);
  try {
    Init_Model(cseq, model);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    // The whole text is compared, so the file name and line number in it are fixed parts of the
    // message and do not follow the source.
    EXPECT_EQ(e.text, "\n Error: file p_lk at line 301\n");
  }
  Free_Cseq(cseq);
  Free_Model(model);
}

TEST_F(AaModels, DefaultsOfTheModelRecord) {
  Model* model = Set_Defaults_Model(Make_Model_Basic(), 0.5);
  EXPECT_EQ(model->modelCode, LG);
  EXPECT_EQ(model->dataType, PROTEIN);
  EXPECT_EQ(model->nCatg, 1);
  EXPECT_EQ(model->ns, 20);
  EXPECT_EQ(model->stepSize, 1);
  EXPECT_EQ(model->alpha, 0.5);
  // Runs after the defaults are set; the sizes below agree with them: one block in pij for nCatg =
  // 1, holding 20 * 20 = 400 entries.
  Make_Model_Complete(model);
  EXPECT_EQ(model->eigen->size, 20);
  EXPECT_EQ(model->pij.size(), 1u);
  EXPECT_EQ(model->pij[0].size(), 400u);
  Free_Model(model);
}

}  // namespace
}  // namespace dendrix
