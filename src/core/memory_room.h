// How much more memory the process may take before the system refuses it or
// kills it: the machine's available memory and the limits of the process's
// own memory cgroup and of every group above it (cgroup v2, or the memory
// controller of cgroup v1), as Slurm, systemd, Docker and Kubernetes set them.
#pragma once

#include <optional>
#include <string>

#include "core/fatal.h"

namespace dendrix {

// Where the kernel's files are read. Tests point them at fixture trees.
struct SystemPaths {
  std::string procSelf = "/proc/self";  // holds "cgroup" and "mountinfo"
  std::string meminfo = "/proc/meminfo";
  std::string root;  // put in front of every mount point of mountinfo
};

// The process's memory cgroup as the file system shows it: `dir` is its
// folder, `top` the folder of the mounted hierarchy's top (dir or one of its
// ancestors); `unified` tells cgroup v2 from v1. The path comes from the v1
// line that names the memory controller, else from the v2 "0::" line, and is
// placed under the matching mount of mountinfo (relative to the mount's own
// root, as inside a container). Empty when no such line, mount or folder is
// found.
struct MemoryCgroup {
  std::string dir;
  std::string top;
  bool unified = false;
};
std::optional<MemoryCgroup> memoryCgroup(const SystemPaths& paths);

// The room left in the memory cgroup, in bytes: over the group and each
// ancestor up to `top`, the smallest limit minus usage, where usage does not
// count the inactive file cache the kernel reclaims before it fails. A level
// whose limit is "max" (v2) or v1's unlimited value, or whose files are
// missing, sets no limit. -1 when no level sets one or the group is unknown.
double cgroupRoomBytes(const SystemPaths& paths);

// MemAvailable of meminfo, in bytes; -1 when it cannot be read.
double availableMemoryBytes(const SystemPaths& paths);

// The smaller of the two that are known; -1 when neither is.
double memoryRoomBytes(const SystemPaths& paths = {});

// The low-memory failure: "\n. Err: low memory\n", a line of its own. Its
// own type, so that a caller embedding the engine can tell it from a
// failure of the input (the Python module raises MemoryError for it).
struct LowMemory : FatalError {
  LowMemory();
};
[[noreturn]] void lowMemory();

// Stops with the low-memory message when `bytes` more cannot be held in
// physical memory: the available memory, and the room left in the process's
// memory cgroup and the groups above it (memoryRoomBytes).
// Allocations on Linux succeed lazily and fail on first touch, so this check
// is what keeps a too-large run from being killed half-way.
void ensureMemoryAvailable(double bytes);

}  // namespace dendrix
