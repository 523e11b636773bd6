// Distance-matrix files, data set after data set.
#include "fuzz_support.h"

DENDRIX_FUZZ_TARGET(dendrix::testing::driveMatrixReader)
