// Strict PHYLIP alignments (both layouts) and matrices.
#include "fuzz_support.h"

DENDRIX_FUZZ_TARGET(dendrix::testing::driveStrictPhylipReaders)
