/*
 * Checks how much memory the process may still use, computed from cgroup limits and the system's
 * available memory. The fixture writes small imitations of the proc and cgroup files into a
 * temporary folder, and SystemPaths points the functions under test there instead of at the
 * running system. memoryCgroup finds the folder of the group, cgroupRoomBytes takes the tightest
 * room from there upwards, and memoryRoomBytes combines that with the available memory. A result
 * of -1 means that no limit is known, which differs from 0, no room left. Only the last test asks
 * the real system.
 */
#include "core/memory_room.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>

#include "run_binary.h"

namespace dendrix {
namespace {

// A double, like the rooms it is compared with.
constexpr double MiB = 1024.0 * 1024.0;

// A fixture tree: file path below the tree's root -> content.
using Files = std::map<std::string, std::string>;

class MemoryRoom : public ::testing::Test {
 protected:
  // Runs after a failed test too, so no fixture tree is left behind.
  void TearDown() override {
    for (const std::string& dir : dirs_) std::filesystem::remove_all(dir);
  }

  // Writes the files under a new folder and points the paths at it.
  SystemPaths tree(const Files& files) {
    const std::string root = testing::makeTempDir();
    dirs_.push_back(root);
    for (const auto& [path, text] : files) {
      const std::filesystem::path file = root + "/" + path;
      // An ofstream does not create missing folders, so the parents come first.
      std::filesystem::create_directories(file.parent_path());
      // The temporary stream is closed at the end of this statement, so the content is on disk
      // before any function reads it.
      std::ofstream(file) << text;
    }
    // The root stands in front of the mount points named in mountinfo: /sys/fs/cgroup is looked up
    // as root + "/sys/fs/cgroup".
    return {root + "/proc/self", root + "/proc/meminfo", root};
  }

 private:
  // Every tree made during one test, since a test may call tree() many times.
  std::vector<std::string> dirs_;
};

// In a mountinfo line the fourth field is the part of the hierarchy that is mounted, the fifth is
// the mount point, and the file system type follows the lone dash.
const std::string v2Mount = "30 25 0:27 / /sys/fs/cgroup rw,nosuid,nodev - cgroup2 cgroup2 rw\n";
// A hybrid system: the memory controller on v1, an empty v2 hierarchy beside it.
const std::string v1Mounts =
    "31 25 0:28 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"
    "32 25 0:29 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n"
    "33 25 0:30 / /sys/fs/cgroup/memory rw shared:9 - cgroup cgroup rw,memory\n";
// This is 2^63 - 4096, the largest signed 64-bit value rounded down to a 4 KiB page. Version 1 has
// no word such as "max", so this number has to be read as no limit.
const std::string v1Unlimited = "9223372036854771712";

struct Case {
  const char* what;
  Files files;
  // In bytes. 0 is a known limit that is used up, as with a limit of 1000 and a usage of 5000,
  // where the difference must not go negative.
  double room;      // -1: no limit known
  // The folder can be known while the room is not: a group with "max" at each level still has a
  // folder.
  std::string dir;  // the group's folder below the fixture root; "" for none
};

// The path of the process's group, then every level up to the top of the
// hierarchy; the smallest room counts, file cache not.
TEST_F(MemoryRoom, GroupAndAncestorsGiveTheSmallestRoom) {
  // Room at one level is limit - usage + inactive file cache, as the kernel can reclaim that
  // cache. For job_42 this is 2048 - 1024 + 256 = 1280 MiB; its step and the slice above say "max"
  // and set no limit. In the Slurm case job_7 has 2048 - 1536 + 1024 = 1536 MiB, but its ancestor
  // slurm has only 3072 - 2560 = 512 MiB, so 512 is the answer.
  const std::vector<Case> cases = {
      {"v2 job below the root, limited at the job, not at the step",
       {{"proc/self/cgroup", "0::/system.slice/job_42/step_0\n"},
        {"proc/self/mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n" + v2Mount},
        {"sys/fs/cgroup/memory.stat", "anon 1\n"},
        {"sys/fs/cgroup/system.slice/memory.max", "max\n"},
        {"sys/fs/cgroup/system.slice/memory.current", "5000000000\n"},
        {"sys/fs/cgroup/system.slice/job_42/memory.max", "2147483648\n"},
        {"sys/fs/cgroup/system.slice/job_42/memory.current", "1073741824\n"},
        {"sys/fs/cgroup/system.slice/job_42/memory.stat",
         "anon 805306368\nfile 268435456\nactive_file 0\ninactive_file 268435456\n"},
        {"sys/fs/cgroup/system.slice/job_42/step_0/memory.max", "max\n"},
        {"sys/fs/cgroup/system.slice/job_42/step_0/memory.current", "1000\n"}},
       1280 * MiB,
       "sys/fs/cgroup/system.slice/job_42/step_0"},
      {"v2, a parent tighter than its child",
       {{"proc/self/cgroup", "0::/a/b\n"},
        {"proc/self/mountinfo", v2Mount},
        {"sys/fs/cgroup/a/memory.max", "1073741824\n"},
        {"sys/fs/cgroup/a/memory.current", "805306368\n"},
        {"sys/fs/cgroup/a/b/memory.max", "2147483648\n"},
        {"sys/fs/cgroup/a/b/memory.current", "0\n"}},
       256 * MiB,
       "sys/fs/cgroup/a/b"},
      {"v2 unlimited at every level",
       {{"proc/self/cgroup", "0::/user.slice\n"},
        {"proc/self/mountinfo", v2Mount},
        {"sys/fs/cgroup/user.slice/memory.max", "max\n"},
        {"sys/fs/cgroup/user.slice/memory.current", "123\n"}},
       -1,
       "sys/fs/cgroup/user.slice"},
      {"v2 group at the root of a cgroup namespace (a container)",
       {{"proc/self/cgroup", "0::/\n"},
        {"proc/self/mountinfo", v2Mount},
        {"sys/fs/cgroup/memory.max", "536870912\n"},
        {"sys/fs/cgroup/memory.current", "134217728\n"}},
       384 * MiB,
       "sys/fs/cgroup"},
      {"v1 nested: Slurm's job under a limited parent, the v2 line ignored",
       {{"proc/self/cgroup", "12:memory:/slurm/uid_0/job_7\n4:cpu,cpuacct:/\n0::/\n"},
        {"proc/self/mountinfo", v1Mounts},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", v1Unlimited},
        {"sys/fs/cgroup/memory/memory.usage_in_bytes", "9000000000"},
        {"sys/fs/cgroup/memory/slurm/memory.limit_in_bytes", "3221225472"},
        {"sys/fs/cgroup/memory/slurm/memory.usage_in_bytes", "2684354560"},
        {"sys/fs/cgroup/memory/slurm/memory.stat", "cache 0\ntotal_inactive_file 0\n"},
        {"sys/fs/cgroup/memory/slurm/uid_0/memory.limit_in_bytes", v1Unlimited},
        {"sys/fs/cgroup/memory/slurm/uid_0/memory.usage_in_bytes", "2684354560"},
        {"sys/fs/cgroup/memory/slurm/uid_0/job_7/memory.limit_in_bytes", "2147483648"},
        {"sys/fs/cgroup/memory/slurm/uid_0/job_7/memory.usage_in_bytes", "1610612736"},
        {"sys/fs/cgroup/memory/slurm/uid_0/job_7/memory.stat",
         "cache 1073741824\ninactive_file 1\ntotal_inactive_file 1073741824\n"}},
       512 * MiB,
       "sys/fs/cgroup/memory/slurm/uid_0/job_7"},
      {"v1 unlimited (the kernel's largest value)",
       {{"proc/self/cgroup", "4:memory:/process_api/x\n"},
        {"proc/self/mountinfo", v1Mounts},
        {"sys/fs/cgroup/memory/process_api/x/memory.limit_in_bytes", v1Unlimited},
        {"sys/fs/cgroup/memory/process_api/x/memory.usage_in_bytes", "1114558464"}},
       -1,
       "sys/fs/cgroup/memory/process_api/x"},
      {"v1 in a container: the mount shows the group itself, at an escaped mount point",
       {{"proc/self/cgroup", "9:cpuset:/docker/abc\n8:cpu,memory:/docker/abc\n"},
        {"proc/self/mountinfo",
         "40 36 0:36 /docker/abc /sys/fs/cgroup/mem\\040ory rw - cgroup cgroup rw,cpu,memory\n"},
        {"sys/fs/cgroup/mem ory/memory.limit_in_bytes", "536870912"},
        {"sys/fs/cgroup/mem ory/memory.usage_in_bytes", "100663296"}},
       416 * MiB,
       "sys/fs/cgroup/mem ory"},
      {"usage beyond the limit leaves no room",
       {{"proc/self/cgroup", "0::/full\n"},
        {"proc/self/mountinfo", v2Mount},
        {"sys/fs/cgroup/full/memory.max", "1000\n"},
        {"sys/fs/cgroup/full/memory.current", "5000\n"}},
       0,
       "sys/fs/cgroup/full"},
      {"no cgroup file", {{"proc/self/mountinfo", v2Mount}}, -1, ""},
      {"no mountinfo",
       {{"proc/self/cgroup", "0::/a\n"}, {"sys/fs/cgroup/a/memory.max", "1000\n"}},
       -1,
       ""},
      {"the group's folder is missing",
       {{"proc/self/cgroup", "0::/gone\n"}, {"proc/self/mountinfo", v2Mount}},
       -1,
       ""},
      {"a group outside the cgroup namespace",
       {{"proc/self/cgroup", "0::/../other\n"},
        {"proc/self/mountinfo", v2Mount},
        {"sys/other/memory.max", "1000\n"},
        {"sys/other/memory.current", "0\n"}},
       -1,
       ""},
      {"limit files that are not numbers set no limit",
       {{"proc/self/cgroup", "0::/odd\n"},
        {"proc/self/mountinfo", v2Mount},
        {"sys/fs/cgroup/odd/memory.max", "lots\n"},
        {"sys/fs/cgroup/odd/memory.current", "0\n"}},
       -1,
       "sys/fs/cgroup/odd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SystemPaths paths = tree(c.files);
    // Empty when the group cannot be located: no cgroup file, no mountinfo, no folder, or a path
    // that leads out of the namespace. In the container case the mounted part equals the group's
    // path, so the mount point itself is the folder, with the octal escape \040 read as a space.
    std::optional<MemoryCgroup> group = memoryCgroup(paths);
    EXPECT_EQ(group ? group->dir : "", c.dir.empty() ? "" : paths.root + "/" + c.dir);
    // Exact comparison is fine here: whole byte counts of this size fit a double without rounding.
    EXPECT_EQ(cgroupRoomBytes(paths), c.room);
  }
}

TEST_F(MemoryRoom, SmallerOfAvailableMemoryAndCgroupRoom) {
  // A limit of 1 GiB with nothing used, so the group alone leaves 1024 MiB.
  const Files limited = {{"proc/self/cgroup", "0::/job\n"},
                         {"proc/self/mountinfo", v2Mount},
                         {"sys/fs/cgroup/job/memory.max", "1073741824\n"},
                         {"sys/fs/cgroup/job/memory.current", "0\n"}};
  Files roomy = limited;
  // meminfo counts in units of 1024 bytes: 8388608 kB are 8 GiB, more than the group allows, so
  // the group decides.
  roomy["proc/meminfo"] = "MemTotal:       16000000 kB\nMemAvailable:    8388608 kB\n";
  EXPECT_EQ(memoryRoomBytes(tree(roomy)), 1024 * MiB);
  Files tight = limited;
  // 524288 kB are 512 MiB, half the group's room, so now the available memory decides.
  tight["proc/meminfo"] = "MemTotal:       16000000 kB\nMemAvailable:     524288 kB\n";
  EXPECT_EQ(availableMemoryBytes(tree(tight)), 512 * MiB);
  EXPECT_EQ(memoryRoomBytes(tree(tight)), 512 * MiB);
  EXPECT_EQ(memoryRoomBytes(tree(limited)), 1024 * MiB);  // meminfo unreadable
  // Neither source gives a figure here: there is no group, and MemTotal is not taken as a
  // substitute for MemAvailable.
  EXPECT_EQ(memoryRoomBytes(tree({{"proc/meminfo", "MemTotal: 1 kB\n"}})), -1);
}

// The memory check fails with its own type, which embedding callers tell
// from the other failures, and the message of every low-memory failure.
TEST_F(MemoryRoom, TheMemoryCheckFailsAsLowMemory) {
  EXPECT_THROW(lowMemory(), LowMemory);
  // Without an argument the running system is asked. Where it reports nothing, the check has no
  // figure to compare with, so the rest is skipped instead of failing.
  if (memoryRoomBytes() < 0) GTEST_SKIP() << "the memory room is not known here";
  // Both requests exceed any real machine. 1e30 does not even fit a size_t, so the comparison has
  // to be made in double; the largest 64-bit size_t becomes 2^64 there.
  for (double bytes : {1e30, static_cast<double>(std::numeric_limits<std::size_t>::max())}) {
    try {
      ensureMemoryAvailable(bytes);
      ADD_FAILURE() << "no failure for " << bytes << " bytes";
    } catch (const LowMemory& failure) {
      EXPECT_EQ(failure.report(), "\n. Err: low memory\n");
      EXPECT_EQ(failure.status, 1);
    }
  }
  // The smallest request passes, which shows that the check refuses by size and not on every call.
  EXPECT_NO_THROW(ensureMemoryAvailable(1.0));
}

}  // namespace
}  // namespace dendrix
