/*
 * Turns aligned sequences into the distance matrix of a pass, for the data as read or for a
 * bootstrap replicate. Two routes run through it: raw sequences with one weight per site, or a
 * protein likelihood model over weighted site patterns. usesSequenceDistances picks the route, and
 * it decides which fields of AlignmentRun, AlignmentSet and Resample are filled.
 * prepareAlignmentRun has to come before takeAlignment, which needs the run's model on the pattern
 * route; drawResample and alignmentDistances then work on what takeAlignment stored.
 */
#include "app/alignment_passes.h"

#include <cstdint>
#include <string>
#include <vector>

#include "app/input_look.h"
#include "app/options.h"
#include "bootstrap/random.h"
#include "bootstrap/resample.h"
#include "core/codes.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/parallel.h"
#include "core/scope_exit.h"
#include "core/warning.h"
#include "distance/aa_models.h"
#include "distance/missing_distance.h"
#include "distance/ml_distance.h"
#include "distance/nucleotide_distance.h"
#include "distance/scoring_distance.h"
#include "sequence/alignment_reader.h"
#include "sequence/site_patterns.h"
#include "tree/tree.h"

namespace dendrix {

namespace {

// Messages of this module, by condition.
namespace messages {
const char* const gapRemovalIgnored =
    "--remove_gap has no effect with %s: that model reads a gap as an unknown base and fills it in "
    "from the "
    "nearest sequence.";
const char* const noSiteLeft =
    "No site is left to compute distances from: every site holds a gap or a non-standard symbol.";
}  // namespace messages

// Every site as the number of its pattern, patterns in order, each as often
// as its weight: the list a protein replicate draws its sites from.
std::vector<int> siteList(const Cseq* patterns) {
  std::vector<int> sites;
  sites.reserve(static_cast<std::size_t>(patterns->nSites));
  // Weights 2, 0, 3 give the list 0 0 2 2 2, so a uniform draw from it picks a pattern in
  // proportion to its weight, and a pattern of weight 0 cannot be drawn.
  for (int p = 0; p < patterns->nPatterns; ++p) sites.insert(sites.end(), patterns->weights[p], p);
  return sites;
}

Model* newProteinModel(const Options* options) {
  Model* model = Set_Defaults_Model(Make_Model_Basic(), options->gamma);
  // Make_Model_Complete receives nothing but the model, so the chosen code must be stored in it
  // first.
  model->modelCode = options->proteinModel;
  Make_Model_Complete(model);
  return model;
}

DoubleMatrix likelihoodDistances(Cseq* patterns, Model* model, int threads) {
  Mat* mat = ML_Dist(patterns, model, threads);
  // Missing pairs are filled in while the distances are still in the Mat; the copy returned to the
  // caller then holds the filled values, and the Mat can go.
  Fill_Missing_Dist(mat);
  DoubleMatrix D = Copy_PMat_to_DMat(mat);
  Free_Mat(mat);
  return D;
}

// The model of the sequence-distance frame: the nucleotide model, or the
// scoring matrix of either data type.
DnaModel frameModel(const Options* options) {
  // Data other than DNA gets here only with a scoring matrix, because alignmentDistances asks
  // usesSequenceDistances first.
  return options->inputType == DataType::DNA ? options->dnaModel : DnaModel::SCOREDIST;
}

}  // namespace

bool usesSequenceDistances(const Options* options) {
  return options->inputType == DataType::DNA || scoringDistances(options);
}

void prepareAlignmentRun(const Options* options, InputFile* scoring, AlignmentRun& run) {
  if (options->inputType == DataType::MATRIX) return;
  // Tested before the data type, so that proteins compared by a scoring matrix get no likelihood
  // model. Nucleotides without a scoring matrix match neither branch and leave the run as it was.
  if (scoringDistances(options)) {
    run.scoreMatrix = loadScoreMatrix(run.scoreSize, scoring, run.scoreAlphabet);
  } else if (options->inputType == DataType::PROTEIN) {
    run.model = newProteinModel(options);
  }
}

void releaseAlignmentRun(AlignmentRun& run) {
  if (run.model) Free_Model(run.model);
  run.model = nullptr;
  freeMatrix(run.scoreMatrix);
}

void warnIfGapRemovalIgnored(const Options* options) {
  if (!options->removeGaps || options->inputType != DataType::DNA) return;
  const DnaModel model = options->dnaModel;
  if (model == DnaModel::JC69 || model == DnaModel::K2P || model == DnaModel::F84 ||
      model == DnaModel::TN93)
    Warning(strFormat(messages::gapRemovalIgnored, constantToStr(model).c_str()));
}

std::vector<std::string> cutNames(Seq* const* sequences, int n, const set* species) {
  std::vector<std::string> cut;
  for (const set* cell = species; cell; cell = cell->secondNode) {
    const node* v = cell->firstNode;
    // index2 ties a leaf to its record; cells without a leaf, or with an index outside 0 to n - 1,
    // are passed over. A label of 10 characters for a name of 14 counts as cut.
    if (v && v->index2 >= 0 && v->index2 < n && v->label.size() < sequences[v->index2]->name.size())
      cut.push_back(sequences[v->index2]->name);
  }
  return cut;
}

void readAlignment(const Options* options, InputFile* in, AlignmentRun& run, AlignmentSet& data,
                   int& n, set* species, int dataset) {
  int sites = 0;
  Seq** sequences = Get_Seq(in, options->layout, n, sites, options->inputType, species, dataset,
                            options->fullNames ? PhylipNames::whole : PhylipNames::cut);
  // Ownership of the records passes on here: takeAlignment frees them, so they must not be used
  // after this call.
  takeAlignment(options, sequences, n, sites, run, data, species, dataset);
}

void takeAlignment(const Options* options, Seq** sequences, int n, int sites, AlignmentRun& run,
                   AlignmentSet& data, set* species, int dataset) {
  // Set up before anything that can fail, so the records are freed on an exception as well as on
  // return.
  ScopeExit release([sequences, n] { Free_Seq(sequences, n); });
  data.sites = sites;
  warnCutNames(dataset, cutNames(sequences, n, species));
  if (usesSequenceDistances(options)) {
    data.sequences.reserve(static_cast<std::size_t>(n));
    // The strings are moved out, not copied, which keeps one copy of a large alignment in memory.
    // Position i stays the row number that the leaves hold in index2.
    for (int i = 0; i < n; ++i) data.sequences.push_back(std::move(sequences[i]->state));
  } else {
    std::vector<std::string_view> states;
    for (int i = 0; i < n; ++i) states.push_back(sequences[i]->state);
    if (holdsOnlyNucleotides(states)) Warning(nucleotidesAsProteinWarning(dataset));
    // Needs the model built by prepareAlignmentRun; the pointer is null for the other kinds of
    // data.
    run.model->nOtu = n;
    data.patterns = Compact_Seq(sequences, run.model, options->removeGaps);
    // Every site removed for its gaps: no pair would have a site to compare.
    if (data.patterns->nPatterns == 0) Exit(messages::noSiteLeft);
    Check_Ambiguities(data.patterns, run.model->dataType, run.model->stepSize);
    // One model serves the whole run, so it is initialised again from the patterns of each data
    // set.
    Init_Model(data.patterns, run.model);
  }
}

void releaseAlignment(AlignmentSet& data) {
  data.sequences.clear();
  // Must be emptied between data sets: drawResample rebuilds the list only when it is empty, and
  // an old one would name patterns of the previous alignment.
  data.siteList.clear();
  if (data.patterns) Free_Cseq(data.patterns);
  data.patterns = nullptr;
}

Resample drawResample(const Options* options, const AlignmentRun& run, AlignmentSet& data,
                      RandomGenerator& random) {
  Resample resample;
  if (usesSequenceDistances(options)) {
    // Counts start at zero and each draw adds to one site: 5 sites may end as 2 0 1 1 1, which
    // sums to 5.
    resample.weights = initZeroArray(static_cast<std::size_t>(data.sites));
    bootstrapSelect(data.sites, resample.weights, random);
  } else {
    // Built at the first replicate and reused by the later ones. This writes to the shared data
    // set, so draws must not run side by side.
    if (data.siteList.empty()) data.siteList = siteList(data.patterns);
    resample.patterns = p_bootstraps(data.patterns, run.model->ns, data.siteList, random);
  }
  return resample;
}

void releaseResample(Resample& resample) {
  resample.weights.clear();
  if (resample.patterns) Free_Cseq(resample.patterns);
  resample.patterns = nullptr;
}

void skipResamples(const Options* options, const AlignmentSet& data, int count,
                   RandomGenerator& random) {
  // One draw per site, as bootstrapSelect and p_bootstraps make them.
  int sites = usesSequenceDistances(options) ? data.sites : data.patterns->nSites;
  // A negative count would turn into a huge skip once cast to unsigned.
  if (sites < 1 || count < 1) return;
  // Both factors are widened before multiplying: 50000 sites times 100000 replicates is
  // 5000000000, beyond a 32-bit int.
  random.genrandSkip(static_cast<std::uint64_t>(sites) * static_cast<std::uint64_t>(count));
}

Model* newWorkerModel(const Options* options, int n) {
  if (options->inputType != DataType::PROTEIN || usesSequenceDistances(options)) return nullptr;
  Model* model = newProteinModel(options);
  // takeAlignment sets nOtu on the run's model alone, so a worker's model gets it here. Its
  // patterns come later, when alignmentDistances initialises it for a replicate.
  model->nOtu = n;
  return model;
}

void freeWorkerModel(Model* model) {
  if (model) Free_Model(model);
}

DoubleMatrix alignmentDistances(const Options* options, const AlignmentRun& run,
                                const AlignmentSet& data, const Resample* resample, Model* model) {
  if (usesSequenceDistances(options)) {
    // makeDistMatrix may zero the weights of gapped sites: give it a copy.
    std::vector<int> weights =
        resample ? resample->weights : initOneArray(static_cast<std::size_t>(data.sites));
    // Replicates already run side by side on the workers: their pairs stay on one.
    return makeDistMatrix(data.sequences, static_cast<int>(data.sequences.size()), data.sites,
                          options->gamma, frameModel(options), options->inputType, weights,
                          &run.scoreMatrix, run.scoreSize, run.scoreAlphabet, options->removeGaps,
                          resample ? 1 : usableThreads(options->threads));
  }
  // Replicates already run side by side on the workers: their pairs stay on one.
  if (!resample) return likelihoodDistances(data.patterns, model, usableThreads(options->threads));
  // The model is fitted to the replicate's patterns first. The pass without a resample skips this
  // step and so needs a model still initialised from data.patterns, as takeAlignment leaves the
  // run's own.
  Init_Model(resample->patterns, model);
  return likelihoodDistances(resample->patterns, model, 1);
}

}  // namespace dendrix
