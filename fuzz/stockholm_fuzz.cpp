// Stockholm alignments.
#include "fuzz_support.h"

DENDRIX_FUZZ_TARGET(dendrix::testing::driveStockholmReader)
