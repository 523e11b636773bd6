/*
 * Turns the text of an option value into its code by exact search of small tables that pair
 * upper-case words with codes. The tests fold their argument to upper case in place and the
 * matching getters search for the text as it stands, so a test has to run before its getter. The
 * functions that return an optional recognise and convert in one step but fold nothing: given a
 * lower-case word, they return empty. Counts and the gamma shape are parsed apart from the tables,
 * and text left over after the number refuses the value.
 */
#include "app/option_values.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace dendrix {

namespace {

// One accepted spelling and its code. Several entries may share a code, but a spelling should
// occur once per table, since the search stops at the first match.
template <typename Code>
struct Word {
  const char* text;
  Code code;
};

// Vocabularies of the option values, upper case, whole words.
const Word<Method> methodWords[] = {
    {"B", Method::BAL},       {"BALANCED", Method::BAL}, {"BALANCED_GME", Method::BAL},
    {"O", Method::OLS},       {"OLS", Method::OLS},      {"OLS_GME", Method::OLS},
    {"N", Method::NJ},        {"NJ", Method::NJ},        {"I", Method::BIONJ},
    {"BIONJ", Method::BIONJ}, {"U", Method::UNJ},        {"UNJ", Method::UNJ},
    {"S", Method::USER},      {"USER", Method::USER}};
const Word<NniType> nniWords[] = {
    {"B", NniType::BAL},  {"BALANCED", NniType::BAL}, {"BALANCED_NNI", NniType::BAL},
    {"O", NniType::OLS},  {"OLS", NniType::OLS},      {"OLS_NNI", NniType::OLS},
    {"N", NniType::NONE}, {"NONE", NniType::NONE}};
const Word<BranchLength> lengthWords[] = {{"B", BranchLength::BAL},
                                          {"BALANCED", BranchLength::BAL},
                                          {"O", BranchLength::OLS},
                                          {"OLS", BranchLength::OLS}};
// Kept apart from lengthWords so that testW can refuse these two words when the caller does not
// allow them.
const Word<BranchLength> noneWords[] = {{"N", BranchLength::NONE}, {"NONE", BranchLength::NONE}};
const Word<DnaModel> dnaModelWords[] = {{"F", DnaModel::F84},
                                        {"F84", DnaModel::F84},
                                        {"T", DnaModel::TN93},
                                        {"TN93", DnaModel::TN93},
                                        {"K", DnaModel::K2P},
                                        {"K2P", DnaModel::K2P},
                                        {"J", DnaModel::JC69},
                                        {"JC69", DnaModel::JC69},
                                        {"R", DnaModel::TRANSVERSION},
                                        {"TRANSVERSION", DnaModel::TRANSVERSION},
                                        {"TRANSVERSIONONLY", DnaModel::TRANSVERSION},
                                        {"L", DnaModel::LOGDET},
                                        {"LOGDET", DnaModel::LOGDET},
                                        {"S", DnaModel::SCOREDIST},
                                        {"SCOREDIST", DnaModel::SCOREDIST}};
const Word<ProteinModel> proteinModelWords[] = {
    {"C", ProteinModel::CPREV},     {"CPREV", ProteinModel::CPREV},
    {"D", ProteinModel::DCMUT},     {"DCMUT", ProteinModel::DCMUT},
    {"H", ProteinModel::DAYHOFF},   {"DAYHOFF", ProteinModel::DAYHOFF},
    {"J", ProteinModel::JTT},       {"JTT", ProteinModel::JTT},
    {"L", ProteinModel::LG},        {"LG", ProteinModel::LG},
    {"M", ProteinModel::MTREV},     {"MTREV", ProteinModel::MTREV},
    {"R", ProteinModel::RTREV},     {"RTREV", ProteinModel::RTREV},
    {"V", ProteinModel::VT},        {"VT", ProteinModel::VT},
    {"W", ProteinModel::WAG},       {"WAG", ProteinModel::WAG},
    {"S", ProteinModel::SCOREDIST}, {"SCOREDIST", ProteinModel::SCOREDIST}};
const Word<AlignmentLayout> formatWords[] = {
    {"I", AlignmentLayout::INTERLEAVED}, {"INTERLEAVED", AlignmentLayout::INTERLEAVED},
    {"S", AlignmentLayout::SEQUENTIAL},  {"SEQUENTIAL", AlignmentLayout::SEQUENTIAL},
    {"F", AlignmentLayout::FASTA},       {"FASTA", AlignmentLayout::FASTA}};

// Taking the array by reference lets the compiler deduce N, so a table can gain entries with no
// count to update. The comparison is of whole strings: "BAL" matches neither "B" nor "BALANCED".
// The result points into the table itself, or is null when no word matches.
template <typename Code, std::size_t N>
const Word<Code>* findWord(const Word<Code> (&words)[N], const std::string& text) {
  for (const Word<Code>& word : words)
    if (text == word.text) return &word;
  return nullptr;
}

const Word<DataType> dataTypeWords[] = {{"M", DataType::MATRIX},  {"MATRIX", DataType::MATRIX},
                                        {"D", DataType::DNA},     {"DNA", DataType::DNA},
                                        {"P", DataType::PROTEIN}, {"PROTEIN", DataType::PROTEIN}};

template <typename Code, std::size_t N>
std::optional<Code> codeOf(const Word<Code> (&words)[N], const std::string& text) {
  if (const Word<Code>* found = findWord(words, text)) return found->code;
  return std::nullopt;
}

}  // namespace

// The explicit range keeps the result independent of the locale and leaves digits, underscores and
// non-ASCII bytes as they are.
void Uppercase(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

bool testM(std::string& text) {
  Uppercase(text);
  return findWord(methodWords, text) != nullptr;
}

bool testN(std::string& text) {
  Uppercase(text);
  return findWord(nniWords, text) != nullptr;
}

// The text stays upper-cased even when it is refused, so a message that quotes it afterwards shows
// the folded form.
bool testW(std::string& text, bool allowNone) {
  Uppercase(text);
  return findWord(lengthWords, text) != nullptr || (allowNone && findWord(noneWords, text));
}

// The fallback looks the same as a real BAL, so only testM can tell a caller that the text was
// unknown.
Method getM(const std::string& text) {
  const Word<Method>* found = findWord(methodWords, text);
  return found ? found->code : Method::BAL;
}

NniType getN(const std::string& text) {
  const Word<NniType>* found = findWord(nniWords, text);
  return found ? found->code : NniType::BAL;
}

// Accepts the words for NONE unconditionally; whether they are allowed is decided by testW alone.
BranchLength getW(const std::string& text) {
  if (const Word<BranchLength>* found = findWord(lengthWords, text)) return found->code;
  if (const Word<BranchLength>* found = findWord(noneWords, text)) return found->code;
  return BranchLength::BAL;
}

const char* const methodChoices = "Balanced_GME, OLS_GME, BIONJ, NJ, UNJ or User";
const char* const nniChoices = "Balanced_NNI, OLS_NNI or None";
const char* const lengthChoices = "Balanced, OLS or None";
const char* const dnaModelChoices =
    "F84, TN93, K2P, JC69, TransversionOnly, LogDet or Scoredist (with -S)";
const char* const proteinModelChoices =
    "WAG, JTT, LG, Dayhoff, DCMut, MtREV, RtREV, CpREV, VT or Scoredist (with -S)";
const char* const formatChoices = "Interleaved, Sequential or FASTA";

std::optional<int> positiveCountOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checking after every digit keeps the value at INT_MAX or less before the next
    // multiplication, so long long cannot overflow however long the text is. "2147483648" is
    // refused at its last digit, while "007" gives 7.
    if (value > INT_MAX) return std::nullopt;
  }
  if (value < 1) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<int> replicateCountOf(const std::string& text) {
  // Zero is taken here because positiveCountOf refuses it.
  if (text == "0") return 0;
  return positiveCountOf(text);
}

std::optional<double> gammaShapeOf(const std::string& text) {
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // refuse a good value.
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // An unmoved end means no number was found, and a character left at end means trailing text, as
  // in "1.5x". The isfinite test is needed because strtod also reads "inf" and "nan", and a NaN
  // would pass the comparison with 0.
  if (end == text.c_str() || *end || errno == ERANGE || !std::isfinite(value) || value < 0)
    return std::nullopt;
  return value;
}

std::optional<DataType> dataTypeOf(const std::string& word) { return codeOf(dataTypeWords, word); }

std::optional<DnaModel> dnaModelOf(const std::string& word) { return codeOf(dnaModelWords, word); }

std::optional<ProteinModel> proteinModelOf(const std::string& word) {
  return codeOf(proteinModelWords, word);
}

std::optional<AlignmentLayout> layoutOf(const std::string& word) {
  return codeOf(formatWords, word);
}

}  // namespace dendrix
