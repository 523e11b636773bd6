// The integer codes of methods, models and data types shared by every
// module, and their display texts.
#pragma once

#include <string>

namespace dendrix {

enum Code : int {
  NONE = 0,
  OLS = 1,
  BAL = 2,
  NJ = 5,
  UNJ = 6,
  BIONJ = 7,
  USER = 10,
  F84 = 11,
  TN93 = 12,
  K2P = 13,
  JC69 = 14,
  TRANSVERSION = 15,
  LOGDET = 16,
  MATRIX = 21,
  DNA = 22,
  PROTEIN = 23,
  SCOREDIST = 24,
  WAG = 31,
  DAYHOFF = 32,
  JTT = 33,
  BLOSUM62 = 34,
  MTREV = 35,
  RTREV = 36,
  CPREV = 37,
  DCMUT = 38,
  VT = 39,
  LG = 40,
};

// Directions of updateSizes.
constexpr int ABOVE = 1;
constexpr int BELOW = 2;

// The display text of a code ("Balanced", "F84", ...); for a code without
// one, `text` is left as it was.
void constantToStr(int code, std::string& text);
// The display text, or "" for a code without one.
std::string constantToStr(int code);

}  // namespace dendrix
