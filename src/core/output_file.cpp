#include "core/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/progress.h"
#include "core/utils.h"

namespace dendrix {

namespace {

// Messages of this module, by condition.
namespace messages {
const char* const cannotWrite = "Cannot write file '%s': %s.";
const char* const cannotWriteStandardOutput = "Cannot write standard output: %s.";
}  // namespace messages

struct Output {
  std::string name;       // as the user gave it: the one named in messages
  std::string target;     // the file the temporary replaces
  std::string temporary;  // empty when written directly
  int slot = -1;          // its entry in `temporaries`
  int fd = -1;
  std::FILE* stream = nullptr;
  int error = 0;  // errno of the first failed write or close
};

std::vector<std::unique_ptr<Output>> outputs;  // the cookies point into these

// The temporary names the signal handlers remove: a fixed table of C
// strings, as a handler may neither allocate nor take a lock. A slot is
// cleared before its name is renamed or freed.
constexpr int maxTemporaries = 64;
std::atomic<char*> temporaries[maxTemporaries];
std::atomic<int> temporaryCount{0};

void removeTemporaries() {
  const int count = temporaryCount.load();
  for (int i = 0; i < count; ++i)
    if (char* name = temporaries[i].exchange(nullptr)) unlink(name);
}

void forget(Output& out) {
  if (out.slot >= 0) std::free(temporaries[out.slot].exchange(nullptr));
  out.slot = -1;
}

const int interruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void onInterrupt(int signal) {
  removeTemporaries();
  eraseProgressLineOnSignal();
  // Ends by the signal itself, so that the parent sees how the run ended.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

// Holds the interrupt signals back while a temporary file is created and
// registered, so that none is left behind unnamed.
class InterruptsHeld {
 public:
  InterruptsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : interruptSignals) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t before_;
};

ssize_t writeCookie(void* cookie, const char* data, std::size_t size) {
  Output& out = *static_cast<Output*>(cookie);
  std::size_t done = 0;
  while (done < size) {
    ssize_t wrote = ::write(out.fd, data + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (!out.error) out.error = wrote < 0 ? errno : EIO;
      return -1;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return static_cast<ssize_t>(size);
}

int closeCookie(void* cookie) {
  Output& out = *static_cast<Output*>(cookie);
  int status = ::close(out.fd);
  if (status != 0 && !out.error) out.error = errno;
  out.fd = -1;
  return status;
}

[[noreturn]] void writeFailed(const Output& out) {
  Exit(strFormat(messages::cannotWrite, out.name.c_str(), std::strerror(out.error)));
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Devices and process descriptors named by a path (/dev/stdout, /dev/fd/3,
// /proc/self/fd/1) may stand for a regular file the shell opened: written
// through, never replaced. /dev/shm holds ordinary files.
bool devicePath(const std::string& path) {
  return (startsWith(path, "/dev/") && !startsWith(path, "/dev/shm/")) ||
         startsWith(path, "/proc/");
}

// Where the rename goes: the file a symbolic link points to, so the link
// stays; empty when `name` must be written directly (it is not a regular
// file, or it names a device or a process's descriptor by a path).
std::string renameTarget(const std::string& name) {
  if (devicePath(name)) return "";
  std::string target = name;
  struct stat link {};
  if (lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // Every hop of the chain is looked at: a link to /dev/stdout resolves to
    // whatever file standard output is.
    std::string hop = name;
    for (int depth = 0; depth < 40 && lstat(hop.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
         ++depth) {
      char next[PATH_MAX];
      ssize_t size = readlink(hop.c_str(), next, sizeof next - 1);
      if (size < 0) break;
      std::string to(next, static_cast<std::size_t>(size));
      std::size_t slash = hop.rfind('/');
      if (to[0] != '/' && slash != std::string::npos) to = hop.substr(0, slash + 1) + to;
      if (devicePath(to)) return "";
      hop = to;
    }
    char resolved[PATH_MAX];
    if (!realpath(name.c_str(), resolved)) return "";  // a dangling link: written through
    target = resolved;
    if (devicePath(target)) return "";
  }
  struct stat status {};
  if (stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return "";
  return target;
}

// The bits a file created by fopen would get: 0666 less the umask.
mode_t creationMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Copies `from` into the descriptor; false with errno set on failure.
bool copyInto(int to, const std::string& from) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  std::vector<char> block(1 << 16);
  for (;;) {
    ssize_t got = ::read(in, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      int error = errno;
      ::close(in);
      errno = error;
      return got == 0;
    }
    for (ssize_t done = 0; done < got;) {
      ssize_t wrote = ::write(to, block.data() + done, static_cast<std::size_t>(got - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) {
        int error = errno;
        ::close(in);
        errno = error;
        return false;
      }
      done += wrote;
    }
  }
}

// Creates the temporary file beside out.target with the permissions (and,
// run as root, the owner) of the file it replaces. Ends the run on failure;
// false when the folder takes no new file but the existing target may be
// written: then it is written in place, as before temporaries.
bool openTemporary(Output& out, bool append) {
  struct stat existing {};
  bool exists = stat(out.target.c_str(), &existing) == 0;
  // Replacing by a rename would succeed where writing the file would not.
  if (exists && access(out.target.c_str(), W_OK) != 0) cannotOpen(out.name, errno);
  std::size_t slash = out.target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : out.target.substr(0, slash);
  if (folder.empty()) folder = "/";
  std::string base = slash == std::string::npos ? out.target : out.target.substr(slash + 1);
  std::string pattern = folder + "/." + base.substr(0, 200) + ".dendrix-XXXXXX";
  if (temporaryCount.load() >= maxTemporaries) cannotOpen(out.name, EMFILE);
  {
    InterruptsHeld held;
    out.fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (out.fd < 0) {
      int error = errno;
      if (error == EACCES && exists) return false;
      cannotOpen(out.name, error);
    }
    out.temporary = pattern;
    out.slot = temporaryCount.load();
    temporaries[out.slot].store(strdup(pattern.c_str()));
    temporaryCount.store(out.slot + 1);
  }
  if (exists) {
    if (fchmod(out.fd, existing.st_mode & 07777) != 0) cannotOpen(out.name, errno);
    if (geteuid() == 0 && fchown(out.fd, existing.st_uid, existing.st_gid) != 0) {
      // Root may be refused by the file system; the file stays root's.
    }
  } else if (fchmod(out.fd, creationMode()) != 0) {
    cannotOpen(out.name, errno);
  }
  if (append && exists && !copyInto(out.fd, out.target)) cannotOpen(out.name, errno);
  return true;
}

}  // namespace

std::FILE* openOutput(const std::string& name, const std::string& mode) {
  bool append = mode == "a";
  auto out = std::make_unique<Output>();
  out->name = name;
  out->target = renameTarget(name);
  if (!out->target.empty() && !openTemporary(*out, append)) out->target.clear();
  if (out->target.empty()) {
    out->fd =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
    if (out->fd < 0) cannotOpen(name, errno);
  }
  cookie_io_functions_t functions{};
  functions.write = writeCookie;
  functions.close = closeCookie;
  out->stream = fopencookie(out.get(), "w", functions);
  if (!out->stream) cannotOpen(name, errno ? errno : ENOMEM);
  outputs.push_back(std::move(out));
  return outputs.back()->stream;
}

void checkOutputs() {
  for (const auto& out : outputs) {
    if (out->stream) std::fflush(out->stream);
    if (out->error) writeFailed(*out);
  }
}

void commitOutputs() {
  // Every file complete and standard output sound before any target
  // changes: a run that fails here leaves every earlier result.
  for (const auto& out : outputs) {
    if (!out->stream) continue;
    std::fflush(out->stream);
    std::fclose(out->stream);  // the cookie records a failure of close
    out->stream = nullptr;
    if (out->error) writeFailed(*out);
  }
  checkStandardOutput();
  // A signal now would find some names already moved: it waits until all are.
  InterruptsHeld held;
  for (const auto& out : outputs) {
    if (out->temporary.empty()) continue;
    forget(*out);
    if (std::rename(out->temporary.c_str(), out->target.c_str()) != 0) {
      out->error = errno;
      unlink(out->temporary.c_str());
      writeFailed(*out);
    }
    out->temporary.clear();
  }
  outputs.clear();
}

void discardOutputs() {
  // A signal now would find a name freed: it waits until all are removed.
  InterruptsHeld held;
  for (const auto& out : outputs) {
    if (out->slot < 0) continue;
    if (char* name = temporaries[out->slot].exchange(nullptr)) {
      unlink(name);
      std::free(name);
    }
    out->slot = -1;
    out->temporary.clear();
  }
}

void installInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : interruptSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : interruptSignals) {
    struct sigaction before {};
    sigaction(signal, nullptr, &before);
    // A signal the parent chose to ignore (nohup, a shell's background job)
    // stays ignored.
    if (before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

void checkStandardOutput() {
  errno = 0;
  bool failed = std::fflush(stdout) != 0;
  int error = errno;
  if (failed || std::ferror(stdout))
    Exit(strFormat(messages::cannotWriteStandardOutput, std::strerror(error ? error : EIO)));
}

void writeStandardOutput(const std::string& text) {
  // A text larger than the buffer fails inside fputs, whose reason a later
  // flush no longer knows.
  errno = 0;
  if (std::fputs(text.c_str(), stdout) == EOF) {
    int error = errno;
    Exit(strFormat(messages::cannotWriteStandardOutput, std::strerror(error ? error : EIO)));
  }
  checkStandardOutput();
}

}  // namespace dendrix
