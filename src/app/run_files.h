// The files a run has open, owned by the driver for the whole run: the
// settings record only names them.
#pragma once

#include <cstdio>

#include "app/input_look.h"
#include "core/input_file.h"

namespace dendrix {

struct Options;

struct RunFiles {
  InputFile* inputData = nullptr;      // opened once, before the outputs
  InputLook inputLook;                 // of inputData's first bytes
  InputFile* inputTopology = nullptr;  // method USER only
  InputFile* inputScoring = nullptr;   // scoring-matrix distances only
  // Owned by core/output_file until commitOutputs; null when not written.
  std::FILE* outputTree = nullptr;
  std::FILE* outputMatrix = nullptr;
  std::FILE* outputInfo = nullptr;
  std::FILE* outputBoot = nullptr;
};

// Opens the input and looks at its first bytes (the settings' InputOpener).
InputLook openInputData(const Options* options, RunFiles& files);

// Opens every other stream the settings call for, in a fixed order (the
// input first, when it is not open yet); the first failure ends the run.
void OpenFiles(const Options* options, RunFiles& files);

// Closes the inputs. The outputs are closed by commitOutputs (or discarded
// on failure), so here they are only forgotten.
void closeRunFiles(RunFiles& files);

}  // namespace dendrix
