#include "core/input_file.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/fatal.h"
#include "core/format.h"
#include "core/memory_room.h"
#include "core/open_file.h"

namespace dendrix {

namespace {

constexpr std::size_t blockSize = 1 << 16;

// Messages of this module, by condition (the open failure is open_file's cannotOpen).
namespace messages {
const char* const damagedCompressed =
    "Cannot read the compressed file '%s': it is damaged or incomplete.";
const char* const cannotRead = "Cannot read the file '%s': %s.";
}  // namespace messages

bool isGzipSignature(int first, int second) { return first == 0x1f && second == 0x8b; }

}  // namespace

// The gzip decompression of the stream `file` reads: members one after the
// other, as gzip writes them; anything else after a member is ignored, as
// zlib's own reader ignores it.
struct Inflater {
  z_stream z{};
  std::vector<unsigned char> raw = std::vector<unsigned char>(blockSize);
  bool ended = false;  // the last member is complete

  Inflater() { ok = inflateInit2(&z, 15 + 16) == Z_OK; }
  ~Inflater() {
    if (ok) inflateEnd(&z);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool ok = false;
};

namespace {

// Moves the compressed bytes not yet inflated to the front of the buffer and
// reads more behind them; false on a read error.
bool readCompressed(InputFile& in, std::size_t& got) {
  Inflater& g = *in.gz;
  std::size_t kept = g.z.avail_in;
  if (kept > 0 && g.z.next_in != g.raw.data()) std::memmove(g.raw.data(), g.z.next_in, kept);
  got = std::fread(g.raw.data() + kept, 1, g.raw.size() - kept, in.file);
  g.z.next_in = g.raw.data();
  g.z.avail_in = static_cast<uInt>(kept + got);
  return !std::ferror(in.file);
}

std::string readError(const InputFile& in) {
  return strFormat(messages::cannotRead, in.name.c_str(), std::strerror(errno));
}

// Fills `into` with up to `want` decompressed bytes; returns how many. A
// stream that is damaged or cut short sets the failure.
std::size_t inflateInto(InputFile& in, unsigned char* into, std::size_t want) {
  Inflater& g = *in.gz;
  if (!g.ok) lowMemory();
  std::size_t got = 0;
  bool cutShort = false;
  while (got < want && !g.ended) {
    if (g.z.avail_in == 0) {
      std::size_t read = 0;
      if (!readCompressed(in, read)) {
        in.failure = readError(in);
        break;
      }
      // A stream cut short must not pass for a complete file.
      if (read == 0) {
        in.failure = strFormat(messages::damagedCompressed, in.name.c_str());
        cutShort = true;
        break;
      }
    }
    g.z.next_out = into + got;
    g.z.avail_out = static_cast<uInt>(want - got);
    int status = inflate(&g.z, Z_NO_FLUSH);
    got = want - g.z.avail_out;
    if (status == Z_STREAM_END) {
      // Another member follows only where its signature does.
      std::size_t read = 0;
      if (g.z.avail_in < 2 && !readCompressed(in, read)) {
        in.failure = readError(in);
        break;
      }
      if (g.z.avail_in >= 2 && isGzipSignature(g.z.next_in[0], g.z.next_in[1]))
        inflateReset(&g.z);
      else
        g.ended = true;
    } else if (status == Z_MEM_ERROR) {
      lowMemory();
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      in.failure = strFormat(messages::damagedCompressed, in.name.c_str());
      break;
    }
  }
  if (!in.failure.empty()) {
    // The bytes of the failed block are not read. The look sees those of a
    // stream cut short; damaged data give it nothing, as zlib's own reader
    // gives nothing.
    if (cutShort) in.failedBytes.assign(reinterpret_cast<const char*>(into), got);
    return 0;
  }
  return got;
}

// Reads the next block behind the `filled` bytes held; false when the file
// has nothing more (or failed: see InputFile::failure).
bool readBlock(InputFile& in) {
  if (in.atEnd || (!in.file && !in.gz)) return false;
  if (in.bytes.size() < in.filled + blockSize) in.bytes.resize(in.filled + blockSize);
  unsigned char* into = in.bytes.data() + in.filled;
  std::size_t got = 0;
  if (in.gz) {
    got = inflateInto(in, into, blockSize);
  } else {
    got = std::fread(into, 1, blockSize, in.file);
    if (std::ferror(in.file)) {
      in.failure = readError(in);
      in.failedBytes.assign(reinterpret_cast<const char*>(into), got);
      got = 0;
    }
  }
  in.filled += got;
  if (got < blockSize) in.atEnd = true;
  return got > 0;
}

// Drops the bytes before the mark (before the next unread byte without a
// mark).
void dropRead(InputFile& in) {
  std::size_t keepFrom =
      in.mark != InputFile::noMark ? std::min(in.mark, in.position) : in.position;
  if (keepFrom > 0) {
    std::memmove(in.bytes.data(), in.bytes.data() + keepFrom, in.filled - keepFrom);
    in.filled -= keepFrom;
    in.position -= keepFrom;
    if (in.mark != InputFile::noMark) in.mark -= keepFrom;
  }
}

// Drops the bytes read and reads one more block behind the rest. Once a
// mark is at the front nothing moves again, so keeping a marked stretch
// costs linear time.
bool extend(InputFile& in) {
  dropRead(in);
  return readBlock(in);
}

// Makes sure a byte is unread; false when nothing is left. A stream that
// failed ends the run here, when its reader asks for what it could not give.
bool refill(InputFile& in) {
  if (in.position < in.filled) return true;
  if (in.mark != InputFile::noMark && in.filled - in.mark > in.markLimit)
    in.mark = InputFile::noMark;
  if (extend(in)) return true;
  if (!in.failure.empty()) Exit(in.failure);
  return false;
}

// The bytes isspace() accepts in the C locale, without a library call per
// byte (tokens are the bulk of a matrix file).
inline bool isSeparator(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void closeStreams(InputFile& in) {
  if (in.file && in.file != stdin) std::fclose(in.file);
  delete in.gz;
  in.file = nullptr;
  in.gz = nullptr;
}

}  // namespace

InputFile* openInput(const std::string& name) {
  // Opened before the record is made: a name that does not open leaves nothing.
  std::FILE* file = name == standardInputName ? stdin : Openfile(name, "r");
  auto* in = new InputFile;
  in->file = file;
  in->name = name;
  // The first bytes decide how the stream is read; they are read once, and
  // kept: a pipe cannot be rewound, and a FIFO cannot be opened again.
  int first = std::fgetc(in->file);
  int second = first == EOF ? EOF : std::fgetc(in->file);
  if (isGzipSignature(first, second)) {
    in->gz = new Inflater;
    in->gz->raw[0] = 0x1f;
    in->gz->raw[1] = 0x8b;
    in->gz->z.next_in = in->gz->raw.data();
    in->gz->z.avail_in = 2;
  } else {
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
  closeStreams(*in);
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
  closeStreams(in);
  in.failure.clear();
  in.failedBytes.clear();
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
  std::string text(reinterpret_cast<const char*>(in.bytes.data()) + in.position, length);
  if (!in.failure.empty()) text += in.failedBytes.substr(0, count - length);
  return text;
}

const unsigned char* peekBytes(InputFile& in, std::size_t count, std::size_t& got) {
  // The bytes read move to the front once; the blocks are read behind the
  // rest, none moved again.
  if (in.filled - in.position < count) dropRead(in);
  while (in.filled - in.position < count) {
    // A mark keeps its bytes up to its limit: only a read that must pass it
    // drops it (refill), and a look ahead stops there instead.
    if (in.mark != InputFile::noMark && in.filled - in.mark > in.markLimit) break;
    if (!readBlock(in)) break;
  }
  got = std::min(count, in.filled - in.position);
  return in.bytes.data() + in.position;
}

void skipBytes(InputFile& in, std::size_t count) {
  in.position += std::min(count, in.filled - in.position);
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
