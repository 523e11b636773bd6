// The input read as one stream, opened once: standard input ("-",
// /dev/stdin), a FIFO and a process substitution give the bytes a regular
// file gives, compressed with gzip or not, and name their default outputs in
// the current folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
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

std::string gzipped(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size())) + 64;
  std::string out(size, '\0');
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Runs `script` with bash in `dir`; $DENDRIX is the binary. A run that would
// wait for ever (a FIFO opened twice) is stopped after a minute.
RunResult runShell(const std::string& script, const std::string& dir) {
  return testing::runProgram(
      {"/bin/bash", "-c", "DENDRIX=" + std::string(DENDRIX_BINARY) + "; " + script}, dir);
}

// Standard output without its closing time, which a loaded machine changes.
std::string withoutTime(const std::string& out) {
  const std::size_t at = out.find(" . Time used ");
  return at == std::string::npos ? out : out.substr(0, at);
}

class StreamInput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::makeTempDir();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) { return testing::readFile(dir_ + "/" + name); }

  std::string dir_;
};

// Every way of handing the same bytes over gives the tree and the standard
// output of the regular file, for a matrix and for an alignment with
// bootstrap replicates.
TEST_F(StreamInput, EveryStreamGivesTheBytesOfTheFile) {
  struct Data {
    const char* fixture;
    std::vector<std::string> options;
  };
  const Data datas[] = {
      {"alignments/dna_9_888_primates.phy", {"--dna=K", "--bootstrap=3", "--seed=7"}},
      {"formats/matrix.phy", {}},
  };
  for (const Data& d : datas) {
    SCOPED_TRACE(d.fixture);
    const std::string text = testing::readFile(std::string(DENDRIX_TEST_DATA) + "/" + d.fixture);
    ASSERT_FALSE(text.empty());
    write("in", text);
    write("in.gz", gzipped(text));
    std::string options;
    for (const std::string& o : d.options) options += " " + o;
    const std::string outputs = " -o tree -I info" + options;
    RunResult want = runShell("timeout 60 $DENDRIX -i in" + outputs, dir_);
    ASSERT_EQ(want.status, 0) << want.out << want.err;
    const std::string tree = read("tree");
    ASSERT_FALSE(tree.empty());
    const std::string scripts[] = {
        "timeout 60 $DENDRIX -i in.gz" + outputs,
        "timeout 60 $DENDRIX -i -" + outputs + " < in",
        "cat in.gz | timeout 60 $DENDRIX -i -" + outputs,
        "cat in | timeout 60 $DENDRIX -i /dev/stdin" + outputs,
        "cat in.gz | timeout 60 $DENDRIX -i /dev/stdin" + outputs,
        "timeout 60 $DENDRIX -i <(cat in.gz)" + outputs,
        "rm -f fifo; mkfifo fifo; (cat in > fifo &); timeout 60 $DENDRIX -i fifo" + outputs,
        "rm -f fifo; mkfifo fifo; (cat in.gz > fifo &); timeout 60 $DENDRIX -i fifo" + outputs,
    };
    for (const std::string& script : scripts) {
      SCOPED_TRACE(script);
      std::filesystem::remove(dir_ + "/tree");
      RunResult got = runShell(script, dir_);
      ASSERT_EQ(got.status, 0) << got.out << got.err;
      EXPECT_EQ(withoutTime(got.out), withoutTime(want.out));
      EXPECT_EQ(got.err, want.err);
      EXPECT_EQ(read("tree"), tree);
    }
  }
}

// Without -o and -I, an input that is not a regular file names its outputs
// in the current folder: "stdin" for standard input, the last part of the
// name for anything else; nothing is written beside /dev/stdin or the FIFO.
TEST_F(StreamInput, DefaultOutputsOfAStreamGoToTheCurrentFolder) {
  write("m.phy", testing::readFile(std::string(DENDRIX_TEST_DATA) + "/formats/matrix.phy"));
  std::filesystem::create_directory(dir_ + "/sub");
  struct Case {
    std::string script;
    std::string tree, info;  // expected in the current folder
  };
  const Case cases[] = {
      {"timeout 60 $DENDRIX -i - < m.phy", "stdin_dendrix_tree.txt", "stdin_dendrix_stat.txt"},
      {"cat m.phy | timeout 60 $DENDRIX -i /dev/stdin", "stdin_dendrix_tree.txt",
       "stdin_dendrix_stat.txt"},
      {"timeout 60 $DENDRIX -i /dev/stdin < m.phy", "stdin_dendrix_tree.txt",
       "stdin_dendrix_stat.txt"},
      {"mkfifo sub/f; (cat m.phy > sub/f &); timeout 60 $DENDRIX -i sub/f", "f_dendrix_tree.txt",
       "f_dendrix_stat.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    RunResult r = runShell(c.script, dir_);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(read(c.tree).empty());
    EXPECT_FALSE(read(c.info).empty());
    std::filesystem::remove(dir_ + "/" + c.tree);
    std::filesystem::remove(dir_ + "/" + c.info);
    std::filesystem::remove(dir_ + "/sub/f");
    EXPECT_TRUE(std::filesystem::is_empty(dir_ + "/sub"));
  }
  // A regular file keeps its outputs beside it.
  RunResult r = runShell("timeout 60 $DENDRIX -i m.phy", dir_ + "/sub/..");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(read("m.phy_dendrix_tree.txt").empty());
}

// The input is opened once: a FIFO's writer sees one reader that reads
// everything, so it ends with status 0 (a second open would leave the run
// waiting for a writer that has gone).
TEST_F(StreamInput, AFifoIsOpenedOnce) {
  write("m.phy", testing::readFile(std::string(DENDRIX_TEST_DATA) + "/formats/matrix.phy"));
  RunResult r = runShell(
      "mkfifo f; (gzip -c m.phy > f; echo \"writer $?\" > writer.txt) & "
      "timeout 60 $DENDRIX -i f -o t -I i; echo \"run $?\"; wait",
      dir_);
  EXPECT_NE(r.out.find("run 0"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(read("writer.txt"), "writer 0\n");
}

}  // namespace
}  // namespace dendrix
