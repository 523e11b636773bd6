/*
 * Computes the ML distance matrix of a protein alignment on one thread and requires runs on more
 * threads to reproduce it bit for bit. A seeded generator makes the rows, compact turns them into
 * the Cseq that the runs share, and sameBits compares the results. Check_Ambiguities and
 * Init_Model come before the first ML_Dist of each model. The tests free every Mat, Cseq and Model
 * they obtain.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/codes.h"
#include "core/matrix.h"
#include "distance/aa_models.h"
#include "distance/missing_distance.h"
#include "distance/ml_distance.h"
#include "protein_fixtures.h"
#include "sequence/site_patterns.h"

namespace dendrix {
namespace {

using enum ProteinModel;

using Rows = std::vector<std::pair<std::string, std::string>>;

// A protein family grown by copying a random earlier member and changing
// some of its sites, faster at some sites than others; some members carry
// gap blocks or X, and the last two share no site, so that one distance is
// undefined and must be estimated.
Rows simulatedFamily(int n, int sites, unsigned seed) {
  const std::string residues = "ARNDCQEGHILKMFPSTWYV";
  std::mt19937 draw(seed);
  // A plain modulo on mt19937, whose output the standard fixes, gives the same family for a seed
  // on every platform; the standard distributions promise no such thing.
  auto below = [&](int k) { return static_cast<int>(draw() % static_cast<unsigned>(k)); };
  std::vector<int> siteSpeed(static_cast<std::size_t>(sites));
  for (int& s : siteSpeed) s = 1 + below(8);
  std::vector<std::string> family{std::string()};
  for (int s = 0; s < sites; ++s) family[0] += residues[static_cast<std::size_t>(below(20))];
  while (static_cast<int>(family.size()) < n) {
    std::string child = family[static_cast<std::size_t>(below(static_cast<int>(family.size())))];
    const int change = 1 + below(40);  // per mille, times the site's speed
    // With change 20 and speed 5 a site is redrawn when below(1000) is under 100, so in 10 percent
    // of cases. The redraw may pick the residue already there.
    for (int s = 0; s < sites; ++s)
      if (below(1000) < change * siteSpeed[static_cast<std::size_t>(s)])
        child[static_cast<std::size_t>(s)] = residues[static_cast<std::size_t>(below(20))];
    family.push_back(child);
  }
  Rows rows;
  for (int i = 0; i < n; ++i) {
    std::string& seq = family[static_cast<std::size_t>(i)];
    // The block starts in the first half and is 10 long, so sites must be at least 18: past the
    // end, replace would lengthen the row.
    if (i % 5 == 3) seq.replace(static_cast<std::size_t>(below(sites / 2)), 10, 10, '-');
    if (i % 7 == 2) seq[static_cast<std::size_t>(below(sites))] = 'X';
    rows.push_back({"t" + std::to_string(i), seq});
  }
  std::string& left = rows[static_cast<std::size_t>(n - 2)].second;
  std::string& right = rows[static_cast<std::size_t>(n - 1)].second;
  // With 140 sites the left row keeps at most sites 0 to 69 and the right one 70 to 139.
  left.replace(static_cast<std::size_t>(sites / 2), static_cast<std::size_t>(sites - sites / 2),
               static_cast<std::size_t>(sites - sites / 2), '-');
  right.replace(0, static_cast<std::size_t>(sites / 2), static_cast<std::size_t>(sites / 2), '-');
  return rows;
}

bool sameBits(const DoubleMatrix& a, const DoubleMatrix& b) {
  // The orders are compared first, so memcmp never reads past the smaller matrix. It also tells
  // 0.0 from -0.0, which == does not.
  return a.order == b.order &&
         std::memcmp(a.cells, b.cells, a.order * a.order * sizeof(double)) == 0;
}

class MlDistanceThreads : public ::testing::Test {};

TEST_F(MlDistanceThreads, MatrixDoesNotDependOnTheNumberOfThreads) {
  const int n = 26;
  const Rows rows = simulatedFamily(n, 140, 2024);
  for (double gamma : {0.0, 0.5}) {
    Model* model = testing::makeModel(LG, gamma);
    Cseq* cseq = testing::compact(rows, model);
    Check_Ambiguities(cseq, model->dataType, model->stepSize);
    Init_Model(cseq, model);
    Mat* one = ML_Dist(cseq, model, 1);
    ASSERT_EQ(one->dist[n - 2][n - 1], -1.0);  // the fixture reaches the undefined case
    int distinct = 0;
    // Counts the distances from taxon 0 that differ from its first one, not the different values;
    // at least 14 of 25 must.
    for (int j = 1; j < n; ++j) distinct += one->dist[0][j] != one->dist[0][1];
    ASSERT_GT(distinct, n / 2);  // and the distances are not all alike
    for (int threads : {2, 8}) {
      Mat* many = ML_Dist(cseq, model, threads);
      const std::string run = "gamma " + std::to_string(gamma) + ", " + std::to_string(threads);
      EXPECT_TRUE(sameBits(one->dist, many->dist)) << run << " threads";
      EXPECT_TRUE(sameBits(one->P, many->P)) << run << " threads";
      EXPECT_EQ(one->name, many->name);
      Free_Mat(many);
    }
    // More threads than pairs, and a single pair.
    Mat* crowded = ML_Dist(cseq, model, 1000);
    // 26 sequences make 325 pairs, so most of the 1000 threads can have no pair of their own.
    EXPECT_TRUE(sameBits(one->dist, crowded->dist));
    Free_Mat(crowded);
    // This changes the matrix in place, so it must follow the last comparison with it.
    Fill_Missing_Dist(one);
    EXPECT_GT(one->dist[n - 2][n - 1], 0.0);
    Free_Mat(one);
    Free_Cseq(cseq);
    Free_Model(model);
  }
}

TEST_F(MlDistanceThreads, TwoSequencesOnManyThreads) {
  Model* model = testing::makeModel(WAG, 1.0);
  Cseq* cseq = testing::compact(
      {{"a", "KIFERCELARTLKKLGLDGYKGVSLANW"}, {"b", "KVFERCELARTLKRLGMDGYRGISLANW"}}, model);
  Check_Ambiguities(cseq, model->dataType, model->stepSize);
  Init_Model(cseq, model);
  Mat* one = ML_Dist(cseq, model, 1);
  Mat* many = ML_Dist(cseq, model, 8);
  // The rows differ at 5 of their 28 sites, so the distance cannot be zero.
  EXPECT_GT(one->dist[0][1], 0.0);
  EXPECT_TRUE(sameBits(one->dist, many->dist));
  Free_Mat(one);
  Free_Mat(many);
  Free_Cseq(cseq);
  Free_Model(model);
}

}  // namespace
}  // namespace dendrix
