/*
 * Tests the eigenvalue solver Eigen and the matrix inversion Matinv on small matrices with known
 * answers, then Eigen on 200 random ones. Results are checked through their defining equations, A
 * v = lambda v and A times its inverse, so no particular scaling of the eigenvectors is assumed.
 * Input matrices are passed through writable pointers, which is why a check that needs the input
 * afterwards keeps a copy.
 */
#include "distance/eigen_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace dendrix {
namespace {

TEST(EigenSolver, EigenOfAGeneralMatrix) {
  // A rotation block gives a complex pair; the triangular part real roots.
  const int n = 4;
  // The lower left block is zero, so the eigenvalues are those of the two diagonal blocks: 2i and
  // -2i from the first, 3 and -4 from the second.
  std::vector<double> A = {0, -2, 1, 3,   //
                           2, 0,  5, -1,  //
                           0, 0,  3, 7,   //
                           0, 0,  0, -4};
  std::vector<double> rr(n), ri(n), vr(n * n), vi(n * n), work(2 * n);
  EXPECT_EQ(Eigen(1, A.data(), n, rr.data(), ri.data(), vr.data(), vi.data(), work.data()), 1);
  EXPECT_NEAR(rr[0], 3.0, 1e-12);
  EXPECT_NEAR(rr[1], 0.0, 1e-12);
  EXPECT_NEAR(std::fabs(ri[1]), 2.0, 1e-12);
  EXPECT_NEAR(rr[2], 0.0, 1e-12);
  // Only the sum is checked, so either member of the conjugate pair may come first.
  EXPECT_NEAR(ri[1] + ri[2], 0.0, 1e-12);
  EXPECT_NEAR(rr[3], -4.0, 1e-12);

  // Eigenvalues only: the same values, no vector arrays needed.
  std::vector<double> again = {0, -2, 1, 3, 2, 0, 5, -1, 0, 0, 3, 7, 0, 0, 0, -4};
  std::vector<double> rr0(n), ri0(n);
  EXPECT_EQ(Eigen(0, again.data(), n, rr0.data(), ri0.data(), nullptr, nullptr, work.data()), 1);
  for (int k = 0; k < n; ++k) EXPECT_NEAR(rr0[k], rr[k], 1e-12);

  // A real non-symmetric matrix: A v = lambda v for every column.
  const std::vector<double> B = {4, 1, 2, 0.5, 3, 1, 1, 0, 2};
  std::vector<double> copy = B, r3(3), i3(3), v3(9), w3(9), work3(6);
  // The result 0 says that all eigenvalues are real, where the matrix above gave 1.
  EXPECT_EQ(Eigen(1, copy.data(), 3, r3.data(), i3.data(), v3.data(), w3.data(), work3.data()), 0);
  EXPECT_GE(r3[0], r3[1]);
  EXPECT_GE(r3[1], r3[2]);
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) {
      double Av = 0.0;
      for (int j = 0; j < 3; ++j) Av += B[i * 3 + j] * v3[j * 3 + k];
      EXPECT_NEAR(Av, r3[k] * v3[i * 3 + k], 1e-10);
    }
}

TEST(EigenSolver, MatinvInvertsOrReportsASingularMatrix) {
  // The first diagonal entry is 0, so elimination cannot start without exchanging rows or columns.
  const std::vector<double> A = {0, 2, 1, 1, 1, 0, 3, 0, 5};  // needs pivoting
  std::vector<double> inverse = A, work(6);
  EXPECT_EQ(Matinv(inverse.data(), 3, 3, work.data()), 1);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += A[i * 3 + k] * inverse[k * 3 + j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
    }
  std::vector<double> singular = {1, 2, 2, 4};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Matinv(singular.data(), 2, 2, work.data()), 0);
  // The second row is twice the first and vanishes on elimination; the message counts columns from
  // 1, hence 2.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\n . Determinant becomes zero at   2.\n"
            "\n . Cannot invert the matrix of eigen vectors.\n");
}

// Random matrices, dense and sparse, with real spectra and complex pairs:
// every eigenpair satisfies A v = lambda v (complex pairs through their
// real and imaginary columns), the eigenvalues add up to the trace, come in
// decreasing real parts and the return value says whether one is complex.
TEST(EigenSolver, EveryEigenpairOfRandomMatricesHolds) {
  std::mt19937_64 rng(41);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  int complexSpectra = 0;
  for (int trial = 0; trial < 200; ++trial) {
    // Sizes run from 2 to 20.
    const int n = 2 + trial % 19;
    std::vector<double> A(static_cast<std::size_t>(n * n));
    // In every third trial about a third of the entries become zero.
    for (double& a : A) a = trial % 3 == 0 && rng() % 3 == 0 ? 0.0 : entry(rng);
    std::vector<double> copy = A, rr(n), ri(n), vr(n * n), vi(n * n), work(2 * n);
    const int result =
        Eigen(1, copy.data(), n, rr.data(), ri.data(), vr.data(), vi.data(), work.data());
    ASSERT_GE(result, 0) << trial;
    double trace = 0.0, sum = 0.0, scale = 0.0;
    bool anyComplex = false;
    for (int i = 0; i < n; ++i) {
      trace += A[i * n + i];
      sum += rr[i];
      // Imaginary parts up to this bound count as real, and the return value of Eigen has to draw
      // the line in the same place.
      anyComplex = anyComplex || std::fabs(ri[i]) > 1.3486991523486091e-06;
      if (i > 0) {
        EXPECT_GE(rr[i - 1], rr[i]) << trial;
      }
    }
    for (double a : A) scale = std::max(scale, std::fabs(a));
    EXPECT_NEAR(sum, trace, 1e-9 * n) << trial;
    EXPECT_EQ(result, anyComplex ? 1 : 0) << trial;
    complexSpectra += anyComplex;
    for (int k = 0; k < n; ++k) {
      const std::complex<double> lambda(rr[k], ri[k]);
      double largest = 0.0;
      for (int i = 0; i < n; ++i)
        largest = std::max(largest, std::abs(std::complex<double>(vr[i * n + k], vi[i * n + k])));
      // A zero vector would satisfy A v = lambda v for any lambda. The largest component also
      // scales the tolerance below, as eigenvectors have no fixed length.
      ASSERT_GT(largest, 0.0) << trial << " column " << k;
      for (int i = 0; i < n; ++i) {
        std::complex<double> Av = 0.0;
        for (int j = 0; j < n; ++j)
          Av += A[i * n + j] * std::complex<double>(vr[j * n + k], vi[j * n + k]);
        const std::complex<double> lv = lambda * std::complex<double>(vr[i * n + k], vi[i * n + k]);
        EXPECT_LT(std::abs(Av - lv), 1e-9 * n * (1.0 + scale) * largest)
            << trial << " column " << k << " row " << i;
      }
    }
  }
  // Makes sure that the random matrices covered both outcomes: over 50 spectra with complex pairs
  // and at least one that is wholly real.
  EXPECT_GT(complexSpectra, 50);
  EXPECT_LT(complexSpectra, 200);
}

}  // namespace
}  // namespace dendrix
