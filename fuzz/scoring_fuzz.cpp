// Scoring-matrix files.
#include "fuzz_support.h"

DENDRIX_FUZZ_TARGET(dendrix::testing::driveScoringReader)
