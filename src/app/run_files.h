// The files a run has open, owned by the driver for the whole run: the
// settings record only names them.
#pragma once

#include <cstdio>

#include "core/input_file.h"

namespace dendrix {

struct Options;

struct RunFiles {
  InputFile* inputData = nullptr;
  InputFile* inputTopology = nullptr;  // method USER only
  InputFile* inputScoring = nullptr;   // scoring-matrix distances only
  // Owned by core/output_file until commitOutputs; null when not written.
  std::FILE* outputTree = nullptr;
  std::FILE* outputMatrix = nullptr;
  std::FILE* outputInfo = nullptr;
  std::FILE* outputBoot = nullptr;
};

// Opens every stream the settings call for, in a fixed order; the first
// failure ends the run.
RunFiles OpenFiles(const Options* options);

// Closes the inputs. The outputs are closed by commitOutputs (or discarded
// on failure), so here they are only forgotten.
void closeRunFiles(RunFiles& files);

}  // namespace dendrix
