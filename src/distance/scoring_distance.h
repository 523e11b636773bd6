// Distances from similarity scores under a user-supplied substitution
// scoring matrix: the observed score of a pair, normalised between the score
// expected for unrelated sequences of the same composition and the mean of
// the two self-scores, gives -100 ln x.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/input_file.h"
#include "core/matrix.h"

namespace dendrix {

constexpr int maxScoreSymbols = 26;

// Reads a scoring matrix in one of two layouts. Counted: a size N (1 to 26),
// then N rows of a label (only its first character counts) and N scores,
// tokens in any line layout. Labelled (as NCBI and EMBOSS ship BLOSUM and
// PAM): '#' comment lines, a line of N one-character column symbols, then N
// lines, each a symbol of that line followed by its N scores, in any order.
// A file whose first word is not an integer is read as labelled. `size`
// receives N and `scoreAlphabet` the N symbols (counted: in row order;
// labelled: in column order). Failures stop the run.
DoubleMatrix loadScoreMatrix(int& size, InputFile* file, std::string& scoreAlphabet);

// The row of each byte in the alphabet (first occurrence wins; the case is
// significant), -1 for a byte without a row.
std::vector<int> scoreRows(const std::string& scoreAlphabet, int scoreMatrixSize);

// The symbols that hold no residue, '-', '?' and 'X' (the reader's gap), are
// left out of every score and frequency.
//
// The weighted frequency of each row's symbol over all sequences and sites,
// as a fraction of all the residues: entry i belongs to row i of the matrix,
// whatever order the file lists its symbols in. A duplicate row gets 0.
std::vector<double> scoreFrequencies(const std::vector<std::string>& sequences, int numSeqs,
                                     int numSites, const std::vector<int>& siteWeights,
                                     const std::string& scoreAlphabet, int scoreMatrixSize);

// The similarity score of two sequences: each site's score times its weight.
// Sites of weight 0 take no part; a symbol of a counted site that has no row
// stops the run.
double simScore(std::string_view sequenceI, std::string_view sequenceJ,
                const DoubleMatrix& scoreMatrix, int numSites, const std::string& scoreAlphabet,
                int scoreMatrixSize, const std::vector<int>& siteWeights);

// Fills every entry of D (order numSeqs). `frequencies` are by matrix row
// (scoreFrequencies). A pair is compared over the sites where both hold a
// residue: its score, the two self-scores and the expected score (the
// weight of those sites times the expected score per site) are all taken
// there, so identical sequences are at 0 whatever their gaps. Every symbol
// of a site of non-zero weight, gaps included, must have a row: a missing
// one stops the run, and for X (the reader's gap) a " Hint:" line after the
// message says so. The pairs
// are shared among `threads` workers, with the same D for any number of them.
void scoreDist(const std::vector<double>& frequencies, const std::vector<std::string>& sequences,
               int numSeqs, int numSites, const DoubleMatrix& scoreMatrix, DoubleMatrix& D,
               const std::string& scoreAlphabet, int scoreMatrixSize,
               const std::vector<int>& siteWeights, int threads = 1);

}  // namespace dendrix
