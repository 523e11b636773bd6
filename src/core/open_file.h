// Opening a file by name, and the one message of every file that cannot be
// opened.
#pragma once

#include <cstdio>
#include <string>

namespace dendrix {

// Opens a file for reading; on failure ends the run with
// "Cannot open file '<name>': <the system's reason>.", the whole name.
std::FILE* Openfile(const std::string& name, const char* mode);

// "Cannot open file '<name>': <strerror(error)>." through Exit: the one open
// failure of every input and output file.
[[noreturn]] void cannotOpen(const std::string& name, int error);

}  // namespace dendrix
