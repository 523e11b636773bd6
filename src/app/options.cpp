/*
 * Resets the settings record and names its model; the clock seed counts whole seconds, so resets
 * within one second share it.
 */
#include "app/options.h"

#include <ctime>

namespace dendrix {

std::string modelText(const Options* options) {
  if (options->inputType == DataType::DNA) return constantToStr(options->dnaModel);
  if (options->inputType == DataType::PROTEIN) return constantToStr(options->proteinModel);
  return "";
}

void Set_Defaults_Input(Options* options) {
  *options = Options{};
  options->seed = static_cast<unsigned int>(std::time(nullptr));
}

}  // namespace dendrix
