/*
 * Decides where report text goes and how much is said: a thread inside an open run scope uses that
 * scope's stream and level, while other threads fall back to process-wide atomics, which one
 * thread can set as another reads.
 */
#include "core/log.h"

#include <atomic>
#include <cstdarg>

#include "core/run_scope.h"

namespace dendrix {

namespace {

std::atomic<std::FILE*> logStream{nullptr};
std::atomic<bool> verboseLevel{false};
std::atomic<bool> quietLevel{false};

}  // namespace

void logText(const char* format, ...) {
  const RunScope* scope = openRunScope();
  std::FILE* stream = scope ? scope->logStream : logStream.load();
  va_list args;
  va_start(args, format);
  // A null stream, whether from the scope or the process, means standard output.
  std::vfprintf(stream ? stream : stdout, format, args);
  va_end(args);
}

void setLogStream(std::FILE* stream) { logStream.store(stream); }

void setLogLevel(LogLevel level) {
  verboseLevel.store(level.verbose, std::memory_order_relaxed);
  quietLevel.store(level.quiet, std::memory_order_relaxed);
}

LogLevel logLevel() {
  if (const RunScope* scope = openRunScope()) return scope->level;
  return {verboseLevel.load(std::memory_order_relaxed), quietLevel.load(std::memory_order_relaxed)};
}

}  // namespace dendrix
