// The program's input readers driven over a block of bytes the way the run
// driver drives them, for the fuzz targets and their regression tests. A
// refused input (a FatalError) is an ordinary outcome, and everything the reader allocated is
// released either way (so that a leak checker sees what a reader loses).
// A reader that returns data which contradict themselves aborts the process.
#pragma once

#include <string>

namespace dendrix::fuzzing {

// Data sets are read until the input is used up, one is refused, or this
// many have been read (a file of many tiny data sets stays quick).
constexpr int maxDrivenDatasets = 64;

// Each returns the number of data sets (trees, matrices) read completely.

// Distance matrices, one data set after another from one input.
int driveMatrixReader(const std::string& bytes);
// User trees one after another (each through detrifurcate), then the whole
// text through the reader of generated texts.
int driveNewickReaders(const std::string& bytes);
// Alignments in both layouts and for both data types, each data set followed
// by the label check.
int driveAlignmentReader(const std::string& bytes);
// Strict PHYLIP alignments (both layouts, straight to the strict reading)
// and strict PHYLIP matrices, data set after data set.
int driveStrictPhylipReaders(const std::string& bytes);
// A NEXUS file through the readers of its DATA or CHARACTERS block (both
// data types), its DISTANCES block and its TREES block (every tree). Bytes
// that do not begin with "#NEXUS" get that header first.
int driveNexusReaders(const std::string& bytes);
// Stockholm alignments, one after another (both data types). Bytes that do
// not begin with "# STOCKHOLM" get that header first.
int driveStockholmReader(const std::string& bytes);
// One scoring matrix and its table of rows.
int driveScoringReader(const std::string& bytes);
// Bootstrap support: the first line is the main tree, each further line a
// replicate (a final line feed ends the last line); all through boot, whose
// output is discarded.
int driveSupportReader(const std::string& bytes);

}  // namespace dendrix::fuzzing
