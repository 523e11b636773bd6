#include "distance/matrix_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/fatal.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/memory_room.h"
#include "core/nexus_lexer.h"
#include "core/parallel.h"
#include "core/second_reading.h"
#include "distance/matrix_entries.h"
#include "distance/nexus_matrix.h"
#include "distance/strict_matrix.h"
#include "tree/tree.h"

namespace dendrix {

namespace {

// Messages of this module, by condition.
namespace messages {
const char* const firstRowEntryMissing = "\n Error loading (0,%zu)-entry.\n";
const char* const noSize = "Cannot load input matrix.";
const char* const invalidSize = "Invalid input size.";
const char* const labelMissing = "\n Error loading label %zu.\n";
const char* const entryMissing = "\n Error loading (%zu,%zu)-entry.\n";
const char* const datasetNamesCollide =
    "dataset %d: two taxa are named '%s' (names are cut to %zu characters), so "
    "their leaves could not be told apart.";
const char* const wordTooLong =
    "dataset %d: a word of more than %zu bytes begins '%s...': no name or distance is that long.";
const char* const datasetNameTwice =
    "dataset %d: two taxa are named '%s', so their leaves could not be told apart.";
const char* const notWhole =
    "dataset %d: the distance of taxon '%s' in column %zu is '%s', not a decimal number.";
}  // namespace messages

// The size token read as atoi would: optional sign, then leading digits;
// a token without leading digits is 0. Saturates instead of overflowing.
long long sizeValue(const std::string& token) {
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  long long value = 0;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
    value = value * 10 + (token[i] - '0');
    if (value > maxMatrixTaxa) value = maxMatrixTaxa + 1;  // already too large
  }
  return negative ? -value : value;
}

std::string notNumericText(const std::string& label, const std::string& token) {
  return strFormat(
      "\n Error: invalid distance matrix.\n Numerical value expected for taxon "
      "'%s' instead of '%s'.\n",
      label.c_str(), token.c_str());
}

[[noreturn]] void notNumeric(const std::string& label, const std::string& token) {
  Fatal(notNumericText(label, token));
}

// Where a distance is read, for its messages.
struct Place {
  int dataset;
  const std::string& label;  // the row's taxon
  std::size_t column;        // from 0
};

// The distance `token` at `place`: a token that is not numeric at all, or
// whose number does not fit, gets the long-standing message; one that only
// begins like a number names its column too.
double squareDistance(const std::string& token, const Place& place) {
  double value = 0.0;
  switch (readDistance(token, value)) {
    case DistanceText::number:
      return value;
    case DistanceText::notWhole:
      Exit(strFormat(messages::notWhole, place.dataset, place.label.c_str(), place.column + 1,
                     token.c_str()));
    default:
      notNumeric(place.label, token);
  }
}

[[noreturn]] void wordTooLong(int dataset, const std::string& word) {
  Exit(strFormat(messages::wordTooLong, dataset, maxWordBytes, word.substr(0, 20).c_str()));
}

// Skips the rest of a token.
void skipToken(InputFile& in) {
  for (int c = peekChar(in); c != EOF && !std::isspace(c); c = peekChar(in)) getChar(in);
}

// The tokens of one data set, with room to hand back tokens read ahead.
struct Tokens {
  InputFile* in;
  int dataset;
  std::vector<std::string> pending;  // read ahead, next at the back

  // A token longer than any name or distance is refused once its first
  // maxWordBytes bytes are read, before it fills memory.
  bool next(std::string& token) {
    if (pending.empty()) {
      TextRead read = readTokenWithin(*in, token, maxWordBytes);
      if (read == TextRead::tooLong) wordTooLong(dataset, token);
      return read == TextRead::whole;
    }
    token = std::move(pending.back());
    pending.pop_back();
    return true;
  }
  void giveBack(std::string token) { pending.push_back(std::move(token)); }
};

// The three layouts of a data set. Square rows hold every distance;
// PHYLIP's lower-triangular rows the distances to the taxa before, its
// upper-triangular rows those to the taxa after (no diagonal in either).
enum class Layout { square, lower, upper };

// How row 0 reads, and the message the square reading stops with when the
// row reads as the start of a triangle: a triangle that then fails ends with
// that message, so bytes the square reading rejects are never given a
// reading that was not complete and unambiguous.
struct FirstRow {
  Layout layout = Layout::square;
  std::string squareError;
};

// Row 0 decides the layout. The square reading takes n distances; only when
// it would stop on a name (a token that cannot be a distance) where its
// first or its last distance should be, and the matrix has three taxa or
// more, does the row read as the first row of a lower-triangular matrix (no
// distance) or an upper-triangular one (n - 1 distances). (With two taxa
// the last row of a triangle could not be told from a broken square row.)
FirstRow readFirstRow(Tokens& tokens, DoubleMatrix& D, std::size_t order, const std::string& label,
                      int dataset) {
  std::string token;
  std::vector<double> values;
  for (std::size_t j = 0; j < order; ++j) {
    if (!tokens.next(token)) Fatal(strFormat(messages::firstRowEntryMissing, j));
    if (!looksNumeric(token)) {
      if (order >= 3 && (j == 0 || j == order - 1)) {
        FirstRow row{j == 0 ? Layout::lower : Layout::upper, notNumericText(label, token)};
        tokens.giveBack(token);  // the name of the next row
        for (std::size_t k = 0; k < values.size(); ++k) D[0][k + 1] = values[k];
        return row;
      }
      notNumeric(label, token);
    }
    values.push_back(squareDistance(token, {dataset, label, j}));
  }
  for (std::size_t j = 0; j < order; ++j) D[0][j] = values[j];
  return {};
}

// Row i > 0 of a triangle: a name that cannot be a distance, then the
// distances of the triangle's row.
void readTriangleRow(Tokens& tokens, DoubleMatrix& D, std::size_t order, std::size_t i,
                     const FirstRow& first, const std::string& name) {
  if (looksNumeric(name)) Fatal(first.squareError);
  std::size_t from = first.layout == Layout::upper ? i + 1 : 0;
  std::size_t to = first.layout == Layout::lower ? i : order;
  std::string token;
  for (std::size_t j = from; j < to; ++j)
    if (!tokens.next(token) || !distanceToken(token, D[i][j])) Fatal(first.squareError);
}

// Mirrors the triangle that was read; the diagonal stays 0.
void symmetrize(DoubleMatrix& D, std::size_t order, Layout layout) {
  for (std::size_t i = 0; i < order; ++i)
    for (std::size_t j = 0; j < i; ++j) {
      if (layout == Layout::lower)
        D[j][i] = D[i][j];
      else
        D[i][j] = D[j][i];
    }
}

// One value of a matrix row. "%8.5lf" alone would run a value that fills
// the width into the one before it, and the transversion and scoring
// formulas return -0 for identical sequences.
void writeDistance(double value, std::FILE* stream) {
  char text[512];
  std::snprintf(text, sizeof text, "%8.5lf", value);
  if (std::strcmp(text, "-0.00000") == 0) std::strcpy(text, " 0.00000");
  if (text[0] != ' ') std::fputc(' ', stream);
  std::fputs(text, stream);
}

// Square rows read a stretch of the input at a time, their tokens parsed
// side by side: the stretch is cut into pieces at separators, each piece's
// tokens counted, then parsed into the rows and columns their counts give.
// What a piece meets that the rows' reading refuses is kept, and the rows
// are then taken in order, as one reading would take them: each row's name
// is appended (and checked), then the row's first refused distance stops
// the run with its message. Only complete rows are taken from a stretch,
// and never the last row of the matrix: the end of the input, and what
// follows the matrix, are left to the reading one token at a time.
constexpr std::size_t bulkStretch = std::size_t{64} << 20;    // bytes, to start with
constexpr std::size_t bulkRowsFrom = 64;                      // taxa
constexpr std::size_t bulkPieceBytes = std::size_t{1} << 20;  // at most
constexpr std::size_t smallestPiece = 4096;
constexpr std::size_t piecesPerThread = 8;

inline bool separatorByte(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

struct RefusedDistance {
  std::size_t row, column;
  DistanceText text;
  std::string token;  // its first maxWordBytes + 1 bytes
};

// Tokens of bytes [first, last) of `text` (which begin at a token or a
// separator), handed to `take(token, length)` in order.
template <class Take>
void forTokens(const unsigned char* text, std::size_t first, std::size_t last, Take take) {
  std::size_t k = first;
  for (;;) {
    while (k < last && separatorByte(text[k])) ++k;
    if (k >= last) return;
    const std::size_t start = k;
    while (k < last && !separatorByte(text[k])) ++k;
    take(reinterpret_cast<const char*>(text) + start, k - start);
  }
}

// Why readSquareRowsInBulk stopped.
enum class BulkStop {
  lastRow,    // only the last row is left
  inputEnds,  // the input ends within the next row
  markLimit,  // a mark would keep more than its limit: read on one token at a time
  longRow,    // the next row is longer than a stretch: read on one token at a time
};

// The tokens of a stretch taken as rows from `row` on, the first `count`
// of them (every row whole), from token `first` of the stretch on: names
// into `names` (by row from `row`), distances into D, what is refused into
// `refused` (in token order).
struct StretchRows {
  DoubleMatrix& D;
  std::size_t row;
  std::size_t perRow;
  std::size_t count;
  std::vector<std::string>& names;
};
// Takes the tokens of bytes [from, to) of `text`, the first being token
// `t` of the stretch; returns the offset just past the last token taken
// (0 when none is).
std::size_t takeTokens(const StretchRows& rows, const unsigned char* text, std::size_t from,
                       std::size_t to, std::size_t t, std::vector<RefusedDistance>& refused) {
  std::size_t through = 0;
  if (t >= rows.count) return through;
  const char* base = reinterpret_cast<const char*>(text);
  forTokens(text, from, to, [&](const char* at, std::size_t length) {
    if (t >= rows.count) return;
    const std::size_t r = t / rows.perRow, column = t % rows.perRow;
    // A token longer than a word may be keeps one byte more than that, for
    // its refusal.
    const std::size_t kept = std::min(length, maxWordBytes + 1);
    if (column == 0) {
      rows.names[r].assign(at, kept);
    } else {
      double value = 0.0;
      const std::string_view token(at, length);
      const DistanceText read =
          length > maxWordBytes ? DistanceText::notWhole : readDistance(token, value);
      if (read == DistanceText::number)
        rows.D[rows.row + r][column - 1] = value;
      else
        refused.push_back({rows.row + r, column - 1, read, std::string(at, kept)});
    }
    ++t;
    through = static_cast<std::size_t>(at - base) + length;
  });
  return through;
}

// Reads square rows from `row` on while they lie whole in the input's next
// stretch; leaves in `row` the first row left to read.
BulkStop readSquareRowsInBulk(InputFile& in, DoubleMatrix& D, std::size_t& held, std::size_t& row,
                              std::size_t order, set*& last, TaxonNames& seen,
                              const MatrixReading& reading) {
  const std::size_t perRow = order + 1;  // the name and the distances
  std::size_t stretch = bulkStretch;
  while (row + 1 < order) {
    std::size_t got = 0;
    const unsigned char* text = peekBytes(in, stretch, got);
    // The stretch ends after its last separator: a token cut by its end
    // would be read in two.
    std::size_t end = got;
    while (end > 0 && !separatorByte(text[end - 1])) --end;
    // Pieces that begin at separators, their tokens counted side by side:
    // some for each thread, so that one slow piece does not keep the others.
    const std::size_t piece = std::clamp<std::size_t>(
        end / (piecesPerThread * static_cast<std::size_t>(std::max(reading.threads, 1))),
        smallestPiece, bulkPieceBytes);
    std::vector<std::size_t> cuts{0};
    for (std::size_t at = piece; at < end; at += piece) {
      std::size_t cut = std::max(at, cuts.back());
      while (cut < end && !separatorByte(text[cut])) ++cut;
      if (cut < end && cut > cuts.back()) cuts.push_back(cut);
    }
    cuts.push_back(end);
    const std::size_t pieces = cuts.size() - 1;
    std::vector<std::size_t> firstToken(pieces + 1, 0);
    parallelFor(pieces, reading.threads, [&](std::size_t p, int) {
      std::size_t count = 0;
      forTokens(text, cuts[p], cuts[p + 1], [&](const char*, std::size_t) { ++count; });
      firstToken[p + 1] = count;
    });
    for (std::size_t p = 0; p < pieces; ++p) firstToken[p + 1] += firstToken[p];
    const std::size_t rows = std::min(firstToken[pieces] / perRow, order - 1 - row);
    if (rows == 0) {
      // A row longer than the stretch holds a token longer than any word
      // may be (70,000 names and distances take far less): the reading one
      // token at a time refuses it without holding it.
      if (got == stretch) return BulkStop::longRow;
      const bool atMarkLimit = in.mark != InputFile::noMark && in.filled - in.mark > in.markLimit;
      return atMarkLimit ? BulkStop::markLimit : BulkStop::inputEnds;
    }
    holdMatrixRows(D, row + rows, held, reading.threads);
    std::vector<std::string> names(rows);
    const StretchRows taking{D, row, perRow, rows * perRow, names};
    std::vector<std::vector<RefusedDistance>> refused(pieces);
    std::vector<std::size_t> through(pieces, 0);
    parallelFor(pieces, reading.threads, [&](std::size_t p, int) {
      through[p] = takeTokens(taking, text, cuts[p], cuts[p + 1], firstToken[p], refused[p]);
    });
    std::vector<RefusedDistance> firstRefused;  // by row, the lowest column
    for (const std::vector<RefusedDistance>& found : refused)
      for (const RefusedDistance& one : found)
        if (firstRefused.empty() || firstRefused.back().row != one.row) firstRefused.push_back(one);
    std::size_t next = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      if (names[r].size() > maxWordBytes) wordTooLong(reading.dataset, names[r]);
      appendTaxon(names[r], row + r, last, seen, reading.names);
      if (next < firstRefused.size() && firstRefused[next].row == row + r) {
        const RefusedDistance& bad = firstRefused[next];
        if (bad.token.size() > maxWordBytes) wordTooLong(reading.dataset, bad.token);
        squareDistance(bad.token, {reading.dataset, last->firstNode->label, bad.column});
      }
    }
    // The separator after the last token taken is consumed with it.
    skipBytes(in, *std::max_element(through.begin(), through.end()) + 1);
    row += rows;
  }
  return BulkStop::lastRow;
}

// The relaxed reading: white-space-separated tokens, square or triangular.
DoubleMatrix readRelaxedMatrix(InputFile* stream, int* n, set* species,
                               const MatrixReading& reading, TaxonNames& seen) {
  std::string token;
  TextRead sizeRead = readTokenWithin(*stream, token, maxWordBytes);
  if (sizeRead == TextRead::end) Exit(messages::noSize);
  // The size is read by its leading digits, which a prefix this long decides.
  if (sizeRead == TextRead::tooLong) skipToken(*stream);
  long long size = sizeValue(token);
  if (size < 0 || size > maxMatrixTaxa) Exit(messages::invalidSize);
  std::size_t order = static_cast<std::size_t>(size);
  ensureMemoryAvailable(reading.peakBytes ? reading.peakBytes(order)
                                          : static_cast<double>(order) * order * sizeof(double));
  DoubleMatrix D;
  D.order = order;
  std::size_t held = 0;  // rows D has room for

  Tokens tokens{stream, reading.dataset, {}};
  FirstRow first;
  set* last = species;
  while (last && last->secondNode) last = last->secondNode;
  // Past the first row of a large square matrix, its rows are read in bulk
  // (no token is pending then); where the bulk reading stops at a mark's
  // limit, it goes on once the reading one token at a time has dropped it.
  bool bulk = order >= bulkRowsFrom;
  bool waitForMark = false;
  for (std::size_t i = 0; i < order; ++i) {
    if (bulk && i >= 1 && first.layout == Layout::square && tokens.pending.empty() &&
        (!waitForMark || stream->mark == InputFile::noMark)) {
      const BulkStop stop = readSquareRowsInBulk(*stream, D, held, i, order, last, seen, reading);
      bulk = waitForMark = stop == BulkStop::markLimit;
    }
    std::string name;
    if (!tokens.next(name)) Fatal(strFormat(messages::labelMissing, i));
    appendTaxon(name, i, last, seen, reading.names);
    const std::string& label = last->firstNode->label;
    holdMatrixRows(D, i + 1, held);
    if (i == 0) {
      first = readFirstRow(tokens, D, order, label, reading.dataset);
    } else if (first.layout != Layout::square) {
      readTriangleRow(tokens, D, order, i, first, name);
    } else {
      double* row = D[i];
      for (std::size_t j = 0; j < order; ++j) {
        if (!tokens.next(token)) Fatal(strFormat(messages::entryMissing, i, j));
        row[j] = squareDistance(token, {reading.dataset, label, j});
      }
    }
  }
  if (first.layout != Layout::square) symmetrize(D, order, first.layout);
  *n = static_cast<int>(order);
  return D;
}

}  // namespace

DoubleMatrix loadMatrix(InputFile* stream, int* n, set* species) {
  MatrixReading reading;
  return loadMatrix(stream, n, species, reading);
}

DoubleMatrix loadMatrix(InputFile* stream, int* n, set* species, MatrixReading& reading) {
  if (startsNexus(*stream)) return loadNexusMatrix(stream, n, species, reading.peakBytes);
  DoubleMatrix D;
  SetEnd end = setEnd(species);
  TaxonNames names;
  readWithSecondChance(
      *stream, [&] { D = readRelaxedMatrix(stream, n, species, reading, names); },
      [&] {
        truncateSet(end);
        names = TaxonNames();
      },
      [&] { return loadStrictMatrix(*stream, D, n, species, names); });
  reading.cutNames = std::move(names.cut);
  return D;
}

Asymmetry largestAsymmetry(const DoubleMatrix& D) {
  Asymmetry most;
  double largest = 0.0;
  auto earlier = [&most](std::size_t i, std::size_t j) {
    return i < most.i || (i == most.i && j < most.j);
  };
  // Square tiles keep the column walk of the lower triangle in cache; ties
  // are settled by row order, as the tiles are not visited in it.
  constexpr std::size_t tile = 64;
  const std::size_t n = D.order;
  for (std::size_t i0 = 0; i0 < n; i0 += tile)
    for (std::size_t j0 = i0; j0 < n; j0 += tile)
      for (std::size_t i = i0; i < std::min(n, i0 + tile); ++i)
        for (std::size_t j = std::max(i + 1, j0); j < std::min(n, j0 + tile); ++j) {
          const double difference = std::fabs(D[i][j] - D[j][i]);
          if (difference > largest || (difference == largest && most.found && earlier(i, j))) {
            largest = difference;
            most = {true, i, j, D[i][j], D[j][i]};
          }
        }
  return most;
}

void printMatrix(const DoubleMatrix& D, int n, set* species, std::FILE* stream) {
  std::fprintf(stream, "%d\n", n);
  for (set* row = species; row; row = row->secondNode) {
    if (!row->firstNode) continue;
    std::fprintf(stream, "%s ", row->firstNode->label.c_str());
    const double* values = D[static_cast<std::size_t>(row->firstNode->index2)];
    for (set* column = species; column; column = column->secondNode)
      if (column->firstNode) writeDistance(values[column->firstNode->index2], stream);
    std::fputc('\n', stream);
  }
  std::fputc('\n', stream);
}

void checkTaxonLabels(set* species, int dataset, PhylipNames rule) {
  std::unordered_map<std::string, int> seen;
  for (set* cell = species; cell; cell = cell->secondNode) {
    node* v = cell->firstNode;
    if (!v) continue;
    if (seen.emplace(v->label, v->index2).second) continue;
    if (rule == PhylipNames::whole)
      Exit(strFormat(messages::datasetNameTwice, dataset, v->label.c_str()));
    Exit(strFormat(messages::datasetNamesCollide, dataset, v->label.c_str(), maxLabel));
  }
}

}  // namespace dendrix
