// Newick user trees and generated tree texts.
#include "fuzz_support.h"

DENDRIX_FUZZ_TARGET(dendrix::testing::driveNewickReaders)
