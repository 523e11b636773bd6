// NEXUS TREES blocks through loadNewickTree: the trees of a NEXUS file read
// as the Newick texts they translate to, one per call.
#include "tree/nexus_trees.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/input_file.h"
#include "tree/newick_reader.h"
#include "tree/newick_writer.h"
#include "tree/tree.h"

namespace dendrix {
namespace {

class NexusTrees : public ::testing::Test {};

// The Newick text of each tree read, written back.
std::vector<std::string> readAll(const std::string& text, int trees) {
  // One input serves all the calls, so each tree is read from where the one before it ended.
  InputFile* in = inputFromText(text);
  std::vector<std::string> written;
  for (int k = 0; k < trees; ++k) {
    tree* T = nullptr;
    try {
      T = loadNewickTree(in, 4);
    } catch (const FatalError&) {
      // The input is closed before the error goes on to the caller, since the fault tests expect
      // FatalError to leave this function.
      closeInput(in);
      throw;
    }
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    NewickPrintTree(T, out);
    // The buffer and size of a memory stream are valid only once it is flushed or closed. The
    // stream allocates the buffer with malloc, so it is freed here after the string has copied it.
    std::fclose(out);
    written.emplace_back(buffer, size);
    std::free(buffer);
    freeTree(T);
  }
  closeInput(in);
  return written;
}

TEST_F(NexusTrees, TreesReadAsTheirNewickForm) {
  const std::string newick =
      "(Homo_sap:0.1,Mus:0.2,(Rat-x:0.3,Bos:0.4)95:0.5);\n(Homo_sap,Mus,(Bos,Rat-x));\n";
  // The expected texts pass through the same reader and writer, so number formatting and absent
  // lengths cannot make the two sides differ.
  const std::vector<std::string> want = readAll(newick, 2);
  // Three ways to name the same taxa: numbers through a TRANSLATE table, numbers as positions in
  // the taxlabels list, and quoted labels written in the tree. They also vary keyword case,
  // comments, `utree` and the default-tree star, and 'Homo  sap' with two spaces must still read
  // as Homo_sap.
  const char* const files[] = {
      "#NEXUS\nBEGIN TREES;\n TRANSLATE 1 'Homo sap', 2 Mus, 3 Rat-x, 4 Bos;\n"
      " TREE one = [&U] (1:0.1,2:0.2,(3:0.3,4:0.4)95:0.5);\n TREE * two = [&R] (1,2,(4,3));\nEND;",
      "#nexus\nbegin taxa; dimensions ntax=4; taxlabels 'Homo sap' Mus Rat-x Bos; end;\nbegin "
      "trees;\n"
      " tree one = (1:0.1,2:0.2,(3:0.3,4:0.4)95:0.5);\n utree two = (1,2,(4,3));\nend;",
      "#NEXUS\n[comment]\nBEGIN TREES;\n TREE 'first tree' = ('Homo "
      "sap':0.1,Mus:0.2,('Rat-x':0.3,Bos:0.4)95:0.5);\n"
      " TREE two = ('Homo  sap',Mus,(Bos,Rat-x));\nEND;",
  };
  for (const char* file : files) {
    SCOPED_TRACE(file);
    try {
      EXPECT_EQ(readAll(file, 2), want);
    } catch (const FatalError& error) {
      ADD_FAILURE() << error.text;
    }
  }
}

TEST_F(NexusTrees, TranslationTouchesLeavesOnly) {
  std::unordered_map<std::string, std::string> names = {
      {"1", "a"}, {"2", "b"}, {"95", "c"}, {"0.5", "d"}};
  // The keys "1", "95" and "0.5" also occur where they must not be replaced: 0.5 after a colon is
  // a length, and 95 and the last 1 follow a closing parenthesis. The 95 after the comma is a
  // leaf, so it becomes c.
  EXPECT_EQ(translatedNewick(" (1:0.5,2,('x y':1,95)95:2)1;", names), " (a:0.5,b,(x_y:1,c)95:2)1;");
}

// A name of the table and a quoted label go into the Newick text as one
// label each, quoted where Newick needs it; nothing is spliced into the text.
TEST_F(NexusTrees, LabelsStayLabels) {
  std::unordered_map<std::string, std::string> names = {{"1", "a"}, {"3", "c,d"}, {"4", "it's"}};
  // Leaf 2 has no entry and stays as it is. The comma in c,d forces quotes, and the apostrophe in
  // it's is doubled inside them.
  EXPECT_EQ(translatedNewick("((1,2),3,4);", names), "((a,2),'c,d','it''s');");
  // With an empty table, quotes stay only where the label needs them: 'c d' becomes c_d, while the
  // comma and the parenthesis keep theirs.
  EXPECT_EQ(translatedNewick("(('a,b':1),'c d',(e,'f)':2));", {}), "(('a,b':1),c_d,(e,'f)':2));");
  EXPECT_EQ(
      readAll("#NEXUS\nBEGIN TREES;\nTRANSLATE 1 a, 2 b, 3 'c,d';\nTREE t = ((1,2),3);\nEND;", 1),
      (std::vector<std::string>{"(a:0.000000,b:0.000000,'c,d':0.000000);\n"}));
}

TEST_F(NexusTrees, FaultsStopWithTheirLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"#NEXUS\nBEGIN TAXA; END;\n", "line 3: the file has no TREES block."},
      {"#NEXUS\nBEGIN TREES;\nEND;\n", "line 3: the TREES block holds no tree."},
      {"#NEXUS\nBEGIN TREES;\nTRANSLATE 1 a, 2;\nTREE t = (1,2,3);\nEND;",
       "line 3: each TRANSLATE entry is a label and a name, separated by commas."},
      {"#NEXUS\nBEGIN TREES;\nTREE t (1,2,3);\nEND;",
       "line 3: a TREE command is written TREE name = (...);."},
      {"#NEXUS\nBEGIN TREES;\nTREE t = (1,2,3)\nEND\n",
       "line 3: a command begun here does not end with ';'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      readAll(c.text, 1);
      ADD_FAILURE() << "read";
    } catch (const FatalError& error) {
      // The table holds only the part of the message that varies; the shared prefix and the final
      // newline are added here.
      EXPECT_EQ(error.text, std::string("\n Error: NEXUS tree file, ") + c.message + "\n");
    }
  }
}

}  // namespace
}  // namespace dendrix
