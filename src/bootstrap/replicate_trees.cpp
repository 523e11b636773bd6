#include "bootstrap/replicate_trees.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "core/fatal.h"
#include "core/format.h"
#include "core/input_file.h"
#include "core/memory_room.h"
#include "tree/newick_reader.h"

namespace dendrix {

namespace {

// Messages of this module, by condition: why a tree is refused.
namespace messages {
const char* const notStart = "it does not start with '('";
const char* const unnamedLeaf = "a leaf without a name";
const char* const emptyBranchLabel = "an empty branch label";
const char* const badLength = "a branch length that is not a number";
const char* const tooManyMembers = "a vertex with too many subtrees";
const char* const misplaced = "unbalanced parentheses or a misplaced character";
const char* const singleMember = "a list of one member";
const char* const trailingText = "text after the outermost list";
const char* const unclosedQuote = "a quoted label that is never closed";
const char* const tooLong = "it is longer than the %zu bytes a tree of these taxa can need";
const char* const tooMany =
    "%s: tree %d is one more than the %d trees of --bootstrap that the files of --support_from "
    "may hold.";
const char* const endsEarly = "the text ends before its ';'";
const char* const lineEndsEarly = "its line ends before its ';'";
const char* const blankInside = "white space inside the tree";
// A ';' where a tree should start belongs to the tree before it.
const char* const secondSemicolon = "%s: tree %d is followed by a second ';'.";
const char* const semicolonFirst = "%s: the file starts with a ';' before any tree.";
}  // namespace messages

// Per taxon, besides twice its name: its leaf's quotes, colon and length
// (a double printed with "%f" takes up to 317 characters), and an inner
// vertex's parenthesis, support, colon, length and comma.
constexpr std::size_t perTaxonText = 2 + 1 + 317 + 1 + 11 + 1 + 317 + 1;

bool separator(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

const char* problemOf(NewickFault fault) {
  static const std::pair<NewickFault, const char*> problems[] = {
      {NewickFault::notStart, messages::notStart},
      {NewickFault::unnamedLeaf, messages::unnamedLeaf},
      {NewickFault::emptyBranchLabel, messages::emptyBranchLabel},
      {NewickFault::badLength, messages::badLength},
      {NewickFault::tooManyMembers, messages::tooManyMembers},
      {NewickFault::singleMember, messages::singleMember},
      {NewickFault::unclosedQuote, messages::unclosedQuote},
  };
  for (const auto& [condition, problem] : problems)
    if (condition == fault) return problem;
  return messages::misplaced;  // where a "," or ")" is due
}

// The leaves of a text, in text order.
struct LeafNames : NewickEvents {
  std::vector<std::string> names;
  void memberEnds(const NewickMember& member) override {
    if (!member.list) names.push_back(leafTaxon(member));
  }
};

// The trees of one file as texts from "(" to ";", each checked to be a tree.
class TreeFile {
 public:
  TreeFile(const std::string& name, std::size_t longest)
      : name_(name), in_(openInput(name)), longest_(longest) {}
  ~TreeFile() { closeInput(in_); }
  TreeFile(const TreeFile&) = delete;
  TreeFile& operator=(const TreeFile&) = delete;

  // The next tree, false at the end of the file.
  bool next(std::string& text) {
    text.clear();
    int c = getChar(*in_);
    while (c != EOF && separator(c)) c = getChar(*in_);
    if (c == EOF) return false;
    if (c == ';') {
      if (number_ == 0) Exit(strFormat(messages::semicolonFirst, name_.c_str()));
      Exit(strFormat(messages::secondSemicolon, name_.c_str(), number_));
    }
    ++number_;
    if (c != '(') refuse(messages::notStart);
    bool quoted = false;  // inside a quoted label, where ';' ends nothing
    while (c != EOF && (quoted || c != ';') && !separator(c)) {
      if (text.size() == longest_) refuse(strFormat(messages::tooLong, longest_));
      text.push_back(static_cast<char>(c));
      if (c == '\'') quoted = !quoted;
      c = getChar(*in_);
    }
    if (c == EOF) refuse(messages::endsEarly);
    // Trees are written one a line: a line that ends first lacks the ';'.
    if (c == '\n' || c == '\r') refuse(messages::lineEndsEarly);
    if (c != ';') refuse(messages::blankInside);
    text.push_back(';');
    return true;
  }

  int number() const { return number_; }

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
  std::size_t longest_;  // the longest text a tree of the taxa can need
  int number_ = 0;
};

// The longest text a tree of `taxa` can need as a run writes it: every
// name quoted with its quotes doubled, every branch length as long as
// "%f" makes the largest double, every support and punctuation mark. A
// longer text is refused as soon as it is that long, never held whole.
std::size_t longestTreeText(const std::vector<std::string>& taxa) {
  std::size_t name = 0;
  for (const std::string& taxon : taxa) name = std::max(name, taxon.size());
  return taxa.size() * (2 * name + perTaxonText) + 64;
}

// Checks, each time the trees kept double from 64 MiB on, that the memory
// room can take as much again, so that files of millions of trees stop the
// run with the low-memory message instead of exhausting the machine.
class KeptText {
 public:
  void add(std::size_t bytes) {
    kept_ += bytes;
    if (kept_ < next_) return;
    ensureMemoryAvailable(static_cast<double>(kept_));
    next_ = 2 * kept_;
  }

 private:
  std::size_t kept_ = 0;
  std::size_t next_ = std::size_t{64} << 20;
};

}  // namespace

std::vector<std::string> replicateTreeLeaves(const std::string& text, std::string& problem) {
  LeafNames leaves;
  const NewickReading reading = readNewickList(text, NewickDialect::replicate, leaves);
  problem.clear();
  if (reading.fault != NewickFault::none)
    problem = problemOf(reading.fault);
  else if (reading.at + 1 != text.size() || text[reading.at] != ';')
    problem = messages::trailingText;
  if (!problem.empty()) leaves.names.clear();
  return leaves.names;
}

std::vector<std::string> readReplicateTrees(const std::vector<std::string>& names,
                                            const std::vector<std::string>& taxa, int expected) {
  std::unordered_map<std::string, int> taxonIndex;
  for (const std::string& taxon : taxa)
    taxonIndex.emplace(taxon, static_cast<int>(taxonIndex.size()));
  std::vector<std::string> trees;
  const std::size_t longest = longestTreeText(taxa);
  KeptText kept;
  for (const std::string& name : names) {
    TreeFile file(name, longest);
    std::string text, problem;
    while (file.next(text)) {
      // Reading stops at the first tree too many: a file of millions of
      // trees is refused at once, not after all are read.
      if (static_cast<long long>(trees.size()) == expected)
        Exit(strFormat(messages::tooMany, name.c_str(), file.number(), expected));
      std::vector<std::string> leaves = replicateTreeLeaves(text, problem);
      if (!problem.empty()) file.refuse(problem);
      file.checkLeaves(leaves, taxonIndex);
      trees.push_back(text + "\n");
      kept.add(trees.back().capacity());
    }
  }
  if (static_cast<long long>(trees.size()) != expected)
    Exit(strFormat("the files of --support_from hold %zu trees, not the %d of --bootstrap.",
                   trees.size(), expected));
  return trees;
}

}  // namespace dendrix
