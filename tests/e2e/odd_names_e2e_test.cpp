// Names that Newick cannot carry bare, through the real binary: every input
// form gives the same tree, the tree quotes exactly those names, DendroPy
// and Bio.Phylo read the names back, and the program's own readers (user
// trees, the support merge) take its trees again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_binary.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

using testing::RunResult;

struct OddName {
  std::string name;   // as the data set names the taxon
  std::string nexus;  // as a NEXUS matrix row writes it
  std::string label;  // as the tree writes it
};

// Plain names keep their bytes; every other one is quoted, quotes doubled.
const std::vector<OddName>& oddNames() {
  static const std::vector<OddName> names = {
      {"it's_odd", "'it''s odd'", "'it''s_odd'"},
      {"x+y=z", "'x+y=z'", "'x+y=z'"},
      {"q\"uote", "'q\"uote'", "'q\"uote'"},
      {"a{b}", "'a{b}'", "'a{b}'"},
      {"sp:3", "'sp:3'", "'sp:3'"},
      {"(a,b)", "'(a,b)'", "'(a,b)'"},
      {"c;d", "'c;d'", "'c;d'"},
      {"sq[br]", "'sq[br]'", "'sq[br]'"},
      {"back\\slash", "'back\\slash'", "'back\\slash'"},
      {"orang-utan", "'orang-utan'", "orang-utan"},
      {"Homo_sapiens", "Homo_sapiens", "Homo_sapiens"},
      {"M\xc3\xbcller/a*b", "'M\xc3\xbcller/a*b'", "M\xc3\xbcller/a*b"},
      // Sample names of a pangenome: the support count and the merge read a
      // '#' as part of a leaf's name.
      {"HG00096#1", "'HG00096#1'", "HG00096#1"},
      {"HG00096#2", "'HG00096#2'", "HG00096#2"},
  };
  return names;
}

// Distinct sequences, a few differences apart, one per name.
std::vector<std::string> sequences() {
  const std::string base = "ACGTTGCAACGTTGCAACGTTGCAACGTTG";
  const std::string next = "CGTA";
  std::vector<std::string> rows;
  for (std::size_t k = 0; k < oddNames().size(); ++k) {
    std::string row = base;
    for (std::size_t site : {k, k + 12 * (k % 2), k + 17 * (k % 3 == 0)}) {
      char& c = row[site % row.size()];
      c = next[std::string("ACGT").find(c)];
    }
    rows.push_back(row);
  }
  return rows;
}

std::string phylipText() {
  std::string text = std::to_string(oddNames().size()) + " 30\n";
  for (std::size_t k = 0; k < oddNames().size(); ++k)
    text += oddNames()[k].name + " " + sequences()[k] + "\n";
  return text;
}

std::string fastaText() {
  std::string text;
  for (std::size_t k = 0; k < oddNames().size(); ++k)
    text += ">" + oddNames()[k].name + " a description\n" + sequences()[k] + "\n";
  return text;
}

std::string nexusText() {
  std::string text = "#NEXUS\nBEGIN DATA;\nDIMENSIONS NTAX=" + std::to_string(oddNames().size()) +
                     " NCHAR=30;\nFORMAT DATATYPE=DNA;\nMATRIX\n";
  for (std::size_t k = 0; k < oddNames().size(); ++k)
    text += oddNames()[k].nexus + " " + sequences()[k] + "\n";
  return text + ";\nEND;\n";
}

std::string stockholmText() {
  std::string text = "# STOCKHOLM 1.0\n";
  for (std::size_t k = 0; k < oddNames().size(); ++k)
    text += oddNames()[k].name + " " + sequences()[k] + "\n";
  return text + "//\n";
}

class OddNames : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::makeTempDir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  std::string read(const std::string& name) { return testing::readFile(dir_ + "/" + name); }
  RunResult run(const std::vector<std::string>& args) { return testing::runDendrix(args, dir_); }

  // The tree of one alignment form, with the JC69 distances.
  std::string treeOf(const std::string& text, std::vector<std::string> args = {}) {
    write("input", text);
    args.insert(args.begin(), {"-i", "input", "-o", "tree.txt", "-I", "info.txt", "--dna=J"});
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return read("tree.txt");
  }

  // Runs /usr/bin/python3 on `script` with the tree file; its standard
  // output, or "skip" when the module is missing.
  std::string python(const std::string& module, const std::string& script) {
    const std::string probe = "/usr/bin/python3 -c 'import " + module + "' >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) return "skip";
    write("read.py", script);
    const std::string command =
        "cd '" + dir_ + "' && /usr/bin/python3 read.py tree.txt > names.txt 2> errors.txt";
    EXPECT_EQ(std::system(command.c_str()), 0) << read("errors.txt");
    return read("names.txt");
  }

  std::string dir_;
};

// Each leaf name on a line of its own, sorted.
std::string nameLines(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  return text;
}

TEST_F(OddNames, EveryFormGivesTheSameTreeWithTheNamesQuotedWhereNeeded) {
  const std::string tree = treeOf(phylipText());
  for (const OddName& n : oddNames()) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(testing::occurrences(tree, n.label + ":"), 1u) << tree;
    if (n.label == n.name) {
      EXPECT_EQ(testing::occurrences(tree, "'" + n.name), 0u) << tree;
    }
  }
  struct Form {
    const char* what;
    std::string text;
  };
  for (const Form& form : {Form{"FASTA", fastaText()}, Form{"NEXUS", nexusText()},
                           Form{"Stockholm", stockholmText()}, Form{"PHYLIP, sequential", ""}}) {
    SCOPED_TRACE(form.what);
    const std::string formTree =
        form.text.empty() ? treeOf(phylipText(), {"--format=S"}) : treeOf(form.text);
    EXPECT_EQ(formTree, tree);
  }
  // A distance matrix of the same names, and the matrix the run writes,
  // which reads back under the same names.
  write("input", phylipText());
  ASSERT_EQ(run({"-i", "input", "-o", "tree.txt", "-I", "info.txt", "--dna=J",
                 "--output_matrix=matrix.txt"})
                .status,
            0);
  write("matrix.phy", read("matrix.txt"));
  RunResult again = run({"-i", "matrix.phy", "-o", "again.txt", "-I", "info.txt"});
  ASSERT_EQ(again.status, 0) << again.err;
  for (const OddName& n : oddNames())
    EXPECT_EQ(testing::occurrences(read("again.txt"), n.label + ":"), 1u) << n.name;
}

TEST_F(OddNames, DendroPyAndBioPhyloReadTheNamesBack) {
  treeOf(fastaText());
  std::vector<std::string> all;
  for (const OddName& n : oddNames()) all.push_back(n.name);
  const std::string dendropy =
      python("dendropy",
             "import sys, dendropy\n"
             "t = dendropy.Tree.get(path=sys.argv[1], schema='newick', preserve_underscores=True)\n"
             "for name in sorted(x.taxon.label for x in t.leaf_node_iter()): print(name)\n");
  if (dendropy == "skip") {
    GTEST_SKIP() << "python3-dendropy is not installed";
  }
  EXPECT_EQ(dendropy, nameLines(all));
  const std::string biophylo =
      python("Bio.Phylo",
             "import sys\nfrom Bio import Phylo\n"
             "t = Phylo.read(sys.argv[1], 'newick')\n"
             "for name in sorted(x.name for x in t.get_terminals()): print(name)\n");
  if (biophylo == "skip") {
    GTEST_SKIP() << "python3-biopython is not installed";
  }
  // Bio.Phylo takes a quote inside a quoted label as \' rather than the
  // standard's '', so it misreads the names that hold one, and only those.
  std::set<std::string> read;
  std::istringstream lines(biophylo);
  for (std::string line; std::getline(lines, line);) read.insert(line);
  EXPECT_EQ(read.size(), oddNames().size()) << biophylo;
  for (const OddName& n : oddNames())
    if (n.name.find('\'') == std::string::npos) {
      EXPECT_EQ(read.count(n.name), 1u) << n.name;
    }
}

// The program's tree, given back as a user tree and as the replicate trees
// of a merge, names the same taxa.
TEST_F(OddNames, UserTreesAndMergesReadTheQuotedNames) {
  const std::string tree = treeOf(fastaText());
  write("user.nwk", tree);
  EXPECT_EQ(treeOf(fastaText(), {"-T", "user.nwk", "-n", "N"}), tree);

  const std::string supported =
      treeOf(fastaText(), {"--bootstrap=4", "--seed=7", "--output_boot=boot.txt"});
  for (const OddName& n : oddNames())
    EXPECT_EQ(testing::occurrences(supported, n.label + ":"), 1u) << n.name;
  EXPECT_EQ(testing::occurrences(read("boot.txt"), oddNames()[0].label + ":"), 4u);
  write("replicates.txt", read("boot.txt"));
  EXPECT_EQ(treeOf(fastaText(), {"--bootstrap=4", "--seed=7", "--support_from=replicates.txt"}),
            supported);
}

// A label of a user tree, quoted or given by TRANSLATE, names one taxon or is
// refused: it never adds leaves to the tree or joins two.
TEST_F(OddNames, UserTreeLabelsNameOneTaxonEach) {
  const std::string abcd = "4\na 0 1 2 3\nb 1 0 2 3\nc 2 2 0 3\nd 3 3 3 0\n";
  const std::string abComma = "3\na 0 1 2\nb 1 0 2\nc,d 2 2 0\n";
  const std::string abcComma = "4\na,b 0 1 2 3\nc 1 0 2 3\nd 2 2 0 3\ne 3 3 3 0\n";
  const std::string translate =
      "#NEXUS\nBEGIN TREES;\nTRANSLATE 1 a, 2 b, 3 'c,d';\nTREE t = ((1,2),3);\nEND;\n";
  const std::string quoted = "#NEXUS\nBEGIN TREES;\nTREE t = (('a,b':1),c,d);\nEND;\n";
  struct Case {
    std::string matrix, userTree;
    const char* outcome;  // the tree written, or the message of the refusal
  };
  const Case cases[] = {
      {abcd, translate, "\n Error: leaf 'c,d' in tree not in distance matrix.\n"},
      {abcd, quoted, "\n Error: leaf 'a,b' in tree not in distance matrix.\n"},
      {abcd, "(('a,b':1),c,d);", "\n Error: leaf 'a,b' in tree not in distance matrix.\n"},
      {abComma, translate, "(a:0.500000,b:0.500000,'c,d':1.500000);\n"},
      {abcComma, quoted, "\n Error: node 'e' in matrix but not a leaf in tree.\n"},
      {abcComma, "(('a,b':1),c,(d,e));",
       "(('a,b':0.500000,c:0.500000):0.500000,e:2.000000,d:1.000000);\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userTree);
    write("matrix.phy", c.matrix);
    write("user.tre", c.userTree);
    RunResult r = run({"-i", "matrix.phy", "-T", "user.tre", "-o", "tree.txt", "-I", "info.txt"});
    if (c.outcome[0] == '\n') {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.outcome);
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(read("tree.txt"), std::string(c.outcome) + "\n");
    }
  }
}

// A name with a NUL byte would print as the text before it (two taxa 'ab'),
// an empty one as no name at all: every reader refuses both, saying where.
TEST_F(OddNames, NamesWithANulByteOrNoByteAreRefused) {
  const std::string nul("ab\0x", 4), nul2("ab\0y", 4);
  struct Case {
    std::string input;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"4\n" + nul + " 0 0.1 0.2 0.4\n" + nul2 +
           " 0.1 0 0.3 0.5\nc 0.2 0.3 0 0.6\nd 0.4 0.5 0.6 0\n",
       {},
       "\n Error: the name of taxon 1 ('ab\\0x') holds a NUL byte.\n"},
      {"3\na         0 1 2\n" + nul + "      1 0 2\nc         2 2 0\n",
       {},
       "\n Error: the name of taxon 2 ('ab\\0x') holds a NUL byte.\n"},
      {"#NEXUS\nBEGIN DISTANCES;\nDIMENSIONS NTAX=3;\nMATRIX\na 0\n'' 1 0\nc 2 3 0\n;\nEND;\n",
       {},
       "\n Error: NEXUS distances, line 6: the name '' of row 2 is empty.\n"},
      {"#NEXUS\nBEGIN TAXA;\nDIMENSIONS NTAX=3;\nTAXLABELS a\n' ' c;\nEND;\nBEGIN DISTANCES;\n"
       "FORMAT NOLABELS;\nMATRIX\n0\n1 0\n2 3 0\n;\nEND;\n",
       {},
       "\n Error: NEXUS distances, line 5: the name '' of row 2 is empty.\n"},
      {"#NEXUS\nBEGIN DISTANCES;\nDIMENSIONS NTAX=2;\nMATRIX\na 0\n'" + nul + "' 1 0\n;\nEND;\n",
       {},
       "\n Error: NEXUS distances, line 6: the name 'ab\\0x' of row 2 holds a NUL byte.\n"},
      {"3 4\na ACGT\n" + nul + " ACGA\nc ACGG\n",
       {"--dna=J"},
       "\n Error: the name of sequence 2 ('ab\\0x') holds a NUL byte.\n"},
      {"3 4\na         ACGT\n" + nul + "      ACGA\nc         ACGG\n",
       {"--dna=J"},
       "\n Error: the name of sequence 2 ('ab\\0x') holds a NUL byte.\n"},
      {">a\nACGT\n>" + nul + "\nACGA\n>c\nACGG\n",
       {"--dna=J"},
       "\n Error: the name of sequence 2 ('ab\\0x') holds a NUL byte.\n"},
      {"# STOCKHOLM 1.0\na ACGT\n" + nul + " ACGA\nc ACGG\n//\n",
       {"--dna=J"},
       "\n Error: Stockholm alignment, line 3: the name 'ab\\0x' holds a NUL byte.\n"},
      {"#NEXUS\nBEGIN DATA;\nDIMENSIONS NTAX=3 NCHAR=4;\nFORMAT DATATYPE=DNA;\nMATRIX\na ACGT\n'" +
           nul + "' ACGA\nc ACGG\n;\nEND;\n",
       {"--dna=J"},
       "\n Error: NEXUS alignment, line 7: the name 'ab\\0x' holds a NUL byte.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    write("input", c.input);
    std::vector<std::string> args = {"-i", "input", "-o", "tree.txt", "-I", "info.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/tree.txt"));
  }
}

// Rows of a block form are matched to their taxa on the whole name: six
// names that share their first 64 bytes stay six taxa, in Stockholm blocks
// and in interleaved NEXUS alike, with the states of their own rows.
TEST_F(OddNames, BlockRowsAreMatchedOnWholeNames) {
  const std::string xs(62, 'x');
  const std::vector<std::string> names = {"A" + xs + "_1", "A" + xs + "_2", "B" + xs + "_1",
                                          "B" + xs + "_2", "C" + xs + "_1", "C" + xs + "_2"};
  const std::vector<std::string> halves[2] = {
      {"ACGTAC", "ACGTAA", "ACGAAC", "ACCTAC", "TCGTAC", "ACGTTT"},
      {"GGTTCA", "GGTTCC", "GGATCA", "GCTTCA", "GGTTGA", "CGTTCA"}};
  std::string stockholm = "# STOCKHOLM 1.0\n";
  std::string nexus =
      "#NEXUS\nBEGIN DATA;\nDIMENSIONS NTAX=6 NCHAR=12;\nFORMAT DATATYPE=DNA INTERLEAVE;\nMATRIX\n";
  std::string fasta;
  for (int block = 0; block < 2; ++block) {
    for (std::size_t k = 0; k < names.size(); ++k) {
      stockholm += names[k] + " " + halves[block][k] + "\n";
      nexus += names[k] + " " + halves[block][k] + "\n";
    }
    stockholm += "\n";
    nexus += "\n";
  }
  stockholm += "//\n";
  nexus += ";\nEND;\n";
  for (std::size_t k = 0; k < names.size(); ++k)
    fasta += ">" + names[k] + "\n" + halves[0][k] + halves[1][k] + "\n";
  const std::string tree = treeOf(fasta);
  for (const std::string& name : names) EXPECT_EQ(testing::occurrences(tree, name + ":"), 1u);
  EXPECT_EQ(treeOf(stockholm), tree);
  EXPECT_EQ(treeOf(nexus), tree);
}

}  // namespace
}  // namespace dendrix
