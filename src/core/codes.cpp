#include "core/codes.h"

namespace dendrix {

namespace {

const char* displayText(int code) {
  switch (code) {
    case NONE:
      return "None";
    case OLS:
      return "OLS";
    case BAL:
      return "Balanced";
    case NJ:
      return "NJ";
    case UNJ:
      return "UNJ";
    case BIONJ:
      return "BIONJ";
    case USER:
      return "User";
    case F84:
      return "F84";
    case TN93:
      return "TN93";
    case K2P:
      return "K2P";
    case JC69:
      return "JC69";
    case TRANSVERSION:
      return "TransversionOnly";
    case LOGDET:
      return "LogDet";
    case MATRIX:
      return "Matrix";
    case DNA:
      return "DNA";
    case PROTEIN:
      return "Protein";
    case SCOREDIST:
      return "Scoring matrix";
    case WAG:
      return "WAG";
    case DAYHOFF:
      return "Dayhoff";
    case JTT:
      return "JTT";
    case BLOSUM62:
      return "BLOSUM62";
    case MTREV:
      return "MtREV";
    case RTREV:
      return "RtREV";
    case CPREV:
      return "CpREV";
    case DCMUT:
      return "DCMut";
    case VT:
      return "VT";
    case LG:
      return "LG";
    default:
      return nullptr;
  }
}

}  // namespace

void constantToStr(int code, std::string& text) {
  if (const char* display = displayText(code)) text = display;
}

std::string constantToStr(int code) {
  const char* display = displayText(code);
  return display ? display : "";
}

}  // namespace dendrix
