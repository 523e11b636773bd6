// Analyses of data a caller holds in memory rather than in a file (the
// Python module): the program's steps on a distance matrix or on aligned
// sequences, as the settings record asks, returning the texts the program's
// files would hold instead of writing files. A data set is analysed by the
// driver's own code (dataset_run.h) on streams in memory, so that every text
// is byte for byte the program's for a file holding the same data set.
//
// Failures throw FatalError with the program's messages (LowMemory when the
// memory check refuses the data set). Nothing is written to standard output
// beyond what the log level asks for: run inside a run scope (core/run_scope.h)
// to set the level, the warnings' receiver and a stop check for one
// analysis. The calls share no state, so that several may run at once.
#pragma once

#include <string>
#include <vector>

#include "core/codes.h"
#include "core/matrix.h"
#include "sequence/alignment_reader.h"

namespace dendrix {

struct Options;

// A distance matrix and its taxa's names, row i being names[i]'s.
struct NamedMatrix {
  std::vector<std::string> names;
  DoubleMatrix D;
};

// What an analysis gives back.
struct AnalysisTexts {
  std::string treeFile;  // what the tree file of a one-data-set run holds
  std::string tree;      // its tree line, ending in ";\n" (with support after replicates)
  std::vector<std::string> replicateTrees;  // the lines of the replicate-tree file, in order
  NamedMatrix distances;                    // alignments: the data set's own distances, every bit
};

// The tree of a distance matrix under the settings (method, NNI, branch
// lengths, SPR, TBR, threads). Names are taken whole and must name distinct
// taxa; every distance must be a finite number, 0 or more, as in a matrix
// file. With the USER method, `userTrees` is the text of the -T file (the
// settings' inputTopologyName names it in messages). The matrix is taken
// over: pass it with std::move to save a copy of D.
AnalysisTexts analyseMatrix(const Options& options, NamedMatrix matrix,
                            const std::string& userTrees = "");

// The distances of aligned sequences under the settings' model (a scoring
// matrix read from the file the settings name), as the data set's own pass
// computes them: the values the matrix file prints rounded.
NamedMatrix distancesOfAlignment(const Options& options,
                                 const std::vector<SequenceRecord>& sequences);

// The whole run of the settings on aligned sequences: the tree and, with
// bootstrap replicates (drawn from the settings' seed), the tree with
// support and the replicate trees.
AnalysisTexts analyseAlignment(const Options& options, const std::vector<SequenceRecord>& sequences,
                               const std::string& userTrees = "");

// The first data set of an input file of any form the program reads (gzip
// or not), a matrix or an alignment as the file's first bytes show: an
// alignment is a FASTA, NEXUS or Stockholm file or PHYLIP with a site count
// (`layout` as --format gives it); anything else is read as a matrix. The
// names are the labels the program's trees carry (PHYLIP names as `names`
// says, as --full_names does). A data set the program would refuse after
// reading it (fewer than two taxa, labels that collide) is refused too.
struct InputData {
  bool matrix = true;
  std::vector<std::string> names;
  DoubleMatrix D;                      // a matrix
  std::vector<std::string> sequences;  // an alignment, as read: upper case, gaps as written
};
InputData readInputData(const std::string& path,
                        AlignmentLayout layout = AlignmentLayout::INTERLEAVED,
                        PhylipNames names = PhylipNames::cut);

}  // namespace dendrix
