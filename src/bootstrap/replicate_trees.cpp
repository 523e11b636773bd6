#include "bootstrap/replicate_trees.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "bootstrap/support.h"
#include "core/input_file.h"
#include "core/utils.h"
#include "tree/newick_label.h"

namespace dendrix {

namespace {

bool separator(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Bytes that end a name or a label.
bool delimiter(char c) { return std::strchr("(),:;#[]", c) != nullptr || separator(c); }

// Reads one tree text as the support step reads it: names, lists, labels and
// lengths, iteratively (the nesting depth costs heap memory only).
class TreeScanner {
 public:
  explicit TreeScanner(const std::string& text) : text_(text) {}

  // The leaves in text order, or empty with `problem` set.
  std::vector<std::string> leaves(std::string& problem) {
    problem = scan();
    if (!problem.empty()) leaves_.clear();
    return leaves_;
  }

 private:
  char at() const { return at_ < text_.size() ? text_[at_] : '\0'; }

  // A name up to the next delimiter outside quoted labels, which are
  // unquoted; a quote that is never closed sets unclosed_.
  std::string name() {
    std::string read;
    while (at_ < text_.size() && !delimiter(text_[at_])) {
      if (text_[at_] != '\'') {
        read.push_back(text_[at_++]);
        continue;
      }
      std::string quoted;
      std::size_t end = readQuotedLabel(text_, at_, quoted);
      if (end == std::string::npos) {
        unclosed_ = true;
        at_ = text_.size();
        return read;
      }
      read += quoted;
      at_ = end;
    }
    return read;
  }

  // "#label" any number of times, then ":length"; the empty string when
  // both are well formed or absent.
  std::string labelsAndLength() {
    while (at() == '#') {
      ++at_;
      if (name().empty()) return "an empty branch label";
    }
    if (at() != ':') return "";
    ++at_;
    const char* start = text_.c_str() + at_;
    char* end = nullptr;
    double length = std::strtod(start, &end);
    if (end == start || !std::isfinite(length)) return "a branch length that is not a number";
    at_ += static_cast<std::size_t>(end - start);
    return "";
  }

  std::string scan() {
    if (text_.empty() || text_[0] != '(') return "it does not start with '('";
    std::vector<int> members;  // of the lists still open
    for (;;) {
      while (at() == '(') {
        members.push_back(0);
        ++at_;
      }
      std::string leaf = name();
      if (unclosed_) return "a quoted label that is never closed";
      if (leaf.empty()) return "a leaf without a name";
      leaves_.push_back(leaf);
      std::string problem = labelsAndLength();
      // Close every list that ends here; a "," opens the next member.
      for (;;) {
        if (!problem.empty()) return problem;
        if (++members.back() > maxTreeTextDegree) return "a vertex with too many subtrees";
        if (at() == ',') break;
        if (at() != ')') return "unbalanced parentheses or a misplaced character";
        if (members.back() < 2) return "a list of one member";
        members.pop_back();
        ++at_;
        if (members.empty()) break;
        name();  // an inner vertex may carry a name, which the count ignores
        if (unclosed_) return "a quoted label that is never closed";
        problem = labelsAndLength();
      }
      if (members.empty()) break;
      ++at_;  // the ","
    }
    if (at() != ';' || at_ + 1 != text_.size()) return "text after the outermost list";
    return "";
  }

  const std::string& text_;
  std::size_t at_ = 0;
  bool unclosed_ = false;
  std::vector<std::string> leaves_;
};

// The trees of one file as texts from "(" to ";", each checked to be a tree.
class TreeFile {
 public:
  explicit TreeFile(const std::string& name) : name_(name), in_(openInput(name)) {}
  ~TreeFile() { closeInput(in_); }
  TreeFile(const TreeFile&) = delete;
  TreeFile& operator=(const TreeFile&) = delete;

  // The next tree, false at the end of the file.
  bool next(std::string& text) {
    text.clear();
    int c = getChar(*in_);
    while (c != EOF && separator(c)) c = getChar(*in_);
    if (c == EOF) return false;
    ++number_;
    if (c != '(') refuse("it does not start with '('");
    bool quoted = false;  // inside a quoted label, where ';' ends nothing
    while (c != EOF && (quoted || c != ';') && !separator(c)) {
      text.push_back(static_cast<char>(c));
      if (c == '\'') quoted = !quoted;
      c = getChar(*in_);
    }
    if (c == EOF) refuse("the text ends before its ';'");
    if (c != ';') refuse("white space inside the tree");
    text.push_back(';');
    return true;
  }

  [[noreturn]] void refuse(const std::string& why) const {
    Exit(strFormat("%s: tree %d cannot be read (%s).", name_.c_str(), number_, why.c_str()));
  }

  // Every taxon exactly once.
  void checkLeaves(const std::vector<std::string>& leaves,
                   const std::unordered_map<std::string, int>& taxa) const {
    std::vector<bool> seen(taxa.size(), false);
    for (const std::string& leaf : leaves) {
      auto found = taxa.find(leaf);
      if (found == taxa.end())
        Exit(strFormat("%s: tree %d holds the leaf '%s', which is not a taxon of the data set.",
                       name_.c_str(), number_, leaf.c_str()));
      if (seen[static_cast<std::size_t>(found->second)])
        Exit(strFormat("%s: tree %d holds the leaf '%s' twice.", name_.c_str(), number_,
                       leaf.c_str()));
      seen[static_cast<std::size_t>(found->second)] = true;
    }
    for (const auto& [taxon, index] : taxa)
      if (!seen[static_cast<std::size_t>(index)])
        Exit(strFormat("%s: tree %d lacks the taxon '%s'.", name_.c_str(), number_, taxon.c_str()));
  }

 private:
  std::string name_;
  InputFile* in_;
  int number_ = 0;
};

}  // namespace

std::vector<std::string> replicateTreeLeaves(const std::string& text, std::string& problem) {
  return TreeScanner(text).leaves(problem);
}

std::vector<std::string> readReplicateTrees(const std::vector<std::string>& names,
                                            const std::vector<std::string>& taxa, int expected) {
  std::unordered_map<std::string, int> taxonIndex;
  for (const std::string& taxon : taxa)
    taxonIndex.emplace(taxon, static_cast<int>(taxonIndex.size()));
  std::vector<std::string> trees;
  for (const std::string& name : names) {
    TreeFile file(name);
    std::string text, problem;
    while (file.next(text)) {
      std::vector<std::string> leaves = replicateTreeLeaves(text, problem);
      if (!problem.empty()) file.refuse(problem);
      file.checkLeaves(leaves, taxonIndex);
      trees.push_back(text + "\n");
    }
  }
  if (static_cast<long long>(trees.size()) != expected)
    Exit(strFormat("the files of --support_from hold %zu trees, not the %d of --bootstrap.",
                   trees.size(), expected));
  return trees;
}

}  // namespace dendrix
