/*
 * Runs the binary in a session of its own on a new pseudo-terminal and plays the user from the
 * master side. Modes and width are set before the fork, so the child finds them in place. One poll
 * loop then types the input and collects the output until the child's side closes, polling fails
 * or the deadline passes.
 */
#include "run_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace dendrix::testing {

RunResult runInTerminal(const std::vector<std::string>& args, const std::string& workdir,
                        const std::string& input, int timeoutSeconds, const std::string& stdoutPath,
                        const std::string& interruptWhen, int columns) {
  RunResult result;
  // Stands for every return up to a failed fork; once a child exists the status becomes -1 and
  // then its exit status.
  result.status = noTerminal;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    if (master >= 0) close(master);
    return result;
  }
  const char* slaveName = ptsname(master);
  int slave = slaveName ? open(slaveName, O_RDWR | O_NOCTTY) : -1;
  if (slave < 0) {
    close(master);
    return result;
  }
  termios settings{};
  if (tcgetattr(slave, &settings) == 0) {
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST | ONLCR);
    tcsetattr(slave, TCSANOW, &settings);
  }
  if (columns > 0) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(slave, TIOCSWINSZ, &size);
  }
  pid_t pid = fork();
  if (pid == 0) {
    // Only a session leader without a controlling terminal can take one, so this must precede
    // TIOCSCTTY.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(slave);
    if (!stdoutPath.empty()) {
      int file = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (file < 0) _exit(127);
      dup2(file, 1);
      close(file);
    }
    close(master);
    execDendrix(args, workdir);
  }
  // An open slave in the parent would keep the master from reporting the end of the child's side.
  close(slave);
  if (pid < 0) {
    close(master);
    return result;
  }
  result.status = -1;
  std::size_t written = 0;
  bool interrupted = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  char buffer[4096];
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    short events = POLLIN;
    // Asked for only while input remains; a writable master would otherwise wake poll at once on
    // every round.
    if (written < input.size()) events |= POLLOUT;
    pollfd fd{master, events, 0};
    // The 200 ms limit brings the loop back to the deadline check even when the child is silent.
    if (poll(&fd, 1, 200) < 0 && errno != EINTR) break;
    if ((fd.revents & POLLOUT) && written < input.size()) {
      ssize_t k = write(master, input.data() + written, input.size() - written);
      if (k > 0) written += static_cast<std::size_t>(k);
    }
    if (fd.revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t k = read(master, buffer, sizeof buffer);
      if (k <= 0) break;  // EIO once the child's side is closed
      result.out.append(buffer, static_cast<std::size_t>(k));
      // The whole output is searched, so a text split across two reads is still found.
      if (!interruptWhen.empty() && !interrupted &&
          result.out.find(interruptWhen) != std::string::npos) {
        kill(pid, SIGINT);
        interrupted = true;
      }
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace dendrix::testing
