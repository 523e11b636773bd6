#include "app/input_look.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <sstream>

#include "app/options.h"
#include "core/codes.h"
#include "core/format.h"
#include "core/input_file.h"

namespace dendrix {

namespace {

constexpr std::size_t lookBytes = 1 << 16;

// A hint under --dna and the warning of the models that take any letter.
const char* const proteinUnderDna = "This looks like a protein alignment: give --protein=MODEL.";

struct Magic {
  const char* bytes;
  std::size_t size;
  const char* format;
};

// Compression formats that are not read; gzip is, so it is not here.
const Magic magics[] = {
    {"BZh", 3, "bzip2"},
    {"\xfd"
     "7zXZ\0",
     6, "xz"},
    {"\x28\xb5\x2f\xfd", 4, "zstd"},
    {"PK\x03\x04", 4, "zip"},
};

bool startsWith(const std::string& text, const char* bytes, std::size_t size) {
  return text.size() >= size && std::memcmp(text.data(), bytes, size) == 0;
}

bool binaryText(const std::string& text) {
  std::size_t controls = 0;
  for (unsigned char c : text) {
    if (c == 0) return true;
    if ((c < 0x20 && !std::isspace(c)) || c == 0x7f) ++controls;
  }
  return controls * 100 > text.size();
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> all;
  for (std::string word; in >> word;) all.push_back(word);
  return all;
}

bool allDigits(const std::string& word) {
  for (char c : word)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return !word.empty();
}

std::string lowered(std::string word) {
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word;
}

// Letters of sequence text: those of A C G T U N, and all; and the data
// type the file states, which settles the question when there is one.
struct Letters {
  enum class Stated { none, nucleotide, protein };
  std::size_t nucleotide = 0;
  std::size_t all = 0;
  Stated stated = Stated::none;

  void count(const std::string& text) {
    for (unsigned char c : text) {
      if (!std::isalpha(c)) continue;
      ++all;
      if (std::strchr("ACGTUN", std::toupper(c))) ++nucleotide;
    }
  }
  // The words of a line after the first (its name).
  void countAfterName(const std::string& line) {
    std::vector<std::string> w = words(line);
    for (std::size_t k = 1; k < w.size(); ++k) count(w[k]);
  }
  bool nucleotides() const { return nucleotide * 10 >= all * 9; }
};

// The lines of the text; the last, possibly cut by the look's limit, too.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    all.push_back(line);
  }
  return all;
}

// The DATATYPE a NEXUS command line states (FORMAT DATATYPE=DNA), which
// says more than letters do: a tiny file's names outweigh its states.
void statedDataType(const std::string& line, Letters& letters) {
  std::size_t at = line.find("datatype");
  if (at == std::string::npos) return;
  at = line.find_first_not_of(" \t", at + 8);
  if (at == std::string::npos || line[at] != '=') return;
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos) return;
  std::size_t end = line.find_first_of(" \t;", at);
  const std::string value = line.substr(at, end == std::string::npos ? end : end - at);
  if (value == "dna" || value == "rna" || value == "nucleotide")
    letters.stated = Letters::Stated::nucleotide;
  else if (value == "protein")
    letters.stated = Letters::Stated::protein;
}

// Whether the text is an alignment of one of the formats biologists keep
// them in; `letters` receives the letters of its sequences.
bool alignmentText(const std::string& text, AlignmentForm form, Letters& letters) {
  std::vector<std::string> all = lines(text);
  std::size_t first = 0;
  while (first < all.size() && words(all[first]).empty()) ++first;
  if (first == all.size()) return false;
  std::vector<std::string> head = words(all[first]);
  if (form == AlignmentForm::fasta) {
    for (std::size_t k = first; k < all.size(); ++k)
      if (all[k].find_first_of(">;") != all[k].find_first_not_of(" \t")) letters.count(all[k]);
    return true;
  }
  if (form == AlignmentForm::nexus) {
    // Only a DATA or CHARACTERS block makes it an alignment: a DISTANCES
    // block is a matrix.
    bool characters = false;
    bool inMatrix = false;
    for (std::size_t k = first + 1; k < all.size(); ++k) {
      std::vector<std::string> w = words(all[k]);
      if (w.empty()) continue;
      if (!characters) {
        characters =
            w.size() >= 2 && lowered(w[0]) == "begin" &&
            (lowered(w[1]).rfind("data", 0) == 0 || lowered(w[1]).rfind("characters", 0) == 0);
      } else if (!inMatrix) {
        inMatrix = lowered(w[0]) == "matrix";
        if (!inMatrix) statedDataType(lowered(all[k]), letters);
      } else {
        if (all[k].find(';') != std::string::npos) break;
        letters.countAfterName(all[k]);
      }
    }
    return characters;
  }
  if (form == AlignmentForm::stockholm) {
    for (std::size_t k = first + 1; k < all.size(); ++k)
      if (!all[k].empty() && all[k][0] != '#' && all[k].compare(0, 2, "//") != 0)
        letters.countAfterName(all[k]);
    return true;
  }
  // PHYLIP: the number of sequences and the number of sites, then the rows,
  // the first n of which begin with a name.
  // A name is the first word, or (strict PHYLIP) the first ten columns,
  // which may hold blanks ("Homo sapie") or run into the sites: the
  // letters are counted both ways, and the reading that finds nucleotides
  // is taken, so that a name is never taken for amino acids.
  if (head.size() >= 2 && allDigits(head[0]) && allDigits(head[1])) {
    std::size_t named = std::stoul(head[0].substr(0, 6));
    Letters relaxed, strict;
    for (std::size_t k = first + 1; k < all.size(); ++k) {
      if (words(all[k]).empty()) continue;
      if (named > 0) {
        relaxed.countAfterName(all[k]);
        strict.count(all[k].size() > 10 ? all[k].substr(10) : "");
        --named;
      } else {
        relaxed.count(all[k]);
        strict.count(all[k]);
      }
    }
    letters = strict.all > 0 && strict.nucleotides() && !relaxed.nucleotides() ? strict : relaxed;
    return true;
  }
  return false;
}

// A base, an ambiguity code, X, a gap or a missing mark, in either case.
bool nucleotideSymbol(char c) {
  return c != 0 && std::strchr("ACGTURYKMSWBDHVNX-?.", std::toupper(static_cast<unsigned char>(c)));
}

}  // namespace

InputLook lookAtText(const std::string& text) {
  InputLook look;
  look.form = alignmentFormOf(text);
  if (text.empty()) {
    look.kind = InputKind::Empty;
    return look;
  }
  for (const Magic& magic : magics) {
    if (startsWith(text, magic.bytes, magic.size)) {
      look.kind = InputKind::Compressed;
      look.compression = magic.format;
      return look;
    }
  }
  if (binaryText(text)) {
    look.kind = InputKind::Binary;
    return look;
  }
  if (text.find_first_not_of(" \t\n\v\f\r") == std::string::npos) {
    look.kind = InputKind::Blank;
    return look;
  }
  Letters letters;
  if (!alignmentText(text, look.form, letters)) return look;
  look.kind = InputKind::Alignment;
  if (letters.stated != Letters::Stated::none) {
    look.nucleotide = letters.stated == Letters::Stated::nucleotide;
    look.protein = !look.nucleotide;
  } else if (letters.all > 0) {
    // Nine in ten: DNA with a share of ambiguity codes still counts.
    look.nucleotide = letters.nucleotides();
    look.protein = !look.nucleotide;
  }
  return look;
}

InputLook lookAtInput(InputFile& in) {
  // A damaged stream gives what it could: the look never stops the run.
  const std::string text = peekText(in, lookBytes);
  InputLook look;
  // Damaged compressed data that gave nothing tells nothing of the text (it
  // is not empty): the reader's own message names the damage.
  if (!in.failure.empty() && text.empty()) {
    look.failure = in.failure;
    return look;
  }
  look = lookAtText(text);
  look.failure = in.failure;
  return look;
}

std::string inputHint(const InputLook& look, const Options* options) {
  const std::string quoted = "'" + options->inputDataName + "'";
  switch (look.kind) {
    case InputKind::Empty:
      return quoted + " is empty.";
    case InputKind::Blank:
      return quoted + " holds only white space.";
    case InputKind::Binary:
      return quoted + " holds binary data, not text.";
    case InputKind::Compressed:
      return quoted + " is compressed with " + look.compression +
             ": decompress it first (gzip files are read as they stand).";
    case InputKind::Alignment: {
      std::string type = look.nucleotide ? "a DNA alignment"
                         : look.protein  ? "a protein alignment"
                                         : "an alignment";
      if (options->inputType == DataType::MATRIX)
        return "This looks like " + type + ": give --dna=MODEL or --protein=MODEL.";
      if (options->inputType == DataType::DNA && !scoringDistances(options) && look.protein)
        return proteinUnderDna;
      return "";
    }
    default:
      return "";
  }
}

std::string proteinAsDnaWarning(const InputLook& look, const Options* options,
                                const std::vector<std::string_view>& sequences) {
  const bool takesAnyLetter =
      options->dnaModel == DnaModel::TRANSVERSION || options->dnaModel == DnaModel::LOGDET;
  if (options->inputType != DataType::DNA || !takesAnyLetter || look.kind != InputKind::Alignment ||
      !look.protein)
    return "";
  for (std::string_view sequence : sequences)
    for (char c : sequence)
      if (!nucleotideSymbol(c)) return proteinUnderDna;
  return "";
}

std::string notAFileHint(const std::string& name) {
  struct stat info {};
  if (stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return "'" + name + "' is a directory.";
  return "";
}

bool holdsOnlyNucleotides(const std::vector<std::string_view>& sequences) {
  bool anyBase = false;
  for (std::string_view sequence : sequences) {
    for (char c : sequence) {
      if (!nucleotideSymbol(c)) return false;
      anyBase = anyBase || std::strchr("ACGTU", std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return anyBase;
}

std::string nucleotidesAsProteinWarning(int dataset) {
  return strFormat(
      "dataset %d holds only nucleotide symbols; for a DNA alignment give --dna=MODEL.", dataset);
}

}  // namespace dendrix
