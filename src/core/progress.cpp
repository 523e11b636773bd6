#include "core/progress.h"

#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <thread>

#include "core/format.h"
#include "core/utf8.h"

namespace dendrix {

namespace progress_detail {
std::atomic<bool> stepsCounted{false};
std::atomic<long> steps{0};
}  // namespace progress_detail

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto tick = std::chrono::milliseconds(200);
const char* const eraseLine = "\r\033[K";

// Set by the display thread only.
bool shown = false;
std::thread::id displayThread;
int depth = 0;  // phases open on the display thread

std::mutex drawing;  // one writer of the line at a time
// Written under `drawing`; atomic so that a signal handler may read it.
std::atomic<bool> lineOnScreen{false};
std::atomic<bool> stopped{false};
// Set around a redraw's write, so that an interrupt's erase can wait for it
// to land first instead of being overwritten by its tail.
std::atomic<bool> drawingNow{false};

void writeToTerminal(const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t k = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
    if (k <= 0) return;  // a terminal that went away takes no progress
    written += static_cast<std::size_t>(k);
  }
}

// The width of the terminal on standard error, read at every draw so that
// a resized window is followed; 0 when unknown.
int terminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

std::string clockText(long seconds) {
  if (seconds >= 3600)
    return strFormat("%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return strFormat("%ld:%02ld", seconds / 60, seconds % 60);
}

}  // namespace

struct ProgressPhase::Line {
  std::string label;
  std::string unit;
  long total = 0;
  bool countsSteps = true;
  std::atomic<long> own{0};
  Clock::time_point start = Clock::now();
  std::mutex waiting;
  std::condition_variable wake;
  bool ended = false;  // guarded by `waiting`
  std::thread ticker;

  // The first draw, as the phase starts, shows no time gone whatever the
  // machine's load.
  void draw(bool first = false) {
    long done = countsSteps ? progress_detail::steps.load(std::memory_order_relaxed)
                            : own.load(std::memory_order_relaxed);
    long elapsed =
        first ? 0
              : static_cast<long>(
                    std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count());
    std::string text =
        "\r" + fitToColumns(progressText(label, done, total, unit, elapsed), terminalColumns()) +
        "\033[K";
    std::lock_guard<std::mutex> lock(drawing);
    drawingNow.store(true);
    if (!stopped.load()) {
      // Marked before the bytes go out: an interrupt that comes as they
      // appear must still erase them.
      lineOnScreen = true;
      writeToTerminal(text);
    }
    drawingNow.store(false);
  }

  void run() {
    // The interrupt handler runs on the main thread, never between this
    // thread's check of `stopped` and its write.
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&interrupts, signal);
    pthread_sigmask(SIG_BLOCK, &interrupts, nullptr);
    std::unique_lock<std::mutex> lock(waiting);
    while (!wake.wait_for(lock, tick, [this] { return ended; })) draw();
  }
};

void setProgressShown(bool on) {
  shown = on;
  displayThread = std::this_thread::get_id();
}

std::string progressText(const std::string& label, long done, long total, const std::string& unit,
                         long elapsed) {
  std::string text = " . " + label + ": ";
  if (total > 0) {
    long left = total > done ? total - done : 0;
    text += strFormat("%ld of %ld %s, %ld to go, ", done, total, unit.c_str(), left);
  } else if (!unit.empty()) {
    text += strFormat("%ld %s, ", done, unit.c_str());
  }
  return text + clockText(elapsed);
}

std::string fitToColumns(const std::string& text, int columns) {
  if (columns <= 0 || text.size() < static_cast<std::size_t>(columns)) return text;
  return cutAtCharacter(text, static_cast<std::size_t>(columns - 1));
}

bool standardOutputSharesTheLine() {
  struct stat out {
  }, err{};
  return isatty(STDOUT_FILENO) && isatty(STDERR_FILENO) && fstat(STDOUT_FILENO, &out) == 0 &&
         fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
}

void clearProgressLine() {
  std::lock_guard<std::mutex> lock(drawing);
  if (lineOnScreen) writeToTerminal(eraseLine);
  lineOnScreen = false;
}

void eraseProgressLineOnSignal() {
  // No redraw starts after this; one already writing is given up to a tenth
  // of a second to finish (nanosleep may be called from a signal handler).
  stopped.store(true);
  for (int wait = 0; wait < 100 && drawingNow.load(); ++wait) {
    timespec millisecond{0, 1000000};
    nanosleep(&millisecond, nullptr);
  }
  if (lineOnScreen.exchange(false)) {
    ssize_t written = ::write(STDERR_FILENO, eraseLine, std::strlen(eraseLine));
    (void)written;  // nothing is left to do about a terminal that failed
  }
}

void stopProgressLine() {
  stopped.store(true);
  clearProgressLine();
}

ProgressPhase::ProgressPhase(std::string label, long total, std::string unit, bool countsSteps,
                             bool shownHere) {
  if (!shown || std::this_thread::get_id() != displayThread) return;
  if (depth++ > 0 || !shownHere) {
    // Inside a phase already shown: its work's steps are not the outer ones.
    nested_ = true;
    outerCounted_ = progress_detail::stepsCounted.exchange(false);
    return;
  }
  line_ = std::make_unique<Line>();
  line_->label = std::move(label);
  line_->unit = std::move(unit);
  line_->total = total;
  line_->countsSteps = countsSteps;
  progress_detail::steps.store(0);
  progress_detail::stepsCounted.store(countsSteps);
  line_->draw(true);
  line_->ticker = std::thread([line = line_.get()] { line->run(); });
}

ProgressPhase::~ProgressPhase() {
  if (nested_) {
    progress_detail::stepsCounted.store(outerCounted_);
    --depth;
    return;
  }
  if (!line_) return;
  {
    std::lock_guard<std::mutex> lock(line_->waiting);
    line_->ended = true;
  }
  line_->wake.notify_one();
  line_->ticker.join();
  progress_detail::stepsCounted.store(false);
  // The phase's last count, drawn and erased at once: it says what the phase
  // did, for the record of the terminal's bytes.
  if (std::uncaught_exceptions() == 0) line_->draw();
  clearProgressLine();
  depth = 0;
}

void ProgressPhase::advance(long count) {
  if (line_) line_->own.fetch_add(count, std::memory_order_relaxed);
}

}  // namespace dendrix
