// How a name is spelled in Newick text, and read back from it.
//
// A name that Newick can carry bare is written as it stands, so the trees of
// ordinary names keep their bytes. Any other name is written in single
// quotes, a quote inside doubled: 'it''s_odd', 'a,b', 'x+y=z'. The bytes
// that force the quotes are those Newick reserves (blanks, parentheses,
// square brackets, quotes, colons, semicolons and commas) and the few that
// common Newick readers take as punctuation of their own (", =, \, { and }).
// Every reader of tree text in the program reads both spellings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dendrix {

// True when `name` must be quoted to stand as one label.
bool needsNewickQuotes(std::string_view name);

// The name as a Newick label: bare, or quoted with its quotes doubled.
std::string newickLabel(std::string_view name);

// Reads the quoted label whose opening quote is text[pos]: `label` receives
// its bytes with doubled quotes made single (as written otherwise, blanks
// included), and the result is the position just past the closing quote;
// std::string_view::npos when the text ends before the label does.
std::size_t readQuotedLabel(std::string_view text, std::size_t pos, std::string& label);

// The position just past the quoted label that opens at text[pos], or npos
// when it is never closed: how a scanner steps over a label it keeps as text.
std::size_t skipQuotedLabel(std::string_view text, std::size_t pos);

}  // namespace dendrix
