// The interactive settings menu, used when the program starts without
// arguments.
#pragma once

#include "app/options.h"

namespace dendrix {

// Asks for the input file, derives the tree, information and bootstrap
// output names from it, then shows the settings screen and changes one
// setting per letter until the user accepts with Y. Reads and writes the
// console of settings.h. Each question allows ten unusable answers; the
// eleventh, or the end of the console input, ends the run through Exit.
void Get_Input_Interactive(Options* options);

}  // namespace dendrix
