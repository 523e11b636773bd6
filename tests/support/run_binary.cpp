/*
 * Runs a program in a forked child with its three standard streams on pipes, and returns what it
 * wrote and how it ended. Both run functions hand runChild a callable that replaces the child
 * process; it must not return, or the child would run on into the parent's code. The parent feeds
 * the input and collects both outputs in one poll loop, and reaps the child only after both
 * outputs have ended.
 */
#include "run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tree_fixtures.h"

namespace dendrix::testing {

namespace {

[[noreturn]] void execProgram(const std::vector<std::string>& argv, const std::string& workdir) {
  // The directory changes first, so a relative argv[0] is resolved against workdir; execv does not
  // search PATH.
  if (chdir(workdir.c_str()) != 0) _exit(127);
  std::vector<char*> pointers;
  for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
  pointers.push_back(nullptr);
  execv(pointers[0], pointers.data());
  _exit(127);
}

template <class Exec>
RunResult runChild(const std::string& input, Exec exec) {
  int in[2], out[2], err[2];
  RunResult result;
  if (pipe(in) || pipe(out) || pipe(err)) return result;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // This includes the child's copy of in[1]: while it stayed open, the child would never see the
    // end of its own input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    exec();
  }
  // While the parent held the write ends of the outputs, its reads would never report their end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Feed the input and drain both outputs together so that no pipe fills up.
  std::size_t written = 0;
  int inFd = in[1];
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  } else {
    // A blocking write larger than the pipe's free room would stall here while the child waits for
    // its output to be drained.
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  bool outOpen = true, errOpen = true;
  char buffer[65536];
  while (outOpen || errOpen) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    poll(fds, inFd >= 0 ? 3 : 2, 1000);
    if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t k = write(inFd, input.data() + written, input.size() - written);
      if (k > 0) written += static_cast<std::size_t>(k);
      if (k < 0 || written == input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
    for (int s = 0; s < 2; ++s) {
      bool& open = s == 0 ? outOpen : errOpen;
      // A hang-up can arrive with data still in the pipe, so only a read that returns nothing ends
      // the stream.
      if (!open || !(fds[s].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t k = read(fds[s].fd, buffer, sizeof buffer);
      if (k <= 0) {
        open = false;
      } else {
        (s == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(k));
      }
    }
  }
  if (inFd >= 0) close(inFd);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace

RunResult runDendrix(const std::vector<std::string>& args, const std::string& workdir,
                     const std::string& input) {
  return runChild(input, [&] { execDendrix(args, workdir); });
}

RunResult runProgram(const std::vector<std::string>& argv, const std::string& workdir,
                     const std::string& input) {
  return runChild(input, [&] { execProgram(argv, workdir); });
}

void execDendrix(const std::vector<std::string>& args, const std::string& workdir) {
  // No allocation between fork and exec: another thread of the parent (a
  // test's FIFO reader, say) may have held the allocator's lock when the
  // process forked, and the child would wait for it for ever (the
  // sanitizer's allocator spins: a test hung once in twenty runs).
  constexpr std::size_t most = 256;
  // Two slots beyond the arguments: the program path first and the null pointer last, at index 257
  // for 256 arguments.
  char* argv[most + 2];
  if (args.size() > most || chdir(workdir.c_str()) != 0) _exit(127);
  argv[0] = const_cast<char*>(DENDRIX_BINARY);
  for (std::size_t k = 0; k < args.size(); ++k) argv[k + 1] = const_cast<char*>(args[k].c_str());
  argv[args.size() + 1] = nullptr;
  execv(DENDRIX_BINARY, argv);
  _exit(127);
}

std::string makeTempDir() {
  char name[] = "/tmp/dendrix_e2e_XXXXXX";
  const char* dir = mkdtemp(name);
  return dir ? dir : "";
}

std::string copyFixture(const std::string& name, const std::string& dir) {
  // Only the last path component is kept: "a/b.txt" becomes dir/b.txt, replacing an earlier copy
  // of that name.
  std::filesystem::path target =
      std::filesystem::path(dir) / std::filesystem::path(name).filename();
  std::filesystem::copy_file(std::filesystem::path(DENDRIX_TEST_DATA) / name, target,
                             std::filesystem::copy_options::overwrite_existing);
  return target.string();
}

}  // namespace dendrix::testing
