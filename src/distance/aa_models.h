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

#include "distance/eigen_solver.h"
#include "sequence/model.h"

namespace dendrix {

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

}  // namespace dendrix
