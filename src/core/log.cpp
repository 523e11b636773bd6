#include "core/log.h"

#include <atomic>
#include <cstdarg>

namespace dendrix {

unsigned char verbose = 0;

namespace {

std::atomic<std::FILE*> logStream{nullptr};

}  // namespace

void logText(const char* format, ...) {
  std::FILE* stream = logStream.load();
  va_list args;
  va_start(args, format);
  std::vfprintf(stream ? stream : stdout, format, args);
  va_end(args);
}

void setLogStream(std::FILE* stream) { logStream.store(stream); }

}  // namespace dendrix
