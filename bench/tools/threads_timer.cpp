// Times the protein likelihood distances alone (ML_Dist and the estimation
// of undefined distances) at several thread counts, and checks that every
// count gives the matrix of the first bit for bit:
//   threads_timer FILE MODEL GAMMA THREADS...
// MODEL is LG, WAG, JTT, ...; FILE a protein alignment in the sequential
// layout. Prints one line per count: threads, wall seconds of ML_Dist, CPU
// seconds of ML_Dist (all threads; about the same at every count when the
// threads add no work, so that a speed-up below the count shows a machine
// busy with other work), wall seconds of the missing-distance estimation,
// "same" or "DIFFERENT".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/codes.h"
#include "core/input_file.h"
#include "distance/aa_models.h"
#include "distance/missing_distance.h"
#include "distance/ml_distance.h"
#include "sequence/alignment_reader.h"
#include "sequence/site_patterns.h"

int main(int argc, char** argv) {
  using namespace dendrix;
  if (argc < 5) {
    std::fprintf(stderr, "usage: threads_timer FILE MODEL GAMMA THREADS...\n");
    return 2;
  }
  const std::string name = argv[2];
  const ProteinModel code = name == "WAG"       ? ProteinModel::WAG
                            : name == "JTT"     ? ProteinModel::JTT
                            : name == "DAYHOFF" ? ProteinModel::DAYHOFF
                            : name == "VT"      ? ProteinModel::VT
                                                : ProteinModel::LG;
  const double gamma = std::atof(argv[3]);

  InputFile* in = openInput(argv[1]);
  set* species = new set;
  int n = 0;
  int sites = 0;
  Seq** seqs = Get_Seq(in, AlignmentLayout::SEQUENTIAL, n, sites, DataType::PROTEIN, species);
  closeInput(in);
  Model* model = Set_Defaults_Model(Make_Model_Basic(), gamma);
  model->modelCode = code;
  Make_Model_Complete(model);
  model->nOtu = n;
  Cseq* cseq = Compact_Seq(seqs, model, 0);
  Free_Seq(seqs, n);
  Check_Ambiguities(cseq, model->dataType, model->stepSize);
  Init_Model(cseq, model);

  std::vector<double> first;
  for (int a = 4; a < argc; ++a) {
    const int threads = std::atoi(argv[a]);
    auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    Mat* mat = ML_Dist(cseq, model, threads);
    const std::clock_t cpuEnd = std::clock();
    auto computed = std::chrono::steady_clock::now();
    Fill_Missing_Dist(mat);
    auto filled = std::chrono::steady_clock::now();
    const std::size_t cells = static_cast<std::size_t>(n) * n;
    std::vector<double> cellsNow(mat->dist.cells, mat->dist.cells + cells);
    if (first.empty()) first = cellsNow;
    const bool same = std::memcmp(first.data(), cellsNow.data(), cells * sizeof(double)) == 0;
    std::printf(
        "%d %.3f %.3f %.3f %s\n", threads, std::chrono::duration<double>(computed - start).count(),
        static_cast<double>(cpuEnd - cpuStart) / CLOCKS_PER_SEC,
        std::chrono::duration<double>(filled - computed).count(), same ? "same" : "DIFFERENT");
    std::fflush(stdout);
    Free_Mat(mat);
  }
  Free_Cseq(cseq);
  Free_Model(model);
  freeSet(species);
  return 0;
}
