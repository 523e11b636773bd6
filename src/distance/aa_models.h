// Amino-acid substitution models: the model record, the nine empirical rate
// matrices, the normalised rate matrix Q and its eigen decomposition
// Q = U diag(lambda) U^-1, from which the maximum-likelihood distances take
// their transition probabilities.
//
// Lifecycle: one Model per run (Make_Model_Basic, Set_Defaults_Model, set
// modelCode, Make_Model_Complete); Init_Model once per data set and per
// bootstrap replicate, each time rebuilding Q from scratch; Free_Model at the
// end of the run.
#pragma once

#include <vector>

namespace dendrix {

struct Cseq;

// The decomposition of a size x size matrix. Matrices are row-major; column k
// of rEVect is the right eigenvector of eigenvalue k, lEVect its inverse.
// After Init_Model the transition probabilities reuse eValIm and rEVectIm as
// working space (the decomposition of a reversible Q is real).
struct Eigen {
  int size = 0;
  std::vector<double> work;      // 2 * size
  std::vector<double> eVal;      // real parts of the eigenvalues, decreasing
  std::vector<double> eValIm;    // imaginary parts
  std::vector<double> rEVect;    // size * size
  std::vector<double> rEVectIm;  // size * size
  std::vector<double> lEVect;    // size * size, inverse of rEVect
};

struct Model {
  struct Eigen* eigen = nullptr;  // owned
  int modelCode = 0;              // WAG, DAYHOFF, JTT, MTREV, RTREV, CPREV, DCMUT, VT or LG
  int dataType = 0;
  int nCatg = 0;     // rate categories
  int ns = 0;        // states
  int seqLen = 0;    // sites of the current data set
  int stepSize = 0;  // characters per site
  int nOtu = 0;      // sequences of the current data set
  std::vector<double> pi;           // ns equilibrium frequencies
  std::vector<double> gammaRProba;  // nCatg category probabilities
  std::vector<double> gammaRR;      // nCatg relative rates
  double alpha = 0.0;               // gamma shape; 0 means no rate variation
  std::vector<std::vector<double>> pij;  // nCatg matrices of ns * ns
  double meanRate = 0.0;            // mean rate of Q before normalisation
  std::vector<double> qmat;         // ns * ns, normalised Q
  std::vector<double> qmatBuff;     // ns * ns, destroyed by the decomposition
};

// A zeroed model; Free_Model releases it and everything it holds.
Model* Make_Model_Basic();
void Free_Model(Model* model);
// LG, protein data, one category, 20 states, one character per site, alpha =
// gamma. Returns model.
Model* Set_Defaults_Model(Model* model, double gamma);
// Sizes the per-model arrays for ns and nCatg and creates the Eigen record.
void Make_Model_Complete(Model* model);
struct Eigen* Make_Eigen_Struct(Model* model);
void Free_Eigen(struct Eigen* eigen);

// Builds Q for modelCode and decomposes it. The data set's frequencies are
// copied into pi and then replaced by the model's own. Ends the run (internal
// error) for a code without a rate matrix or a decomposition that is not
// real and invertible, since the distances would otherwise be meaningless.
void Init_Model(Cseq* cseq, Model* model);

// Each writes a model's exchangeabilities into the symmetric 20 x 20 array
// daa (diagonal 0) and its frequencies into pi, in the state order
// A R N D C Q E G H I L K M F P S T W Y V. Each returns 1.
int Init_Qmat_WAG(double* daa, double* pi);
int Init_Qmat_Dayhoff(double* daa, double* pi);
int Init_Qmat_JTT(double* daa, double* pi);
int Init_Qmat_MtREV(double* daa, double* pi);
int Init_Qmat_RtREV(double* daa, double* pi);
int Init_Qmat_CpREV(double* daa, double* pi);
int Init_Qmat_DCMut(double* daa, double* pi);
int Init_Qmat_VT(double* daa, double* pi);
int Init_Qmat_LG(double* daa, double* pi);

// Eigenvalues (rr, ri) and, when job is set, right eigenvectors (vr, vi,
// columns) of the real general n x n matrix A, which is destroyed. work holds
// 2n doubles. Eigenvalues come sorted by decreasing real part. Returns 0 for a
// real spectrum, 1 when some eigenvalue is complex, -1 when the QR iteration
// does not converge.
int Eigen(int job, double* A, int n, double* rr, double* ri, double* vr, double* vi,
          double* work);

// Inverts the n x n matrix x (rows of length m) in place by Gauss-Jordan
// elimination with partial pivoting; work holds n doubles. Returns 1, or 0
// for a singular matrix (after a message on standard output; x is then left
// partly transformed).
int Matinv(double* x, int n, int m, double* work);

}  // namespace dendrix
