// Buffered reading of the program's input files (matrices, alignments, user
// trees, scoring matrices). Every reader takes its bytes through these
// functions, so how a file is stored is decided in one place: a stream that
// starts with the gzip signature is decompressed on the fly. A file is opened
// once and read as one stream, so pipes, FIFOs and standard input read as
// regular files do.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace dendrix {

struct Inflater;

struct InputFile {
  std::FILE* file = nullptr;         // closed by closeInput unless it is standard input
  Inflater* gz = nullptr;            // decompression of a gzip stream; owned
  std::string name;                  // as given by the user
  std::vector<unsigned char> bytes;  // read-ahead block
  std::size_t position = 0;          // next unread byte in `bytes`
  std::size_t filled = 0;            // valid bytes in `bytes`
  bool atEnd = false;                // the file has no more blocks
  std::string memory;                // contents when made by inputFromText
  std::size_t mark = noMark;         // bytes from here on are kept (markInput)
  std::size_t markLimit = 0;         // keeping stops past this many bytes
  bool seekable = false;             // a plain regular file: a mark is an offset
  long long markOffset = -1;         // the file offset of a seekable mark
  // A stream that failed (damaged compression, a read error): the message,
  // given when a reader asks for a byte past those read before the failure,
  // and the bytes the failed block still gave, which only peekText shows
  // (the look of a file explains a failure from them).
  std::string failure;
  std::string failedBytes;

  static constexpr std::size_t noMark = static_cast<std::size_t>(-1);
};

// The name that stands for standard input.
inline constexpr const char* standardInputName = "-";

// Opens `name` for reading ("-": standard input); on failure ends the run
// with Openfile's message.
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

// Marks the current position so that rewindInput can return to it. In a
// plain regular file the mark is the file offset, and rewinding seeks back;
// otherwise (pipes, compressed files, text) the bytes read from here on are
// kept in memory instead of being dropped block by block, and when more than
// `limit` bytes would be kept the mark is dropped (rewinding is then
// refused), so that a huge input is never held twice.
void markInput(InputFile& in, std::size_t limit);
// The most a reader keeps to read a data set a second way when the first
// reading refuses it (a larger data set gets the first reading's message).
constexpr std::size_t secondReadingLimit = std::size_t{64} << 20;
// Returns to the mark, which stays set. False when there is no mark.
bool rewindInput(InputFile& in);
// Drops the mark; reading goes on where it stands.
void unmarkInput(InputFile& in);

// Makes `text` the rest of the input: the file is closed and the bytes not
// yet read are dropped (a reader that translates one form into another
// hands its translation to the reader of the other form this way).
void replaceRestOfInput(InputFile& in, std::string text);

// Up to `count` bytes from the current position, without consuming them
// (fewer at the end of the file, or where the stream failed: then the bytes
// the failed block gave are included, and the next read ends the run with
// the failure).
std::string peekText(InputFile& in, std::size_t count);

// The next `count` bytes (fewer at the end of the file, where the stream
// failed, or where a mark would have to keep more than its limit; `got`
// says how many), without consuming them: a pointer into the read-ahead
// block, valid until the next call that reads. For readers that scan a
// large stretch at once.
const unsigned char* peekBytes(InputFile& in, std::size_t count, std::size_t& got);
// Consumes `count` bytes that peekBytes has shown.
void skipBytes(InputFile& in, std::size_t count);

// Reads the rest of the current line without its line end (LF, CR or
// CR LF, which is consumed). False when the file had ended already.
bool readLine(InputFile& in, std::string& line);
// The next line that holds anything but spaces and tabs; false at the end
// of the file.
bool readFilledLine(InputFile& in, std::string& line);

// Skips bytes for which isspace() holds, then reads up to the next such byte
// into `token`. False (and `token` empty) when the file ends first.
bool readToken(InputFile& in, std::string& token);

// The most one word of any input may hold: a name, a number, a token. No
// data set needs more, and a longer one is refused as soon as it is met
// instead of being held whole (a few megabytes of gzip can spell a word of
// gigabytes).
constexpr std::size_t maxWordBytes = std::size_t{1} << 20;

// How a bounded read ended: at the end of the file (nothing read), with the
// whole token or line, or after `limit` bytes of one that is longer (the
// rest left unread; what was kept is in the string).
enum class TextRead { end, whole, tooLong };
TextRead readTokenWithin(InputFile& in, std::string& token, std::size_t limit);
TextRead readLineWithin(InputFile& in, std::string& line, std::size_t limit);
// The next line that holds anything but spaces and tabs, as readFilledLine;
// a line longer than `limit` ends the search with tooLong.
TextRead readFilledLineWithin(InputFile& in, std::string& line, std::size_t limit);

}  // namespace dendrix
