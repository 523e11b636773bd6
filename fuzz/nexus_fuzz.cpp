// NEXUS files: DATA, CHARACTERS, DISTANCES and TREES blocks.
#include "fuzz_support.h"

DENDRIX_FUZZ_TARGET(dendrix::testing::driveNexusReaders)
