#include "core/open_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/fatal.h"
#include "core/format.h"

namespace dendrix {

namespace {

// Messages of this module, by condition.
namespace messages {
const char* const cannotOpen = "Cannot open file '%s': %s.";
}  // namespace messages

}  // namespace

void cannotOpen(const std::string& name, int error) {
  Exit(strFormat(messages::cannotOpen, name.c_str(), std::strerror(error)));
}

std::FILE* Openfile(const std::string& name, const char* mode) {
  std::FILE* file = nullptr;
  struct stat info {};
  // A directory opens for reading on Linux and then fails on the first read;
  // refuse it here with the open message instead.
  bool isDirectory = stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  if (!isDirectory) file = std::fopen(name.c_str(), mode);
  if (!file) cannotOpen(name, isDirectory ? EISDIR : errno);
  return file;
}

}  // namespace dendrix
