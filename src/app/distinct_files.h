// Every file a run writes is its own file, and no output is a file the run
// reads: two outputs on one file would leave only the last one written, and
// an output on an input would replace the data by the result.
#pragma once

#include "app/options.h"

namespace dendrix {

// Ends the run, before any file is opened, when two of the files the run
// will write (tree, information, matrix, replicate-tree), or one of them and
// a file it reads (-i, -T, -S, --support_from), are the same file:
// "<option> option '<name>' and <option> option '<name>' are the same file".
// Names are compared made absolute and normalised; names of existing files
// also by device and inode, so that hard and symbolic links are seen. A file
// that exists and is not regular (/dev/null, a FIFO, a terminal) may be
// shared: it is written directly and holds nothing to lose. Two names of
// --support_from that are one file are refused too: its replicate trees
// would be counted twice.
void checkDistinctFiles(const Options* options);

}  // namespace dendrix
