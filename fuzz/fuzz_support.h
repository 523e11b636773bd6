// The body every reader fuzz target shares: the throwing fatal path is
// installed once (a refused input is an ordinary outcome, and its
// allocations must all be released), then the bytes go to the reader as
// the driver would hand them over (tests/support/reader_drives.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/utils.h"
#include "reader_drives.h"

#define DENDRIX_FUZZ_TARGET(drive)                                                    \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
    static const bool installed = [] {                                                \
      dendrix::setFatalHandler(dendrix::throwingFatalHandler);                        \
      return true;                                                                    \
    }();                                                                              \
    (void)installed;                                                                  \
    drive(std::string(reinterpret_cast<const char*>(data), size));                    \
    return 0;                                                                         \
  }
