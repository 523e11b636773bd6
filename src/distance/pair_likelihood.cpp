#include "distance/pair_likelihood.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "distance/ml_distance.h"
#include "sequence/model.h"

namespace dendrix {

namespace {

constexpr int lanes = PairCells::lanes;

double clampLength(double l) { return std::min(std::max(l, minBranchLength), maxBranchLength); }

// Lanes as one value of the compiler's vector extension: element-wise
// products and sums, each rounded exactly as the scalar ones, whatever the
// width (two lanes fill an SSE2 register, four an AVX one). The AVX2 path
// enables no fused multiply-add and this file is built with
// -ffp-contract=off, so every product is rounded before its sum as in the
// written-out loops, whatever the target flags.
using Two = double __attribute__((vector_size(2 * sizeof(double))));
using Four = double __attribute__((vector_size(4 * sizeof(double))));
static_assert(lanes == 4);

// P_c(a, b) of the lanes of `G` blocks from `first` on, their sums side by
// side so that their chains of additions overlap. The lanes of a block share
// their row's U(a, k) e(k) and add their terms in increasing k.
template <typename Vec, int G>
[[gnu::always_inline]] inline void blockGroup(const PairCells& cells, const double* ue,
                                              std::size_t first, double* p) {
  constexpr int width = sizeof(Vec) / sizeof(double);
  constexpr int parts = lanes / width;
  const int ns = cells.ns;
  const double* row[G];
  const double* column[G];
  Vec sum[G][parts];
  for (int g = 0; g < G; ++g) {
    row[g] = ue + static_cast<std::ptrdiff_t>(cells.blockRow[first + g]) * ns;
    column[g] = cells.columns.data() + (first + g) * ns * lanes;
    for (int q = 0; q < parts; ++q) sum[g][q] = Vec{};
  }
  for (int k = 0; k < ns; ++k) {
    for (int g = 0; g < G; ++g) {
      for (int q = 0; q < parts; ++q) {
        Vec v;
        std::memcpy(&v, column[g] + static_cast<std::ptrdiff_t>(k) * lanes + q * width, sizeof v);
        sum[g][q] += row[g][k] * v;
      }
    }
  }
  for (int g = 0; g < G; ++g)
    for (int q = 0; q < parts; ++q)
      std::memcpy(p + (first + g) * lanes + static_cast<std::size_t>(q) * width, &sum[g][q],
                  sizeof(Vec));
}

// U(a, k) e(k) of the rows in use into ue, then P_c(a, b) of every lane:
// groups of eight chains of sums (four AVX or eight SSE2 registers), then
// smaller ones for the blocks left.
template <typename Vec>
[[gnu::always_inline]] inline void everyBlock(const PairCells& cells, const double* U,
                                              const double* e, double* ue, double* p) {
  const int ns = cells.ns;
  for (int a : cells.rows)
    for (int k = 0; k < ns; ++k) ue[a * ns + k] = U[a * ns + k] * e[k];
  constexpr int group = 8 * static_cast<int>(sizeof(Vec) / sizeof(double)) / lanes;
  const std::size_t blocks = cells.blockRow.size();
  std::size_t block = 0;
  for (; block + group <= blocks; block += group) blockGroup<Vec, group>(cells, ue, block, p);
  if (block + group / 2 <= blocks) {
    blockGroup<Vec, group / 2>(cells, ue, block, p);
    block += group / 2;
  }
  if constexpr (group >= 4) {
    if (block + group / 4 <= blocks) {
      blockGroup<Vec, group / 4>(cells, ue, block, p);
      block += group / 4;
    }
  }
  for (; block < blocks; ++block) blockGroup<Vec, 1>(cells, ue, block, p);
}

void everyBlockTwo(const PairCells& cells, const double* U, const double* e, double* ue,
                   double* p) {
  everyBlock<Two>(cells, U, e, ue, p);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void everyBlockFour(const PairCells& cells, const double* U,
                                            const double* e, double* ue, double* p) {
  everyBlock<Four>(cells, U, e, ue, p);
}
const bool haveFour = __builtin_cpu_supports("avx2");
#endif

// P_c(a, b) of every lane of every block for the factors in scratch.e.
void blockProbabilities(const PairCells& cells, const Model* model, PairScratch& scratch) {
  const double* U = model->eigen->rEVect.data();
#if defined(__x86_64__) || defined(__i386__)
  if (haveFour && !scratch.twoLanes) {
    everyBlockFour(cells, U, scratch.e.data(), scratch.ue.data(), scratch.p.data());
    return;
  }
#endif
  everyBlockTwo(cells, U, scratch.e.data(), scratch.ue.data(), scratch.p.data());
}

}  // namespace

void eigenFactors(double l, const Model* model, double* e) {
  const struct Eigen* eigen = model->eigen;
  const double alpha = model->alpha;
  for (int k = 0; k < model->ns; ++k) {
    const double lambda = eigen->eVal[k];
    e[k] = alpha == 0.0 ? std::exp(lambda * l) : std::pow(alpha / (alpha - lambda * l), alpha);
  }
}

void pairCells(const double* F, const Model* model, PairCells& cells) {
  const int ns = model->ns;
  cells.state.clear();
  cells.other.clear();
  cells.f.clear();
  for (int a = 0; a < ns; ++a) {
    for (int b = 0; b < ns; ++b) {
      if (F[a * ns + b] == 0.0) continue;
      cells.state.push_back(a);
      cells.other.push_back(b);
      cells.f.push_back(F[a * ns + b]);
    }
  }
  layoutCells(model, cells);
}

void layoutCells(const Model* model, PairCells& cells) {
  const int ns = model->ns;
  const double* V = model->eigen->lEVect.data();
  const std::size_t n = cells.state.size();
  const std::size_t blockSize = static_cast<std::size_t>(ns) * lanes;
  cells.ns = ns;
  cells.slot.resize(n);
  cells.blockRow.clear();
  cells.rows.clear();
  for (std::size_t first = 0; first < n;) {
    const int a = cells.state[first];
    std::size_t end = first;
    while (end < n && cells.state[end] == a) ++end;
    cells.rows.push_back(a);
    for (std::size_t start = first; start < end; start += lanes) {
      const int used = static_cast<int>(std::min<std::size_t>(lanes, end - start));
      const std::size_t block = cells.blockRow.size();
      cells.blockRow.push_back(a);
      // Grown only: every lane below is written, the unused ones with 0.
      if (cells.columns.size() < (block + 1) * blockSize)
        cells.columns.resize((block + 1) * blockSize);
      double* column = cells.columns.data() + block * blockSize;
      int b[lanes] = {};
      for (int l = 0; l < used; ++l) {
        cells.slot[start + l] = static_cast<int>(block) * lanes + l;
        b[l] = cells.other[start + l];
      }
      for (int k = 0; k < ns; ++k)
        for (int l = 0; l < lanes; ++l) column[k * lanes + l] = l < used ? V[k * ns + b[l]] : 0.0;
    }
    first = end;
  }
}

double pairLikelihood(const PairCells& cells, double d, const Model* model, PairScratch& scratch) {
  const int ns = cells.ns;
  const std::size_t n = cells.f.size();
  scratch.e.resize(static_cast<std::size_t>(ns));
  scratch.ue.resize(static_cast<std::size_t>(ns) * ns);
  scratch.p.resize(cells.blockRow.size() * lanes);
  const double* p = scratch.p.data();
  const double* pi = model->pi.data();
  const int* state = cells.state.data();
  const int* slot = cells.slot.data();
  // The sums over categories, the last one's term added as the logarithm is
  // taken; the sum starts at 0.0 as a written-out loop's would.
  const int last = model->nCatg - 1;
  if (last > 0) scratch.site.assign(n, 0.0);
  double* site = scratch.site.data();
  for (int c = 0; c <= last; ++c) {
    eigenFactors(clampLength(d * model->gammaRR[c]), model, scratch.e.data());
    blockProbabilities(cells, model, scratch);
    const double weight = model->gammaRProba[c];
    if (c < last) {
      for (std::size_t i = 0; i < n; ++i)
        site[i] += pi[state[i]] * weight * std::max(p[slot[i]], minTransitionProbability);
    }
  }
  const double weight = model->gammaRProba[last];
  double lnL = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double before = last > 0 ? site[i] : 0.0;
    lnL += cells.f[i] * std::log(before + pi[state[i]] * weight *
                                              std::max(p[slot[i]], minTransitionProbability));
  }
  return lnL;
}

}  // namespace dendrix
