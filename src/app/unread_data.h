// The data a run leaves unread: a file holding more data sets than -d asks
// for is analysed only in part, which a user cannot see from the tree file.
#pragma once

#include <string>

#include "app/input_look.h"

namespace dendrix {

struct InputFile;

// Whether the input is a kind that holds one data set whatever follows it
// (NEXUS: other blocks may follow the data), as the look at its first bytes
// tells. A stream that failed within those bytes ends the run here, before
// the first data set.
bool holdsOneDatasetOnly(const InputLook& look);

// After the last data set read (`datasets` of them): when more than white
// space follows, one warning saying how many bytes follow and that -d N
// reads more data sets. Reads the rest of a file that cannot tell its size.
void warnIfDataLeft(InputFile& in, int datasets);

}  // namespace dendrix
