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

#include "core/fatal.h"
#include "core/format.h"
#include "core/open_file.h"
#include "core/progress.h"

namespace dendrix {

namespace {

// Messages of this module, by condition.
namespace messages {
const char* const cannotWrite = "Cannot write file '%s': %s.";
const char* const cannotWriteStandardOutput = "Cannot write standard output: %s.";
const char* const cannotLock = "Cannot lock file '%s' to append to it: %s.";
}  // namespace messages

struct Output {
  std::string name;       // as the user gave it: the one named in messages
  std::string target;     // the file the temporary replaces
  std::string temporary;  // empty when written directly
  int slot = -1;          // its entry in `temporaries`
  int fd = -1;
  std::FILE* stream = nullptr;
  bool console = false;  // `stream` is standard output or error itself: flushed, never closed
  int error = 0;         // errno of the first failed write or close
  // Appending: the temporary holds this run's bytes only. At the end, with
  // the target locked, `merged` is made of the target as it is then and
  // those bytes, and replaces it; the lock is held until the rename.
  bool appending = false;
  std::string merged;
  int mergedSlot = -1;
  int lockFd = -1;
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

void forgetSlot(int& slot) {
  if (slot >= 0) std::free(temporaries[slot].exchange(nullptr));
  slot = -1;
}

void forget(Output& out) { forgetSlot(out.slot); }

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

// Whether `name` spells descriptor `fd` of this process itself.
bool spellsDescriptor(const std::string& name, int fd) {
  const char* const streams[] = {"stdin", "stdout", "stderr"};
  const std::string number = std::to_string(fd);
  return name == std::string("/dev/") + streams[fd] || name == "/dev/fd/" + number ||
         name == "/proc/self/fd/" + number;
}

// Standard output or error when `name` is the file that descriptor already
// is (/dev/stdout, /dev/fd/1, /proc/self/fd/1, a link to one, or the file's
// own name): the run writes it through that one stream, in order with every
// other line written there, instead of opening it again, which would
// truncate a file the shell opened for appending and write over the lines
// before it. Null when it is neither.
std::FILE* consoleStreamFor(const std::string& name) {
  struct stat named {};
  if (stat(name.c_str(), &named) != 0) return nullptr;
  const int order[2][2] = {{STDOUT_FILENO, STDERR_FILENO}, {STDERR_FILENO, STDOUT_FILENO}};
  for (int fd : order[spellsDescriptor(name, STDERR_FILENO) ? 1 : 0]) {
    struct stat opened {};
    if (fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
      return fd == STDOUT_FILENO ? stdout : stderr;
  }
  return nullptr;
}

// Flushes a console output, remembering the reason of a failure.
void flushConsole(Output& out) {
  errno = 0;
  const bool failed = std::fflush(out.stream) != 0 || std::ferror(out.stream);
  if (failed && !out.error) out.error = errno ? errno : EIO;
}

// The bits a file created by fopen would get: 0666 less the umask.
mode_t creationMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Copies what is left of descriptor `from` into `to`; false with errno set
// on failure.
bool copyDescriptor(int to, int from) {
  std::vector<char> block(1 << 16);
  for (;;) {
    ssize_t got = ::read(from, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    for (ssize_t done = 0; done < got;) {
      ssize_t wrote = ::write(to, block.data() + done, static_cast<std::size_t>(got - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) return false;
      done += wrote;
    }
  }
}

// Copies the file `from` into the descriptor; false with errno set on failure.
bool copyInto(int to, const std::string& from) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const bool copied = copyDescriptor(to, in);
  const int error = errno;
  ::close(in);
  errno = error;
  return copied;
}

// A new temporary file beside `target`, registered for removal on a signal:
// its descriptor, or -1 with errno set.
int createTemporary(const std::string& target, std::string& name, int& slot) {
  std::size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
  if (folder.empty()) folder = "/";
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string pattern = folder + "/." + base.substr(0, 200) + ".dendrix-XXXXXX";
  if (temporaryCount.load() >= maxTemporaries) {
    errno = EMFILE;
    return -1;
  }
  InterruptsHeld held;
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  name = pattern;
  slot = temporaryCount.load();
  temporaries[slot].store(strdup(pattern.c_str()));
  temporaryCount.store(slot + 1);
  return fd;
}

// Gives the descriptor the permissions (and, run as root, the owner) of the
// file it will replace.
bool takeModeOf(int fd, const struct stat& existing) {
  if (fchmod(fd, existing.st_mode & 07777) != 0) return false;
  if (geteuid() == 0 && fchown(fd, existing.st_uid, existing.st_gid) != 0) {
    // Root may be refused by the file system; the file stays root's.
  }
  return true;
}

// Takes the advisory lock of the file at `path` (created empty when it does
// not exist yet), waiting while another run holds it: the descriptor that
// holds the lock, or -1 with errno set. A run that held it may have renamed
// a new file into place meanwhile: then the file now at the path is locked.
// A POSIX record lock, which network file systems honour; any descriptor of
// the file this process closes releases it, so the file is read through this
// one.
int lockFile(const std::string& path) {
  for (;;) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, creationMode());
    if (fd < 0) return -1;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    int status;
    while ((status = fcntl(fd, F_SETLKW, &lock)) != 0 && errno == EINTR) {
    }
    struct stat locked {
    }, named{};
    if (status == 0 && fstat(fd, &locked) == 0 && stat(path.c_str(), &named) == 0 &&
        locked.st_dev == named.st_dev && locked.st_ino == named.st_ino)
      return fd;
    const int error = errno;
    ::close(fd);
    if (status != 0) {
      errno = error;
      return -1;
    }
  }
}

[[noreturn]] void lockFailed(const Output& out, int error) {
  Exit(strFormat(messages::cannotLock, out.name.c_str(), std::strerror(error)));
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
  out.fd = createTemporary(out.target, out.temporary, out.slot);
  if (out.fd < 0) {
    int error = errno;
    if (error == EACCES && exists) return false;
    cannotOpen(out.name, error);
  }
  if (exists ? !takeModeOf(out.fd, existing) : fchmod(out.fd, creationMode()) != 0)
    cannotOpen(out.name, errno);
  if (append) {
    out.appending = true;
    // A file system without locks is refused now, before the run's work.
    if (exists) {
      int fd = lockFile(out.target);
      if (fd < 0) lockFailed(out, errno);
      ::close(fd);
    }
  }
  return true;
}

// Appending runs that end together each take the target as it is when they
// end, under its lock, so that every run's bytes land (in the order the runs
// end) instead of the last rename replacing the others'. Makes out.merged,
// the target followed by this run's bytes, and keeps the lock in out.lockFd.
void mergeUnderLock(Output& out) {
  out.lockFd = lockFile(out.target);
  if (out.lockFd < 0) lockFailed(out, errno);
  struct stat locked {};
  if (fstat(out.lockFd, &locked) != 0) lockFailed(out, errno);
  int fd = createTemporary(out.target, out.merged, out.mergedSlot);
  if (fd < 0) cannotOpen(out.name, errno);
  bool copied =
      takeModeOf(fd, locked) && copyDescriptor(fd, out.lockFd) && copyInto(fd, out.temporary);
  int error = errno;
  if (::close(fd) != 0 && copied) {
    copied = false;
    error = errno;
  }
  if (!copied) {
    out.error = error;
    writeFailed(out);
  }
}

}  // namespace

std::FILE* openOutput(const std::string& name, const std::string& mode) {
  bool append = mode == "a";
  auto out = std::make_unique<Output>();
  out->name = name;
  if (std::FILE* console = consoleStreamFor(name)) {
    out->stream = console;
    out->console = true;
    outputs.push_back(std::move(out));
    return console;
  }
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
    if (out->console)
      flushConsole(*out);
    else if (out->stream)
      std::fflush(out->stream);
    if (out->error) writeFailed(*out);
  }
}

void commitOutputs() {
  // Every file complete and standard output sound before any target
  // changes: a run that fails here leaves every earlier result.
  for (const auto& out : outputs) {
    if (!out->stream) continue;
    if (out->console) {
      flushConsole(*out);
    } else {
      std::fflush(out->stream);
      std::fclose(out->stream);  // the cookie records a failure of close
    }
    out->stream = nullptr;
    if (out->error) writeFailed(*out);
  }
  checkStandardOutput();
  // The targets appended to are taken as they are now, each under its lock
  // (in one order for every run, so that two runs appending to the same
  // files do not wait for each other).
  for (const auto& out : outputs)
    if (out->appending && !out->temporary.empty()) mergeUnderLock(*out);
  // A signal now would find some names already moved: it waits until all are.
  InterruptsHeld held;
  for (const auto& out : outputs) {
    if (out->temporary.empty()) continue;
    forget(*out);
    const std::string& from = out->appending ? out->merged : out->temporary;
    forgetSlot(out->mergedSlot);
    if (std::rename(from.c_str(), out->target.c_str()) != 0) {
      out->error = errno;
      unlink(from.c_str());
      if (out->appending) unlink(out->temporary.c_str());
      writeFailed(*out);
    }
    if (out->appending) unlink(out->temporary.c_str());
    out->temporary.clear();
    // Released once the new file is in place: a run waiting for the lock
    // then finds the new file and locks that.
    if (out->lockFd >= 0) ::close(out->lockFd);
    out->lockFd = -1;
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
