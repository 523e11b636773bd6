// The body of every reader fuzz target (fuzz/targets.txt), built once per
// target with DENDRIX_DRIVE naming its drive function: the bytes go to the
// reader as the driver would hand them over (fuzz/drives/reader_drives.h).
// A refused input is an ordinary outcome (a FatalError), and its
// allocations must all be released.
#include <cstddef>
#include <cstdint>
#include <string>

#include "reader_drives.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dendrix::fuzzing::DENDRIX_DRIVE(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
