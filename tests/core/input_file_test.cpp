#include "core/input_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/utils.h"
#include "tree_fixtures.h"

namespace dendrix {
namespace {

std::string readAll(InputFile* in) {
  std::string text;
  for (int c = getChar(*in); c != EOF; c = getChar(*in)) text += static_cast<char>(c);
  return text;
}

TEST(InputFile, PlainAndCompressedFilesReadAlike) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "taxon" + std::to_string(i) + " 0.5 1e-3\n";
  std::string plain = testing::writeTempFile(text);
  std::string packed = testing::writeTempFile("", ".gz");
  gzFile gz = gzopen(packed.c_str(), "wb");
  gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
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
  std::string cut = testing::writeTempFile(bytes.substr(0, bytes.size() - 4), ".gz");  // inside the trailer
  setFatalHandler(throwingFatalHandler);
  InputFile* in = openInput(cut);
  try {
    readAll(in);
    ADD_FAILURE() << "a cut stream read as complete";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.text, "\n Error: Cannot read the compressed file '" + cut +
                              "': it is damaged or incomplete.\n");
  }
  setFatalHandler(nullptr);
  closeInput(in);
  std::remove(packed.c_str());
  std::remove(cut.c_str());
}

TEST(InputFile, TokensAcrossBlockBoundaries) {
  std::string text(65535, ' ');
  text += "abcdef ghi";
  InputFile* in = inputFromText(text);
  std::string token;
  ASSERT_TRUE(readToken(*in, token));
  EXPECT_EQ(token, "abcdef");
  ASSERT_TRUE(readToken(*in, token));
  EXPECT_EQ(token, "ghi");
  EXPECT_FALSE(readToken(*in, token));
  closeInput(in);
}

TEST(InputFile, ShortFilesKeepTheirFirstBytes) {
  for (const std::string& text : {std::string(""), std::string("x"), std::string("xy"), std::string("xyz")}) {
    std::string path = testing::writeTempFile(text);
    InputFile* in = openInput(path);
    EXPECT_EQ(peekChar(*in), text.empty() ? EOF : text[0]);
    EXPECT_EQ(readAll(in), text);
    EXPECT_TRUE(atEndOfInput(*in));
    closeInput(in);
    std::remove(path.c_str());
  }
}

}  // namespace
}  // namespace dendrix
