// Alignments, interleaved and sequential, DNA and protein.
#include "fuzz_support.h"

DENDRIX_FUZZ_TARGET(dendrix::testing::driveAlignmentReader)
