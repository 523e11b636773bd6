// The body every reader fuzz target shares: the bytes go to the reader as
// the driver would hand them over (tests/support/reader_drives.h); a
// refused input is an ordinary outcome (a FatalError), and its allocations
// must all be released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "reader_drives.h"

#define DENDRIX_FUZZ_TARGET(drive)                                                    \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
    drive(std::string(reinterpret_cast<const char*>(data), size));                    \
    return 0;                                                                         \
  }
