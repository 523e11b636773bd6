// Warnings: a line on standard output, and the run goes on. A bootstrap
// replicate gathers its warnings into short counts instead.
#pragma once

#include <string>
#include <vector>

namespace dendrix {

// "\n Warning: <message>\n" on standard output; the run goes on. Inside a
// run scope with a warning receiver (run_scope.h), the message goes there.
void Warning(const std::string& message);

// A kind of warning that a pass reporting in short counts instead of
// listing: "distance set to 5" / "distances set to 5".
struct WarningKind {
  const char* one;
  const char* many;
};
// Writes `message` as Warning does; inside a WarningsGathered scope adds
// `count` to its kind instead.
void Warning(const std::string& message, const WarningKind& kind, long count = 1);

// While one lives on a thread, the warnings given on that thread are
// gathered instead of written: each kind into one count, each other text
// once with how often it came. A bootstrap replicate reports its warnings
// this way, one line per kind, where its data set's own pass lists them.
class WarningsGathered {
 public:
  WarningsGathered();
  ~WarningsGathered();
  WarningsGathered(const WarningsGathered&) = delete;
  WarningsGathered& operator=(const WarningsGathered&) = delete;

  // One line per kind or text, in the order each first came: "12 distances
  // set to 5", "<text>", "<text> (3 times)".
  std::vector<std::string> lines() const;

  void add(const std::string& text, const WarningKind* kind, long count);

 private:
  struct Entry {
    std::string text;  // a warning without a kind
    const WarningKind* kind = nullptr;
    long count = 0;
  };
  std::vector<Entry> entries_;
  WarningsGathered* outer_;
};

}  // namespace dendrix
