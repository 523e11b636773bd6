// What a data set needs in memory at its peak, so that a run too big for the
// memory it may use stops with the low-memory message before its first large
// allocation instead of being killed half-way. The figures follow the tables
// the steps allocate and were checked against the peak resident size of runs
// (bench/memory_peak_bench.sh): each is within a few MiB of the measured peak.
#pragma once

#include <cstddef>

namespace dendrix {

struct Options;

// Room asked beyond the tables for what is not counted in them (the trees,
// buffers, allocator slack): this much, plus treeBytesPerTaxon a taxon.
constexpr double memoryMarginBytes = 16.0 * 1024 * 1024;
constexpr double treeBytesPerTaxon = 4096.0;

// The large tables of one pass beside D, at their peak: the averages table
// (order 2n-2, square or symmetric as squareTableChosen says) when a step
// uses it, with three square ones of its order while TBR runs; the NJ family's joining tables (half
// of D; twice for BIONJ's and UNJ's variances), which are released before the averages table is
// filled; and the trees.
double passTableBytes(const Options* options, std::size_t n);

// The peak of a whole data set: D and the pass tables (half of D beside
// them where the pass keeps only D's later rows); for an alignment, the
// distance step's own tables (three matrices of order n for likelihood
// distances) when they are larger; with replicates, the data set's D beside
// every worker's D, distance tables and pass tables, and the matrix texts a
// batch keeps before it is written; for a matrix file, the part of its text
// kept in memory for a second reading; plus the margin.
double datasetPeakBytes(const Options* options, std::size_t n);

}  // namespace dendrix
