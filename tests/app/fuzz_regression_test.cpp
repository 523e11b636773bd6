// Every input the fuzz targets once failed on, and every seed of their
// corpora, goes through its reader again the way the target drives it. A
// result or a refusal (FatalError) are both fine; a crash, a sanitizer report
// or a leak (in the sanitizer build) fails the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/codes.h"
#include "core/input_file.h"
#include "core/matrix.h"
#include "distance/matrix_file.h"
#include "reader_drives.h"
#include "sequence/alignment_reader.h"
#include "tree/newick_reader.h"
#include "tree/tree.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using enum DataType;

namespace fs = std::filesystem;

using Drive = int (*)(const std::string&);

struct Target {
  const char* name;
  Drive drive;
};

// Every target of fuzz/targets.txt.
const Target targets[] = {
#include "fuzz_targets.inc"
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

class FuzzRegression : public ::testing::Test {};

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

// Every folder of seeds and of found inputs belongs to a target of
// fuzz/targets.txt: a target left out of the list would go unfuzzed.
TEST_F(FuzzRegression, EveryFolderIsThatOfATarget) {
  std::set<std::string> names;
  for (const Target& target : targets) names.insert(target.name);
  for (const fs::path& root : {fs::path(DENDRIX_FUZZ_CORPUS), fs::path(DENDRIX_TEST_DATA) / "fuzz"})
    for (const auto& entry : fs::directory_iterator(root)) {
      if (entry.is_directory()) {
        EXPECT_TRUE(names.count(entry.path().filename().string())) << entry.path();
      }
    }
}

// A data set of many one-site sequences: every leaf joins the species set
// in order. (Appending by walking the list from its head made this n * n
// steps, minutes for a few hundred thousand names.)
TEST_F(FuzzRegression, ManySequenceNamesJoinTheSetInOrder) {
  const int n = 100000;
  std::string text = std::to_string(n) + " 1\n";
  for (int i = 0; i < n; ++i) text += "s" + std::to_string(i) + " A\n";
  for (AlignmentLayout layout : {AlignmentLayout::INTERLEAVED, AlignmentLayout::SEQUENTIAL}) {
    InputFile* in = inputFromText(text);
    set* species = new set;
    int numSeqs = 0, numSites = 0;
    Seq** seqs = Get_Seq(in, layout, numSeqs, numSites, DNA, species);
    ASSERT_EQ(numSeqs, n);
    EXPECT_EQ(numSites, 1);
    int expected = 0;
    for (set* cell = species; cell; cell = cell->secondNode, ++expected) {
      ASSERT_NE(cell->firstNode, nullptr);
      ASSERT_EQ(cell->firstNode->index2, expected);
      ASSERT_EQ(cell->firstNode->label, "s" + std::to_string(expected));
    }
    EXPECT_EQ(expected, n);
    Free_Seq(seqs, numSeqs);
    freeSet(species);
    closeInput(in);
  }
}

// A caterpillar as deep as it has leaves: read, copied and released without
// running out of call stack (the copy and the release once recursed once per
// level).
TEST_F(FuzzRegression, CaterpillarOfTwoHundredThousandLeavesIsCopiedAndReleased) {
  const int n = 200000;
  std::string text(static_cast<std::size_t>(n - 1), '(');
  text += "t0";
  for (int i = 1; i < n; ++i) text += ",t" + std::to_string(i) + ")";
  text += ";";
  InputFile* in = inputFromText(text);
  tree* T = detrifurcate(loadNewickTree(in, 0));
  closeInput(in);
  ASSERT_NE(T, nullptr);
  EXPECT_EQ(T->size, 2 * n - 2);
  tree* copy = copyTree(T);
  int leaves = 0, edges = 0;
  for (edge* e = depthFirstTraverse(copy, nullptr); e; e = depthFirstTraverse(copy, e)) {
    ++edges;
    if (leaf(e->head)) ++leaves;
  }
  EXPECT_EQ(edges, 2 * n - 3);
  EXPECT_EQ(leaves, n - 1);  // the root is the n-th leaf
  freeTree(copy);
  freeTree(T);
}

// The fuzz targets read from memory, one block; files arrive in blocks of
// 64 KiB. Moving a data set across the first block boundary, one byte at a
// time, puts the boundary inside every token and between every CR and LF:
// each read equals the read from memory.
TEST_F(FuzzRegression, FilesReadAcrossBlockBoundariesAsFromMemory) {
  const std::size_t block = 65536;
  const std::string matrix = "3\r\nalpha 0 1.5 2\r\nbeta 1.5 0 2e-1\r\ngamma 2 2e-1 0\r\n";
  const std::string alignment =
      "3 8\r\nalpha ACGT\r\nbeta  ACGA\r\ngamma ACTT\r\n\r\nGGCA\r\nGGCT\r\nGACA\r\n";
  auto matrixOf = [](InputFile* in) {
    set* species = new set;
    int n = 0;
    DoubleMatrix D = loadMatrix(in, &n, species);
    std::vector<std::string> cells;
    for (set* c = species; c; c = c->secondNode) cells.push_back(c->firstNode->label);
    for (std::size_t k = 0; k < D.order * D.order; ++k) cells.push_back(std::to_string(D.cells[k]));
    freeSet(species);
    closeInput(in);
    return cells;
  };
  auto alignmentOf = [](InputFile* in) {
    set* species = new set;
    int numSeqs = 0, numSites = 0;
    Seq** seqs = Get_Seq(in, AlignmentLayout::INTERLEAVED, numSeqs, numSites, DNA, species);
    std::vector<std::string> rows;
    for (int i = 0; i < numSeqs; ++i) rows.push_back(seqs[i]->name + " " + seqs[i]->state);
    Free_Seq(seqs, numSeqs);
    freeSet(species);
    closeInput(in);
    return rows;
  };
  const auto expectedMatrix = matrixOf(inputFromText(matrix));
  const auto expectedAlignment = alignmentOf(inputFromText(alignment));
  ASSERT_EQ(expectedAlignment.size(), 3u);
  for (std::size_t shift = 0; shift <= alignment.size(); ++shift) {
    SCOPED_TRACE(shift);
    const std::string pad(block - shift, '\n');
    if (shift <= matrix.size()) {
      std::string path = testing::writeTempFile(pad + matrix);
      EXPECT_EQ(matrixOf(openInput(path)), expectedMatrix);
      fs::remove(path);
    }
    std::string path = testing::writeTempFile(pad + alignment);
    EXPECT_EQ(alignmentOf(openInput(path)), expectedAlignment);
    fs::remove(path);
  }
}

}  // namespace
}  // namespace dendrix
