#include "app/options.h"

#include <ctime>

#include "core/log.h"
#include "core/progress.h"

namespace dendrix {

void Set_Defaults_Input(Options* options) {
  *options = Options{};
  options->seed = static_cast<unsigned int>(std::time(nullptr));
  verbose = 0;
  quiet = 0;
}

void Free_Input(Options* options) {
  if (!options) return;
  closeInput(options->inputDataFile);
  closeInput(options->inputTopologyFile);
  closeInput(options->inputScoringFile);
  for (std::FILE* file : {options->outputTreeFile, options->outputMatrixFile,
                          options->outputInfoFile, options->outputBootFile})
    if (file) std::fclose(file);
  delete options;
}

}  // namespace dendrix
