// The real binary on inputs that once gave a wrong tree with status 0, or
// took memory without bound: each now ends with status 1 and a message that
// names the fault, before any output file is written, while the inputs
// beside them keep their results.
#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_binary.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::RunResult;

class RefusedInput : public ::testing::Test {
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

  // A gzip file that holds `head`, then `pattern` repeated `count` times,
  // then `tail`: one member is compressed for the pattern (16 MiB at most)
  // and repeated, since gzip readers read concatenated members as one
  // stream, so that gigabytes cost a few megabytes and milliseconds.
  void writeGzip(const std::string& name, const std::string& head, const std::string& pattern,
                 std::size_t count, const std::string& tail = "") {
    const std::size_t perChunk =
        std::min(count, std::max<std::size_t>(1, (std::size_t{16} << 20) / pattern.size()));
    std::string chunk;
    for (std::size_t k = 0; k < perChunk; ++k) chunk += pattern;
    std::string rest;
    for (std::size_t k = 0; perChunk > 0 && k < count % perChunk; ++k) rest += pattern;
    std::string out = member(head);
    const std::string chunkMember = member(chunk);
    for (std::size_t k = 0; perChunk > 0 && k < count / perChunk; ++k) out += chunkMember;
    write(name, out + member(rest) + member(tail));
  }

  // `text` as one gzip member.
  std::string member(const std::string& text) {
    const std::string path = dir_ + "/.member.gz";
    gzFile gz = gzopen(path.c_str(), "wb9");
    EXPECT_NE(gz, nullptr);
    if (!text.empty()) gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
    gzclose(gz);
    std::string bytes = testing::readFile(path);
    std::filesystem::remove(path);
    return bytes;
  }

  // Status 1, `message` on standard error, and no tree file.
  void expectRefused(const std::vector<std::string>& args, const std::string& message) {
    std::string command;
    for (const std::string& arg : args) command += " " + arg;
    SCOPED_TRACE(command);
    RunResult r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE((r.err + r.out).find(message), std::string::npos) << r.err << r.out.substr(0, 2000);
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      EXPECT_EQ(entry.path().string().find("_dendrix_tree"), std::string::npos) << entry.path();
  }

  std::string dir_;
};

// A decimal comma once read as the number before it: d(b,d) = 0 and a tree
// with a negative branch.
TEST_F(RefusedInput, DistanceThatIsNotAWholeNumber) {
  const std::string good =
      "4\na 0 0.1 0.2 0.4\nb 0.1 0 0.3 0.5\nc 0.2 0.3 0 0.6\nd 0.4 0.5 0.6 0\n";
  write("comma.phy", "4\na 0 0.1 0.2 0.4\nb 0.1 0 0.3 0,5\nc 0.2 0.3 0 0.6\nd 0.4 0,5 0.6 0\n");
  expectRefused({"-i", "comma.phy"},
                "\n Error: dataset 1: the distance of taxon 'b' in column 4 is '0,5', not a "
                "decimal number.\n");
  write("second.phy", good +
                          "4\na 0 0.1 0.2 0.4\nb 0.1 0 0.3 0.5\nc 0.2 0.3 0 0.6\nd 0.4 0.5 "
                          "0.6 0x5\n");
  expectRefused({"-i", "second.phy", "-d", "2"},
                "\n Error: dataset 2: the distance of taxon 'd' in column 4 is '0x5', not a "
                "decimal number.\n");
  write("nexus.nex",
        "#NEXUS\nBEGIN DISTANCES; DIMENSIONS NTAX=3;\nMATRIX\na 0\nb 1-2 0\nc 2 3 0\n;\nEND;\n");
  expectRefused({"-i", "nexus.nex"},
                "NEXUS distances, line 5: the distance of b in column 1 is '1-2', not a "
                "non-negative number.");
  // Rows of numbers each followed by a comma read as they always did.
  write("good.phy", good);
  write("separated.phy",
        "4\na 0, 0.1, 0.2, 0.4\nb 0.1, 0, 0.3, 0.5\nc 0.2, 0.3, 0, 0.6\nd 0.4, 0.5, 0.6, 0\n");
  ASSERT_EQ(run({"-i", "good.phy", "-o", "good.nwk"}).status, 0);
  ASSERT_EQ(run({"-i", "separated.phy", "-o", "separated.nwk"}).status, 0);
  EXPECT_EQ(testing::readFile(dir_ + "/separated.nwk"), testing::readFile(dir_ + "/good.nwk"));
}

// A score that is not a finite number once read as 0 or as itself, and
// every branch came out 1.5; a labelled matrix with CR line ends was refused.
TEST_F(RefusedInput, ScoringMatrixScoresAndLineEnds) {
  testing::copyFixture("scoring/protein_6_48_scoring.phy", dir_);
  const std::string counted =
      testing::readFile(std::string(DENDRIX_TEST_DATA) + "/scoring/blosum62_counted.txt");
  const std::string labelled =
      testing::readFile(std::string(DENDRIX_TEST_DATA) + "/scoring/blosum62_labelled.txt");
  const std::size_t rowA = counted.find("\nA  4 ");
  ASSERT_NE(rowA, std::string::npos);
  for (const std::string token : {"nan", "inf", "abc"}) {
    write("bad.txt", counted.substr(0, rowA + 4) + token + counted.substr(rowA + 5));
    expectRefused({"-i", "protein_6_48_scoring.phy", "-S", "bad.txt"},
                  "\n Error: Scoring matrix: '" + token + "' in the row of 'A' is not a number.\n");
  }
  std::string crOnly;
  for (char c : labelled) crOnly += c == '\n' ? '\r' : c;
  ASSERT_EQ(labelled.find('\r'), std::string::npos);
  write("lf.txt", labelled);
  write("cr.txt", crOnly);
  RunResult lf = run({"-i", "protein_6_48_scoring.phy", "-S", "lf.txt", "-o", "lf.nwk"});
  RunResult cr = run({"-i", "protein_6_48_scoring.phy", "-S", "cr.txt", "-o", "cr.nwk"});
  ASSERT_EQ(lf.status, 0) << lf.err;
  ASSERT_EQ(cr.status, 0) << cr.err;
  EXPECT_EQ(testing::readFile(dir_ + "/cr.nwk"), testing::readFile(dir_ + "/lf.nwk"));
}

// An alignment of gaps once printed "Give up this dataset" and wrote a tree
// of zero (or 1.5) lengths with status 0, under every model.
TEST_F(RefusedInput, AlignmentWithoutAComparableSite) {
  testing::copyFixture("scoring/blosum62_labelled.txt", dir_);
  write("gaps.phy", "4 6\na ------\nb ------\nc ------\nd ------\n");
  write("unknown.phy", "4 6\na NN?-?-\nb ?N-N?-\nc ------\nd NNNNNN\n");
  // Each sequence holds states where no other does.
  write("apart.phy", "4 8\na AC------\nb --GT----\nc ----AC--\nd ------GT\n");
  const std::string message =
      "\n Error: dataset 1: no site holds a state in two sequences (the other symbols are gaps or "
      "undetermined), so no pair of sequences can be compared.\n";
  const std::vector<std::vector<std::string>> models = {
      {"--dna=J"}, {"--dna=F"},       {"--dna=L"},
      {"--dna=R"}, {"--protein=WAG"}, {"-S", "blosum62_labelled.txt"}};
  for (const char* file : {"gaps.phy", "unknown.phy", "apart.phy"})
    for (const std::vector<std::string>& model : models) {
      // N is a state in proteins (asparagine), undetermined in DNA only.
      if (std::string(file) == "unknown.phy" && model[0].rfind("--dna", 0) != 0) continue;
      std::vector<std::string> args = model;
      args.insert(args.end(), {"--quiet", "-i", file});
      expectRefused(args, message);
    }
  // Every site holds a gap somewhere, so --remove_gap leaves none.
  write("gapped.phy", "4 4\na -CGT\nb A-GT\nc AC-T\nd ACG-\n");
  for (const char* model : {"--protein=WAG", "--dna=L"})
    expectRefused(
        {model, "--remove_gap", "-i", "gapped.phy"},
        "\n Error: No site is left to compute distances from: every site holds a gap or a "
        "non-standard symbol.\n");
  // Two sequences that share one site are enough.
  write("one.phy", "3 8\na AC------\nb -C------\nc ------GT\n");
  RunResult r = run({"-i", "one.phy", "--dna=L", "--quiet"});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
}

// 2^31 nested comment brackets in a 2 MiB file: the depth once overflowed
// and the comment ended, the rest read as NEXUS commands.
TEST_F(RefusedInput, CommentNestedTwoToThe31Deep) {
  writeGzip("deep.nex.gz", "#NEXUS\n", "[", std::size_t{1} << 31);
  expectRefused({"-i", "deep.nex.gz"},
                "NEXUS distances, line 2: a comment opened here is never closed.");
}

// 2^31 lines once turned the Stockholm line count negative in messages.
// About ten seconds in a release build, minutes in a checked one: run only
// when DENDRIX_LONG_TESTS is set.
TEST_F(RefusedInput, StockholmLinesPastTwoToThe31) {
  if (!std::getenv("DENDRIX_LONG_TESTS")) GTEST_SKIP() << "set DENDRIX_LONG_TESTS to run";
  writeGzip("lines.sto.gz", "# STOCKHOLM 1.0\n", "\n", std::size_t{1} << 31, "a AC!T\n");
  expectRefused({"-i", "lines.sto.gz", "--dna=J"},
                "Stockholm alignment, line 2147483650: the symbol '!' at site 3 of a is not read.");
}

}  // namespace
}  // namespace dendrix
