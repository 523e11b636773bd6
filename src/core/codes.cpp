/*
 * Maps each settings enumerator to its display text through one overload per enum, chosen by the
 * argument's type. The functions keep no state and return a new string.
 */
#include "core/codes.h"

namespace dendrix {

std::string constantToStr(Method method) {
  // Without a default label, compilers that check enum switches can report an enumerator added
  // later but not handled here.
  switch (method) {
    case Method::OLS:
      return "OLS";
    case Method::BAL:
      return "Balanced";
    case Method::NJ:
      return "NJ";
    case Method::UNJ:
      return "UNJ";
    case Method::BIONJ:
      return "BIONJ";
    case Method::USER:
      return "User";
  }
  // Reached only by a value that is none of the enumerators, such as a cast integer.
  return "";
}

// NONE gives the word "None", so an empty result still means an unknown value.
std::string constantToStr(NniType nni) {
  switch (nni) {
    case NniType::NONE:
      return "None";
    case NniType::OLS:
      return "OLS";
    case NniType::BAL:
      return "Balanced";
  }
  return "";
}

// These texts equal those of NniType, so the text alone does not tell which setting it came from.
std::string constantToStr(BranchLength lengths) {
  switch (lengths) {
    case BranchLength::NONE:
      return "None";
    case BranchLength::OLS:
      return "OLS";
    case BranchLength::BAL:
      return "Balanced";
  }
  return "";
}

std::string constantToStr(DataType type) {
  switch (type) {
    case DataType::MATRIX:
      return "Matrix";
    case DataType::DNA:
      return "DNA";
    case DataType::PROTEIN:
      return "Protein";
  }
  return "";
}

std::string constantToStr(DnaModel model) {
  switch (model) {
    case DnaModel::F84:
      return "F84";
    case DnaModel::TN93:
      return "TN93";
    case DnaModel::K2P:
      return "K2P";
    case DnaModel::JC69:
      return "JC69";
    case DnaModel::TRANSVERSION:
      return "TransversionOnly";
    case DnaModel::LOGDET:
      return "LogDet";
    case DnaModel::SCOREDIST:
      return "Scoring matrix";
  }
  return "";
}

// Some texts differ from the enumerator in case, as "MtREV" for MTREV, so compare them exactly.
// SCOREDIST reads the same as in DnaModel.
std::string constantToStr(ProteinModel model) {
  switch (model) {
    case ProteinModel::WAG:
      return "WAG";
    case ProteinModel::DAYHOFF:
      return "Dayhoff";
    case ProteinModel::JTT:
      return "JTT";
    case ProteinModel::BLOSUM62:
      return "BLOSUM62";
    case ProteinModel::MTREV:
      return "MtREV";
    case ProteinModel::RTREV:
      return "RtREV";
    case ProteinModel::CPREV:
      return "CpREV";
    case ProteinModel::DCMUT:
      return "DCMut";
    case ProteinModel::VT:
      return "VT";
    case ProteinModel::LG:
      return "LG";
    case ProteinModel::SCOREDIST:
      return "Scoring matrix";
  }
  return "";
}

}  // namespace dendrix
