/*
 * Warns when data follow the last data set read. Blanks are skipped first, then the remaining
 * bytes are taken from the file size or, failing that, counted by reading the stream on, which
 * consumes them.
 */
#include "app/unread_data.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>

#include "core/fatal.h"
#include "core/format.h"
#include "core/input_file.h"
#include "core/warning.h"

namespace dendrix {

namespace {

// Messages of this module, by condition.
namespace messages {
const char* const dataLeft =
    "'%s' holds %lld more bytes after data set %d, the last one read: give -d N to read N data "
    "sets.";
const char* const manyLeft =
    "'%s' holds more than %lld bytes after data set %d, the last one read: give -d N to read N "
    "data sets.";
}  // namespace messages

// Codes 9 to 13 and the space; EOF is negative, so skipping blanks stops there.
bool blankByte(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Beyond this many bytes a stream that cannot tell its size is not read on.
constexpr long long countedAtMost = 64LL << 20;

}  // namespace

bool holdsOneDatasetOnly(const InputLook& look) {
  if (!look.failure.empty()) Exit(look.failure);
  return look.form == AlignmentForm::nexus;
}

void warnIfDataLeft(InputFile& in, int datasets) {
  while (blankByte(peekChar(in))) getChar(in);
  if (peekChar(in) == EOF) return;
  long long left = -1;
  struct stat status {};
  if (in.seekable && in.file && fstat(fileno(in.file), &status) == 0) {
    // The offset is past bytes buffered but not yet consumed, so those are added back: size 1000,
    // offset 800, filled 500 and position 450 give 200 + 50 = 250.
    const long long offset = ftello(in.file);
    if (offset >= 0)
      left = static_cast<long long>(status.st_size) - offset +
             static_cast<long long>(in.filled - in.position);
  }
  if (left < 0) {
    // Stops at one byte past the limit, enough to tell more than the limit from exactly it.
    left = 0;
    while (left <= countedAtMost && getChar(in) != EOF) ++left;
  }
  if (left > countedAtMost && !in.seekable)
    Warning(strFormat(messages::manyLeft, in.name.c_str(), countedAtMost, datasets));
  else
    Warning(strFormat(messages::dataLeft, in.name.c_str(), left, datasets));
}

}  // namespace dendrix
