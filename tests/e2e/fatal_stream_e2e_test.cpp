// Every failure is reported on standard error, whichever reader or module
// meets it: a run whose standard output is thrown away (> /dev/null) still
// says why it stopped. Warnings stay on standard output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_binary.h"

namespace dendrix {
namespace {

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(FatalStream, EveryFailureGoesToStandardError) {
  const std::string dir = testing::makeTempDir();
  ASSERT_FALSE(dir.empty());
  struct Case {
    const char* what;
    const char* file;  // written into the folder as "in", unless empty
    std::vector<std::string> args;
    std::string message;  // the end of standard error
  };
  const std::vector<Case> cases = {
      // Names on lines of their own, as PAML writes them, and a sequence one
      // state short: no PHYLIP layout reads it.
      {"PHYLIP, names on their own lines",
       "2 10\na\nACGTACGT\nb\nACGTACGTAC\n",
       {"-i", "in", "--dna=F84", "-o", "x", "-I", "y"},
       "\n Error: One or more missing sequences in block 1.\n"},
      {"FASTA",
       ">a\n\n>b\nAC\n",
       {"-i", "in", "--dna=JC69"},
       "\n Error: species a's sequence is empty.\n"},
      {"NEXUS alignment",
       "#NEXUS\nbegin data;\n dimensions ntax=2 nchar=4;\n format datatype=dna;\n matrix\n a "
       "ACGT\n b ACG\n;\nend;\n",
       {"-i", "in", "--dna=JC69"},
       "\n Error: NEXUS alignment, line 5: taxon b holds 3 states; NCHAR is 4.\n"},
      {"Stockholm",
       "# STOCKHOLM 1.0\na ACGT\nb AC\n//\n",
       {"-i", "in", "--dna=JC69"},
       "\n Error: Stockholm alignment, line 4: b holds 2 states and a 4.\n"},
      {"symbol of no nucleotide",
       "2 4\na ACLT\nb ACGT\n",
       {"-i", "in", "--dna=F84"},
       "\n What is [L, 76]???\n Hint: This looks like a protein alignment: give "
       "--protein=MODEL.\n"},
      {"matrix",
       "3\na 0 1 2\nb 1 0 x\nc 2 3 0\n",
       {"-i", "in"},
       "\n Error: invalid distance matrix.\n Numerical value expected for taxon 'b' instead of "
       "'x'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (*c.file) std::ofstream(dir + "/in", std::ios::binary) << c.file;
    testing::RunResult r = testing::runDendrix(c.args, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(endsWith(r.err, c.message)) << r.err;
    EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Hint"), std::string::npos) << r.out;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dendrix
