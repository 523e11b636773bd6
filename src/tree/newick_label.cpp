/*
 * Spells names as Newick labels and finds where quoted ones end. The writer doubles each inner
 * quote; both scanners take a doubled quote as content and a lone one as the end, so
 * readQuotedLabel gives back the name newickLabel quoted.
 */
#include "tree/newick_label.h"

namespace dendrix {

namespace {

bool quoteForcing(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '\v':
    case '\f':
    case '(':
    case ')':
    case '[':
    case ']':
    case '\'':
    case ':':
    case ';':
    case ',':
    // Bare, these end or break a label in DendroPy and in NEXUS readers.
    case '"':
    case '=':
    case '\\':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool needsNewickQuotes(std::string_view name) {
  for (char c : name)
    if (quoteForcing(c)) return true;
  // An empty name ends here too, so newickLabel returns it as no bytes at all, not as ''.
  return false;
}

std::string newickLabel(std::string_view name) {
  if (!needsNewickQuotes(name)) return std::string(name);
  std::string quoted = "'";
  for (char c : name) {
    if (c == '\'') quoted.push_back('\'');
    quoted.push_back(c);
  }
  quoted.push_back('\'');
  return quoted;
}

std::size_t readQuotedLabel(std::string_view text, std::size_t pos, std::string& label) {
  label.clear();
  for (std::size_t i = pos + 1; i < text.size(); ++i) {
    if (text[i] != '\'') {
      label.push_back(text[i]);
      continue;
    }
    // In 'it''s' the quotes at 3 and 4 give one quote; the one at 6 stands alone, so 7 is
    // returned.
    if (i + 1 < text.size() && text[i + 1] == '\'') {
      label.push_back('\'');
      ++i;
      continue;
    }
    return i + 1;
  }
  return std::string_view::npos;
}

std::size_t skipQuotedLabel(std::string_view text, std::size_t pos) {
  // Keep the pairing the same as in readQuotedLabel: scanTree checks closure here, then uses that
  // function's result without testing for npos.
  for (std::size_t i = pos + 1; i < text.size(); ++i) {
    if (text[i] != '\'') continue;
    if (i + 1 < text.size() && text[i + 1] == '\'') {
      ++i;
      continue;
    }
    return i + 1;
  }
  return std::string_view::npos;
}

}  // namespace dendrix
