// Every input the fuzz targets once failed on, and every seed of their
// corpora, goes through its reader again the way the target drives it. A
// result or a refusal (FatalError) are both fine; a crash, a sanitizer report
// or a leak (in the sanitizer build) fails the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reader_drives.h"
#include "run/utils.h"

namespace dendrix {
namespace {

namespace fs = std::filesystem;

using Drive = int (*)(const std::string&);

struct Target {
  const char* name;
  Drive drive;
};

const Target targets[] = {
    {"matrix", testing::driveMatrixReader},       {"newick", testing::driveNewickReaders},
    {"alignment", testing::driveAlignmentReader}, {"scoring", testing::driveScoringReader},
    {"support", testing::driveSupportReader},
};

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<fs::path> filesIn(const fs::path& dir) {
  std::vector<fs::path> files;
  if (fs::is_directory(dir))
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.is_regular_file()) files.push_back(entry.path());
  return files;
}

class FuzzRegression : public ::testing::Test {
 protected:
  void SetUp() override { setFatalHandler(throwingFatalHandler); }
  void TearDown() override { setFatalHandler(nullptr); }
};

TEST_F(FuzzRegression, FoundInputsAreReadOrRefused) {
  for (const Target& target : targets) {
    for (const fs::path& file : filesIn(fs::path(DENDRIX_TEST_DATA) / "fuzz" / target.name)) {
      SCOPED_TRACE(file.string());
      target.drive(contents(file));
    }
  }
}

// The seeds are valid inputs: each of them must give at least one result,
// so that the corpus keeps covering the readers' successful paths.
TEST_F(FuzzRegression, SeedsAreRead) {
  for (const Target& target : targets) {
    std::vector<fs::path> files = filesIn(fs::path(DENDRIX_FUZZ_CORPUS) / target.name);
    EXPECT_FALSE(files.empty()) << target.name;
    for (const fs::path& file : files) {
      SCOPED_TRACE(file.string());
      EXPECT_GE(target.drive(contents(file)), 1);
    }
  }
}

}  // namespace
}  // namespace dendrix
