// The log-likelihood of a pair of protein sequences at a distance d, from
// their frequency table F: the sum over the cells (a, b) with F(a, b) != 0,
// in row-major order, of F(a, b) log(sum over categories c of
// pi(a) gammaRProba(c) max(P_c(a, b), minTransitionProbability)), where P_c
// holds the transition probabilities for the branch length d gammaRR(c),
// clamped to [minBranchLength, maxBranchLength].
//
// A distance search evaluates one table a dozen times or more, and a table
// has a few dozen to a few hundred non-empty cells of its ns x ns: the cells
// are gathered once (pairCells) and each evaluation computes only their
// probabilities. Every probability is the sum over eigenvalues k, in
// increasing k, of (U(a, k) e(k)) V(k, b), the terms and order of the full
// matrix product (PMat), so the result is the same bits as from the full
// matrix.
#pragma once

#include <vector>

namespace dendrix {

struct Model;

// The non-empty cells of one table, with the columns of the left
// eigenvectors their evaluations read. Reused from pair to pair, so that
// the vectors keep their capacity.
struct PairCells {
  static constexpr int lanes = 4;  // cells of one row computed side by side
  // The table: its cells (a, b) with F(a, b) != 0 in row-major order, and F
  // there.
  std::vector<int> state;  // a
  std::vector<int> other;  // b
  std::vector<double> f;
  // Their layout (layoutCells).
  int ns = 0;
  std::vector<int> slot;        // per cell: its lane among those of the blocks
  std::vector<int> blockRow;    // per block of up to `lanes` cells of one row: a
  std::vector<double> columns;  // per block, ns x lanes: V(k, b) of each lane (0 when unused);
                                // may hold more than the blocks in use
  std::vector<int> rows;        // the rows holding a cell, increasing
};

// Per-thread working space of pairLikelihood.
struct PairScratch {
  std::vector<double> e;     // ns eigenvalue factors
  std::vector<double> ue;    // ns x ns: U(a, k) e(k) of the rows in use
  std::vector<double> p;     // per lane: P_c(a, b)
  std::vector<double> site;  // per cell: the sum over categories
  // Two lanes at a time even where the processor has four (AVX2); the bits
  // are the same either way, which the tests check.
  bool twoLanes = false;
};

// Gathers the cells of F (ns x ns, row-major) where F is not 0 and lays them
// out; `model` has had Init_Model.
void pairCells(const double* F, const Model* model, PairCells& cells);
// Lays out the cells listed in cells.state, cells.other and cells.f.
void layoutCells(const Model* model, PairCells& cells);

// The log-likelihood above; `model` has had Init_Model and ns = cells.ns.
double pairLikelihood(const PairCells& cells, double d, const Model* model, PairScratch& scratch);

// e(k) for the branch length l: exp(lambda_k l), or its expectation over
// gamma-distributed rates of mean 1 and shape alpha when alpha is not 0.
void eigenFactors(double l, const Model* model, double* e);

}  // namespace dendrix
