// Maximum-likelihood distances between protein sequences under an empirical
// amino-acid model (aa_models.h), with gamma-distributed rates when the
// model's alpha is not 0: Poisson-corrected start values, then a Brent
// maximisation of the pair likelihood per pair of sequences.
#pragma once

#include <functional>
#include <vector>

#include "distance/missing_distance.h"

namespace dendrix {

struct Cseq;
struct Model;

// Largest distance reported; pairs that differ everywhere get it.
constexpr double maxDistance = 5.0;
// Branch lengths handed to the transition probabilities stay in this range.
constexpr double minBranchLength = 0.000001;
constexpr double maxBranchLength = 100.0;
// Floor of the transition probabilities, so that their logarithm is finite.
constexpr double minTransitionProbability = 2.225074e-308;

// All pairwise distances of the compacted alignment; `model` must have had
// Init_Model for it. dist is symmetric, 0 on the diagonal, -1 for a pair
// without a comparable site (see Fill_Missing_Dist); P holds the start
// values' proportions of differing sites. Patterns of weight 0 take no part.
// The caller owns the result (Free_Mat).
// The pairs run on up to `threads` workers, which share the model (read
// only once the rates are reset) and give the same matrix, bit for bit, as
// one thread; a failing pair is reported as the first one in row order.
Mat* ML_Dist(Cseq* cseq, Model* model, int threads = 1);
// Poisson-corrected start values over the sites where neither sequence shows
// one of "X?-.", capped at maxDistance; 1.0 as the proportion without any.
Mat* JC69_Dist(Cseq* cseq, Model* model);

// Replaces *dist by the maximum-likelihood distance for the pair frequencies
// F (ns x ns, row-major, summing to 1), searching 0.1 to 10 times the start.
void Opt_Dist_F(double* dist, const double* F, const Model* model);
// Brent's minimisation of -Lk_Dist over the bracket (ax, cx) from bx; the
// best point is left in *dist and its function value is returned.
double Dist_F_Brent(double ax, double bx, double cx, double tol, int maxIter, double* dist,
                    const double* F, const Model* model);
// Log-likelihood of the pair frequencies F at distance d (pair_likelihood.h).
double Lk_Dist(const double* F, double d, const Model* model);

// A pair's log-likelihood as a function of the distance.
using PairLikelihood = std::function<double(double)>;
// The search of Opt_Dist_F over any pair likelihood, without ending the run:
// false when a search hit its iteration limit.
bool optimiseDistance(double* dist, const PairLikelihood& lnL);

// Transition probabilities for branch length l into pij (ns x ns, row-major).
void PMat(double l, Model* model, double* pij);
void PMat_Empirical(double l, Model* model, double* pij);
void PMat_Zero_Br_Len(Model* model, double* pij);

}  // namespace dendrix
