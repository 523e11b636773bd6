// UNJ, unweighted neighbour joining: the agglomeration of bionj.h with every
// pair's variance starting at 1, so that a cluster weighs as many taxa as it
// holds, and branch lengths averaged over all other clusters.
#pragma once

#include "construct/bionj.h"

namespace dendrix {

// UNJ on the n-by-n matrix D, whose taxa are the members of `species` in
// order. Returns a new tree rooted at a leaf; leaves carry the species labels.
// Only the averaged distances of D are used; an asymmetric matrix is averaged
// with a warning. Fewer than three taxa as for bionj; `settings` as there.
tree* unj(const DoubleMatrix& D, set* species, int n, const JoinSettings& settings = {});

// Fills distances from D (averaged where D[i][j] and D[j][i] differ or either
// is not a number) and sets every variance to 1. True when D was symmetric.
bool SymmetrizeMVR(const DoubleMatrix& D, JoinMatrix& joinMatrix, int n,
                   JoinWorkers* workers = nullptr);

// 0.5 over the sum of the weights 1/(V(a,k) + V(b,k)) of the active k other
// than a and b (a zero variance sum weighs 10,000,000; a zero weight sum
// gives 5,000,000).
double mu(int a, int b, const JoinMatrix& joinMatrix, int n);
void Branch_lengthMVR(int a, int b, double* lenA, double* lenB, const JoinMatrix& joinMatrix,
                      int n);
// x / (V(a,k) + V(b,k)), with 1e-7 for a zero sum.
double WeightMVR(int a, int b, int k, const JoinMatrix& joinMatrix, double x);
double LamdaMVR(int a, int b, int k, const JoinMatrix& joinMatrix);
double Reduction10MVR(int a, double lenA, int b, double lenB, int k, double lamda,
                      const JoinMatrix& joinMatrix);
double Reduction11MVR(int a, int b, int k, const JoinMatrix& joinMatrix);
double Finish_branch_length_MVR(int i, int j, int k, const JoinMatrix& joinMatrix, int n);
void FinishStrMVR(const JoinMatrix& joinMatrix, int n, WordLists& lists, std::string& output);

}  // namespace dendrix
