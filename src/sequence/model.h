// The substitution-model record and its eigen decomposition. The record sits
// below the distances because the pattern compaction reads its data type,
// sizes and step as well; the distances fill in and use the rest
// (distance/aa_models.h).
#pragma once

#include <vector>

#include "core/codes.h"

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
  struct Eigen* eigen = nullptr;              // owned
  ProteinModel modelCode = ProteinModel::LG;  // one with rates: not BLOSUM62 or SCOREDIST
  DataType dataType = DataType::PROTEIN;
  int nCatg = 0;                         // rate categories
  int ns = 0;                            // states
  int seqLen = 0;                        // sites of the current data set
  int stepSize = 0;                      // characters per site
  int nOtu = 0;                          // sequences of the current data set
  std::vector<double> pi;                // ns equilibrium frequencies
  std::vector<double> gammaRProba;       // nCatg category probabilities
  std::vector<double> gammaRR;           // nCatg relative rates
  double alpha = 0.0;                    // gamma shape; 0 means no rate variation
  std::vector<std::vector<double>> pij;  // nCatg matrices of ns * ns
  double meanRate = 0.0;                 // mean rate of Q before normalisation
  std::vector<double> qmat;              // ns * ns, normalised Q
  std::vector<double> qmatBuff;          // ns * ns, destroyed by the decomposition
};

}  // namespace dendrix
