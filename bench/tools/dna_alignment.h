// What the DNA distance timers share: the model named on their command line
// and the alignment read into one string of states per sequence.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/codes.h"
#include "core/input_file.h"
#include "sequence/alignment_reader.h"

namespace dendrix {

// F84, TN93, K2P, JC69 or LOGDET; any other name means TRANSVERSION.
inline DnaModel nucleotideModel(const std::string& name) {
  return name == "F84"      ? DnaModel::F84
         : name == "TN93"   ? DnaModel::TN93
         : name == "K2P"    ? DnaModel::K2P
         : name == "JC69"   ? DnaModel::JC69
         : name == "LOGDET" ? DnaModel::LOGDET
                            : DnaModel::TRANSVERSION;
}

// Reads a DNA alignment in the sequential layout; the names go to `species`
// (freed by the caller), the number of sites to `sites`.
inline std::vector<std::string> readDnaStates(const char* path, set* species, int& sites) {
  InputFile* in = openInput(path);
  int n = 0;
  Seq** seqs = Get_Seq(in, AlignmentLayout::SEQUENTIAL, n, sites, DataType::DNA, species);
  std::vector<std::string> states;
  for (int i = 0; i < n; ++i) states.push_back(std::move(seqs[i]->state));
  Free_Seq(seqs, n);
  closeInput(in);
  return states;
}

}  // namespace dendrix
