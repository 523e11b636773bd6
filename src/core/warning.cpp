/*
 * Routes each warning to the first taker: the thread's innermost WarningsGathered, then the open
 * run scope's receiver, then standard output. Gatherers form a per-thread stack through outer_, so
 * they must end in reverse order of creation. Their lines() turns the counts into text, which the
 * owner has to fetch before the gatherer is destroyed, since nothing is written then.
 */
#include "core/warning.h"

#include "core/progress.h"
#include "core/run_scope.h"

namespace dendrix {

namespace {
thread_local WarningsGathered* gathered = nullptr;
}  // namespace

void Warning(const std::string& message) {
  if (gathered) {
    gathered->add(message, nullptr, 1);
    return;
  }
  const RunScope* scope = openRunScope();
  // A scope without a receiver falls through to standard output.
  if (scope && scope->warning) {
    scope->warning(message);
    return;
  }
  clearProgressLine();
  std::printf("\n Warning: %s\n", message.c_str());
}

void Warning(const std::string& message, const WarningKind& kind, long count) {
  if (gathered)
    gathered->add("", &kind, count);
  else
    Warning(message);
}

WarningsGathered::WarningsGathered() : outer_(gathered) { gathered = this; }
WarningsGathered::~WarningsGathered() { gathered = outer_; }

void WarningsGathered::add(const std::string& text, const WarningKind* kind, long count) {
  // The search is linear, and first-come order is what lines() reports.
  for (Entry& entry : entries_)
    if (entry.kind == kind && (kind || entry.text == text)) {
      entry.count += count;
      return;
    }
  entries_.push_back({kind ? "" : text, kind, count});
}

std::vector<std::string> WarningsGathered::lines() const {
  std::vector<std::string> lines;
  for (const Entry& entry : entries_) {
    if (entry.count <= 0) continue;
    if (entry.kind)
      lines.push_back(std::to_string(entry.count) + " " +
                      (entry.count == 1 ? entry.kind->one : entry.kind->many));
    else if (entry.count == 1)
      lines.push_back(entry.text);
    else
      lines.push_back(entry.text + " (" + std::to_string(entry.count) + " times)");
  }
  return lines;
}

}  // namespace dendrix
