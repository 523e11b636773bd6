// The real binary on inputs that once gave a wrong tree with status 0, or
// took memory without bound: each now ends with status 1 and a message that
// names the fault, before any output file is written, while the inputs
// beside them keep their results.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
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

  // Runs the binary with its address space limited to `bytes` (not under
  // the address sanitizer, which reserves terabytes of address space), so
  // that a reader which holds what it should not fails for want of memory.
  RunResult runWithin(const std::vector<std::string>& args, std::size_t bytes) {
    RunResult result;
    const std::string out = dir_ + "/.out", err = dir_ + "/.err";
    pid_t pid = fork();
    if (pid == 0) {
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
#ifndef __SANITIZE_ADDRESS__
      rlimit limit{bytes, bytes};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
#else
      (void)bytes;
#endif
      testing::execDendrix(args, dir_);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = testing::readFile(out);
    result.err = testing::readFile(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return result;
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

// A few megabytes of gzip once held a name, a token or a line of 3 GiB
// whole (9.5 GB at the peak): each reader now stops at what a word or a
// line may hold and refuses the file at once, within an address space of
// 256 MiB.
TEST_F(RefusedInput, WordsAndLinesLongerThanAnyDataSetNeeds) {
  constexpr std::size_t huge = std::size_t{3} << 30;
  const std::string a20(20, 'a');
  struct Case {
    const char* file;
    std::string head, pattern, tail;
    std::size_t count;
    std::vector<std::string> options;
    std::string message;
  };
  std::string zeros;
  for (int k = 0; k < 64; ++k) zeros += " 0";
  auto zeroRow = [&](const std::string& name) { return name + zeros + "\n"; };
  testing::copyFixture("scoring/protein_6_48_scoring.phy", dir_);
  write("m4.phy", "4\na 0 1 2 3\nb 1 0 2 3\nc 2 2 0 3\nd 3 3 3 0\n");
  const Case cases[] = {
      {"name.phy.gz",
       "2\n",
       "a",
       " 0 1\nb 1 0\n",
       huge,
       {},
       "\n Error: dataset 1: a word of more than 1048576 bytes begins '" + a20 +
           "...': no name or distance is that long.\n"},
      {"distance.phy.gz",
       "2\na 0 1",
       "0",
       "\nb 1 0\n",
       huge,
       {},
       "\n Error: dataset 1: a word of more than 1048576 bytes begins '1" + std::string(19, '0') +
           "...': no name or distance is that long.\n"},
      // The strict reading declines a line no row needs: the first
      // reading's message stands.
      {"strict.phy.gz",
       "2\nSquir Monk",
       " 1",
       "\nBovine     1 0\n",
       huge / 2,
       {},
       "\n Error: invalid distance matrix.\n Numerical value expected for taxon 'Squir' instead "
       "of 'Monk'.\n"},
      {"name.fasta.gz",
       ">",
       "a",
       "\nACGT\n>b\nACGT\n",
       huge,
       {"--dna=J"},
       "\n Error: a name of more than 1048576 bytes begins '" + a20 + "...'.\n"},
      {"name.sto.gz",
       "# STOCKHOLM 1.0\n",
       "a",
       " ACGT\nb ACGT\n//\n",
       huge,
       {"--dna=J"},
       "\n Error: Stockholm alignment, line 2: a name of more than 1048576 bytes begins '" + a20 +
           "...'.\n"},
      {"word.nex.gz",
       "#NEXUS\nBEGIN DISTANCES; DIMENSIONS NTAX=2; MATRIX\n",
       "a",
       " 0\nb 1 0;\n",
       huge,
       {},
       "NEXUS distances, line 3: a word of more than 1048576 bytes begins '" + a20 + "...'."},
      {"states.nex.gz",
       "#NEXUS\nBEGIN DATA; DIMENSIONS NTAX=2 NCHAR=4; FORMAT DATATYPE=DNA; MATRIX\nA ",
       "C",
       "\nB ACGT\n;\nEND;\n",
       huge,
       {"--dna=J"},
       "NEXUS alignment, line 3: a word of more than 1048576 bytes begins '" +
           std::string(20, 'C') + "...'."},
      // States past the declared length are counted, not kept.
      {"states.phy.gz",
       "2 4\nA ",
       "C",
       "\nB ACGT\n",
       std::size_t{256} << 20,
       {"--dna=J"},
       "\n Error: Check sequence 'A' length.\n"},
      // Rows of 64 taxa and more are read a stretch at a time: a name that
      // no stretch holds, and a distance of 2 MiB inside one.
      {"bulk_name.phy.gz",
       "64\n" + zeroRow("t0") + zeroRow("t1"),
       "a",
       zeros,
       huge,
       {},
       "\n Error: dataset 1: a word of more than 1048576 bytes begins '" + a20 +
           "...': no name or distance is that long.\n"},
      {"bulk_distance.phy.gz",
       "64\n" + zeroRow("t0") + zeroRow("t1") + "t2 1",
       "1",
       zeros + "\n" + zeroRow("t3"),
       std::size_t{2} << 20,
       {},
       "\n Error: dataset 1: a word of more than 1048576 bytes begins '" + std::string(20, '1') +
           "...': no name or distance is that long.\n"},
      {"tree.nwk.gz",
       "((",
       "a",
       ",b),c,d);\n",
       huge,
       {"-i", "m4.phy", "-T"},
       "\n Error: the user tree holds a word of more than 1048576 bytes that begins '" + a20 +
           "...'.\n"},
      {"scores.txt.gz",
       "A R\nA ",
       "1",
       " 2\nR 1 2\n",
       huge,
       {"-i", "protein_6_48_scoring.phy", "-S"},
       "\n Error: Scoring matrix: a word of more than 1048576 bytes begins '" +
           std::string(20, '1') + "...'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    writeGzip(c.file, c.head, c.pattern, c.count, c.tail);
    std::vector<std::string> args = c.options;
    if (args.empty() || (args.back() != "-S" && args.back() != "-T")) args.push_back("-i");
    args.push_back(c.file);
    RunResult r = runWithin(args, std::size_t{256} << 20);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE((r.err + r.out).find(c.message), std::string::npos) << r.err << r.out;
    std::filesystem::remove(dir_ + "/" + c.file);
  }
  // A name of exactly the most a word may hold is read (and cut).
  writeGzip("longest.phy.gz", "2\n", "a", std::size_t{1} << 20, " 0 1\nb 1 0\n");
  write("short.phy", "2\n" + a20 + " 0 1\nb 1 0\n");
  RunResult longest = runWithin({"-i", "longest.phy.gz", "-o", "t.nwk"}, std::size_t{256} << 20);
  EXPECT_EQ(longest.status, 0) << longest.err;
  ASSERT_EQ(run({"-i", "short.phy", "-o", "short.nwk"}).status, 0);
  EXPECT_EQ(testing::readFile(dir_ + "/t.nwk"), testing::readFile(dir_ + "/short.nwk"));
}

// Replicate-tree files: a label of 3 GiB, and five million trees where
// twelve were due, were read whole (2.4 GB) before the merge refused them;
// now reading stops at the text no tree of the taxa needs, and at the first
// tree too many, within an address space of 256 MiB.
TEST_F(RefusedInput, ReplicateTreesPastWhatTheMergeNeeds) {
  write("a.phy", "4 8\na ACGTACGT\nb ACGTACGA\nc ACGAACTT\nd TCGAACTT\n");
  const std::vector<std::string> merge = {"-i", "a.phy", "--dna=J", "--bootstrap=12", "--seed=1"};
  writeGzip("label.gz", "(", "a", std::size_t{3} << 30, ",b,c,d);\n");
  std::vector<std::string> args = merge;
  args.push_back("--support_from=label.gz");
  RunResult label = runWithin(args, std::size_t{256} << 20);
  EXPECT_EQ(label.status, 1);
  EXPECT_NE(label.err.find("\n Error: label.gz: tree 1 cannot be read (it is longer than the "),
            std::string::npos)
      << label.err;
  EXPECT_NE(label.err.find(" bytes a tree of these taxa can need).\n"), std::string::npos);
  writeGzip("many.gz", "", "(a:0.1,b:0.1,(c:0.1,d:0.1):0.1);\n", 5000000);
  args = merge;
  args.push_back("--support_from=many.gz");
  RunResult many = runWithin(args, std::size_t{256} << 20);
  EXPECT_EQ(many.status, 1);
  EXPECT_EQ(many.err,
            "\n Error: many.gz: tree 13 is one more than the 12 trees of --bootstrap that the "
            "files of --support_from may hold.\n");
}

// One replicate file named twice (support 14 instead of 16) is refused
// before any file is opened, by its name or through a link; two files with
// the same trees are two files, as nothing in the trees tells runs apart.
TEST_F(RefusedInput, ReplicateFileNamedTwice) {
  write("a.phy", "4 8\na ACGTACGT\nb ACGTACGA\nc ACGAACTT\nd TCGAACTT\n");
  const std::vector<std::string> common = {"-i", "a.phy", "--dna=J", "--seed=1"};
  std::vector<std::string> range = common;
  range.insert(range.end(), {"--bootstrap=8", "--replicates=1-4", "--output_boot=r1.boot"});
  ASSERT_EQ(run(range).status, 0);
  std::filesystem::create_hard_link(dir_ + "/r1.boot", dir_ + "/link.boot");
  std::filesystem::copy_file(dir_ + "/r1.boot", dir_ + "/copy.boot");
  for (const char* second : {"r1.boot", "./r1.boot", "link.boot"}) {
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--bootstrap=8", std::string("--support_from=r1.boot,") + second});
    expectRefused(args, "\n. Error: --support_from names 'r1.boot' and '" + std::string(second) +
                            "', which are the same file: its trees would be counted twice.\n");
  }
  std::vector<std::string> copies = common;
  copies.insert(copies.end(), {"--bootstrap=8", "--support_from=r1.boot,copy.boot"});
  EXPECT_EQ(run(copies).status, 0);
}

// Absurd gamma shapes once gave drifting trees (1e15), every DNA distance
// "too large" (1e16) and every protein branch 2.5 without a word (1e20).
TEST_F(RefusedInput, GammaShapePastMeaning) {
  write("a.phy", "4 8\na ACGTACGT\nb ACGTACGA\nc ACGAACTT\nd TCGAACTT\n");
  for (const char* shape : {"1e15", "1e16", "1e20"})
    for (const char* model : {"--dna=F84", "--protein=WAG"})
      expectRefused({"-i", "a.phy", model, std::string("--gamma=") + shape},
                    std::string("\n. Error: --gamma option: '") + shape +
                        "' is larger than 1000000, past which the rates vary in no printed digit "
                        "and rounding takes over the distances; for no rate variation give "
                        "--gamma=0.\n");
  // The largest shape taken still runs.
  RunResult largest = run({"-i", "a.phy", "--dna=F84", "--gamma=1e6", "-o", "large.nwk"});
  EXPECT_EQ(largest.status, 0) << largest.err;
}

// A NEXUS matrix that declares 8,000 taxa and holds two rows once claimed
// its 512 MB at NTAX (the fuzzer found it); its rows now come into memory
// as the file reaches them, as those of a PHYLIP matrix do.
TEST_F(RefusedInput, NexusTaxaCountAloneClaimsNoMemory) {
  write("short.nex",
        "#NEXUS\nBEGIN DISTANCES; DIMENSIONS NTAX=8000;\nMATRIX\na 0\nb 1 0\n;\nEND;\n");
  RunResult r = runWithin({"-i", "short.nex"}, std::size_t{256} << 20);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("NEXUS distances, line 6: the matrix ends before row 3."), std::string::npos)
      << r.err;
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
