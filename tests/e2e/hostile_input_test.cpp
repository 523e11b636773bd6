// The real binary on inputs built to break it: sizes past every limit, huge
// tokens, deep nesting, inputs that are not files, and every truncation of
// small valid inputs. Each must end with a result or with status 1 and a
// message, never with a crash, a hang or a silent success.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_binary.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::RunResult;

const std::string matrix4 =
    "4\n"
    "a 0 1 2 3\n"
    "b 1 0 2 3\n"
    "c 2 2 0 3\n"
    "d 3 3 3 0\n";

class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::makeTempDir();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  RunResult run(const std::vector<std::string>& args) { return testing::runDendrix(args, dir_); }

  // Status 1 with a message that names the fault.
  static void expectRefused(const RunResult& r, const std::string& message) {
    EXPECT_EQ(r.status, 1);
    EXPECT_NE((r.err + r.out).find(message), std::string::npos) << r.err << r.out.substr(0, 2000);
  }

  // Runs `args` over every prefix of `text` written to `name`: each ends
  // with status 0, or with status 1 and an error message.
  void expectEveryCutEnds(const std::string& name, const std::string& text,
                          const std::vector<std::string>& args) {
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      write(name, text.substr(0, cut));
      RunResult r = run(args);
      SCOPED_TRACE("cut at byte " + std::to_string(cut) + ": '" + text.substr(0, cut) + "'");
      ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
      if (r.status == 1) {
        EXPECT_NE((r.err + r.out).find("Err"), std::string::npos) << r.err << r.out;
      }
      for (const auto& entry : std::filesystem::directory_iterator(dir_))
        if (entry.path().filename() != name && entry.path().filename() != "m4.phy")
          std::filesystem::remove(entry.path());
    }
  }

  std::string dir_;
};

TEST_F(HostileInput, MatrixSizePastTheLimit) {
  write("big.phy", "1099511627776\na 0\n");  // 2^40 taxa
  expectRefused(run({"-i", "big.phy"}), "\n Error: Invalid input size.\n");
}

TEST_F(HostileInput, TokensOfAMillionDigits) {
  const std::string digits(1000000, '9');
  write("size.phy", digits + "\n");
  expectRefused(run({"-i", "size.phy"}), "\n Error: Invalid input size.\n");
  write("distance.phy", "2\na " + digits + " 1\nb 1 0\n");
  expectRefused(run({"-i", "distance.phy"}), "Numerical value expected for taxon 'a'");
  // A million zeros after the point still spell a small finite distance.
  write("tiny.phy", "2\na 0 0." + std::string(1000000, '0') + "1\nb 0.1 0\n");
  EXPECT_EQ(run({"-i", "tiny.phy"}).status, 0);
}

TEST_F(HostileInput, UserTreeNestedAMillionDeep) {
  write("m4.phy", matrix4);
  const std::size_t depth = 1000000;
  // One-member lists give way to their member: the tree is ((a,b),c,d).
  write("deep.nwk", "(" + std::string(depth, '(') + "a,b" + std::string(depth, ')') + ",c,d);\n");
  write("shallow.nwk", "((a,b),c,d);\n");
  ASSERT_EQ(run({"-i", "m4.phy", "-T", "shallow.nwk"}).status, 0);
  const std::string expected = testing::readFile(dir_ + "/m4.phy_dendrix_tree.txt");
  std::filesystem::remove(dir_ + "/m4.phy_dendrix_tree.txt");
  RunResult deep = run({"-i", "m4.phy", "-T", "deep.nwk"});
  EXPECT_EQ(deep.status, 0) << deep.err;
  EXPECT_EQ(testing::readFile(dir_ + "/m4.phy_dendrix_tree.txt"), expected);
  write("unbalanced.nwk", std::string(depth, '(') + "a,b" + std::string(depth, ')') + ",c,d);\n");
  expectRefused(run({"-i", "m4.phy", "-T", "unbalanced.nwk"}), "Too many right parentheses.");
  write("two.nwk", std::string(depth, '(') + "a,b" + std::string(depth, ')') + ";\n");
  expectRefused(run({"-i", "m4.phy", "-T", "two.nwk"}), "in matrix but not a leaf in tree");
}

TEST_F(HostileInput, AlignmentHeaderOfTwoToThe31Sites) {
  write("a.phy", "2 2147483648\nA ACGT\nB ACGT\n");
  expectRefused(run({"-i", "a.phy", "--dna=J"}), "\n Error: Check sequence 'A' length.\n");
  expectRefused(run({"-i", "a.phy", "--dna=J", "--format=S"}),
                "\n Err: Problem with species A's sequence (check the format).\n");
}

TEST_F(HostileInput, InputThatIsADirectory) {
  write("m4.phy", matrix4);
  write("a.phy", "2 4\nA ACGT\nB ACGT\n");
  std::filesystem::create_directory(dir_ + "/folder");
  RunResult data = run({"-i", "folder"});
  EXPECT_EQ(data.status, 1);
  EXPECT_NE(data.err.find("folder"), std::string::npos) << data.err;
  expectRefused(run({"-i", "m4.phy", "-T", "folder"}),
                "Cannot open file 'folder': Is a directory.");
  expectRefused(run({"-i", "a.phy", "--dna=S", "-S", "folder"}),
                "Cannot open file 'folder': Is a directory.");
}

TEST_F(HostileInput, UnreadableInput) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads files whatever their permissions";
  write("m4.phy", matrix4);
  std::filesystem::permissions(dir_ + "/m4.phy", std::filesystem::perms::none);
  RunResult r = run({"-i", "m4.phy"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("m4.phy"), std::string::npos) << r.err;
}

TEST_F(HostileInput, EveryCutOfAMatrix) {
  expectEveryCutEnds("m.phy", "3\na 0 1 2\nb 1 0 2\nc 2 2 0\n", {"-i", "m.phy"});
}

TEST_F(HostileInput, EveryCutOfAnInterleavedAlignment) {
  expectEveryCutEnds("a.phy", "3 8\nA ACGT\nB ACGA\nC ACTT\n\nGGCA\nGGCT\nGACA\n",
                     {"-i", "a.phy", "--dna=J"});
}

TEST_F(HostileInput, EveryCutOfASequentialAlignment) {
  expectEveryCutEnds("s.phy", "3 8\nA ACGTGGCA\nB ACGAGGCT\nC ACTTGACA\n",
                     {"-i", "s.phy", "--dna=J", "--format=S"});
}

TEST_F(HostileInput, EveryCutOfAUserTree) {
  write("m4.phy", matrix4);
  expectEveryCutEnds("t.nwk", "[x](a:1,(b:2,c:3):4,d:5);\n", {"-i", "m4.phy", "-T", "t.nwk"});
}

// Compressed input: a stream cut anywhere, its trailer included.
TEST_F(HostileInput, EveryCutOfACompressedMatrix) {
  const std::string path = dir_ + "/whole.gz";
  gzFile gz = gzopen(path.c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  gzputs(gz, matrix4.c_str());
  gzclose(gz);
  expectEveryCutEnds("m.gz", testing::readFile(path), {"-i", "m.gz"});
}

}  // namespace
}  // namespace dendrix
