/*
 * Reads the same text from plain files, gzip files and memory, and checks that characters, tokens,
 * lines and rewinding behave alike whatever the source. The tests write their own temporary files,
 * open them with openInput and remove them at the end. Every InputFile is closed by the test that
 * opened it, also after a read has failed.
 */
#include "core/input_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/fatal.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

// Returns what is left from the current position, not the whole file, which the rewind test relies
// on. The character is kept as an int so that EOF stays distinct from every byte.
std::string readAll(InputFile* in) {
  std::string text;
  for (int c = getChar(*in); c != EOF; c = getChar(*in)) text += static_cast<char>(c);
  return text;
}

TEST(InputFile, PlainAndCompressedFilesReadAlike) {
  std::string text;
  // This makes 388890 bytes, far beyond one 64 KiB block.
  for (int i = 0; i < 20000; ++i) text += "taxon" + std::to_string(i) + " 0.5 1e-3\n";
  std::string plain = testing::writeTempFile(text);
  // The empty file only reserves a name ending in .gz; gzopen then overwrites it.
  std::string packed = testing::writeTempFile("", ".gz");
  gzFile gz = gzopen(packed.c_str(), "wb");
  gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
  // Closing writes out the buffered data and the gzip trailer, so it has to happen before the file
  // is read.
  gzclose(gz);
  for (const std::string& path : {plain, packed}) {
    InputFile* in = openInput(path);
    EXPECT_EQ(readAll(in), text) << path;
    closeInput(in);
  }
  std::remove(plain.c_str());
  std::remove(packed.c_str());
}

TEST(InputFile, CompressedFileCutShortIsAnError) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "taxon" + std::to_string(i) + " 0.5\n";
  std::string packed = testing::writeTempFile("", ".gz");
  gzFile gz = gzopen(packed.c_str(), "wb");
  gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
  gzclose(gz);
  std::string bytes = testing::readFile(packed);
  // The gzip trailer is 8 bytes, a checksum and then the length. Dropping the last 4 leaves all
  // the compressed data in place, so only the incomplete trailer can reveal the cut.
  std::string cut =
      testing::writeTempFile(bytes.substr(0, bytes.size() - 4), ".gz");  // inside the trailer
  InputFile* in = openInput(cut);
  try {
    // Opening lies outside the try block: the damage is expected to show while reading, not
    // before.
    readAll(in);
    ADD_FAILURE() << "a cut stream read as complete";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.text, "\n Error: Cannot read the compressed file '" + cut +
                              "': it is damaged or incomplete.\n");
  }
  closeInput(in);
  std::remove(packed.c_str());
  std::remove(cut.c_str());
}

TEST(InputFile, TokensAcrossBlockBoundaries) {
  // The 'a' is byte 65535 and the 'b' byte 65536, so the token straddles a 64 KiB boundary.
  std::string text(65535, ' ');
  text += "abcdef ghi";
  InputFile* in = inputFromText(text);
  std::string token;
  ASSERT_TRUE(readToken(*in, token));
  EXPECT_EQ(token, "abcdef");
  ASSERT_TRUE(readToken(*in, token));
  EXPECT_EQ(token, "ghi");
  // With no token left the call returns false rather than an empty token.
  EXPECT_FALSE(readToken(*in, token));
  closeInput(in);
}

TEST(InputFile, ShortFilesKeepTheirFirstBytes) {
  for (const std::string& text :
       {std::string(""), std::string("x"), std::string("xy"), std::string("xyz")}) {
    std::string path = testing::writeTempFile(text);
    InputFile* in = openInput(path);
    // Peeking must not consume the byte, since readAll still expects the full text. The gzip
    // signature is two bytes long, so these lengths lie just below and above it.
    EXPECT_EQ(peekChar(*in), text.empty() ? EOF : text[0]);
    EXPECT_EQ(readAll(in), text);
    EXPECT_TRUE(atEndOfInput(*in));
    closeInput(in);
    std::remove(path.c_str());
  }
}

// Rewinding returns to the mark as often as asked, across many blocks, in a
// plain file (which seeks back) and in a compressed one (which keeps the
// bytes after the mark); a kept stretch longer than the limit drops the mark
// and reading simply goes on, while a plain file rewinds from any distance.
TEST(InputFile, RewindReturnsToTheMark) {
  std::string text;
  // The text comes to 708890 bytes, about seven times the smaller mark limit used further down.
  for (int i = 0; i < 60000; ++i) text += "line " + std::to_string(i) + "\r\n";
  std::string plain = testing::writeTempFile(text);
  std::string packed = testing::writeTempFile("", ".gz");
  gzFile gz = gzopen(packed.c_str(), "wb");
  gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
  gzclose(gz);
  const std::string head = "line 0\r\nline 1\r\n";
  for (const std::string& path : {plain, packed}) {
    SCOPED_TRACE(path);
    InputFile* in = openInput(path);
    std::string line;
    ASSERT_TRUE(readLine(*in, line));
    EXPECT_EQ(line, "line 0");
    markInput(*in, text.size());
    EXPECT_EQ(peekText(*in, 7), "line 1\r");
    // The second round shows that rewinding does not use up the mark.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(readAll(in), text.substr(head.size() - 8));
      EXPECT_TRUE(rewindInput(*in));
    }
    ASSERT_TRUE(readLine(*in, line));
    EXPECT_EQ(line, "line 1");
    unmarkInput(*in);
    EXPECT_FALSE(rewindInput(*in));
    markInput(*in, 100000);  // far less than the rest
    EXPECT_EQ(readAll(in), text.substr(head.size()));
    bool seeks = path == plain;
    // About 708000 bytes follow the mark but only 100000 may be kept, so the compressed file has
    // dropped its mark by now while the plain one seeks back.
    ASSERT_EQ(rewindInput(*in), seeks);
    if (seeks) {
      EXPECT_EQ(readAll(in), text.substr(head.size()));
    }
    closeInput(in);
  }
  std::remove(plain.c_str());
  std::remove(packed.c_str());
}

TEST(InputFile, LinesEndAtLfCrOrCrLf) {
  InputFile* in = inputFromText("a b\nc\r\rd\r\n\n  \t\ne");
  std::vector<std::string> lines;
  std::string line;
  while (readLine(*in, line)) lines.push_back(line);
  // The two CRs in a row enclose an empty line, CR LF counts as one end, and the last line needs
  // no end at all.
  EXPECT_EQ(lines, (std::vector<std::string>{"a b", "c", "", "d", "", "  \t", "e"}));
  closeInput(in);
  in = inputFromText("\n  \nx\n\t\n");
  // Lines of nothing but blanks and tabs are skipped like empty ones, and a rest made only of such
  // lines counts as the end.
  ASSERT_TRUE(readFilledLine(*in, line));
  EXPECT_EQ(line, "x");
  EXPECT_FALSE(readFilledLine(*in, line));
  closeInput(in);
}

}  // namespace
}  // namespace dendrix
