/*
 * Shared support code: warnings, UTF-8 cutting, printf-style text, owning matrices and file
 * opening. A warning goes to the innermost WarningsGathered of its thread if there is one, else to
 * standard output. strFormat hands its arguments to formatList, which copies strings itself and
 * passes each other known conversion to appendConversion. Both matrix types own a zeroed calloc
 * block made by their init function, and copies are built through that same function. Failed opens
 * and allocations end the run through cannotOpen and lowMemory, so callers get no error value to
 * test.
 */
#include "core/utils.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/memory_room.h"
#include "core/progress.h"

namespace dendrix {

unsigned char verbose = 0;

namespace {

// Messages of this module, by condition.
namespace messages {
const char* const cannotOpen = "Cannot open file '%s': %s.";
const char* const lowMemory = "\n. Err: low memory\n";
}  // namespace messages

}  // namespace

namespace {
// Innermost gatherer of this thread, or null when warnings are printed. Being thread_local, a
// gatherer on one thread leaves the warnings of other threads alone.
thread_local WarningsGathered* gathered = nullptr;
}  // namespace

void Warning(const std::string& message) {
  if (gathered) {
    gathered->add(message, nullptr, 1);
    return;
  }
  clearProgressLine();
  std::printf("\n Warning: %s\n", message.c_str());
}

void Warning(const std::string& message, const WarningKind& kind, long count) {
  // While gathering, the message text is dropped and only the kind's count grows.
  if (gathered)
    gathered->add("", &kind, count);
  else
    Warning(message);
}

// Gatherers nest as a stack: each remembers the one it replaces and its destructor puts that one
// back. They must therefore be destroyed in reverse order of creation, on the thread that made
// them.
WarningsGathered::WarningsGathered() : outer_(gathered) { gathered = this; }
WarningsGathered::~WarningsGathered() { gathered = outer_; }

// Kinds are matched by address, not by wording, and the pointer is kept until lines() reads it, so
// a WarningKind must outlive the gatherer. Without a kind, entries match on equal text.
void WarningsGathered::add(const std::string& text, const WarningKind* kind, long count) {
  for (Entry& entry : entries_)
    if (entry.kind == kind && (kind || entry.text == text)) {
      entry.count += count;
      return;
    }
  entries_.push_back({kind ? "" : text, kind, count});
}

std::vector<std::string> WarningsGathered::lines() const {
  std::vector<std::string> lines;
  for (const Entry& entry : entries_) {
    // A kind may have been added with a count of zero; it gets no line.
    if (entry.count <= 0) continue;
    if (entry.kind)
      lines.push_back(std::to_string(entry.count) + " " +
                      (entry.count == 1 ? entry.kind->one : entry.kind->many));
    else if (entry.count == 1)
      lines.push_back(entry.text);
    else
      lines.push_back(entry.text + " (" + std::to_string(entry.count) + " times)");
  }
  return lines;
}

namespace {

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes of the UTF-8 sequence a lead byte opens; 0 for any other byte.
std::size_t sequenceLength(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // 0xC0, 0xC1 and bytes above 0xF4 cannot open a valid sequence, so they fall through to 0.
  if (byte >= 0xC2 && byte <= 0xDF) return 2;
  if (byte >= 0xE0 && byte <= 0xEF) return 3;
  if (byte >= 0xF0 && byte <= 0xF4) return 4;
  return 0;
}

}  // namespace

// Looks at the first dropped byte and steps back over continuation bytes to a possible lead. With
// the bytes 61 C3 A9 and maxBytes 2, text[2] is a continuation, lead becomes 1, C3 opens two bytes
// that reach past the cut, and only the 61 is kept.
std::string cutAtCharacter(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // A character starts at most three bytes before the first byte dropped.
  std::size_t lead = maxBytes;
  while (lead > 0 && maxBytes - lead < 3 && continuationByte(text[lead])) --lead;
  if (lead == maxBytes) return text.substr(0, maxBytes);  // the cut falls between characters
  const std::size_t length = sequenceLength(text[lead]);
  // The cut moves back only for a character that crosses it and is complete in the text; a
  // sequence broken off by the end of the text is cut as plain bytes.
  bool straddles = length > 0 && lead + length > maxBytes && lead + length <= text.size();
  for (std::size_t i = lead + 1; straddles && i < lead + length; ++i)
    straddles = continuationByte(text[i]);
  return text.substr(0, straddles ? lead : maxBytes);
}

namespace {

// One conversion other than %s, printed by snprintf: its output is short.
template <class Value>
void appendConversion(std::string& text, const std::string& spec, Value value) {
  char small[128];
  const int length = std::snprintf(small, sizeof small, spec.c_str(), value);
  if (length < 0) return;
  // snprintf returns the full length without the terminator, so 128 characters already do not fit.
  // Printing 1e300 with %f needs 308 and takes the second pass below.
  if (static_cast<std::size_t>(length) < sizeof small) {
    text.append(small, static_cast<std::size_t>(length));
    return;
  }
  // One byte more for the terminator, which the append leaves out.
  std::string large(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(large.data(), large.size(), spec.c_str(), value);
  text.append(large.data(), static_cast<std::size_t>(length));
}

// vsnprintf counts in int: a text of 2 GiB or more (a name as long, say)
// makes it fail, and the message came out empty. Strings are therefore
// copied here, whatever their size, and only the other conversions, whose
// output is short, go through the C library.
std::string formatList(const char* format, va_list args) {
  std::string text;
  for (const char* at = format; *at;) {
    if (*at != '%') {
      const char* next = std::strchr(at, '%');
      const std::size_t count = next ? static_cast<std::size_t>(next - at) : std::strlen(at);
      text.append(at, count);
      at += count;
      continue;
    }
    // Kept so that an incomplete or unknown conversion can be copied as written.
    const char* start = at++;
    if (*at == '%') {
      text += '%';
      ++at;
      continue;
    }
    std::string flags;
    while (*at && std::strchr("-+ #0", *at)) flags += *at++;
    long width = -1;
    if (*at == '*') {
      width = va_arg(args, int);
      ++at;
    } else if (std::isdigit(static_cast<unsigned char>(*at))) {
      width = std::strtol(at, const_cast<char**>(&at), 10);
    }
    if (width < -1) {  // a negative width from '*' means left-justified
      flags += '-';
      width = -width;
    }
    long precision = -1;
    if (*at == '.') {
      ++at;
      if (*at == '*') {
        precision = va_arg(args, int);
        ++at;
      } else {
        precision = std::strtol(at, const_cast<char**>(&at), 10);
      }
      // As in printf, a negative precision from '*' counts as none given.
      if (precision < -1) precision = -1;
    }
    std::string length;
    while (*at && std::strchr("hlLqjzt", *at)) length += *at++;
    const char conversion = *at;
    if (!conversion) {
      // The format ended inside a conversion: "100%" keeps its last percent sign.
      text.append(start);
      break;
    }
    ++at;
    // The specification is rebuilt with '*' replaced by the numbers already read, so snprintf
    // needs just the one value.
    std::string spec = "%" + flags;
    if (width >= 0) spec += std::to_string(width);
    if (precision >= 0) spec += "." + std::to_string(precision);
    if (conversion == 's') {
      const char* value = va_arg(args, const char*);
      if (!value) value = "(null)";
      // With a precision, strnlen reads no further than that many bytes, so the string need not be
      // terminated within them. For "%5s" and "ab", size is 2 and pad is 3.
      const std::size_t size =
          precision >= 0 ? strnlen(value, static_cast<std::size_t>(precision)) : std::strlen(value);
      const std::size_t pad = width > 0 && static_cast<std::size_t>(width) > size
                                  ? static_cast<std::size_t>(width) - size
                                  : 0;
      const bool left = flags.find('-') != std::string::npos;
      if (!left) text.append(pad, ' ');
      text.append(value, size);
      if (left) text.append(pad, ' ');
      continue;
    }
    spec += length;
    spec += conversion;
    switch (conversion) {
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        // The type given to va_arg must have the size the length modifier promises. Unsigned
        // conversions are read through the signed type of the same size.
        if (length == "ll" || length == "q")
          appendConversion(text, spec, va_arg(args, long long));
        else if (length == "l")
          appendConversion(text, spec, va_arg(args, long));
        else if (length == "z")
          appendConversion(text, spec, va_arg(args, std::size_t));
        else if (length == "j")
          appendConversion(text, spec, va_arg(args, std::intmax_t));
        else if (length == "t")
          appendConversion(text, spec, va_arg(args, std::ptrdiff_t));
        else
          appendConversion(text, spec, va_arg(args, int));  // h and hh are promoted
        break;
      case 'c':
        appendConversion(text, spec, va_arg(args, int));
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (length == "L")
          appendConversion(text, spec, va_arg(args, long double));
        else
          appendConversion(text, spec, va_arg(args, double));
        break;
      case 'p':
        appendConversion(text, spec, va_arg(args, void*));
        break;
      default:  // no other conversion is used; its text is kept as it stands
        text.append(start, static_cast<std::size_t>(at - start));
    }
  }
  return text;
}

}  // namespace

std::string strFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatList(format, args);
  va_end(args);
  return text;
}

void cannotOpen(const std::string& name, int error) {
  Exit(strFormat(messages::cannotOpen, name.c_str(), std::strerror(error)));
}

// The message is a line of its own, written as it stands (not as the text
// of an " Error: " line, which came out blank before it).
void lowMemory() { Fatal(messages::lowMemory); }

void ensureMemoryAvailable(double bytes) {
  // A negative room means no limit is known here, and the check is passed.
  const double room = memoryRoomBytes();
  if (room >= 0 && bytes > room) lowMemory();
}

DoubleMatrix::DoubleMatrix(const DoubleMatrix& other)
    : DoubleMatrix(initDoubleMatrix(other.order)) {
  // An empty matrix has null cells, which must not reach memcpy.
  if (other.cells) std::memcpy(cells, other.cells, order * order * sizeof(double));
}

DoubleMatrix::DoubleMatrix(DoubleMatrix&& other) noexcept : order(other.order), cells(other.cells) {
  other.order = 0;
  other.cells = nullptr;
}

// The parameter is already a copy or a moved matrix, so swapping is enough: the old block leaves
// with it and is freed at its destruction. Self-assignment works too.
DoubleMatrix& DoubleMatrix::operator=(DoubleMatrix other) noexcept {
  std::swap(order, other.order);
  std::swap(cells, other.cells);
  return *this;
}

DoubleMatrix::~DoubleMatrix() { std::free(cells); }

DoubleMatrix initDoubleMatrix(std::size_t k) {
  DoubleMatrix M;
  if (k == 0) return M;
  // Tested by division because k * k * 8 could wrap: with a 64-bit size_t, k = 2^31 would ask
  // calloc for 0 bytes.
  if (k > (static_cast<std::size_t>(-1) / sizeof(double)) / k) lowMemory();
  M.cells = static_cast<double*>(std::calloc(k * k, sizeof(double)));
  if (!M.cells) lowMemory();
  M.order = k;
  adviseHugePages(M.cells, k * k * sizeof(double));
  return M;
}

void adviseHugePages(void* block, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // For a DoubleMatrix the threshold is met from order 2,897 on.
  if (bytes < (std::size_t{64} << 20)) return;
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return;
  const std::uintptr_t page = static_cast<std::uintptr_t>(pageSize);
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(block);
  // madvise wants a page-aligned start, so round up: with 4,096-byte pages, 0x10010 becomes
  // 0x11000. The mask relies on the page size being a power of two.
  const std::uintptr_t start = (first + page - 1) & ~(page - 1);
  const std::uintptr_t end = first + bytes;
  // The result is ignored because this is only a hint; the block is usable either way.
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

void freeMatrix(DoubleMatrix& M) { M = DoubleMatrix(); }

SymmetricMatrix::SymmetricMatrix(const SymmetricMatrix& other)
    : SymmetricMatrix(initSymmetricMatrix(other.order)) {
  if (other.cells) std::memcpy(cells, other.cells, symmetricCells(order) * sizeof(double));
}

SymmetricMatrix::SymmetricMatrix(SymmetricMatrix&& other) noexcept
    : order(other.order), cells(other.cells) {
  other.order = 0;
  other.cells = nullptr;
}

SymmetricMatrix& SymmetricMatrix::operator=(SymmetricMatrix other) noexcept {
  std::swap(order, other.order);
  std::swap(cells, other.cells);
  return *this;
}

SymmetricMatrix::~SymmetricMatrix() { std::free(cells); }

SymmetricMatrix initSymmetricMatrix(std::size_t k) {
  SymmetricMatrix M;
  if (k == 0) return M;
  // symmetricCells multiplies k by k + 1 before halving, so the whole product is what must not
  // overflow.
  if (k + 1 > (static_cast<std::size_t>(-1) / sizeof(double)) / k) lowMemory();
  const std::size_t count = symmetricCells(k);
  M.cells = static_cast<double*>(std::calloc(count, sizeof(double)));
  if (!M.cells) lowMemory();
  M.order = k;
  adviseHugePages(M.cells, count * sizeof(double));
  return M;
}

void freeMatrix(SymmetricMatrix& M) { M = SymmetricMatrix(); }

std::vector<int> initZeroArray(std::size_t k) { return std::vector<int>(k, 0); }
std::vector<int> initOneArray(std::size_t k) { return std::vector<int>(k, 1); }

bool whiteSpace(int c) { return c == ' ' || c == '\t' || c == '\n'; }

std::FILE* Openfile(const std::string& name, const char* mode) {
  std::FILE* file = nullptr;
  struct stat info {};
  // A directory opens for reading on Linux and then fails on the first read;
  // refuse it here with the open message instead.
  bool isDirectory = stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  if (!isDirectory) file = std::fopen(name.c_str(), mode);
  // The stat of a directory succeeded and fopen was skipped, so errno holds no reason; EISDIR
  // supplies it. Otherwise errno is fopen's own.
  if (!file) cannotOpen(name, isDirectory ? EISDIR : errno);
  return file;
}

}  // namespace dendrix
