// Warnings that tell what a run did with real files: data left unread after
// the last data set, a saturated first estimate that did not give the data
// set up, and the flood of capped distances of the replicate passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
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

TEST_F(RunWarnings, ASaturatedFirstEstimateIsFollowedByWhatHappened) {
  const std::string giveUp = "\n Warning: Give up this dataset because JC69 dist >5.\n";
  const std::string truth =
      " The first JC69 estimate of sequences 4 and 41 (and of 29 more pairs) was above 5, before "
      "the ambiguous sites were resolved (their distance in the matrix: 0.000000); nothing was "
      "given up: the matrix was computed and is kept.\n";
  RunResult r = run({"-i", "sceloporus.nex", "--dna=TN93", "--bootstrap=3", "--seed=1",
                     "--output_matrix=matrix", "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The data set's own pass: the line as it always was, then the truth.
  EXPECT_EQ(testing::occurrences(r.out, giveUp), 1u) << r.out;
  EXPECT_NE(r.out.find(giveUp + truth), std::string::npos) << r.out;
  // Each replicate in one line.
  for (int k = 1; k <= 3; ++k)
    EXPECT_EQ(testing::occurrences(r.out, "\n Warning: replicate " + std::to_string(k) +
                                              ": 30 pairs with a first JC69 estimate above 5 "
                                              "(the matrix was computed and kept)\n"),
              1u)
        << r.out;
  // Nothing was given up: every distance written is far below the cap.
  std::istringstream matrix(file("matrix"));
  double largest = 0;
  for (std::string token; matrix >> token;)
    if (token.find('.') != std::string::npos) largest = std::max(largest, std::stod(token));
  EXPECT_GT(largest, 0.0);
  EXPECT_LT(largest, 1.0);
}

// The pairs set to 5 in each matrix of a matrix file (the data set's own
// first, then one per replicate): pairs i < j whose distance reads 5.00000.
std::vector<int> cappedPairs(const std::string& text) {
  std::vector<int> counts;
  std::istringstream in(text);
  for (int n; in >> n;) {
    int capped = 0;
    for (int i = 0; i < n; ++i) {
      std::string name, value;
      in >> name;
      for (int j = 0; j < n; ++j) {
        in >> value;
        if (j > i && value == "5.00000") ++capped;
      }
    }
    counts.push_back(capped);
  }
  return counts;
}

TEST_F(RunWarnings, ReplicatesCountTheirCappedDistancesInOneLine) {
  const int replicates = 100;
  RunResult alone = run({"-i", "dna.data", "--dna=F84"});
  ASSERT_EQ(alone.status, 0) << alone.err;
  const std::string ownLines = alone.out.substr(0, alone.out.find(" . Computing tree..."));
  EXPECT_EQ(testing::occurrences(ownLines, "is too large, putting 5 in place."), 18u);
  std::string outOfOneThread;
  for (const char* threads : {"--threads=1", "--threads=4"}) {
    SCOPED_TRACE(threads);
    RunResult r = run({"-i", "dna.data", "--dna=F84", "--bootstrap=100", "--seed=1", threads,
                       "--output_matrix=matrix"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The data set's own lines stay as they were, and only those name pairs.
    EXPECT_EQ(r.out.substr(0, r.out.find(" . Computing tree...")), ownLines);
    EXPECT_EQ(testing::occurrences(r.out, "is too large, putting 5 in place."), 18u);
    // Each replicate: one line, counting the pairs its matrix holds at 5.
    const std::vector<int> capped = cappedPairs(file("matrix"));
    ASSERT_EQ(capped.size(), static_cast<std::size_t>(replicates + 1));
    EXPECT_EQ(capped[0], 9);
    for (int k = 1; k <= replicates; ++k) {
      const std::string prefix = "\n Warning: replicate " + std::to_string(k) + ": ";
      const int n = capped[static_cast<std::size_t>(k)];
      const std::string line =
          prefix + std::to_string(n) + (n == 1 ? " distance" : " distances") + " set to 5\n";
      EXPECT_EQ(testing::occurrences(r.out, prefix), n > 0 ? 1u : 0u) << k;
      if (n > 0) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
      }
    }
    // In replicate order whatever the thread count.
    if (outOfOneThread.empty()) {
      outOfOneThread = r.out;
    } else {
      EXPECT_EQ(r.out.substr(0, r.out.find(" . Time used")),
                outOfOneThread.substr(0, outOfOneThread.find(" . Time used")));
    }
  }
}

}  // namespace
}  // namespace dendrix
