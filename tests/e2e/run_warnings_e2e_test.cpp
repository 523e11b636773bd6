// Warnings that tell what a run did with real files: data left unread after
// the last data set, a saturated first estimate that did not give the data
// set up, and the flood of capped distances of the replicate passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_binary.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::RunResult;

class RunWarnings : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::makeTempDir();
    for (const char* name : {"globins-all.phy", "sceloporus.nex", "dna.data"})
      testing::copyFixture(std::string("real/") + name, dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  RunResult run(std::vector<std::string> args, const std::string& input = "") const {
    args.insert(args.end(), {"-o", "tree", "-I", "/dev/null"});
    return testing::runDendrix(args, dir_, input);
  }
  std::string file(const std::string& name) const { return testing::readFile(dir_ + "/" + name); }

  std::string dir_;
};

TEST_F(RunWarnings, DataLeftAfterTheLastDatasetIsNamedOnce) {
  // globins-all.phy holds two alignments; the second starts at byte 1558.
  const std::string left =
      "\n Warning: '%s' holds 1577 more bytes after data set 1, the last one read: give -d N to "
      "read N data sets.\n";
  auto leftIn = [&](const std::string& name) {
    std::string text = left;
    return text.replace(text.find("%s"), 2, name);
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;  // on standard input
    std::string warning;
  };
  const Case cases[] = {
      {"one of two", {"-i", "globins-all.phy", "--protein=WAG"}, "", leftIn("globins-all.phy")},
      {"through a pipe",
       {"-i", "/dev/stdin", "--protein=WAG"},
       testing::readFile(std::string(DENDRIX_TEST_DATA) + "/real/globins-all.phy"),
       leftIn("/dev/stdin")},
      {"both", {"-i", "globins-all.phy", "--protein=WAG", "-d", "2"}, "", ""},
      // Other blocks after a NEXUS file's data are no data set.
      {"NEXUS", {"-i", "sceloporus.nex", "--dna=JC69", "--quiet"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run(c.args, c.input);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testing::occurrences(r.out, " more bytes after data set"),
              c.warning.empty() ? 0u : 1u)
        << r.out;
    if (!c.warning.empty()) {
      EXPECT_NE(r.out.find(c.warning), std::string::npos) << r.out;
      // Said once the data sets are done, before the time report.
      EXPECT_LT(r.out.find("Analysing dataset n° 1"), r.out.find(c.warning));
    }
  }
}

}  // namespace
}  // namespace dendrix
