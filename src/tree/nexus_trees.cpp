/*
 * Walks a NEXUS tree file block by block and gathers its TREE commands into one Newick text, which
 * then takes the place of the remaining input. A TAXA block fills a table of taxon numbers; inside
 * the TREES block a TRANSLATE command fills another, which takes precedence. readTree cuts out the
 * text of a command and translatedNewick swaps its leaf labels by the table in force at that
 * point, so blocks and commands take effect in file order.
 */
#include "tree/nexus_trees.h"

#include <cctype>
#include <vector>

#include "core/fatal.h"
#include "core/format.h"
#include "core/input_file.h"
#include "core/nexus_lexer.h"
#include "tree/newick_label.h"
#include "tree/tree.h"

namespace dendrix {

namespace {

// Messages of this module, by condition.
namespace messages {
const char* const failure = "NEXUS tree file, %s";
const char* const translateEntry =
    "each TRANSLATE entry is a label and a name, separated by commas.";
const char* const unendedTranslate = "the TRANSLATE begun here does not end with ';'.";
const char* const treeCommand = "a TREE command is written TREE name = (...);.";
const char* const noTreesBlock = "the file has no TREES block.";
const char* const noTree = "the TREES block holds no tree.";
}  // namespace messages

// Handed to NexusReader, so that errors met while reading trees carry this module's prefix.
FatalError failTrees(const std::string& message) {
  return errorMessage(strFormat(messages::failure, message.c_str()));
}

using Names = std::unordered_map<std::string, std::string>;

// TRANSLATE: pairs "label name" separated by commas. Words end only at
// white space, so that a name such as Rat-x needs no quotes.
void readTranslate(NexusReader& reader, Names& names) {
  names.clear();
  std::vector<std::string> pair;
  // Closes one entry, which must hold exactly a label and a name; a label given twice keeps the
  // later name.
  auto finish = [&](long long line) {
    if (pair.size() != 2) nexusError(reader, line, messages::translateEntry);
    names[pair[0]] = blankFreeName(pair[1]);
    pair.clear();
  };
  NexusToken word;
  // Kept so that a missing ';' is reported where the TRANSLATE began, not where the reading
  // stopped.
  long long start = reader.line;
  for (;;) {
    if (!nextNexusWord(reader, word, true)) nexusError(reader, start, messages::unendedTranslate);
    if (isSemicolon(word)) {
      // An empty pair here means a comma stood right before the ';', or the table has no entries;
      // both are accepted.
      if (!pair.empty()) finish(word.line);
      return;
    }
    std::string text = word.text;
    // A comma may hang on either end of a word or stand alone: in "1 Rat ,2 Mouse" the word ",2"
    // first closes the pair 1, Rat, then starts the next one with 2. A quoted word keeps its
    // commas as part of the name.
    if (!word.quoted && !text.empty() && text.front() == ',') {
      finish(word.line);
      text.erase(0, 1);
    }
    bool comma = !word.quoted && !text.empty() && text.back() == ',';
    if (comma) text.pop_back();
    // An empty quoted word still counts towards the pair, while a lone comma leaves nothing to
    // add.
    if (!text.empty() || word.quoted) pair.push_back(text);
    if (comma) finish(word.line);
  }
}

// TREE [*] name = text; the text.
std::string readTree(NexusReader& reader, long long line) {
  NexusToken word;
  // The tree's name and a '*' are passed over unread; a ';' met before any '=' leads to the error
  // below.
  while (nextNexusWord(reader, word)) {
    if (word.punctuation && word.text == "=") return nexusTextToSemicolon(reader);
    if (isSemicolon(word)) break;
  }
  nexusError(reader, line, messages::treeCommand);
}

}  // namespace

// What precedes a label decides its role: after '(' or ',' it is a leaf, after ')' an inner label,
// after ':' a length. With 1 = Rat, 2 = Mouse and 3 = Dog, "(1:0.5,2)3" becomes
// "(Rat:0.5,Mouse)3". Starting from '(' makes a text that is one bare label count as a leaf.
std::string translatedNewick(const std::string& text, const Names& names) {
  std::string out;
  std::size_t i = 0;
  char before = '(';  // the last character that is not white space
  while (i < text.size()) {
    char c = text[i];
    if (c == '\'' || !(std::isspace(static_cast<unsigned char>(c)) || c == '(' || c == ')' ||
                       c == ',' || c == ':' || c == ';')) {
      std::string label;
      const bool quoted = c == '\'';
      if (quoted) {
        for (++i; i < text.size(); ++i) {
          // A doubled quote inside a quoted label stands for one quote, so 'a''b' reads as a'b; a
          // single one ends the label.
          if (text[i] == '\'') {
            if (i + 1 < text.size() && text[i + 1] == '\'') {
              label.push_back('\'');
              ++i;
              continue;
            }
            ++i;
            break;
          }
          label.push_back(text[i]);
        }
        label = blankFreeName(label);
      } else {
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) &&
               std::string("(),:;").find(text[i]) == std::string::npos)
          label.push_back(text[i++]);
      }
      // A label stays one label: a name or a quoted label goes into the
      // Newick text quoted where it must be, never spliced into it.
      bool leaf = before == '(' || before == ',';
      auto found = leaf && before != ':' ? names.find(label) : names.end();
      if (found != names.end())
        out += newickLabel(found->second);
      else
        out += quoted ? newickLabel(label) : label;
      // Stands for "a label was just read": a second word after a blank is then not taken for a
      // leaf.
      before = 'a';
      continue;
    }
    out.push_back(c);
    if (!std::isspace(static_cast<unsigned char>(c))) before = c;
    ++i;
  }
  return out;
}

void nexusTreesToNewick(InputFile& in) {
  if (!startsNexus(in)) return;
  NexusReader reader(in, failTrees);
  readNexusHeader(reader);
  Names numbers;  // from the TAXA block
  std::string newick;
  for (;;) {
    std::string block = nextNexusBlock(reader);
    if (block.empty()) nexusError(reader, reader.line, messages::noTreesBlock);
    if (block == "TAXA") {
      // The labels, numbered from 1, name the taxa when no TRANSLATE does.
      numbers.clear();
      int k = 0;
      for (const std::string& label : readNexusTaxa(reader).labels)
        numbers[std::to_string(++k)] = blankFreeName(label);
      continue;
    }
    if (block != "TREES") {
      skipNexusBlock(reader);
      continue;
    }
    Names translate;
    // A flag rather than a test for an empty table: once a TRANSLATE is read, even one without
    // entries, the TAXA numbers no longer apply.
    bool translated = false;
    NexusToken word;
    while (nextNexusWord(reader, word) && !endsNexusBlock(word)) {
      if (sameWord(word.text, "TRANSLATE")) {
        readTranslate(reader, translate);
        translated = true;
      } else if (sameWord(word.text, "TREE") || sameWord(word.text, "UTREE")) {
        newick +=
            translatedNewick(readTree(reader, word.line), translated ? translate : numbers) + ";\n";
      } else {
        skipNexusCommand(reader);
      }
    }
    if (newick.empty()) nexusError(reader, reader.line, messages::noTree);
    // Later blocks are not looked at, so a TAXA block counts only when it comes before TREES.
    break;
  }
  replaceRestOfInput(in, newick);
}

}  // namespace dendrix
