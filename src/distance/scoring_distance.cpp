#include "distance/scoring_distance.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/fatal.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/parallel.h"
#include "core/progress.h"

namespace dendrix {

namespace {

// Messages of this module, by condition.
namespace messages {
const char* const invalidSize = "Invalid size of score matrix.";
const char* const characterNotInAlphabet = "\n Error looking for character %c in protein string\n";
const char* const gapsNeedXRow =
    "the gaps '-' and '?' (and N in DNA) are read as X: the scoring matrix needs an X row.";
const char* const noSize = "Cannot load size of score matrix.";
const char* const labelMissing = "\n Error loading label %d.\n";
const char* const entryMissing = "\n Error loading (%d,%d)-entry.\n";
const char* const wordTooLong = "a word of more than %zu bytes begins '%s...'.";
}  // namespace messages

constexpr double belowRandom = 3.0;  // the distance of a pair scoring at or below random

int leadingInt(const std::string& token) {
  long value = std::strtol(token.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool lineEnd(int c) { return c == '\n' || c == '\r'; }

[[noreturn]] void scoringFault(const std::string& what) { Exit("Scoring matrix: " + what); }

[[noreturn]] void wordTooLong(const std::string& word) {
  scoringFault(strFormat(messages::wordTooLong, maxWordBytes, word.substr(0, 20).c_str()));
}

// The most words of one line that are kept: the whole counted matrix of 26
// symbols on one line (its size, then a label and 26 scores a row). A line
// that holds more is counted whole, and its words past these are not read.
constexpr std::size_t keptLineWords = 1 + 26 * 27;

// The words of one line: the first keptLineWords of them, and how many
// it holds.
struct Words {
  std::vector<std::string> kept;
  std::size_t count = 0;
  const std::string& operator[](std::size_t k) const { return kept[k]; }
};

// The white-space separated words of the next line that holds any; false at
// the end of the file. A line ends at LF, CR or CR LF (the LF then ends an
// empty line, which is skipped). A word is at most maxWordBytes long.
bool nextFilledLine(InputFile& in, Words& words) {
  words.kept.clear();
  words.count = 0;
  auto endWord = [&](std::string& word) {
    if (word.empty()) return;
    if (words.kept.size() < keptLineWords) words.kept.push_back(std::move(word));
    ++words.count;
    word.clear();
  };
  int c = getChar(in);
  while (c != EOF) {
    std::string word;
    for (; c != EOF && !lineEnd(c); c = getChar(in)) {
      if (std::isspace(c)) {
        endWord(word);
      } else if (words.count < keptLineWords) {
        if (word.size() == maxWordBytes) wordTooLong(word);
        word.push_back(static_cast<char>(c));
      } else {
        word.assign(1, 'x');  // counted, not kept
      }
    }
    endWord(word);
    if (words.count > 0) return true;
    if (c != EOF) c = getChar(in);
  }
  return false;
}

// The next line that holds words and is not a '#' comment.
bool nextMatrixLine(InputFile& in, Words& words) {
  while (nextFilledLine(in, words))
    if (words[0][0] != '#') return true;
  return false;
}

// Whether the counted layout's size reading finds digits in the token (an
// optional sign, then a digit).
bool startsWithInteger(const std::string& token) {
  std::size_t k = (token[0] == '+' || token[0] == '-') ? 1 : 0;
  return k < token.size() && std::isdigit(static_cast<unsigned char>(token[k]));
}

// A whole token read as a finite number, in either layout.
double wholeScore(const std::string& token, char row) {
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(token.c_str(), &end);
  if (end == token.c_str() || *end || errno == ERANGE || !std::isfinite(value))
    scoringFault(strFormat("'%s' in the row of '%c' is not a number.", token.c_str(), row));
  return value;
}

// The labelled layout that NCBI and EMBOSS ship: '#' comment lines, a line
// of the column symbols, then one line per symbol that starts with it. Rows
// are placed by their symbol, so the matrix and its alphabet follow the
// column order.
DoubleMatrix loadLabelledScoreMatrix(int& size, InputFile& in, Words header,
                                     std::string& scoreAlphabet) {
  if (header[0][0] == '#' && !nextMatrixLine(in, header)) Exit(messages::invalidSize);
  std::string symbols;
  for (const std::string& word : header.kept) {
    // Not a line of symbols: the file is in neither layout.
    if (word.size() != 1) Exit(messages::invalidSize);
    if (symbols.find(word[0]) != std::string::npos)
      scoringFault(strFormat("the line of symbols names '%c' twice.", word[0]));
    symbols += word[0];
  }
  const int n = static_cast<int>(symbols.size());
  if (n > maxScoreSymbols)
    scoringFault(strFormat("the line of symbols names %d symbols; at most %d are read.", n,
                           maxScoreSymbols));
  size = n;
  DoubleMatrix M = initDoubleMatrix(static_cast<std::size_t>(n));
  std::string rowsRead;
  Words words;
  while (static_cast<int>(rowsRead.size()) < n) {
    if (!nextMatrixLine(in, words)) {
      for (char symbol : symbols)
        if (rowsRead.find(symbol) == std::string::npos)
          scoringFault(strFormat("the file ends before the row of '%c'.", symbol));
    }
    const std::string& label = words[0];
    std::size_t row = label.size() == 1 ? symbols.find(label[0]) : std::string::npos;
    if (row == std::string::npos)
      scoringFault(strFormat("the row '%s' does not begin with a symbol of the line of symbols.",
                             label.c_str()));
    if (rowsRead.find(label[0]) != std::string::npos)
      scoringFault(strFormat("the row of '%c' comes twice.", label[0]));
    if (words.count != static_cast<std::size_t>(n) + 1)
      scoringFault(strFormat("the row of '%c' holds %zu scores; the line of symbols names %d.",
                             label[0], words.count - 1, n));
    for (int j = 0; j < n; ++j)
      M[row][j] = wholeScore(words[static_cast<std::size_t>(j) + 1], label[0]);
    rowsRead += label[0];
  }
  scoreAlphabet = symbols;
  return M;
}

// The alignment reader turns gaps into X, so a matrix written for gapped
// data with a '-' row still misses X: the message alone names a symbol the
// file never held. The hint is part of the message: a hint drawn from the
// input's look may follow it.
[[noreturn]] void missingSymbol(char c) {
  std::string message = strFormat(messages::characterNotInAlphabet, c);
  if (c == 'X') message += hintLine(messages::gapsNeedXRow);
  Fatal(message);
}

// The gap, and the undetermined symbols the alignment reader turns gaps
// into, hold no residue to score.
bool holdsResidue(char c) { return c != '-' && c != '?' && c != 'X'; }

// The matrix rows of one sequence's counted sites: -1 at a site of weight 0
// or without a residue. Every symbol of a counted site must have a row.
struct SequenceRows {
  std::vector<int> rows;
  bool gapped = false;  // some counted site holds no residue
};

SequenceRows rowsOf(std::string_view sequence, int numSites, const std::vector<int>& rows,
                    const std::vector<int>& siteWeights) {
  SequenceRows r;
  r.rows.assign(static_cast<std::size_t>(numSites), -1);
  for (std::size_t s = 0; s < r.rows.size(); ++s) {
    if (siteWeights[s] == 0) continue;
    const int row = rows[static_cast<unsigned char>(sequence[s])];
    if (row < 0) missingSymbol(sequence[s]);
    if (holdsResidue(sequence[s]))
      r.rows[s] = row;
    else
      r.gapped = true;
  }
  return r;
}

// A pair's score, the two self-scores and the weight, all over the sites
// where both sequences hold a residue.
struct PairScores {
  double sigma = 0.0;
  double selfI = 0.0;
  double selfJ = 0.0;
  double weight = 0.0;
};

PairScores comparableScores(const std::vector<int>& a, const std::vector<int>& b,
                            const DoubleMatrix& M, const std::vector<int>& siteWeights) {
  PairScores p;
  for (std::size_t s = 0; s < a.size(); ++s) {
    if (a[s] < 0 || b[s] < 0) continue;
    const auto ra = static_cast<std::size_t>(a[s]);
    const auto rb = static_cast<std::size_t>(b[s]);
    const double w = siteWeights[s];
    p.sigma += w * M[ra][rb];
    p.selfI += w * M[ra][ra];
    p.selfJ += w * M[rb][rb];
    p.weight += w;
  }
  return p;
}

// The score of two sequences without a gap at their counted sites, where
// the -1 entries of the two coincide.
double scoreOfRows(const std::vector<int>& a, const std::vector<int>& b, const DoubleMatrix& M,
                   const std::vector<int>& siteWeights) {
  double score = 0.0;
  for (std::size_t s = 0; s < a.size(); ++s) {
    if (a[s] < 0) continue;
    score += siteWeights[s] * M[static_cast<std::size_t>(a[s])][b[s]];
  }
  return score;
}

}  // namespace

DoubleMatrix loadScoreMatrix(int& size, InputFile* file, std::string& scoreAlphabet) {
  Words firstLine;
  if (!nextFilledLine(*file, firstLine)) Exit(messages::noSize);
  if (!startsWithInteger(firstLine[0]))
    return loadLabelledScoreMatrix(size, *file, firstLine, scoreAlphabet);

  // The counted layout: a stream of tokens, whatever the lines.
  std::size_t pending = 1;  // tokens of the first line not yet taken
  std::string token;
  auto next = [&]() {
    if (pending < firstLine.kept.size()) {
      token = firstLine[pending++];
      return true;
    }
    TextRead read = readTokenWithin(*file, token, maxWordBytes);
    if (read == TextRead::tooLong) wordTooLong(token);
    return read == TextRead::whole;
  };
  const int n = leadingInt(firstLine[0]);
  size = n;
  if (n < 1 || n > maxScoreSymbols) Exit(messages::invalidSize);
  DoubleMatrix M = initDoubleMatrix(static_cast<std::size_t>(n));
  scoreAlphabet.assign(static_cast<std::size_t>(n), '\0');
  for (int i = 0; i < n; ++i) {
    if (!next()) Fatal(strFormat(messages::labelMissing, i));
    scoreAlphabet[static_cast<std::size_t>(i)] = token[0];
    for (int j = 0; j < n; ++j) {
      if (!next()) Fatal(strFormat(messages::entryMissing, i, j));
      M[static_cast<std::size_t>(i)][j] =
          wholeScore(token, scoreAlphabet[static_cast<std::size_t>(i)]);
    }
  }
  return M;
}

std::vector<int> scoreRows(const std::string& scoreAlphabet, int scoreMatrixSize) {
  std::vector<int> rows(256, -1);
  for (int i = scoreMatrixSize - 1; i >= 0; --i)
    rows[static_cast<unsigned char>(scoreAlphabet[static_cast<std::size_t>(i)])] = i;
  return rows;
}

std::vector<double> scoreFrequencies(const std::vector<std::string>& sequences, int numSeqs,
                                     int numSites, const std::vector<int>& siteWeights,
                                     const std::string& scoreAlphabet, int scoreMatrixSize) {
  const std::vector<int> rows = scoreRows(scoreAlphabet, scoreMatrixSize);
  std::vector<double> counts(static_cast<std::size_t>(scoreMatrixSize), 0.0);
  double residues = 0.0;
  for (int i = 0; i < numSeqs; ++i) {
    const std::string& seq = sequences[static_cast<std::size_t>(i)];
    for (int s = 0; s < numSites; ++s) {
      const char c = seq[static_cast<std::size_t>(s)];
      int row = rows[static_cast<unsigned char>(c)];
      if (row < 0 || !holdsResidue(c)) continue;
      counts[static_cast<std::size_t>(row)] += siteWeights[static_cast<std::size_t>(s)];
      residues += siteWeights[static_cast<std::size_t>(s)];
    }
  }
  // Whole numbers: the total is exact, so without gaps each frequency is the
  // count over numSeqs times the weight of the sites.
  for (double& c : counts) c /= residues;
  return counts;
}

double simScore(std::string_view sequenceI, std::string_view sequenceJ,
                const DoubleMatrix& scoreMatrix, int numSites, const std::string& scoreAlphabet,
                int scoreMatrixSize, const std::vector<int>& siteWeights) {
  const std::vector<int> rows = scoreRows(scoreAlphabet, scoreMatrixSize);
  double score = 0.0;
  for (std::size_t s = 0; s < static_cast<std::size_t>(numSites); ++s) {
    if (siteWeights[s] == 0) continue;
    int a = rows[static_cast<unsigned char>(sequenceI[s])];
    if (a < 0) missingSymbol(sequenceI[s]);
    int b = rows[static_cast<unsigned char>(sequenceJ[s])];
    if (b < 0) missingSymbol(sequenceJ[s]);
    score += siteWeights[s] * scoreMatrix[static_cast<std::size_t>(a)][b];
  }
  return score;
}

void scoreDist(const std::vector<double>& frequencies, const std::vector<std::string>& sequences,
               int numSeqs, int numSites, const DoubleMatrix& scoreMatrix, DoubleMatrix& D,
               const std::string& scoreAlphabet, int scoreMatrixSize,
               const std::vector<int>& siteWeights, int threads) {
  const auto size = static_cast<std::size_t>(scoreMatrixSize);
  double E = 0.0;
  for (std::size_t i = 0; i < size; ++i)
    for (std::size_t j = 0; j < size; ++j) E += frequencies[i] * frequencies[j] * scoreMatrix[i][j];
  double weightSum = 0.0;
  for (int s = 0; s < numSites; ++s) weightSum += siteWeights[static_cast<std::size_t>(s)];

  // Each sequence's symbols are looked up once; in sequence order, so the
  // first missing symbol reported is the first one met.
  const std::vector<int> rows = scoreRows(scoreAlphabet, scoreMatrixSize);
  const auto n = static_cast<std::size_t>(numSeqs);
  std::vector<SequenceRows> seqRows(n);
  std::vector<double> self(n);
  for (std::size_t i = 0; i < n; ++i) {
    seqRows[i] = rowsOf(sequences[i], numSites, rows, siteWeights);
    self[i] = scoreOfRows(seqRows[i].rows, seqRows[i].rows, scoreMatrix, siteWeights);
    D[i][i] = 0.0;
  }
  // A missing symbol has stopped the run above, so the pairs cannot fail:
  // rows go to the workers one at a time (row i holds n - 1 - i pairs), and
  // each writes only its own upper-triangle entries.
  auto row = [&](std::size_t i, int) {
    for (std::size_t j = i + 1; j < n; ++j) {
      // A pair is compared over the sites where both hold a residue: the
      // score, both self-scores and the random expectation over the same
      // sites, so that gaps neither add to nor take from the similarity.
      PairScores p;
      if (seqRows[i].gapped || seqRows[j].gapped) {
        p = comparableScores(seqRows[i].rows, seqRows[j].rows, scoreMatrix, siteWeights);
      } else {
        p = {scoreOfRows(seqRows[i].rows, seqRows[j].rows, scoreMatrix, siteWeights), self[i],
             self[j], weightSum};
      }
      const double expected = p.weight * E;
      double x = (p.sigma - expected) / ((p.selfI + p.selfJ) / 2.0 - expected);
      // An x that is not a finite positive number (a pair at or below the
      // random expectation, or self-scores no better than random) is
      // saturated.
      D[i][j] = (x > 0.0 && std::isfinite(x)) ? -100.0 * std::log(x) : belowRandom;
    }
    progressStep(static_cast<long>(n - 1 - i));
  };
  parallelFor(n > 0 ? n - 1 : 0, threads, row, 1);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) D[j][i] = D[i][j];
}

}  // namespace dendrix
