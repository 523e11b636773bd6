// Alignment input in the run driver: what a run, a data set and a pass need
// to turn aligned sequences into distances. Nucleotide and scoring-matrix
// data keep their sequences and recompute D from site weights; protein data
// under a likelihood model keep weighted site patterns.
#pragma once

#include <string>
#include <vector>

#include "bootstrap/random.h"
#include "core/matrix.h"

namespace dendrix {

struct Options;
struct Model;
struct Cseq;
struct Seq;
struct set;
struct InputFile;

// Shared by every data set of a run.
struct AlignmentRun {
  DoubleMatrix scoreMatrix;  // scoring-matrix distances only
  int scoreSize = 0;
  std::string scoreAlphabet;  // row symbols, in file order
  Model* model = nullptr;     // likelihood distances of proteins only; owned
  RandomGenerator random;     // draws the replicates; seeded once per run
};

// One data set's alignment.
struct AlignmentSet {
  std::vector<std::string> sequences;  // nucleotide and scoring-matrix data
  int sites = 0;
  Cseq* patterns = nullptr;   // likelihood data; owned
  std::vector<int> siteList;  // likelihood replicates: pattern of every site
};

// True when distances come from the sequences through makeDistMatrix
// (nucleotide models and scoring matrices), false for likelihood distances.
bool usesSequenceDistances(const Options* options);

// Loads the scoring matrix (from `scoring`), or builds the amino-acid model,
// once per run.
void prepareAlignmentRun(const Options* options, InputFile* scoring, AlignmentRun& run);
void releaseAlignmentRun(AlignmentRun& run);

// JC69, K2P, F84 and TN93 read a gap as an unknown base and fill it in from
// the nearest sequence, so --remove_gap leaves their distances as they are:
// one warning per run says so, "--remove_gap has no effect with <model>: ...".
void warnIfGapRemovalIgnored(const Options* options);

// Reads the next alignment of the input `in`, adding one leaf per taxon to
// `species`; n receives the number of sequences.
void readAlignment(const Options* options, InputFile* in, AlignmentRun& run, AlignmentSet& data,
                   int& n, set* species, int dataset);
// The names whose leaves hold less of them (PHYLIP names cut by default), as
// written, in the species' order, for warnCutNames.
std::vector<std::string> cutNames(Seq* const* sequences, int n, const set* species);

// The part of readAlignment after the reading: the `n` records read (owned,
// released here) become the data set's alignment.
void takeAlignment(const Options* options, Seq** sequences, int n, int sites, AlignmentRun& run,
                   AlignmentSet& data, set* species, int dataset);
void releaseAlignment(AlignmentSet& data);

// One bootstrap resample of the sites, drawn from the run's generator.
// Replicates are drawn one after the other in replicate order, so that the
// same seed gives the same replicates however their work is scheduled.
struct Resample {
  std::vector<int> weights;  // nucleotide and scoring-matrix data: site counts
  Cseq* patterns = nullptr;  // likelihood data: the reweighted patterns; owned
};
Resample drawResample(const Options* options, const AlignmentRun& run, AlignmentSet& data,
                      RandomGenerator& random);
void releaseResample(Resample& resample);
// Advances the generator past the draws of `count` resamples, as drawing and
// releasing them would, in time linear in the draws and without their work.
void skipResamples(const Options* options, const AlignmentSet& data, int count,
                   RandomGenerator& random);

// A protein model of the run's settings, for a worker that computes
// likelihood distances beside others (each needs its own); null for other
// data.
Model* newWorkerModel(const Options* options, int n);
void freeWorkerModel(Model* model);

// D of one pass: the data as read when `resample` is null, else the
// replicate. Likelihood distances use `model` (the run's own, or a worker's).
DoubleMatrix alignmentDistances(const Options* options, const AlignmentRun& run,
                                const AlignmentSet& data, const Resample* resample, Model* model);

}  // namespace dendrix
