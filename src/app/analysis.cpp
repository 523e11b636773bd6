/*
 * Runs the driver's steps on a matrix or an alignment held in memory, with the output files
 * replaced by memory streams whose texts are returned. analyseMatrix fills a Dataset itself, while
 * distancesOfAlignment and analyseAlignment share AlignmentAnalysis, which prepares the run and
 * takes the sequences. The Dataset keeps pointers to the output files and user trees, so those are
 * declared before it and outlive it. Results are collected after the analysis has returned, and D
 * is moved out last. readInputData stands apart: it reads the first data set of a file and returns
 * its names and values without analysing them.
 */
#include "app/analysis.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/alignment_passes.h"
#include "app/dataset_run.h"
#include "app/input_look.h"
#include "app/memory_plan.h"
#include "app/options.h"
#include "app/run_files.h"
#include "app/user_trees.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/input_file.h"
#include "core/memory_room.h"
#include "core/scope_exit.h"
#include "distance/matrix_entries.h"
#include "distance/matrix_file.h"
#include "sequence/alignment_reader.h"
#include "tree/tree.h"

namespace dendrix {

namespace {

// Messages of this module, by condition.
namespace messages {
const char* const namesForRows = "%zu names for a matrix of %zu rows: every row needs its name.";
const char* const badDistance =
    "the distance between '%s' and '%s' is %g; a distance is a finite number, 0 or more.";
}  // namespace messages

// An output file of the run, in memory.
class MemoryFile {
 public:
  MemoryFile() : file_(open_memstream(&text_, &size_)) {
    if (!file_) lowMemory();
  }
  // The stream is closed before its buffer is freed, since closing still writes to the buffer. The
  // buffer of open_memstream belongs to the caller, hence the free.
  ~MemoryFile() {
    if (file_) std::fclose(file_);
    std::free(text_);
  }
  // A copy would close the same stream and free the same buffer a second time.
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  std::FILE* file() const { return file_; }
  std::string contents() {
    // text_ and size_ are up to date only after a flush or a close. The stream stays open, so more
    // can be written afterwards.
    std::fflush(file_);
    return std::string(text_, size_);
  }

 private:
  char* text_ = nullptr;
  std::size_t size_ = 0;
  // Declared after text_ and size_ because members are initialised in this order: open_memstream
  // gets the addresses of both, and their initial values must not be written over what it stores.
  std::FILE* file_;
};

// The output files of a one-data-set run.
struct MemoryOutputs {
  MemoryFile tree, info, matrix, boot;
  // Holds plain pointers to the four streams above, so it is valid only as long as this object
  // lives.
  RunFiles files;
  MemoryOutputs() {
    files.outputTree = tree.file();
    files.outputInfo = info.file();
    files.outputMatrix = matrix.file();
    files.outputBoot = boot.file();
  }
};

// The names of the taxa in row order.
std::vector<std::string> rowNames(const set* species, int n) {
  // Names are placed by the leaf's index2, whatever the order of the list; a row that no leaf
  // points to keeps an empty name.
  std::vector<std::string> names(static_cast<std::size_t>(n));
  for (const set* cell = species; cell; cell = cell->secondNode)
    if (cell->firstNode && cell->firstNode->index2 >= 0 && cell->firstNode->index2 < n)
      names[static_cast<std::size_t>(cell->firstNode->index2)] = cell->firstNode->label;
  return names;
}

// The look of the first bytes of the FASTA file that holds `sequences`.
InputLook lookOfSequences(const std::vector<SequenceRecord>& sequences) {
  constexpr std::size_t lookBytes = 1 << 16;
  std::string text;
  for (const SequenceRecord& record : sequences) {
    if (text.size() >= lookBytes) break;
    // Each sequence is cut too, so a very long one is not copied whole. With two records of 100000
    // symbols, the first already passes the 65536 bytes and the loop stops before the second.
    text += ">" + record.name + "\n" + record.text.substr(0, lookBytes) + "\n";
  }
  return lookAtText(text.substr(0, lookBytes));
}

// The run's user trees, from their text (none unless the method is USER).
struct UserTreeText {
  InputFile* file = nullptr;
  explicit UserTreeText(const Options& options, const std::string& text) {
    // For other methods file stays null, and UserTrees is given that null.
    if (options.method == Method::USER) file = inputFromText(text);
  }
  ~UserTreeText() { closeInput(file); }
  UserTreeText(const UserTreeText&) = delete;
  UserTreeText& operator=(const UserTreeText&) = delete;
};

// The run's files as the driver opens them: here, only the scoring matrix.
struct ScoringFile {
  InputFile* file = nullptr;
  explicit ScoringFile(const Options& options) {
    if (scoringDistances(&options)) file = openInput(options.inputScoringName);
  }
  ~ScoringFile() { closeInput(file); }
  ScoringFile(const ScoringFile&) = delete;
  ScoringFile& operator=(const ScoringFile&) = delete;
};

// An alignment run over the given sequences, read as the driver reads the
// first data set of a file.
struct AlignmentAnalysis {
  AlignmentRun run;
  Dataset data;
  explicit AlignmentAnalysis(const Options& options, const std::vector<SequenceRecord>& sequences,
                             const RunFiles& files, UserTrees& userTrees) {
    {
      // The inner block closes the scoring file as soon as the matrix is loaded, before any
      // sequence is handled.
      ScoringFile scoring(options);
      prepareAlignmentRun(&options, scoring.file, run);
    }
    warnIfGapRemovalIgnored(&options);
    // Seeded once, before any replicate is drawn, so the same seed and data give the same
    // replicates.
    run.random.sgenrand(options.seed);
    data.number = 1;
    // Only the addresses are kept: the caller's files and userTrees must outlive this object.
    data.files = &files;
    data.userTrees = &userTrees;
    data.species = new set;
    const InputLook look = lookOfSequences(sequences);
    data.hint = inputHint(look, &options);
    explainFailures(data.hint, [&] {
      int sites = 0;
      Seq** read =
          Get_Seq_Records(sequences, data.n, sites, options.inputType, data.species, data.number);
      // Takes over the records and frees them, so read is not released here.
      takeAlignment(&options, read, data.n, sites, run, data.alignment, data.species, data.number);
      checkReadDataset(&options, look, data);
    });
    // The estimate needs the number of sequences, known only now, and it comes before any distance
    // is computed.
    ensureMemoryAvailable(datasetPeakBytes(&options, static_cast<std::size_t>(data.n)));
  }
  // AlignmentRun holds its model as a raw pointer and has no destructor of its own to free it, so
  // the release is called here.
  ~AlignmentAnalysis() { releaseAlignmentRun(run); }
  AlignmentAnalysis(const AlignmentAnalysis&) = delete;
  AlignmentAnalysis& operator=(const AlignmentAnalysis&) = delete;
};

AnalysisTexts textsOf(MemoryOutputs& outputs, Dataset& data) {
  AnalysisTexts texts;
  texts.treeFile = outputs.tree.contents();
  // A file text of "(a,b);\n\n" gives the tree "(a,b);\n", while one that ends in a single line
  // end is kept unchanged.
  texts.tree = texts.treeFile;
  // The line end the file puts after each data set's tree: a tree line has
  // its own (one with support does not).
  if (texts.tree.size() >= 2 && texts.tree.compare(texts.tree.size() - 2, 2, "\n\n") == 0)
    texts.tree.pop_back();
  // Taken from the Dataset rather than from the boot stream, as separate lines; data no longer
  // holds them afterwards.
  texts.replicateTrees = std::move(data.replicateTrees);
  return texts;
}

void checkMatrix(const NamedMatrix& matrix) {
  const std::size_t n = matrix.names.size();
  // Checked first, because the loops below index D by the number of names.
  if (matrix.D.order != n) Exit(strFormat(messages::namesForRows, n, matrix.D.order));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      // The whole square is checked, diagonal included. NaN needs the isfinite test, since NaN < 0
      // is false.
      const double d = matrix.D[i][j];
      if (!std::isfinite(d) || d < 0)
        Exit(strFormat(messages::badDistance, printableName(matrix.names[i]).c_str(),
                       printableName(matrix.names[j]).c_str(), d));
    }
}

}  // namespace

AnalysisTexts analyseMatrix(const Options& options, NamedMatrix matrix,
                            const std::string& userTrees) {
  // Comes before anything is built, so a refused matrix costs no streams and no trees.
  checkMatrix(matrix);
  MemoryOutputs outputs;
  UserTreeText treeText(options, userTrees);
  UserTrees trees(&options, treeText.file);
  Dataset data;
  data.number = 1;
  data.files = &outputs.files;
  data.userTrees = &trees;
  data.species = new set;
  data.n = static_cast<int>(matrix.names.size());
  set* last = data.species;
  // Carries the names met so far from one row to the next, as distinct taxa are required.
  TaxonNames seen;
  for (std::size_t row = 0; row < matrix.names.size(); ++row)
    appendTaxon(matrix.names[row], row, last, seen, PhylipNames::whole);
  ensureMemoryAvailable(datasetPeakBytes(&options, matrix.names.size()));
  // matrix.D is given up here, so checkMatrix and the memory check have to come earlier.
  data.D = std::move(matrix.D);
  checkReadDataset(&options, InputLook{}, data);
  // Left at its defaults: matrix input has neither a scoring matrix nor a model, so there is
  // nothing to prepare or release.
  AlignmentRun run;
  analyseReadDataset(&options, run, data);
  return textsOf(outputs, data);
}

NamedMatrix distancesOfAlignment(const Options& options,
                                 const std::vector<SequenceRecord>& sequences) {
  // The Dataset needs output files to point to, though their texts are not read here.
  MemoryOutputs outputs;
  UserTrees trees(&options, nullptr);
  AlignmentAnalysis analysis(options, sequences, outputs.files, trees);
  // Stops after the distances; no tree is built, which is why the user trees above have no file.
  computeDistances(&options, analysis.run, analysis.data);
  return {rowNames(analysis.data.species, analysis.data.n), std::move(analysis.data.D)};
}

AnalysisTexts analyseAlignment(const Options& options, const std::vector<SequenceRecord>& sequences,
                               const std::string& userTrees) {
  MemoryOutputs outputs;
  UserTreeText treeText(options, userTrees);
  UserTrees trees(&options, treeText.file);
  AlignmentAnalysis analysis(options, sequences, outputs.files, trees);
  // Set before the analysis, because D is moved into the returned texts once it is over.
  analysis.data.keepD = true;
  analyseReadDataset(&options, analysis.run, analysis.data);
  AnalysisTexts texts = textsOf(outputs, analysis.data);
  texts.distances = {rowNames(analysis.data.species, analysis.data.n), std::move(analysis.data.D)};
  return texts;
}

InputData readInputData(const std::string& path, AlignmentLayout layout, PhylipNames names) {
  InputFile* in = openInput(path);
  // Closes the input on return and on a failure in any step below.
  ScopeExit release([in] { closeInput(in); });
  const InputLook look = lookAtInput(*in);
  InputData read;
  // Whatever is not recognised as an alignment is read as a matrix.
  read.matrix = look.kind != InputKind::Alignment;
  Dataset data;
  data.number = 1;
  data.species = new set;
  // The hint of a run that reads the file as it is taken here: a matrix, or
  // an alignment whatever its data type.
  Options reading;
  reading.inputDataName = path;
  reading.inputType = read.matrix ? DataType::MATRIX : DataType::PROTEIN;
  explainFailures(inputHint(look, &reading), [&] {
    if (read.matrix) {
      MatrixReading matrixReading;
      matrixReading.names = names;
      read.D = loadMatrix(in, &data.n, data.species, matrixReading);
      // loadMatrix gets matrixReading with the call, and the cut names are read back from it, so
      // the warning has to follow the reading.
      warnCutNames(data.number, matrixReading.cutNames);
    } else {
      ReadingRules rules;
      rules.names = names;
      rules.stops = true;  // read as a protein alignment would be: '*' is a stop
      int sites = 0;
      Seq** sequences = Read_Seq(in, layout, data.n, sites, data.species, data.number, rules);
      // data is captured by reference, so data.n must still be the number of records when this
      // block ends.
      ScopeExit releaseSequences([sequences, &data] { Free_Seq(sequences, data.n); });
      warnCutNames(data.number, cutNames(sequences, data.n, data.species));
      // Moves the symbols out of the records, which are freed at the end of the block; entry i
      // belongs to row i.
      for (int i = 0; i < data.n; ++i) read.sequences.push_back(std::move(sequences[i]->state));
      checkTaxonLabels(data.species, data.number, names);
    }
    // What the program reads no tree from is no data set.
    checkTaxonCount(data);
  });
  // Read from the leaves rather than the records, so these are the labels a tree would carry, cut
  // where the reading cut them.
  read.names = rowNames(data.species, data.n);
  return read;
}

}  // namespace dendrix
