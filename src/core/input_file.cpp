#include "core/input_file.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "core/utils.h"

namespace dendrix {

namespace {

constexpr std::size_t blockSize = 1 << 16;

// Refills the read-ahead block; false when nothing is left.
bool refill(InputFile& in) {
  if (in.position < in.filled) return true;
  if (in.atEnd || (!in.file && !in.gz)) return false;
  in.bytes.resize(blockSize);
  if (in.gz) {
    gzFile gz = static_cast<gzFile>(in.gz);
    int got = gzread(gz, in.bytes.data(), blockSize);
    int status = Z_OK;
    gzerror(gz, &status);
    // A stream cut short reads as far as it goes and then reports a buffer
    // error: a truncated download must not pass for a complete file.
    if (got < 0 || (status != Z_OK && status != Z_STREAM_END))
      Exit("Cannot read the compressed file '" + in.name + "': it is damaged or incomplete.");
    in.filled = static_cast<std::size_t>(got);
  } else {
    in.filled = std::fread(in.bytes.data(), 1, blockSize, in.file);
    if (std::ferror(in.file))
      Exit("Cannot read the file '" + in.name + "': " + std::strerror(errno) + ".");
  }
  in.position = 0;
  if (in.filled < blockSize) in.atEnd = true;
  return in.filled > 0;
}

// The bytes isspace() accepts in the C locale, without a library call per
// byte (tokens are the bulk of a matrix file).
inline bool isSeparator(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

InputFile* openInput(const std::string& name) {
  auto* in = new InputFile;
  in->file = Openfile(name, "r");
  in->name = name;
  int first = std::fgetc(in->file);
  int second = std::fgetc(in->file);
  if (first == 0x1f && second == 0x8b) {
    std::fclose(in->file);
    in->file = nullptr;
    errno = 0;
    in->gz = gzopen(name.c_str(), "rb");
    if (!in->gz)
      Exit("Cannot open file '" + name + "': " + std::strerror(errno ? errno : ENOMEM) + ".");
    gzbuffer(static_cast<gzFile>(in->gz), blockSize);
  } else {
    // Keep the two bytes already read: the file may be a pipe, which cannot
    // be rewound.
    for (int c : {first, second})
      if (c != EOF) in->bytes.push_back(static_cast<unsigned char>(c));
    in->filled = in->bytes.size();
  }
  return in;
}

InputFile* inputFromText(const std::string& text) {
  auto* in = new InputFile;
  in->bytes.assign(text.begin(), text.end());
  in->filled = in->bytes.size();
  in->atEnd = true;
  in->name = "<text>";
  return in;
}

void closeInput(InputFile* in) {
  if (!in) return;
  if (in->file) std::fclose(in->file);
  if (in->gz) gzclose(static_cast<gzFile>(in->gz));
  delete in;
}

int getChar(InputFile& in) {
  if (!refill(in)) return EOF;
  return in.bytes[in.position++];
}

int peekChar(InputFile& in) {
  if (!refill(in)) return EOF;
  return in.bytes[in.position];
}

bool atEndOfInput(InputFile& in) { return !refill(in); }

bool readToken(InputFile& in, std::string& token) {
  token.clear();
  int c = getChar(in);
  while (c != EOF && isSeparator(c)) c = getChar(in);
  if (c == EOF) return false;
  // Scan the block directly: tokens are the bulk of a matrix file.
  token.push_back(static_cast<char>(c));
  for (;;) {
    if (!refill(in)) break;
    std::size_t start = in.position;
    while (in.position < in.filled && !isSeparator(in.bytes[in.position])) ++in.position;
    token.append(reinterpret_cast<const char*>(in.bytes.data()) + start, in.position - start);
    if (in.position < in.filled) {
      ++in.position;  // the separator that ended the token
      break;
    }
  }
  return true;
}

}  // namespace dendrix
