// The information file: banner, references and the settings block.
#pragma once

namespace dendrix {

struct Options;

// The program's version text, as in the banner and the help screen.
const char* versionText();

// Writes the settings block to options->outputInfoFile, preceded by the
// banner and the references unless the run appends to existing files.
void printOptions(const Options* options);

}  // namespace dendrix
