// Tree texts of the bootstrap-support count.
#include "fuzz_support.h"

DENDRIX_FUZZ_TARGET(dendrix::testing::driveSupportReader)
