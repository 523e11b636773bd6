/*
 * Checks label quoting in both directions, from a table of names with their written forms, and
 * then the refusal of quoted labels that never close.
 */
#include "tree/newick_label.h"

#include <gtest/gtest.h>

#include <string>

namespace dendrix {
namespace {

// Names that Newick carries bare keep their bytes; the others are quoted,
// quotes doubled, and every one reads back to the name.
TEST(NewickLabel, QuotesOnlyWhatNewickCannotCarryBare) {
  struct Case {
    std::string name, label;
  };
  const Case cases[] = {
      {"Homo_sapiens", "Homo_sapiens"},
      {"orang-utan", "orang-utan"},
      {"a/b*c<d>e&f#g!h|i~j@k$l%m^n?o.p`q+r", "a/b*c<d>e&f#g!h|i~j@k$l%m^n?o.p`q+r"},
      {"M\xc3\xbcller", "M\xc3\xbcller"},
      {"", ""},
      {"it's_odd", "'it''s_odd'"},
      {"'", "''''"},
      {"x+y=z", "'x+y=z'"},
      {"q\"uote", "'q\"uote'"},
      {"a{b}", "'a{b}'"},
      {"back\\slash", "'back\\slash'"},
      {"sp:3", "'sp:3'"},
      {"(a,b)", "'(a,b)'"},
      {"semi;colon", "'semi;colon'"},
      {"sq[br]", "'sq[br]'"},
      {"a b", "'a b'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(newickLabel(c.name), c.label);
    EXPECT_EQ(needsNewickQuotes(c.name), c.label != c.name);
    // Bare labels stop here; the two functions below are tried on quoted ones only.
    if (c.label == c.name) continue;
    // The trailing ":1" shows that reading ends just after the closing quote: for 'sp:3' at
    // position 6, not at the colon inside.
    const std::string text = c.label + ":1";
    std::string read = "unset";
    EXPECT_EQ(readQuotedLabel(text, 0, read), c.label.size());
    EXPECT_EQ(read, c.name);
    EXPECT_EQ(skipQuotedLabel(text, 0), c.label.size());
  }
}

TEST(NewickLabel, AnUnclosedQuoteIsNoLabel) {
  // A doubled quote belongs to the label, so 'ab'' is still open where the text ends.
  for (const std::string text : {"'abc", "'it''s", "'", "'ab''"}) {
    std::string read;
    EXPECT_EQ(readQuotedLabel(text, 0, read), std::string::npos) << text;
    EXPECT_EQ(skipQuotedLabel(text, 0), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace dendrix
