#include "core/nexus_lexer.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/fatal.h"

namespace dendrix {
namespace {

FatalError asFailure(const std::string& message) { return FatalError(message); }

// The line count goes on past 2^31 (a compressed file of a few megabytes
// holds that many line ends), in the words and in the messages alike: the
// reader starts two lines short of the largest int here, so that a few line
// ends of each kind cross it.
TEST(NexusLexer, LinesAreCountedPastTwoToThe31) {
  InputFile* in = inputFromText("#NEXUS\n\r\n[one\rtwo]\nBEGIN DISTANCES; x\r\ny BEGIN");
  NexusReader reader(*in, asFailure);
  reader.line = INT_MAX - 1;
  readNexusHeader(reader);
  EXPECT_EQ(nextNexusBlock(reader), "DISTANCES");
  NexusToken word;
  ASSERT_TRUE(nextNexusWord(reader, word));
  EXPECT_EQ(word.text, "x");
  EXPECT_EQ(word.line, INT_MAX + 3LL);
  ASSERT_TRUE(nextNexusWord(reader, word));
  EXPECT_EQ(word.line, INT_MAX + 4LL);
  try {
    nextNexusBlock(reader);
    ADD_FAILURE() << "no failure";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.text, "line 2147483651: BEGIN is not followed by a block name.");
  }
  closeInput(in);
}

}  // namespace
}  // namespace dendrix
