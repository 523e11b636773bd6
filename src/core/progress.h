// Live progress of the long phases of a run (distances, insertion, NNI, SPR,
// TBR, bootstrap replicates) on a terminal: one line on standard error,
//   " . <phase>: <done> of <total> <unit>, <left> to go, <elapsed>"
//   " . <phase>: <done> <unit>, <elapsed>"      (when the total is unknown)
// redrawn at most five times a second by a thread of its own, drawn with its
// last count and erased when the phase ends. Nothing is written unless the driver turned the line
// on (standard error is a terminal, and neither --quiet nor -v was given), so files, pipes and
// standard output never see a byte of it.
//
// The algorithms only call progressStep() where a unit of work ends (a taxon
// inserted, an interchange made, a pair measured): a relaxed atomic load and
// a branch when no line is shown, whichever thread calls it.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "core/run_scope.h"

namespace dendrix {

// Turns the line on or off for the phases that follow. The thread that calls
// it is the one whose phases are shown; phases opened on other threads
// (replicates analysed beside others) show nothing.
void setProgressShown(bool shown);

namespace progress_detail {
extern std::atomic<bool> stepsCounted;
extern std::atomic<long> steps;
}  // namespace progress_detail

// `count` units of work of the phase shown done, from any thread. A unit's
// end is also where an analysis may be stopped (checkForStop).
inline void progressStep(long count = 1) {
  if (progress_detail::stepsCounted.load(std::memory_order_relaxed))
    progress_detail::steps.fetch_add(count, std::memory_order_relaxed);
  checkForStop();
}

// Erases the line, if one is shown, before other text goes to the terminal
// (a warning, a failure); a live phase draws it again at its next tick.
void clearProgressLine();
// Erases the line for good: the run is ending on a failure.
void stopProgressLine();
// The same from a signal handler: one write(2), no lock, no allocation. The
// ticker may draw once more before the signal ends the process.
void eraseProgressLineOnSignal();

// A phase shown for its lifetime. `total` is the count of units the phase
// will do, 0 when unknown. With `countsSteps` the count shown is that of
// progressStep(); otherwise the phase counts its own `advance` calls (a
// phase whose inner work has steps of its own, as replicates do). A phase
// opened while another is shown is silent and drops the steps of its work.
// With `shown` false the phase is silent as a nested one is, and so is
// every phase inside it (a caller that draws a display of its own there).
struct ProgressPhase {
  ProgressPhase(std::string label, long total, std::string unit, bool countsSteps = true,
                bool shown = true);
  ~ProgressPhase();
  ProgressPhase(const ProgressPhase&) = delete;
  ProgressPhase& operator=(const ProgressPhase&) = delete;

  void advance(long count = 1);

  struct Line;

 private:
  std::unique_ptr<Line> line_;  // null for a silent phase
  bool outerCounted_ = false;   // the steps state of the phase this one is inside
  bool nested_ = false;
};

// The line a phase shows (without the leading carriage return and the
// erase that follows it), for `elapsed` whole seconds.
std::string progressText(const std::string& label, long done, long total, const std::string& unit,
                         long elapsed);

// `text` cut to fit a terminal `columns` wide without reaching its last
// column (where a terminal wraps, and the next carriage return would then
// leave the first part behind); as it stands when `columns` is 0 (unknown).
std::string fitToColumns(const std::string& text, int columns);

// True when standard output and standard error are the same terminal: text
// drawn on standard output would meet the line there.
bool standardOutputSharesTheLine();

}  // namespace dendrix
