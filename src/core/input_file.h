// Buffered reading of the program's input files (matrices, alignments, user
// trees, scoring matrices). Every reader takes its bytes through these
// functions, so how a file is stored is decided in one place: a file that
// starts with the gzip signature is decompressed on the fly.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace dendrix {

struct InputFile {
  std::FILE* file = nullptr;         // owned; closed by closeInput
  void* gz = nullptr;                // zlib stream of a compressed file; owned
  std::string name;                  // as given by the user
  std::vector<unsigned char> bytes;  // read-ahead block
  std::size_t position = 0;          // next unread byte in `bytes`
  std::size_t filled = 0;            // valid bytes in `bytes`
  bool atEnd = false;                // the file has no more blocks
  std::string memory;                // contents when made by inputFromText
};

// Opens `name` for reading; on failure ends the run with Openfile's message.
InputFile* openInput(const std::string& name);
// An input over the given bytes (tests and fuzz targets).
InputFile* inputFromText(const std::string& text);
void closeInput(InputFile* in);

// The next byte (0 to 255), or EOF at the end of the file.
int getChar(InputFile& in);
// The next byte without consuming it, or EOF.
int peekChar(InputFile& in);
// True when every byte has been read.
bool atEndOfInput(InputFile& in);

// Skips bytes for which isspace() holds, then reads up to the next such byte
// into `token`. False (and `token` empty) when the file ends first.
bool readToken(InputFile& in, std::string& token);

}  // namespace dendrix
