#include "app/user_trees.h"

#include <cstdint>
#include <vector>

#include "core/codes.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/input_file.h"
#include "core/warning.h"
#include "tree/newick_reader.h"
#include "tree/nexus_trees.h"
#include "tree/tree.h"

namespace dendrix {

namespace {

// Messages of this module, by condition.
namespace messages {
const char* const runsShort =
    "the -T file '%s' holds %lld tree%s; this run needs %lld (one per data set).";
const char* const runsShortWithReplicates =
    "the -T file '%s' holds %lld tree%s; this run needs %lld (one per data set, each replicate "
    "starting "
    "from its data set's tree) or %lld (one for each data set and each of its replicates, in "
    "the order they run).";
const char* const cannotRewind = "Cannot read '%s' again from its start.";
const char* const labelsDropped =
    "the trees of '%s' carry labels on internal nodes (such as '%s'); they are dropped, as "
    "they would not follow their clades once the tree is re-rooted and rearranged.";
}  // namespace messages

// Clears the labels of the internal nodes of a tree just read (its root has
// up to three children); returns the first label cleared, or "".
std::string dropInternalLabels(tree* T) {
  std::string first;
  std::vector<node*> pending{T->root};
  while (!pending.empty()) {
    node* v = pending.back();
    pending.pop_back();
    if (!leaf(v) && !v->label.empty()) {
      if (first.empty()) first = v->label;
      v->label.clear();
    }
    for (edge* e : {v->rightEdge, v->middleEdge, v->leftEdge})
      if (e && e->head) pending.push_back(e->head);
  }
  return first;
}

// Skips white space and square-bracket comments (which the tree reader
// drops); true when nothing else is left.
bool onlyBlanksLeft(InputFile& in) {
  bool inComment = false;
  for (int c = peekChar(in); c != EOF; c = peekChar(in)) {
    if (inComment) {
      if (c == ']') inComment = false;
    } else if (c == '[') {
      inComment = true;
    } else if (!whiteSpace(c) && c != '\r') {
      return false;
    }
    getChar(in);
  }
  return true;
}

// The trees the run reads one after another: each data set's own pass and
// each replicate it computes (a range run: the replicates up to its last).
long long treesInPassOrder(const Options* options) {
  if (supportMerge(options)) return options->datasets;
  if (replicateRange(options)) return 1LL + options->lastReplicate;
  return static_cast<long long>(options->datasets) * (1LL + options->bootstraps);
}

}  // namespace

UserTrees::UserTrees(const Options* options, InputFile* file) : options_(options), file_(file) {
  if (options->method != Method::USER || !file_) return;
  InputFile& in = *file_;
  const std::string& name = options->inputTopologyName;
  nexusTreesToNewick(in);
  markInput(in, SIZE_MAX);
  const long long perPass = treesInPassOrder(options);
  const long long perDataset = options->datasets;
  long long held = 0;
  std::string dropped;
  // Beyond what a pass-order reading uses, the rest of the file is not read.
  while (held < perPass && (held == 0 || !onlyBlanksLeft(in))) {
    tree* T = loadNewickTree(&in, 0);
    const std::string label = dropInternalLabels(T);
    if (dropped.empty()) dropped = label;
    freeTree(T);
    ++held;
  }
  if (held < perPass) {
    if (held != perDataset) {
      const char* plural = held == 1 ? "" : "s";
      if (perPass == perDataset)
        Exit(strFormat(messages::runsShort, name.c_str(), held, plural, perDataset));
      Exit(strFormat(messages::runsShortWithReplicates, name.c_str(), held, plural, perDataset,
                     perPass));
    }
    onePerDataset_ = true;
  }
  if (!rewindInput(in)) Exit(strFormat(messages::cannotRewind, name.c_str()));
  unmarkInput(in);
  if (!dropped.empty()) Warning(strFormat(messages::labelsDropped, name.c_str(), dropped.c_str()));
}

UserTrees::~UserTrees() {
  if (datasetTree_) freeTree(datasetTree_);
}

tree* UserTrees::read(int n) {
  tree* T = loadNewickTree(file_, n);
  dropInternalLabels(T);
  return detrifurcate(T);
}

tree* UserTrees::forDataset(int n) {
  if (options_->method != Method::USER) return nullptr;
  if (!onePerDataset_) return read(n);
  if (datasetTree_) freeTree(datasetTree_);
  datasetTree_ = read(n);
  return copyTree(datasetTree_);
}

tree* UserTrees::forReplicate(int n) {
  if (options_->method != Method::USER) return nullptr;
  if (!onePerDataset_) return read(n);
  return copyTree(datasetTree_);
}

}  // namespace dendrix
