// The information file: banner, references and the settings block.
#pragma once

#include <cstdio>

namespace dendrix {

struct Options;

// The version text of the banner ("1.0.0").
const char* programVersion();

// Writes the settings block to the information file `out`, preceded by the
// banner and the references unless the run appends to existing files.
void printOptions(const Options* options, std::FILE* out);

}  // namespace dendrix
