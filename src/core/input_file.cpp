#include "core/input_file.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/utils.h"

namespace dendrix {

namespace {

constexpr std::size_t blockSize = 1 << 16;

// Messages of this module, by condition (the open failure is utils' cannotOpen).
namespace messages {
const char* const damagedCompressed =
    "Cannot read the compressed file '%s': it is damaged or incomplete.";
const char* const cannotRead = "Cannot read the file '%s': %s.";
}  // namespace messages

// Reads the next block behind the `filled` bytes held; false when the file
// has nothing more.
bool readBlock(InputFile& in) {
  if (in.atEnd || (!in.file && !in.gz)) return false;
  if (in.bytes.size() < in.filled + blockSize) in.bytes.resize(in.filled + blockSize);
  unsigned char* into = in.bytes.data() + in.filled;
  std::size_t got = 0;
  if (in.gz) {
    gzFile gz = static_cast<gzFile>(in.gz);
    int read = gzread(gz, into, blockSize);
    int status = Z_OK;
    gzerror(gz, &status);
    // A stream cut short reads as far as it goes and then reports a buffer
    // error: a truncated download must not pass for a complete file.
    if (read < 0 || (status != Z_OK && status != Z_STREAM_END))
      Exit(strFormat(messages::damagedCompressed, in.name.c_str()));
    got = static_cast<std::size_t>(read);
  } else {
    got = std::fread(into, 1, blockSize, in.file);
    if (std::ferror(in.file))
      Exit(strFormat(messages::cannotRead, in.name.c_str(), std::strerror(errno)));
  }
  in.filled += got;
  if (got < blockSize) in.atEnd = true;
  return got > 0;
}

// Drops the bytes before the mark (before the next unread byte without a
// mark) and reads one more block behind the rest. Once a mark is at the
// front nothing moves again, so keeping a marked stretch costs linear time.
bool extend(InputFile& in) {
  std::size_t keepFrom =
      in.mark != InputFile::noMark ? std::min(in.mark, in.position) : in.position;
  if (keepFrom > 0) {
    std::memmove(in.bytes.data(), in.bytes.data() + keepFrom, in.filled - keepFrom);
    in.filled -= keepFrom;
    in.position -= keepFrom;
    if (in.mark != InputFile::noMark) in.mark -= keepFrom;
  }
  return readBlock(in);
}

// Makes sure a byte is unread; false when nothing is left.
bool refill(InputFile& in) {
  if (in.position < in.filled) return true;
  if (in.mark != InputFile::noMark && in.filled - in.mark > in.markLimit)
    in.mark = InputFile::noMark;
  return extend(in);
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
    if (!in->gz) cannotOpen(name, errno ? errno : ENOMEM);
    gzbuffer(static_cast<gzFile>(in->gz), blockSize);
  } else {
    // Keep the two bytes already read: the file may be a pipe, which cannot
    // be rewound.
    for (int c : {first, second})
      if (c != EOF) in->bytes.push_back(static_cast<unsigned char>(c));
    in->filled = in->bytes.size();
    struct stat status;
    in->seekable = fstat(fileno(in->file), &status) == 0 && S_ISREG(status.st_mode);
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

void markInput(InputFile& in, std::size_t limit) {
  unmarkInput(in);
  if (in.seekable && in.file) {
    long long offset = ftello(in.file);
    if (offset >= 0) {
      in.markOffset = offset - static_cast<long long>(in.filled - in.position);
      return;
    }
  }
  in.mark = in.position;
  in.markLimit = limit;
}

bool rewindInput(InputFile& in) {
  if (in.markOffset >= 0) {
    if (fseeko(in.file, static_cast<off_t>(in.markOffset), SEEK_SET) != 0) return false;
    in.position = 0;
    in.filled = 0;
    in.atEnd = false;
    return true;
  }
  if (in.mark == InputFile::noMark) return false;
  in.position = in.mark;
  return true;
}

void unmarkInput(InputFile& in) {
  in.mark = InputFile::noMark;
  in.markOffset = -1;
}

void replaceRestOfInput(InputFile& in, std::string text) {
  if (in.file) std::fclose(in.file);
  if (in.gz) gzclose(static_cast<gzFile>(in.gz));
  in.file = nullptr;
  in.gz = nullptr;
  in.bytes.assign(text.begin(), text.end());
  in.position = 0;
  in.filled = in.bytes.size();
  in.atEnd = true;
  in.mark = InputFile::noMark;
  in.seekable = false;
  in.markOffset = -1;
}

std::string peekText(InputFile& in, std::size_t count) {
  while (in.filled - in.position < count && extend(in)) {
  }
  std::size_t length = std::min(count, in.filled - in.position);
  return std::string(reinterpret_cast<const char*>(in.bytes.data()) + in.position, length);
}

TextRead readLineWithin(InputFile& in, std::string& line, std::size_t limit) {
  line.clear();
  if (!refill(in)) return TextRead::end;
  for (;;) {
    if (!refill(in)) return TextRead::whole;
    std::size_t start = in.position;
    while (in.position < in.filled && in.bytes[in.position] != '\n' &&
           in.bytes[in.position] != '\r')
      ++in.position;
    if (in.position - start > limit - line.size()) {
      in.position = start + (limit - line.size());
      line.append(reinterpret_cast<const char*>(in.bytes.data()) + start, in.position - start);
      return TextRead::tooLong;
    }
    line.append(reinterpret_cast<const char*>(in.bytes.data()) + start, in.position - start);
    if (in.position < in.filled) break;
  }
  int end = getChar(in);
  if (end == '\r' && peekChar(in) == '\n') getChar(in);
  return TextRead::whole;
}

bool readLine(InputFile& in, std::string& line) {
  return readLineWithin(in, line, std::string::npos) != TextRead::end;
}

TextRead readTokenWithin(InputFile& in, std::string& token, std::size_t limit) {
  token.clear();
  int c = getChar(in);
  while (c != EOF && isSeparator(c)) c = getChar(in);
  if (c == EOF) return TextRead::end;
  if (limit == 0) return TextRead::tooLong;
  // Scan the block directly: tokens are the bulk of a matrix file.
  token.push_back(static_cast<char>(c));
  for (;;) {
    if (!refill(in)) break;
    std::size_t start = in.position;
    while (in.position < in.filled && !isSeparator(in.bytes[in.position])) ++in.position;
    if (in.position - start > limit - token.size()) {
      in.position = start + (limit - token.size());
      token.append(reinterpret_cast<const char*>(in.bytes.data()) + start, in.position - start);
      return TextRead::tooLong;
    }
    token.append(reinterpret_cast<const char*>(in.bytes.data()) + start, in.position - start);
    if (in.position < in.filled) {
      ++in.position;  // the separator that ended the token
      break;
    }
  }
  return TextRead::whole;
}

bool readToken(InputFile& in, std::string& token) {
  return readTokenWithin(in, token, std::string::npos) != TextRead::end;
}

TextRead readFilledLineWithin(InputFile& in, std::string& line, std::size_t limit) {
  for (;;) {
    TextRead read = readLineWithin(in, line, limit);
    if (read != TextRead::whole || line.find_first_not_of(" \t") != std::string::npos) return read;
  }
}

bool readFilledLine(InputFile& in, std::string& line) {
  return readFilledLineWithin(in, line, std::string::npos) == TextRead::whole;
}

}  // namespace dendrix
