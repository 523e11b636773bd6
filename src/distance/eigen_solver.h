// The eigen decomposition of a real general matrix, and the inversion of its
// eigenvector matrix: what the protein models need to turn a rate matrix Q
// into transition probabilities, U diag(exp(lambda t)) U^-1. Balancing,
// reduction to Hessenberg form by elementary similarities, the double-shift
// QR algorithm with eigenvector back-substitution, and undoing the balancing
// (the steps of EISPACK's balanc, elmhes, eltran, hqr2 and balbak).
#pragma once

namespace dendrix {

// Eigenvalues (rr, ri) and, when job is set, right eigenvectors (vr, vi,
// columns) of the real general n x n matrix A, which is destroyed. work holds
// 2n doubles. Eigenvalues come sorted by decreasing real part. Returns 0 for a
// real spectrum, 1 when some eigenvalue is complex, -1 when the QR iteration
// does not converge.
int Eigen(int job, double* A, int n, double* rr, double* ri, double* vr, double* vi, double* work);

// Inverts the n x n matrix x (rows of length m) in place by Gauss-Jordan
// elimination with partial pivoting; work holds n doubles. Returns 1, or 0
// for a singular matrix (after a message on standard output; x is then left
// partly transformed).
int Matinv(double* x, int n, int m, double* work);

}  // namespace dendrix
