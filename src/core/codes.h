// The settings' value types shared by every module, one per concept, and
// their display texts.
#pragma once

#include <string>

namespace dendrix {

// How the initial tree is built.
enum class Method { OLS, BAL, NJ, UNJ, BIONJ, USER };
// The tree swapping after the initial tree.
enum class NniType { NONE, OLS, BAL };
// The lengths given to a tree that is not swapped.
enum class BranchLength { NONE, OLS, BAL };
// What the input file holds.
enum class DataType { MATRIX, DNA, PROTEIN };
// Distances of an alignment read with --dna. SCOREDIST: from a scoring
// matrix, which is also how protein alignments reach the sequence-distance
// frame (ProteinModel::SCOREDIST).
enum class DnaModel { F84, TN93, K2P, JC69, TRANSVERSION, LOGDET, SCOREDIST };
// Distances of an alignment read with --protein: a likelihood model (BLOSUM62
// has a display text but no rates), or a scoring matrix.
enum class ProteinModel {
  WAG,
  DAYHOFF,
  JTT,
  BLOSUM62,
  MTREV,
  RTREV,
  CPREV,
  DCMUT,
  VT,
  LG,
  SCOREDIST
};
// How the input alignment is laid out: the two PHYLIP layouts, or FASTA
// whatever the file's first byte.
enum class AlignmentLayout { INTERLEAVED, SEQUENTIAL, FASTA };

// Directions of updateSizes.
constexpr int ABOVE = 1;
constexpr int BELOW = 2;

// The display texts ("Balanced", "F84", "Scoring matrix", ...).
std::string constantToStr(Method method);
std::string constantToStr(NniType nni);
std::string constantToStr(BranchLength lengths);
std::string constantToStr(DataType type);
std::string constantToStr(DnaModel model);
std::string constantToStr(ProteinModel model);

}  // namespace dendrix
