#include "distance/ml_distance.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "core/fatal.h"
#include "core/format.h"
#include "core/parallel.h"
#include "core/progress.h"
#include "distance/aa_models.h"
#include "distance/pair_likelihood.h"
#include "sequence/site_patterns.h"

namespace dendrix {

namespace {

// Messages of this module, by condition. fixedLabelLine is reported with
// "p_lk" and lineFrequencySum: fixed labels of the condition, kept byte for
// byte, not a file and line of this project.
namespace messages {
const char* const tooManyIterations = "Too many iterations in BRENT.";
const char* const frequencySum = "\n . sum = %f.\n";
const char* const fixedLabelLine = "\n Error: file %s at line %d.\n";
}  // namespace messages

constexpr double goldenFraction = 0.381966;
constexpr double brentZero = 1e-10;
constexpr int brentHardLimit = 10000;
constexpr int lineFrequencySum = 107;

// One of "X?-.": a site without a comparable state for the start values.
// A table, since every pair reads every site of both sequences.
struct GapLike {
  bool of[256] = {};
  GapLike() {
    for (unsigned char c : std::string("X?-.")) of[c] = true;
  }
};
const GapLike gapLike;

bool isGapLike(char c) { return gapLike.of[static_cast<unsigned char>(c)]; }

// The pair frequencies of sequences i and j as the cells of their table:
// F(a, b) sums the weights of the patterns where i has state a and j state
// b, divided by their total. A pattern where either sequence has no state
// (X, gaps, "?") takes no part, exactly as when the pair is compacted and its
// ambiguous patterns hidden. The weights are whole numbers, so their sums
// are exact in any type. `sums` (ns x ns) and `seen` (a bit per state b for
// each row a: one word, as ns is the 20 amino acids) are the caller's, zero,
// and are left zero.
void pairFrequencies(const std::vector<signed char>& states, int nPatterns, const int* weights,
                     int i, int j, const Model* model, std::vector<long long>& sums,
                     std::vector<std::uint64_t>& seen, PairCells& cells) {
  const int ns = model->ns;
  const signed char* x = states.data() + static_cast<std::size_t>(i) * nPatterns;
  const signed char* y = states.data() + static_cast<std::size_t>(j) * nPatterns;
  long long total = 0;
  for (int p = 0; p < nPatterns; ++p) {
    if (x[p] < 0 || y[p] < 0 || weights[p] == 0) continue;
    sums[x[p] * ns + y[p]] += weights[p];
    seen[x[p]] |= std::uint64_t{1} << y[p];
    total += weights[p];
  }
  cells.state.clear();
  cells.other.clear();
  cells.f.clear();
  for (int a = 0; a < ns; ++a) {
    for (std::uint64_t bits = seen[a]; bits != 0; bits &= bits - 1) {
      const int b = std::countr_zero(bits);
      cells.state.push_back(a);
      cells.other.push_back(b);
      cells.f.push_back(static_cast<double>(sums[a * ns + b]) / static_cast<double>(total));
      sums[a * ns + b] = 0;
    }
    seen[a] = 0;
  }
  layoutCells(model, cells);
}

}  // namespace

void PMat_Zero_Br_Len(Model* model, double* pij) {
  const int ns = model->ns;
  for (int i = 0; i < ns; ++i)
    for (int j = 0; j < ns; ++j) pij[i * ns + j] = i == j ? 1.0 : 0.0;
}

void PMat_Empirical(double l, Model* model, double* pij) {
  const int ns = model->ns;
  struct Eigen* eigen = model->eigen;
  double* e = eigen->eValIm.data();
  double* Ue = eigen->rEVectIm.data();
  const double* U = eigen->rEVect.data();
  const double* V = eigen->lEVect.data();
  eigenFactors(l, model, e);
  for (int i = 0; i < ns; ++i)
    for (int k = 0; k < ns; ++k) Ue[i * ns + k] = U[i * ns + k] * e[k];
  for (int i = 0; i < ns; ++i) {
    for (int j = 0; j < ns; ++j) {
      double sum = 0.0;
      for (int k = 0; k < ns; ++k) sum += Ue[i * ns + k] * V[k * ns + j];
      pij[i * ns + j] = std::max(sum, minTransitionProbability);
    }
  }
}

void PMat(double l, Model* model, double* pij) {
  if (l < minBranchLength)
    PMat_Zero_Br_Len(model, pij);
  else
    PMat_Empirical(l, model, pij);
}

double Lk_Dist(const double* F, double d, const Model* model) {
  PairCells cells;
  PairScratch scratch;
  pairCells(F, model, cells);
  return pairLikelihood(cells, d, model, scratch);
}

namespace {

// The likelihood of the table F for a search, its cells gathered once.
PairLikelihood tableLikelihood(const double* F, const Model* model) {
  auto cells = std::make_shared<PairCells>();
  auto scratch = std::make_shared<PairScratch>();
  pairCells(F, model, *cells);
  return [=](double d) { return pairLikelihood(*cells, d, model, *scratch); };
}

// Brent's search behind Dist_F_Brent. Returns false, leaving *dist and
// *value at the last point tried, when the hard iteration limit is reached;
// the caller decides how the run ends, so that a worker thread never does.
bool brentSearch(double ax, double bx, double cx, double tol, int maxIter, double* dist,
                 const PairLikelihood& lnL, double* value) {
  double a = std::min(ax, cx), b = std::max(ax, cx);
  double x = bx, w = bx, v = bx;
  double fx = -lnL(std::fabs(bx));
  double fw = fx, fv = fx;
  double e = 0.0, d = 0.0;
  double previous = bx, beforePrevious = bx;  // points evaluated in the last two iterations
  for (int iter = 1; iter <= brentHardLimit; ++iter) {
    const double xm = 0.5 * (a + b);
    const double tol1 = tol * std::fabs(x) + brentZero;
    const double tol2 = 2.0 * tol1;
    if (iter > 1 && std::fabs(previous - beforePrevious) < minBranchLength) {
      *dist = x;
      *value = fx;
      return true;
    }
    if (std::fabs(e) > tol1) {
      double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) p = -p;
      q = std::fabs(q);
      const double stepBeforeLast = e;
      e = d;
      if (std::fabs(p) >= std::fabs(0.5 * q * stepBeforeLast) || p <= q * (a - x) ||
          p >= q * (b - x)) {
        e = x >= xm ? a - x : b - x;
        d = goldenFraction * e;
      } else {
        d = p / q;
        const double u = x + d;
        if (u - a < tol2 || b - u < tol2) d = xm - x >= 0.0 ? tol1 : -tol1;
      }
    } else {
      e = x >= xm ? a - x : b - x;
      d = goldenFraction * e;
    }
    double u = std::fabs(d) >= tol1 ? x + d : x + (d >= 0.0 ? tol1 : -tol1);
    if (u < minBranchLength) u = minBranchLength;
    *dist = std::fabs(u);
    const double fu = -lnL(std::fabs(u));
    beforePrevious = previous;
    previous = u;
    if (fu <= fx) {
      if (iter > maxIter) {
        *value = fu;
        return true;
      }
      if (u >= x)
        a = x;
      else
        b = x;
      v = w;
      fv = fw;
      w = x;
      fw = fx;
      x = u;
      fx = fu;
    } else {
      if (u < x)
        a = u;
      else
        b = u;
      if (fu <= fw || w == x) {
        v = w;
        fv = fw;
        w = u;
        fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u;
        fv = fu;
      }
    }
  }
  *value = fx;
  return false;
}

}  // namespace

bool optimiseDistance(double* dist, const PairLikelihood& lnL) {
  if (*dist < minBranchLength) *dist = minBranchLength;
  // The search covers a factor 10 on each side of the start. An optimum
  // beyond it (a saturated pair starts at 0.1 whatever its divergence) would
  // be cut at the end of the bracket, so the search goes on from there until
  // the optimum lies inside, or past the largest distance reported.
  constexpr double nearEnd = 1e-3;
  for (int round = 0; round < 16; ++round) {
    const double d = *dist;
    double value = 0.0;
    if (!brentSearch(10.0 * d, d, 0.1 * d, 1e-10, 1000, dist, lnL, &value)) return false;
    const bool atTop = *dist >= 10.0 * d * (1.0 - nearEnd) && *dist < maxDistance;
    const bool atBottom = *dist <= 0.1 * d * (1.0 + nearEnd) && 0.1 * d > minBranchLength;
    if (!atTop && !atBottom) break;
  }
  return true;
}

namespace {

// The start values of JC69_Dist for row i (pairs i, j > i). Rows write
// disjoint cells, so they can be computed side by side. gaps[i][p] tells
// whether the site at pattern p of sequence i holds one of "X?-.". The
// weights are whole numbers, so their sums are exact in any order.
void poissonRow(const Cseq* cseq, const Model* model, const std::vector<std::vector<char>>& gaps,
                int i, Mat* mat) {
  const int n = cseq->nSeqs;
  const int step = model->stepSize;
  const double k = model->ns;
  const std::string& x = cseq->seqs[i]->state;
  const char* gx = gaps[static_cast<std::size_t>(i)].data();
  const int* weights = cseq->weights.data();
  for (int j = i + 1; j < n; ++j) {
    const std::string& y = cseq->seqs[j]->state;
    const char* gy = gaps[static_cast<std::size_t>(j)].data();
    long long comparable = 0, differing = 0;
    for (int p = 0; p < cseq->nPatterns; p += step) {
      if (gx[p] | gy[p]) continue;
      comparable += weights[p];
      bool differs = false;
      for (int s = 0; s < step && !differs; ++s) differs = x[p + s] != y[p + s];
      if (differs) differing += weights[p];
    }
    const double P =
        comparable > 0 ? static_cast<double>(differing) / static_cast<double>(comparable) : 1.0;
    const double argument = 1.0 - (k / (k - 1.0)) * P;
    double d = maxDistance;
    if (argument > 0.0) d = std::min(-((k - 1.0) / k) * std::log(argument), maxDistance);
    mat->P[i][j] = mat->P[j][i] = P;
    mat->dist[i][j] = mat->dist[j][i] = d;
  }
}

Mat* poissonDistances(Cseq* cseq, const Model* model, int threads) {
  const int n = cseq->nSeqs;
  const int step = model->stepSize;
  Mat* mat = Make_Mat(n);
  Init_Mat(mat, cseq);
  // Whether a site has a gap, once per pattern of each sequence.
  std::vector<std::vector<char>> gaps(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const std::string& x = cseq->seqs[i]->state;
    std::vector<char>& g = gaps[static_cast<std::size_t>(i)];
    g.assign(static_cast<std::size_t>(cseq->nPatterns), 0);
    for (int p = 0; p < cseq->nPatterns; p += step)
      for (int s = 0; s < step && !g[p]; ++s) g[p] = isGapLike(x[p + s]);
  }
  // Row i holds n - 1 - i pairs: one row at a time keeps the late, short
  // rows from idling workers behind one long chunk.
  parallelFor(
      static_cast<std::size_t>(n), threads,
      [&](std::size_t i, int) { poissonRow(cseq, model, gaps, static_cast<int>(i), mat); }, 1);
  return mat;
}

// Pair k of the upper triangle in row order: (0,1), (0,2), ..., (1,2), ...
// rowStart[i] is the number of the pair (i, i + 1).
void pairOfIndex(const std::vector<std::size_t>& rowStart, std::size_t k, int& i, int& j) {
  const auto row = std::upper_bound(rowStart.begin(), rowStart.end(), k) - rowStart.begin();
  i = static_cast<int>(row) - 1;
  j = i + 1 + static_cast<int>(k - rowStart[static_cast<std::size_t>(i)]);
}

// The first pair, in row order, whose distance could not be computed: the
// failure a run on one thread stops at.
struct PairFailure {
  std::mutex lock;
  std::size_t pair = SIZE_MAX;
  bool searchLimit = false;  // else a frequency sum away from 0 and 1
  double sum = 0.0;

  void record(std::size_t k, bool limit, double frequencySum) {
    std::lock_guard<std::mutex> hold(lock);
    if (k >= pair) return;
    pair = k;
    searchLimit = limit;
    sum = frequencySum;
  }
};

}  // namespace

double Dist_F_Brent(double ax, double bx, double cx, double tol, int maxIter, double* dist,
                    const double* F, const Model* model) {
  double value = 0.0;
  if (!brentSearch(ax, bx, cx, tol, maxIter, dist, tableLikelihood(F, model), &value))
    Exit(messages::tooManyIterations);
  return value;
}

void Opt_Dist_F(double* dist, const double* F, const Model* model) {
  if (!optimiseDistance(dist, tableLikelihood(F, model))) Exit(messages::tooManyIterations);
}

Mat* JC69_Dist(Cseq* cseq, Model* model) { return poissonDistances(cseq, model, 1); }

Mat* ML_Dist(Cseq* cseq, Model* model, int threads) {
  const int n = cseq->nSeqs;
  const int ns = model->ns;
  const int nPatterns = cseq->nPatterns;
  Mat* mat = poissonDistances(cseq, model, threads);
  std::fill(model->gammaRR.begin(), model->gammaRR.end(), 1.0);
  std::fill(model->gammaRProba.begin(), model->gammaRProba.end(), 1.0);

  // States of every sequence at every pattern, once: the pair loop then
  // reads small integers instead of symbols.
  std::vector<signed char> states(static_cast<std::size_t>(n) * nPatterns);
  for (int i = 0; i < n; ++i)
    for (int p = 0; p < nPatterns; ++p)
      states[static_cast<std::size_t>(i) * nPatterns + p] = static_cast<signed char>(
          Assign_State(cseq->seqs[i]->state.data() + p, model->dataType, model->stepSize));

  // From here on the model is only read, so every worker shares it; the pair
  // frequencies are each worker's own. A pair's distance depends on nothing
  // but its two rows of states, whichever worker computes it.
  std::vector<std::size_t> rowStart(static_cast<std::size_t>(std::max(n - 1, 0)));
  for (int i = 1; i < n - 1; ++i)
    rowStart[static_cast<std::size_t>(i)] =
        rowStart[static_cast<std::size_t>(i) - 1] + static_cast<std::size_t>(n - i);
  const std::size_t pairs = static_cast<std::size_t>(n) * static_cast<std::size_t>(n - 1) / 2;
  const int workers = parallelWorkers(pairs, threads);
  struct WorkerSpace {
    std::vector<long long> sums;
    std::vector<std::uint64_t> seen;
    PairCells cells;
    PairScratch scratch;
  };
  std::vector<WorkerSpace> space(static_cast<std::size_t>(workers));
  for (WorkerSpace& w : space) {
    w.sums.assign(static_cast<std::size_t>(ns) * ns, 0);
    w.seen.assign(static_cast<std::size_t>(ns), 0);
  }
  PairFailure failure;
  const Model* shared = model;
  auto pairDistance = [&](std::size_t k, int worker) {
    int i = 0, j = 0;
    pairOfIndex(rowStart, k, i, j);
    WorkerSpace& w = space[static_cast<std::size_t>(worker)];
    double d = mat->dist[i][j];
    if (d == maxDistance || d < 0.0) d = 0.1;
    pairFrequencies(states, nPatterns, cseq->weights.data(), i, j, shared, w.sums, w.seen, w.cells);
    // The empty cells add nothing: the sum of the whole table, bit for bit.
    double sum = 0.0;
    for (double v : w.cells.f) sum += v;
    if (sum < 0.001) {
      d = -1.0;
    } else if (sum > 0.999 && sum < 1.001) {
      const auto lnL = [&](double x) { return pairLikelihood(w.cells, x, shared, w.scratch); };
      if (!optimiseDistance(&d, lnL)) failure.record(k, true, sum);
    } else {
      failure.record(k, false, sum);
    }
    if (d >= maxDistance) d = maxDistance;
    mat->dist[i][j] = mat->dist[j][i] = d;
    progressStep();
  };
  // Pairs cost about the same: chunks of the default size balance well.
  parallelFor(pairs, threads, pairDistance);

  if (failure.pair != SIZE_MAX) {
    Free_Mat(mat);
    if (failure.searchLimit) Exit(messages::tooManyIterations);
    Fatal(strFormat(messages::frequencySum, failure.sum) +
          strFormat(messages::fixedLabelLine, "p_lk", lineFrequencySum));
  }
  return mat;
}

}  // namespace dendrix
