// The recognisers of option values: each vocabulary upper case, whole words,
// case-insensitive, shared by the command line and the menu.
#pragma once

#include <optional>
#include <string>

#include "core/codes.h"

namespace dendrix {

// Converts every lower-case ASCII letter to upper case, in place.
void Uppercase(std::string& text);

// Recognisers of option values. Each upper-cases `text` in place and accepts
// only whole words of its vocabulary; testW accepts N and NONE only when
// `allowNone` is set.
bool testM(std::string& text);
bool testN(std::string& text);
bool testW(std::string& text, bool allowNone);
// The code of a text the matching test accepted (BAL for anything else).
Method getM(const std::string& text);
NniType getN(const std::string& text);
BranchLength getW(const std::string& text);

// The valid values of each option, as the messages that refuse another list
// them ("F84, TN93, ... or Scoredist (with -S)").
extern const char* const methodChoices;
extern const char* const nniChoices;
extern const char* const lengthChoices;
extern const char* const dnaModelChoices;
extern const char* const proteinModelChoices;
extern const char* const formatChoices;

// A count given as a whole positive integer: decimal digits only, from 1 to
// INT_MAX ("1e3", "1.5", "+2", " 3" and "abc" are not counts).
std::optional<int> positiveCountOf(const std::string& text);

// A number of replicates: decimal digits only, from 0 to INT_MAX.
std::optional<int> replicateCountOf(const std::string& text);
// A gamma shape: a whole finite number, 0 or more (0: no rate variation).
std::optional<double> gammaShapeOf(const std::string& text);
// The largest gamma shape the distances are computed for. With shape a the
// distances differ from those without rate variation by about d^2/a: from
// 1e6 on that is in the sixth printed decimal at most for distances below
// one, and then under it. The rounding of the gamma forms (a * (x^(-1/a) -
// 1), (a / (a - l))^a) grows as a times 2^-53 instead: it reaches the
// printed decimals near 1e10 and moves the trees from about 1e15. A larger
// shape could only add rounding error to --gamma=0.
constexpr double maxGammaShape = 1e6;

// The data type of an upper-case word: M or MATRIX, D or DNA, P or PROTEIN.
std::optional<DataType> dataTypeOf(const std::string& word);

// The values of --dna, --protein and --format for an upper-case word;
// empty for a word outside the vocabulary.
std::optional<DnaModel> dnaModelOf(const std::string& word);
std::optional<ProteinModel> proteinModelOf(const std::string& word);
std::optional<AlignmentLayout> layoutOf(const std::string& word);

}  // namespace dendrix
