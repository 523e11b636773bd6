#include "core/memory_room.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/fatal.h"

namespace dendrix {

namespace {

// A v1 limit at or above this is the kernel's "unlimited" (page-rounded
// 2^63 - 1 on 64-bit systems).
constexpr double unlimitedV1 = 4.0e18;

bool isDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mountinfo writes blanks, tabs, line feeds and backslashes as \ooo.
std::string unescapeOctal(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto digit = [&](std::size_t k) { return text[k] >= '0' && text[k] <= '7'; };
    if (text[i] == '\\' && i + 3 < text.size() && digit(i + 1) && digit(i + 2) && digit(i + 3)) {
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                               (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool listHas(const std::string& commaList, const std::string& item) {
  std::stringstream items(commaList);
  for (std::string one; std::getline(items, one, ',');)
    if (one == item) return true;
  return false;
}

// The group's path in the hierarchy from /proc/self/cgroup; empty when the
// process has none of that kind.
std::string groupPath(const SystemPaths& paths, bool unified) {
  std::ifstream in(paths.procSelf + "/cgroup");
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string id = line.substr(0, first);
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const bool match = unified ? id == "0" && controllers.empty() : listHas(controllers, "memory");
    if (match) return line.substr(second + 1);
  }
  return {};
}

struct Mount {
  std::string root;   // the folder of the hierarchy the mount shows
  std::string point;  // where it is mounted
};

// The mounts of the hierarchy: cgroup2, or cgroup with the memory controller.
std::vector<Mount> hierarchyMounts(const SystemPaths& paths, bool unified) {
  std::vector<Mount> mounts;
  std::ifstream in(paths.procSelf + "/mountinfo");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<std::string> field;
    for (std::string one; fields >> one;) field.push_back(one);
    auto dash = std::find(field.begin(), field.end(), "-");
    if (field.size() < 5 || dash == field.end() || field.end() - dash < 4) continue;
    const std::string& type = dash[1];
    const std::string& superOptions = dash[3];
    const bool match =
        unified ? type == "cgroup2" : type == "cgroup" && listHas(superOptions, "memory");
    if (match) mounts.push_back({unescapeOctal(field[3]), unescapeOctal(field[4])});
  }
  return mounts;
}

std::optional<MemoryCgroup> findGroup(const SystemPaths& paths, bool unified) {
  const std::string path = groupPath(paths, unified);
  // A group outside the process's cgroup namespace shows as "/..": not ours to read.
  if (path.empty() || path[0] != '/' || path.find("/..") != std::string::npos) return std::nullopt;
  for (const Mount& mount : hierarchyMounts(paths, unified)) {
    // A container's mount shows its own group as the top of the hierarchy.
    std::string below;
    if (mount.root == "/")
      below = path == "/" ? "" : path;
    else if (path == mount.root || path.rfind(mount.root + "/", 0) == 0)
      below = path.substr(mount.root.size());
    else
      continue;
    MemoryCgroup group{paths.root + mount.point + below, paths.root + mount.point, unified};
    while (group.top.size() > 1 && group.top.back() == '/') group.top.pop_back();
    while (group.dir.size() > 1 && group.dir.back() == '/') group.dir.pop_back();
    if (isDirectory(group.dir)) return group;
  }
  return std::nullopt;
}

// The first word of a file as a number; false when missing or not a number
// ("max" included).
bool readNumber(const std::string& file, double& value) {
  std::ifstream in(file);
  std::string word;
  if (!(in >> word)) return false;
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  return end != word.c_str() && *end == '\0';
}

double statValue(const std::string& file, const std::string& key) {
  std::ifstream in(file);
  std::string name;
  double value = 0;
  while (in >> name >> value)
    if (name == key) return value;
  return 0.0;
}

// Limit minus usage at one level; false when the level sets no limit.
bool levelRoom(const std::string& dir, bool unified, double& room) {
  double limit = 0, usage = 0;
  if (unified) {
    if (!readNumber(dir + "/memory.max", limit)) return false;  // "max", or the top
    if (!readNumber(dir + "/memory.current", usage)) return false;
    usage -= statValue(dir + "/memory.stat", "inactive_file");
  } else {
    if (!readNumber(dir + "/memory.limit_in_bytes", limit) || limit >= unlimitedV1) return false;
    if (!readNumber(dir + "/memory.usage_in_bytes", usage)) return false;
    usage -= statValue(dir + "/memory.stat", "total_inactive_file");
  }
  room = limit - std::max(usage, 0.0);
  return true;
}

}  // namespace

std::optional<MemoryCgroup> memoryCgroup(const SystemPaths& paths) {
  // Where both exist, the memory controller sits on v1 (a hybrid system).
  if (auto group = findGroup(paths, false)) return group;
  return findGroup(paths, true);
}

double cgroupRoomBytes(const SystemPaths& paths) {
  const std::optional<MemoryCgroup> group = memoryCgroup(paths);
  if (!group) return -1.0;
  bool limited = false;
  double smallest = 0.0;
  // A parent's limit binds its children: every level up to the top counts.
  for (std::string level = group->dir;;) {
    double room = 0;
    if (levelRoom(level, group->unified, room)) {
      smallest = limited ? std::min(smallest, room) : room;
      limited = true;
    }
    const std::size_t slash = level.rfind('/');
    if (level.size() <= group->top.size() || slash == std::string::npos || slash == 0) break;
    level.erase(slash);
  }
  return limited ? std::max(smallest, 0.0) : -1.0;
}

double availableMemoryBytes(const SystemPaths& paths) {
  std::ifstream in(paths.meminfo);
  std::string name, unit;
  double value = 0;
  while (in >> name >> value) {
    std::getline(in, unit);
    if (name == "MemAvailable:") return value * 1024.0;
  }
  return -1.0;
}

double memoryRoomBytes(const SystemPaths& paths) {
  const double available = availableMemoryBytes(paths);
  const double cgroup = cgroupRoomBytes(paths);
  if (available < 0) return cgroup;
  if (cgroup < 0) return available;
  return std::min(available, cgroup);
}

namespace {

// Messages of this module, by condition.
namespace lowMemoryMessages {
const char* const lowMemory = "\n. Err: low memory\n";
}  // namespace lowMemoryMessages

}  // namespace

// The message is a line of its own, written as it stands (not as the text
// of an " Error: " line, which came out blank before it).
LowMemory::LowMemory() : FatalError(lowMemoryMessages::lowMemory) {}

void lowMemory() { throw LowMemory(); }

void ensureMemoryAvailable(double bytes) {
  const double room = memoryRoomBytes();
  if (room >= 0 && bytes > room) lowMemory();
}

}  // namespace dendrix
