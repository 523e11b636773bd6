/*
 * Compares text with a stored file, or overwrites that file when an environment variable asks for
 * it.
 */
#include "golden_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tree_fixtures.h"

namespace dendrix::testing {

bool updatingGoldens() {
  const char* value = std::getenv("DENDRIX_UPDATE_GOLDENS");
  // Unset, empty and "0" all mean compare; any other value, even "false", means rewrite.
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

std::string testDataPath(const std::string& relativePath) {
  return std::string(DENDRIX_TEST_DATA) + "/" + relativePath;
}

void expectGolden(const std::string& relativePath, const std::string& actual) {
  const std::string path = testDataPath(relativePath);
  if (updatingGoldens()) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Binary mode keeps line ends as given, so the stored bytes equal the text.
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(path)) << "no golden " << path;
  EXPECT_EQ(readFile(path), actual) << relativePath;
}

}  // namespace dendrix::testing
