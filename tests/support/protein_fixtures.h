// Small builders shared by the tests of the protein modules: aligned
// sequences, ready models and compacted alignments.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/codes.h"
#include "distance/aa_models.h"
#include "sequence/alignment_reader.h"
#include "sequence/site_patterns.h"

namespace dendrix::testing {

// Sequence records as the alignment reader makes them (upper case, "-" and
// "?" as X). Release with freeSeqs.
inline Seq** makeSeqs(const std::vector<std::pair<std::string, std::string>>& rows) {
  Seq** seqs = new Seq*[rows.size()];
  for (std::size_t i = 0; i < rows.size(); ++i) {
    seqs[i] = new Seq();
    seqs[i]->name = rows[i].first;
    seqs[i]->state = rows[i].second;
    // The reader hands over "-" and "?" as X.
    for (char& c : seqs[i]->state)
      if (c == '-' || c == '?') c = 'X';
    seqs[i]->len = static_cast<int>(rows[i].second.size());
  }
  return seqs;
}

inline void freeSeqs(Seq** seqs, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) delete seqs[i];
  delete[] seqs;
}

// A complete model for `code` with gamma shape `gamma`, as the driver makes it.
inline Model* makeModel(ProteinModel code, double gamma) {
  Model* model = Set_Defaults_Model(Make_Model_Basic(), gamma);
  model->modelCode = code;
  Make_Model_Complete(model);
  return model;
}

// The patterns of the given alignment (model's nOtu set from it).
inline Cseq* compact(const std::vector<std::pair<std::string, std::string>>& rows, Model* model,
                     int removeGaps = 0) {
  struct Records {  // released even when Compact_Seq throws a fatal error
    Seq** seqs;
    std::size_t count;
    ~Records() { freeSeqs(seqs, count); }
  } records{makeSeqs(rows), rows.size()};
  model->nOtu = static_cast<int>(rows.size());
  return Compact_Seq(records.seqs, model, removeGaps);
}

inline const std::vector<ProteinModel>& allModelCodes() {
  using enum ProteinModel;
  static const std::vector<ProteinModel> codes{WAG,   DAYHOFF, JTT, MTREV, RTREV,
                                               CPREV, DCMUT,   VT,  LG};
  return codes;
}

}  // namespace dendrix::testing
