// The starting trees a run reads from -T, counted before any work is done.
//
// The file holds either one tree per data set, and then every replicate of
// a data set starts from that data set's tree, or one tree per pass in the
// order the passes run (each data set's own pass, then each of its
// replicates). A file that holds fewer trees than either reading needs is
// refused before the first data set is read, saying how many it holds and
// how many the run needs.
//
// Labels of internal nodes (support values another program wrote, clade
// names) name clades of the tree as read; once the tree is re-rooted and
// rearranged they would sit on other clades, so they are dropped as each
// tree is read, with one warning for the file.
#pragma once

#include <string>

#include "app/options.h"

namespace dendrix {

struct tree;
struct InputFile;

class UserTrees {
 public:
  // Counts the trees of `file` (the run's -T file) and returns to its start;
  // does nothing unless the method is USER. Ends the run when the file runs
  // short.
  UserTrees(const Options* options, InputFile* file);
  ~UserTrees();
  UserTrees(const UserTrees&) = delete;
  UserTrees& operator=(const UserTrees&) = delete;

  // The starting tree of a data set's own pass (owned by the caller), or
  // null when the method is not USER. Called once per data set, before its
  // replicates.
  tree* forDataset(int n);
  // The starting tree of the data set's next replicate, or null.
  tree* forReplicate(int n);

 private:
  tree* read(int n);

  const Options* options_;
  InputFile* file_;
  bool onePerDataset_ = false;   // replicates start from their data set's tree
  tree* datasetTree_ = nullptr;  // with onePerDataset_: the data set's tree, kept
};

}  // namespace dendrix
