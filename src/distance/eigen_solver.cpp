#include "distance/eigen_solver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/log.h"

namespace dendrix {

namespace {

// Balancing, reduction to Hessenberg form by elementary similarities, the
// double-shift QR algorithm with eigenvector back-substitution, and undoing
// the balancing (the EISPACK balanc, elmhes, eltran, hqr2 and balbak steps).

constexpr double radix = 2.0;
// Negligibility threshold of the QR iteration (2^-39).
constexpr double precision = 1.8189894035458565e-12;
constexpr double complexThreshold = 1.3486991523486091e-06;
constexpr int maxIterationsPerRoot = 30;

struct Square {
  double* a;
  int n;
  double& operator()(int i, int j) const { return a[static_cast<std::size_t>(i) * n + j]; }
};

// Permutes and scales A so that rows and columns have comparable norms.
// Rows/columns isolating an eigenvalue are moved outside low..high. scale[i]
// holds the scaling factor inside low..high and the permutation index outside.
void balance(Square A, int n, int& low, int& high, double* scale) {
  int k = 0, l = n - 1;
  auto exchange = [&](int j, int m) {
    scale[m] = j;
    if (j == m) return;
    for (int i = 0; i <= l; ++i) std::swap(A(i, j), A(i, m));
    for (int i = k; i < n; ++i) std::swap(A(j, i), A(m, i));
  };
  // Rows whose off-diagonal part (within 0..l) is zero go to the bottom.
  for (bool again = true; again && l >= 0;) {
    again = false;
    for (int j = l; j >= 0; --j) {
      bool isolated = true;
      for (int i = 0; i <= l && isolated; ++i)
        if (i != j && A(j, i) != 0.0) isolated = false;
      if (!isolated) continue;
      exchange(j, l);
      if (l == 0) {
        // Every row isolated: the one left is the block low..high, whose
        // scaling factor is 1 (exchange wrote its own index there).
        scale[0] = 1.0;
        low = high = 0;
        return;
      }
      --l;
      again = true;
      break;
    }
  }
  // Columns whose off-diagonal part (within k..l) is zero go to the left.
  for (bool again = true; again;) {
    again = false;
    for (int j = k; j <= l; ++j) {
      bool isolated = true;
      for (int i = k; i <= l && isolated; ++i)
        if (i != j && A(i, j) != 0.0) isolated = false;
      if (!isolated) continue;
      exchange(j, k);
      ++k;
      again = true;
      break;
    }
  }
  for (int i = k; i <= l; ++i) scale[i] = 1.0;
  const double radixSquared = radix * radix;
  for (bool noConvergence = true; noConvergence;) {
    noConvergence = false;
    for (int i = k; i <= l; ++i) {
      double c = 0.0, r = 0.0;
      for (int j = k; j <= l; ++j) {
        if (j == i) continue;
        c += std::fabs(A(j, i));
        r += std::fabs(A(i, j));
      }
      if (c == 0.0 || r == 0.0) continue;
      double g = r / radix, f = 1.0;
      const double s = c + r;
      while (c < g) {
        f *= radix;
        c *= radixSquared;
      }
      g = r * radix;
      while (c >= g) {
        f /= radix;
        c /= radixSquared;
      }
      if ((c + r) / f < 0.95 * s) {
        g = 1.0 / f;
        scale[i] *= f;
        noConvergence = true;
        for (int j = k; j < n; ++j) A(i, j) *= g;
        for (int j = 0; j <= l; ++j) A(j, i) *= f;
      }
    }
  }
  low = k;
  high = l;
}

// Reduces rows/columns low..high of A to upper Hessenberg form by stabilised
// elementary similarities; multipliers stay below the subdiagonal and the
// row interchanges in perm, for elemhessVectors.
void elemhess(Square A, int n, int low, int high, double* perm) {
  for (int m = low + 1; m < high; ++m) {
    double x = 0.0;
    int i = m;
    for (int j = m; j <= high; ++j) {
      if (std::fabs(A(j, m - 1)) > std::fabs(x)) {
        x = A(j, m - 1);
        i = j;
      }
    }
    perm[m] = i;
    if (i != m) {
      for (int j = m - 1; j < n; ++j) std::swap(A(i, j), A(m, j));
      for (int j = 0; j <= high; ++j) std::swap(A(j, i), A(j, m));
    }
    if (x == 0.0) continue;
    for (i = m + 1; i <= high; ++i) {
      double y = A(i, m - 1);
      if (y == 0.0) continue;
      y /= x;
      A(i, m - 1) = y;
      for (int j = m; j < n; ++j) A(i, j) -= y * A(m, j);
      for (int j = 0; j <= high; ++j) A(j, m) += y * A(j, i);
    }
  }
}

// Accumulates the transformations of elemhess into Z (starting from I).
void elemhessVectors(Square A, Square Z, int n, int low, int high, const double* perm) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) Z(i, j) = i == j ? 1.0 : 0.0;
  for (int mp = high - 1; mp > low; --mp) {
    for (int i = mp + 1; i <= high; ++i) Z(i, mp) = A(i, mp - 1);
    const int i = static_cast<int>(perm[mp]);
    if (i == mp) continue;
    for (int j = mp; j <= high; ++j) {
      Z(mp, j) = Z(i, j);
      Z(i, j) = 0.0;
    }
    Z(i, mp) = 1.0;
  }
}

// Complex division (ar + i ai) / (br + i bi).
void cdiv(double ar, double ai, double br, double bi, double& cr, double& ci) {
  if (std::fabs(br) > std::fabs(bi)) {
    const double r = bi / br, d = br + r * bi;
    cr = (ar + r * ai) / d;
    ci = (ai - r * ar) / d;
  } else {
    const double r = br / bi, d = bi + r * br;
    cr = (r * ar + ai) / d;
    ci = (r * ai - ar) / d;
  }
}

// Back-substitution of the real Schur form H for the eigenvectors, then
// multiplication by the accumulated transformations V.
void schurVectors(Square H, Square V, int nn, int low, int high, const double* d, const double* e,
                  double norm) {
  double p = 0, q = 0, r = 0, s = 0, t = 0, w = 0, x = 0, y = 0, z = 0;
  for (int n = nn - 1; n >= 0; --n) {
    p = d[n];
    q = e[n];
    if (q == 0.0) {
      int l = n;
      H(n, n) = 1.0;
      for (int i = n - 1; i >= 0; --i) {
        w = H(i, i) - p;
        r = 0.0;
        for (int j = l; j <= n; ++j) r += H(i, j) * H(j, n);
        if (e[i] < 0.0) {
          z = w;
          s = r;
          continue;
        }
        l = i;
        if (e[i] == 0.0) {
          H(i, n) = w != 0.0 ? -r / w : -r / (precision * norm);
        } else {
          x = H(i, i + 1);
          y = H(i + 1, i);
          q = (d[i] - p) * (d[i] - p) + e[i] * e[i];
          t = (x * s - z * r) / q;
          H(i, n) = t;
          H(i + 1, n) = std::fabs(x) > std::fabs(z) ? (-r - w * t) / x : (-s - y * t) / z;
        }
        t = std::fabs(H(i, n));
        if ((precision * t) * t > 1.0)
          for (int j = i; j <= n; ++j) H(j, n) /= t;
      }
    } else if (q < 0.0) {
      int l = n - 1;
      if (std::fabs(H(n, n - 1)) > std::fabs(H(n - 1, n))) {
        H(n - 1, n - 1) = q / H(n, n - 1);
        H(n - 1, n) = -(H(n, n) - p) / H(n, n - 1);
      } else {
        cdiv(0.0, -H(n - 1, n), H(n - 1, n - 1) - p, q, H(n - 1, n - 1), H(n - 1, n));
      }
      H(n, n - 1) = 0.0;
      H(n, n) = 1.0;
      for (int i = n - 2; i >= 0; --i) {
        double ra = 0.0, sa = 0.0;
        for (int j = l; j <= n; ++j) {
          ra += H(i, j) * H(j, n - 1);
          sa += H(i, j) * H(j, n);
        }
        w = H(i, i) - p;
        if (e[i] < 0.0) {
          z = w;
          r = ra;
          s = sa;
          continue;
        }
        l = i;
        if (e[i] == 0.0) {
          cdiv(-ra, -sa, w, q, H(i, n - 1), H(i, n));
        } else {
          x = H(i, i + 1);
          y = H(i + 1, i);
          double vr = (d[i] - p) * (d[i] - p) + e[i] * e[i] - q * q;
          const double vi = (d[i] - p) * 2.0 * q;
          if (vr == 0.0 && vi == 0.0)
            vr = precision * norm *
                 (std::fabs(w) + std::fabs(q) + std::fabs(x) + std::fabs(y) + std::fabs(z));
          cdiv(x * r - z * ra + q * sa, x * s - z * sa - q * ra, vr, vi, H(i, n - 1), H(i, n));
          if (std::fabs(x) > std::fabs(z) + std::fabs(q)) {
            H(i + 1, n - 1) = (-ra - w * H(i, n - 1) + q * H(i, n)) / x;
            H(i + 1, n) = (-sa - w * H(i, n) - q * H(i, n - 1)) / x;
          } else {
            cdiv(-r - y * H(i, n - 1), -s - y * H(i, n), z, q, H(i + 1, n - 1), H(i + 1, n));
          }
        }
        t = std::max(std::fabs(H(i, n - 1)), std::fabs(H(i, n)));
        if ((precision * t) * t > 1.0) {
          for (int j = i; j <= n; ++j) {
            H(j, n - 1) /= t;
            H(j, n) /= t;
          }
        }
      }
    }
  }
  for (int i = 0; i < nn; ++i)
    if (i < low || i > high)
      for (int j = i; j < nn; ++j) V(i, j) = H(i, j);
  for (int j = nn - 1; j >= low; --j) {
    for (int i = low; i <= high; ++i) {
      z = 0.0;
      for (int k = low; k <= std::min(j, high); ++k) z += V(i, k) * H(k, j);
      V(i, j) = z;
    }
  }
}

// The double-shift QR iteration over the upper Hessenberg H: the rows and
// columns low..high are still to be reduced; V accumulates the
// transformations (with job set, the caller turns it into the eigenvectors).
struct QrIteration {
  Square H;
  Square V;
  int nn;
  int low;
  int high;
  double* d;  // real parts of the eigenvalues found
  double* e;  // their imaginary parts
  double norm = 0.0;
  double exshift = 0.0;  // the sum of the exceptional shifts so far
};

// The norm of H, summed over its Hessenberg part; the rows outside
// low..high are isolated eigenvalues already.
void takeIsolatedRoots(QrIteration& qr) {
  for (int i = 0; i < qr.nn; ++i) {
    if (i < qr.low || i > qr.high) {
      qr.d[i] = qr.H(i, i);
      qr.e[i] = 0.0;
    }
    for (int j = std::max(i - 1, 0); j < qr.nn; ++j) qr.norm += std::fabs(qr.H(i, j));
  }
}

// The lowest row l of the unreduced block that ends at row n: the
// subdiagonal element at l is negligible (or l is low).
int blockStart(const QrIteration& qr, int n) {
  int l = n;
  while (l > qr.low) {
    double s = std::fabs(qr.H(l - 1, l - 1)) + std::fabs(qr.H(l, l));
    if (s == 0.0) s = qr.norm;
    if (std::fabs(qr.H(l, l - 1)) <= precision * s) break;
    --l;
  }
  return l;
}

// A 1 x 1 block: the eigenvalue at row n.
void takeOneRoot(QrIteration& qr, int n) {
  Square H = qr.H;
  H(n, n) += qr.exshift;
  qr.d[n] = H(n, n);
  qr.e[n] = 0.0;
}

// A 2 x 2 block at rows n-1, n: two real eigenvalues, whose rotation is
// applied to H and V, or a complex pair.
void takeRootPair(QrIteration& qr, int n) {
  Square H = qr.H, V = qr.V;
  double* d = qr.d;
  double* e = qr.e;
  const double w = H(n, n - 1) * H(n - 1, n);
  double p = (H(n - 1, n - 1) - H(n, n)) / 2.0;
  double q = p * p + w;
  double z = std::sqrt(std::fabs(q));
  H(n, n) += qr.exshift;
  H(n - 1, n - 1) += qr.exshift;
  double x = H(n, n);
  if (q < 0.0) {
    d[n - 1] = d[n] = x + p;
    e[n - 1] = z;
    e[n] = -z;
    return;
  }
  z = p >= 0.0 ? p + z : p - z;
  d[n - 1] = x + z;
  d[n] = z != 0.0 ? x - w / z : d[n - 1];
  e[n - 1] = e[n] = 0.0;
  x = H(n, n - 1);
  const double s = std::fabs(x) + std::fabs(z);
  p = x / s;
  q = z / s;
  const double r = std::sqrt(p * p + q * q);
  p /= r;
  q /= r;
  for (int j = n - 1; j < qr.nn; ++j) {
    z = H(n - 1, j);
    H(n - 1, j) = q * z + p * H(n, j);
    H(n, j) = q * H(n, j) - p * z;
  }
  for (int i = 0; i <= n; ++i) {
    z = H(i, n - 1);
    H(i, n - 1) = q * z + p * H(i, n);
    H(i, n) = q * H(i, n) - p * z;
  }
  for (int i = qr.low; i <= qr.high; ++i) {
    z = V(i, n - 1);
    V(i, n - 1) = q * z + p * V(i, n);
    V(i, n) = q * V(i, n) - p * z;
  }
}

// The shifts of a QR step on the block l..n (x, y and the product w of the
// last 2 x 2 block); on the 10th and 20th iteration an exceptional shift,
// to break a cycle of the standard ones.
struct Shifts {
  double x, y, w;
};
Shifts shiftsOf(QrIteration& qr, int l, int n, int iteration) {
  Square H = qr.H;
  Shifts shift{H(n, n), 0.0, 0.0};
  if (l < n) {
    shift.y = H(n - 1, n - 1);
    shift.w = H(n, n - 1) * H(n - 1, n);
  }
  if (iteration == 10 || iteration == 20) {
    qr.exshift += shift.x;
    for (int i = qr.low; i <= n; ++i) H(i, i) -= shift.x;
    const double s = std::fabs(H(n, n - 1)) + std::fabs(H(n - 1, n - 2));
    shift.x = shift.y = 0.75 * s;
    shift.w = -0.4375 * s * s;
  }
  return shift;
}

// Where the double-shift step starts: the row m at or above n - 2 below
// which two consecutive subdiagonal elements are small, and the first
// column (p, q, r) of the shifted matrix there, scaled.
struct StepStart {
  int m;
  double p, q, r;
};
StepStart stepStart(const QrIteration& qr, int l, int n, const Shifts& shift) {
  Square H = qr.H;
  StepStart start{n - 2, 0.0, 0.0, 0.0};
  for (int& m = start.m; m >= l; --m) {
    const double z = H(m, m);
    double r = shift.x - z;
    double s = shift.y - z;
    double p = (r * s - shift.w) / H(m + 1, m) + H(m, m + 1);
    double q = H(m + 1, m + 1) - z - r - s;
    r = H(m + 2, m + 1);
    s = std::fabs(p) + std::fabs(q) + std::fabs(r);
    start.p = p /= s;
    start.q = q /= s;
    start.r = r /= s;
    if (m == l) break;
    if (std::fabs(H(m, m - 1)) * (std::fabs(q) + std::fabs(r)) <=
        precision * (std::fabs(p) *
                     (std::fabs(H(m - 1, m - 1)) + std::fabs(z) + std::fabs(H(m + 1, m + 1)))))
      break;
  }
  return start;
}

// A Householder reflection of order three (two when `third` is false), as
// the double-shift step forms it.
struct Reflection {
  double x, y, z, q, r;
  bool third;
};

// Applies the reflection to columns k, k+1 (and k+2) of M, rows first..last.
void reflectColumns(Square M, int k, int first, int last, const Reflection& h) {
  for (int i = first; i <= last; ++i) {
    double p = h.x * M(i, k) + h.y * M(i, k + 1);
    if (h.third) {
      p += h.z * M(i, k + 2);
      M(i, k + 2) -= p * h.r;
    }
    M(i, k) -= p;
    M(i, k + 1) -= p * h.q;
  }
}

// One double-shift QR step on rows and columns m..n of the block l..n: the
// bulge is chased down by Householder reflections of order three (two at
// the last row), applied to H and accumulated in V.
void doubleShiftStep(QrIteration& qr, int l, int n, const StepStart& start) {
  Square H = qr.H, V = qr.V;
  const int m = start.m;
  double p = start.p, q = start.q, r = start.r;
  double s = 0, x = 0, y = 0, z = 0;
  for (int i = m + 2; i <= n; ++i) {
    H(i, i - 2) = 0.0;
    if (i > m + 2) H(i, i - 3) = 0.0;
  }
  for (int k = m; k <= n - 1; ++k) {
    const bool notlast = k != n - 1;
    if (k != m) {
      p = H(k, k - 1);
      q = H(k + 1, k - 1);
      r = notlast ? H(k + 2, k - 1) : 0.0;
      x = std::fabs(p) + std::fabs(q) + std::fabs(r);
      if (x == 0.0) continue;
      p /= x;
      q /= x;
      r /= x;
    }
    s = std::sqrt(p * p + q * q + r * r);
    if (p < 0.0) s = -s;
    if (s == 0.0) continue;
    if (k != m)
      H(k, k - 1) = -s * x;
    else if (l != m)
      H(k, k - 1) = -H(k, k - 1);
    p += s;
    x = p / s;
    y = q / s;
    z = r / s;
    q /= p;
    r /= p;
    for (int j = k; j < qr.nn; ++j) {
      p = H(k, j) + q * H(k + 1, j);
      if (notlast) {
        p += r * H(k + 2, j);
        H(k + 2, j) -= p * z;
      }
      H(k, j) -= p * x;
      H(k + 1, j) -= p * y;
    }
    const Reflection reflection{x, y, z, q, r, notlast};
    reflectColumns(H, k, 0, std::min(n, k + 3), reflection);
    reflectColumns(V, k, qr.low, qr.high, reflection);
  }
}

// Eigenvalues (d + i e) of the upper Hessenberg H by the double-shift QR
// algorithm; with job set, V (holding the Hessenberg transformations) becomes
// the eigenvector matrix, complex pairs as (real, imaginary) column pairs.
// Returns false when an eigenvalue fails to converge.
bool realeig(int job, Square H, Square V, int nn, int low, int high, double* d, double* e) {
  QrIteration qr{H, V, nn, low, high, d, e};
  takeIsolatedRoots(qr);
  int n = high, iteration = 0;
  while (n >= low) {
    const int l = blockStart(qr, n);
    if (l == n || l == n - 1) {
      // The block has split off one eigenvalue, or two.
      if (l == n)
        takeOneRoot(qr, n);
      else
        takeRootPair(qr, n);
      n = l - 1;
      iteration = 0;
      continue;
    }
    if (iteration == maxIterationsPerRoot) return false;
    const Shifts shift = shiftsOf(qr, l, n, iteration);
    ++iteration;
    doubleShiftStep(qr, l, n, stepStart(qr, l, n, shift));
  }
  if (job && qr.norm != 0.0) schurVectors(H, V, nn, low, high, d, e, qr.norm);
  return true;
}

// Undoes the balancing on the rows of the eigenvectors Z.
void unbalance(Square Z, int n, int low, int high, const double* scale) {
  for (int i = low; i <= high; ++i) {
    const double s = scale[i];
    for (int j = 0; j < n; ++j) Z(i, j) *= s;
  }
  for (int ii = 0; ii < n; ++ii) {
    int i = ii;
    if (i >= low && i <= high) continue;
    if (i < low) i = low - 1 - ii;
    const int k = static_cast<int>(scale[i]);
    if (k == i) continue;
    for (int j = 0; j < n; ++j) std::swap(Z(i, j), Z(k, j));
  }
}

}  // namespace

int Eigen(int job, double* A, int n, double* rr, double* ri, double* vr, double* vi, double* work) {
  // Without eigenvectors the QR steps still update a transformation matrix;
  // give them scratch space instead of the caller's (possibly absent) arrays.
  std::vector<double> scratch;
  if (!job) scratch.assign(static_cast<std::size_t>(n) * n, 0.0);
  Square a{A, n}, v{job ? vr : scratch.data(), n}, vim{vi, n};
  int low = 0, high = n - 1;
  double* scale = work;
  double* perm = work + n;
  balance(a, n, low, high, scale);
  elemhess(a, n, low, high, perm);
  if (job) elemhessVectors(a, v, n, low, high, perm);
  // The multipliers below the subdiagonal are no part of the Hessenberg matrix.
  for (int i = 2; i < n; ++i)
    for (int j = 0; j < i - 1; ++j) a(i, j) = 0.0;
  if (!realeig(job, a, v, n, low, high, rr, ri)) return -1;
  if (job) {
    unbalance(v, n, low, high, scale);
    // Complex pairs come as (real, imaginary) column pairs: split them.
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) vim(i, j) = 0.0;
    }
    for (int j = 0; j + 1 < n; ++j) {
      if (ri[j] == 0.0) continue;
      for (int i = 0; i < n; ++i) {
        const double re = v(i, j), im = v(i, j + 1);
        v(i, j) = v(i, j + 1) = re;
        vim(i, j) = im;
        vim(i, j + 1) = -im;
      }
      ++j;
    }
  }
  // Decreasing real parts, by selection.
  for (int i = 0; i < n; ++i) {
    int best = i;
    for (int j = i + 1; j < n; ++j)
      if (rr[j] > rr[best]) best = j;
    if (best == i) continue;
    std::swap(rr[i], rr[best]);
    std::swap(ri[i], ri[best]);
    if (job) {
      for (int k = 0; k < n; ++k) {
        std::swap(v(k, i), v(k, best));
        std::swap(vim(k, i), vim(k, best));
      }
    }
  }
  for (int i = 0; i < n; ++i)
    if (std::fabs(ri[i]) > complexThreshold) return 1;
  return 0;
}

int Matinv(double* x, int n, int m, double* work) {
  auto at = [x, m](int i, int j) -> double& { return x[static_cast<std::size_t>(i) * m + j]; };
  double* pivotRow = work;
  for (int i = 0; i < n; ++i) {
    double largest = 0.0;
    int row = i;
    for (int j = i; j < n; ++j) {
      if (std::fabs(at(j, i)) > largest) {
        largest = std::fabs(at(j, i));
        row = j;
      }
    }
    pivotRow[i] = row;
    if (largest < 1e-10) {
      logText("\n . Determinant becomes zero at %3d.\n", i + 1);
      logText("\n . Cannot invert the matrix of eigen vectors.");
      logText("\n");
      return 0;
    }
    if (row != i)
      for (int j = 0; j < n; ++j) std::swap(at(i, j), at(row, j));
    const double inverse = 1.0 / at(i, i);
    at(i, i) = 1.0;
    for (int j = 0; j < n; ++j) at(i, j) *= inverse;
    for (int j = 0; j < n; ++j) {
      if (j == i) continue;
      const double factor = at(j, i);
      if (factor == 0.0) continue;
      at(j, i) = 0.0;
      for (int k = 0; k < n; ++k) at(j, k) -= factor * at(i, k);
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    const int row = static_cast<int>(pivotRow[i]);
    if (row == i) continue;
    for (int j = 0; j < n; ++j) std::swap(at(j, i), at(j, row));
  }
  return 1;
}

}  // namespace dendrix
