// A bootstrap split over several runs: ranges of the replicates computed
// apart and merged give the whole run's files byte for byte, and a merge
// refuses replicate-tree files that do not belong to the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_binary.h"

namespace dendrix {
namespace {

// Runs the real binary end to end and compares the files it writes as raw text. One run computes
// the 12 replicates in one go, others compute ranges of them, and a merge run given --support_from
// rebuilds the tree and support from the ranges' boot files. All runs of a test share one
// temporary directory, and a merge depends on files that earlier range runs left there. Small text
// helpers cut the output at headings, so that only comparable sections meet in an assertion.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text from the first occurrence of `mark` on (empty when absent).
std::string from(const std::string& text, const std::string& mark) {
  // An absent mark gives an empty string here, whereas before() then returns the whole text,
  // because substr(0, npos) runs to the end.
  std::size_t at = text.find(mark);
  return at == std::string::npos ? std::string() : text.substr(at);
}

// The text before the first occurrence of `mark`.
std::string before(const std::string& text, const std::string& mark) {
  return text.substr(0, text.find(mark));
}

// Whether some internal branch carries a count above 0: ")N:" with N > 0.
bool hasSupport(const std::string& tree) {
  // Looking at the first digit is enough: ")12:" passes on '1', while ")0:" and the closing ");"
  // do not. The bound keeps a ')' at the very end from being read past.
  for (std::size_t at = tree.find(')'); at != std::string::npos; at = tree.find(')', at + 1))
    if (at + 1 < tree.size() && tree[at + 1] >= '1' && tree[at + 1] <= '9') return true;
  return false;
}

// Must match the info file's heading byte for byte, spelling included, because from() yields an
// empty string for a mark it does not find.
const char* const replicateHeading = "\t##### Boostraps n°";
// The splits, the range arguments and the expected messages below are written for 12, so they have
// to change together with this number.
const int replicates = 12;

// The settings go to every run made with the data set, so whole, range and merge runs share one
// model and seed.
struct Data {
  const char* name;
  std::string fixture;
  std::vector<std::string> settings;
};

class BootstrapSplit : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::makeTempDir(); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // The args come last on the command line, so the --seed=99 of the user-tree test follows the
  // data set's own --seed=7.
  testing::RunResult run(const Data& data, const std::string& input,
                         std::vector<std::string> args) {
    std::vector<std::string> all = {"-i", input, "--bootstrap=" + std::to_string(replicates)};
    all.insert(all.end(), data.settings.begin(), data.settings.end());
    all.insert(all.end(), args.begin(), args.end());
    return testing::runDendrix(all, dir_);
  }

  // ASSERT_EQ needs a void function and returns only from this one, so the test body carries on
  // after a failed run.
  void ok(const testing::RunResult& result, const std::string& what) {
    ASSERT_EQ(result.status, 0) << what << "\n" << result.err;
  }

  std::string dir_;
};

// Each entry fixes its seed, since separate processes can only arrive at the same replicates from
// the same seed. 4294967295 is 2^32 - 1, the largest unsigned 32-bit value.
const std::vector<Data> dataSets = {
    {"DNA", "alignments/dna_9_888_primates.phy", {"--dna=F84", "--seed=7"}},
    {"protein", "alignments/protein_6_130_lysozyme.fasta", {"--protein=WAG", "--seed=7"}},
    {"DNA with SPR",
     "alignments/dna_9_888_primates.phy",
     {"--dna=K2P", "--gamma=0.5", "-s", "--seed=4294967295"}},
};

// Splits of 1..12: the whole range, a single first replicate, uneven pieces,
// even thirds, a single last replicate.
const std::vector<std::vector<std::pair<int, int>>> splits = {
    {{1, 12}},           {{1, 1}, {2, 12}}, {{1, 5}, {6, 6}, {7, 12}}, {{1, 4}, {5, 8}, {9, 12}},
    {{1, 11}, {12, 12}},
};

// The file names recur for each data set and thread count, so the whole run's files are read into
// strings at once, and a run must replace an existing file rather than append to it.
TEST_F(BootstrapSplit, RangesAndTheirMergeGiveTheWholeRunsFiles) {
  for (const Data& data : dataSets) {
    for (int threads : {1, 4}) {
      const std::string label = std::string(data.name) + ", threads " + std::to_string(threads);
      const std::string input = testing::copyFixture(data.fixture, dir_);
      const std::string t = "--threads=" + std::to_string(threads);
      ok(run(data, input,
             {t, "-o", "whole_tree.txt", "-I", "whole_info.txt", "--output_boot=whole_boot.txt"}),
         label);
      const std::string wholeTree = readFile(path("whole_tree.txt"));
      const std::string wholeBoot = readFile(path("whole_boot.txt"));
      const std::string wholeInfo = readFile(path("whole_info.txt"));
      // With every count at 0, the merged tree could match the whole run's without any support
      // having been counted, so at least one positive count is required first.
      ASSERT_TRUE(hasSupport(wholeTree)) << label << "\n" << wholeTree;

      for (const auto& split : splits) {
        std::string boots, infos, files;
        // The ranges are visited in ascending order because their outputs are simply concatenated.
        // {1,5}, {6,6}, {7,12} gives "1-5", "6-6", "7-12", and the joined files must equal the
        // whole run's.
        for (const auto& [first, last] : split) {
          const std::string range = std::to_string(first) + "-" + std::to_string(last);
          ok(run(data, input,
                 {t, "--replicates=" + range, "-I", "info_" + range,
                  "--output_boot=boot_" + range}),
             label + " " + range);
          boots += readFile(path("boot_" + range));
          // Everything ahead of a range's first replicate heading is dropped. What remains of each
          // range joins up to the whole run's text from its own first heading on.
          infos += from(readFile(path("info_" + range)), replicateHeading);
          files += (files.empty() ? "" : ",") + path("boot_" + range);
        }
        const std::string where =
            label + ", " + std::to_string(split.size()) + " ranges from " + files;
        EXPECT_EQ(boots, wholeBoot) << where;
        EXPECT_EQ(infos, from(wholeInfo, replicateHeading)) << where;

        ok(run(data, input,
               {t, "--support_from=" + files, "-o", "merged_tree.txt", "-I", "merged_info.txt",
                "--output_boot=merged_boot.txt"}),
           where);
        EXPECT_EQ(readFile(path("merged_tree.txt")), wholeTree) << where;
        EXPECT_EQ(readFile(path("merged_boot.txt")), wholeBoot) << where;
        const std::string mergedInfo = readFile(path("merged_info.txt"));
        // A merge computes no replicates, so its info text must end where the whole run's first
        // replicate heading would begin. Only the whole run's text is cut there; text ahead of
        // "Dataset n°" is not compared.
        EXPECT_EQ(from(mergedInfo, "Dataset n°"),
                  before(from(wholeInfo, "Dataset n°"), replicateHeading))
            << where;
      }
    }
  }
}

// A range run writes its replicates and nothing it cannot know: no tree
// file under the default name either.
TEST_F(BootstrapSplit, ARangeWritesNoTreeFile) {
  const Data& data = dataSets[0];
  const std::string input = testing::copyFixture(data.fixture, dir_);
  ok(run(data, input, {"--replicates=3-4"}), "range");
  // No -o is given, so a tree file would appear under the default name, which is the input path
  // plus a suffix.
  EXPECT_FALSE(std::ifstream(input + "_dendrix_tree.txt").good());
  std::string boot = readFile(input + "_dendrix_boot.txt");
  // Both ends of a range are included and each tree takes one line, so 3-4 gives two line ends.
  EXPECT_EQ(std::count(boot.begin(), boot.end(), '\n'), 2) << boot;
}

// With user trees each replicate reads the next tree of the file, so a range
// passes over the trees of the main pass and of the replicates before it.
TEST_F(BootstrapSplit, UserTreesOfARangeAreThoseOfTheWholeRun) {
  const Data& data = dataSets[0];
  const std::string input = testing::copyFixture(data.fixture, dir_);
  // Trees of another run, so that they differ from replicate to replicate.
  ok(run(data, input,
         {"--seed=99", "-o", "first.txt", "-I", "first_info.txt", "--output_boot=others.txt"}),
     "trees");
  std::string mainTree = readFile(path("first.txt"));
  // Keeps just the first tree, through its ';', so that the main pass takes exactly one tree from
  // the user file.
  mainTree = mainTree.substr(0, mainTree.find(';') + 1);
  // The user file holds 13 trees, the main one and then 12 for the replicates. Replicate 6
  // therefore needs the seventh, and the range 6-12 has to skip six. The temporary stream closes
  // at the end of the statement, so the file is complete before the next run reads it.
  std::ofstream(path("user.txt")) << mainTree << "\n" << readFile(path("others.txt"));
  ok(run(data, input,
         {"-T", "user.txt", "-I", "whole_info.txt", "-o", "whole.txt",
          "--output_boot=whole_boot.txt"}),
     "whole");
  ok(run(data, input,
         {"-T", "user.txt", "-I", "a_info.txt", "--replicates=1-5", "--output_boot=a.txt"}),
     "1-5");
  ok(run(data, input,
         {"-T", "user.txt", "-I", "b_info.txt", "--replicates=6-12", "--output_boot=b.txt"}),
     "6-12");
  EXPECT_EQ(readFile(path("a.txt")) + readFile(path("b.txt")), readFile(path("whole_boot.txt")));
  ok(run(data, input,
         {"-T", "user.txt", "-I", "m_info.txt", "-o", "merged.txt",
          "--support_from=" + path("a.txt") + "," + path("b.txt")}),
     "merge");
  EXPECT_EQ(readFile(path("merged.txt")), readFile(path("whole.txt")));
}

// Files that do not hold the run's replicate trees: the merge ends with the
// file and the tree named, status 1, and every earlier output file as it was.
TEST_F(BootstrapSplit, MergeRefusesFilesThatAreNotTheRunsReplicates) {
  const Data& data = dataSets[0];
  const std::string input = testing::copyFixture(data.fixture, dir_);
  ok(run(data, input, {"--replicates=1-12", "-I", "info.txt", "--output_boot=all.txt"}),
     "replicates");
  const std::string all = readFile(path("all.txt"));
  std::vector<std::string> lines;
  std::istringstream split(all);
  // getline strips the line end, so it is put back to let join() reproduce the file's bytes.
  for (std::string line; std::getline(split, line);) lines.push_back(line + "\n");
  ASSERT_EQ(lines.size(), 12u);
  auto join = [&](std::size_t count) {
    std::string text;
    for (std::size_t k = 0; k < count; ++k) text += lines[k % lines.size()];
    return text;
  };
  // Edits the first match of `what` in one tree and leaves the other eleven as they were. `line`
  // counts from 0 but the messages count from 1, so replaced(2, ...) is reported as tree 3.
  auto replaced = [&](std::size_t line, const std::string& what, const std::string& with) {
    std::string text = lines[line];
    std::size_t at = text.find(what);
    // Reports the text that lacks `what` before replace() throws std::out_of_range for a position
    // of npos.
    EXPECT_NE(at, std::string::npos) << what << " in " << text;
    return join(line) + text.replace(at, what.size(), with) + all.substr(join(line + 1).size());
  };
  const std::string leaf = "human";
  ASSERT_NE(lines[2].find(leaf + ":"), std::string::npos) << lines[2];

  // Trees are numbered within their own file: after three trees in a.txt, the third of b.txt is
  // still "tree 3".
  struct Case {
    const char* what;
    std::string first, second;  // two files, merged in this order
    std::string message;
  };
  // Where join(3) precedes a full file of 12, the total of 15 is too many as well. The damaged
  // tree must come before the thirteenth overall to be the one reported: tree 5 of b.txt is the
  // eighth. In "too many", 5 + 8 makes tree 8 of b.txt the thirteenth.
  const std::vector<Case> cases = {
      {"too few", join(5), join(6),
       "the files of --support_from hold 11 trees, not the 12 of --bootstrap."},
      // Reading stops at the first tree too many.
      {"too many", join(5), join(8),
       "b.txt: tree 8 is one more than the 12 trees of --bootstrap that the files of "
       "--support_from may hold."},
      {"none", "", "\n\n", "the files of --support_from hold 0 trees, not the 12 of --bootstrap."},
      {"a foreign leaf", join(3), replaced(2, leaf + ":", "Yeti:"),
       "b.txt: tree 3 holds the leaf 'Yeti', which is not a taxon of the data set."},
      {"a missing taxon", join(3), replaced(2, leaf + ":", "gorilla:"),
       "b.txt: tree 3 holds the leaf 'gorilla' twice."},
      {"a name cut", replaced(0, "chimpanzee", "chimp"), join(11),
       "a.txt: tree 1 holds the leaf 'chimp', which is not a taxon of the data set."},
      {"the data set", readFile(input), join(12),
       "a.txt: tree 1 cannot be read (it does not start with '(')."},
      {"a cut tree", join(3), join(9).substr(0, join(9).size() - 5),
       "b.txt: tree 9 cannot be read (the text ends before its ';')."},
      {"a space", join(3), replaced(4, ",", ", "),
       "b.txt: tree 5 cannot be read (white space inside the tree)."},
      // A ';' too many belongs to the tree before it; a missing one ends the line.
      {"a doubled ';'", join(3), replaced(1, ";", ";;"),
       "b.txt: tree 2 is followed by a second ';'."},
      {"a ';' first", ";\n" + join(3), join(9),
       "a.txt: the file starts with a ';' before any tree."},
      {"a missing ';'", join(3), replaced(1, ";", ""),
       "b.txt: tree 2 cannot be read (its line ends before its ';')."},
      {"a comment", join(3), replaced(4, ",", "[c],"),
       "b.txt: tree 5 cannot be read (unbalanced parentheses or a misplaced character)."},
      {"an extra parenthesis", join(3), replaced(1, ";", ");"),
       "b.txt: tree 2 cannot be read (text after the outermost list)."},
      {"a missing parenthesis", join(3), replaced(1, ");", ";"),
       "b.txt: tree 2 cannot be read (unbalanced parentheses or a misplaced character)."},
      {"a list of one", join(3), replaced(1, leaf + ":", "(" + leaf + "):0.1,Yeti:"),
       "b.txt: tree 2 cannot be read (a list of one member)."},
      {"an empty name", join(3), replaced(1, leaf, ""),
       "b.txt: tree 2 cannot be read (a leaf without a name)."},
      {"a bad length", join(3), replaced(1, leaf + ":", leaf + ":x"),
       "b.txt: tree 2 cannot be read (a branch length that is not a number)."},
      {"a binary file",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0",
                   9) +
           "(((",
       join(12), "a.txt: tree 1 cannot be read (it does not start with '(')."},
  };
  const std::string earlier = "an earlier result\n";
  for (const Case& c : cases) {
    // Binary mode writes the bytes unchanged, including the NUL bytes of the binary case.
    std::ofstream(path("a.txt"), std::ios::binary) << c.first;
    std::ofstream(path("b.txt"), std::ios::binary) << c.second;
    // The outputs are filled anew for each case, so a file changed by one case cannot affect the
    // next.
    for (const char* name : {"tree.txt", "info.txt", "boot.txt"})
      std::ofstream(path(name)) << earlier;
    // Bare file names keep the temporary directory out of the expected messages.
    testing::RunResult result = run(data, input,
                                    {"-o", "tree.txt", "-I", "info.txt", "--output_boot=boot.txt",
                                     "--support_from=a.txt,b.txt"});
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_EQ(result.err, "\n Error: " + c.message + "\n") << c.what;
    // Opening an output for writing would already truncate it, so the tree files have to be
    // checked before any output is opened.
    for (const char* name : {"tree.txt", "info.txt", "boot.txt"})
      EXPECT_EQ(readFile(path(name)), earlier) << c.what << ": " << name;
  }
}

}  // namespace
}  // namespace dendrix
