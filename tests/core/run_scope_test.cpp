#include "core/run_scope.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/parallel.h"
#include "core/progress.h"
#include "core/warning.h"

namespace dendrix {
namespace {

// A memory stream for a scope's detail lines.
struct Captured {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* file = open_memstream(&text, &size);
  ~Captured() {
    if (file) std::fclose(file);
    std::free(text);
  }
  std::string contents() {
    std::fflush(file);
    return std::string(text, size);
  }
};

// What a thread of an analysis sees of its scope.
struct Seen {
  bool verbose = false;
  bool quiet = false;
  const RunScope* scope = nullptr;
  locale_t locale = static_cast<locale_t>(0);
};

Seen seenHere() { return {logVerbose(), logQuiet(), currentRunScope(), uselocale(nullptr)}; }

// One analysis: its workers, in a parallel loop and in a team, log, warn and
// report what they see.
struct Analysis {
  RunScope scope;
  Captured log;
  std::mutex lock;
  std::vector<std::string> warnings;
  std::vector<Seen> seen;

  explicit Analysis(LogLevel level, locale_t numbers) {
    scope.level = level;
    scope.logStream = log.file;
    scope.numbers = numbers;
    scope.warning = [this](const std::string& message) {
      std::lock_guard<std::mutex> hold(lock);
      warnings.push_back(message);
    };
  }

  void record(const std::string& tag) {
    logText("%s\n", tag.c_str());
    Warning(tag);
    std::lock_guard<std::mutex> hold(lock);
    seen.push_back(seenHere());
  }

  void run(const std::string& name) {
    RunScopeGuard inScope(&scope);
    record(name + " caller");
    parallelFor(
        8, 4, [&](std::size_t i, int) { record(name + " loop " + std::to_string(i)); }, 1);
    WorkerTeam team(3);
    team.run(
        6, [&](std::size_t i, int) { record(name + " team " + std::to_string(i)); }, 1);
  }
};

TEST(RunScope, EachAnalysisKeepsItsLevelStreamWarningsAndLocaleOnItsWorkers) {
  locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  locale_t posix = newlocale(LC_ALL_MASK, "POSIX", static_cast<locale_t>(0));
  ASSERT_TRUE(c && posix);
  Analysis loud(LogLevel{.verbose = true}, c);
  Analysis silent(LogLevel{.quiet = true}, posix);
  std::thread first([&] { loud.run("loud"); });
  std::thread second([&] { silent.run("silent"); });
  first.join();
  second.join();

  for (Analysis* a : {&loud, &silent}) {
    const std::string name = a == &loud ? "loud" : "silent";
    ASSERT_EQ(a->seen.size(), 15u) << name;  // the caller, 8 loop indices, 6 team indices
    for (const Seen& s : a->seen) {
      EXPECT_EQ(s.scope, &a->scope) << name;
      EXPECT_EQ(s.verbose, a == &loud) << name;
      EXPECT_EQ(s.quiet, a == &silent) << name;
      EXPECT_EQ(s.locale, a->scope.numbers) << name;
    }
    // Every line and warning of the analysis, and none of the other's.
    const std::string text = a->log.contents();
    EXPECT_EQ(a->warnings.size(), 15u) << name;
    for (const std::string& w : a->warnings) {
      EXPECT_EQ(w.rfind(name + " ", 0), 0u) << w;
      EXPECT_NE(text.find(w + "\n"), std::string::npos) << w;
    }
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15) << text;
  }
  // Outside every scope the process's defaults hold again.
  EXPECT_EQ(currentRunScope(), nullptr);
  EXPECT_FALSE(logVerbose());
  EXPECT_FALSE(logQuiet());
  freelocale(c);
  freelocale(posix);
}

TEST(RunScope, GuardsNestAndRestoreTheOuterScope) {
  RunScope outer, inner;
  outer.level.verbose = true;
  {
    RunScopeGuard a(&outer);
    EXPECT_TRUE(logVerbose());
    {
      RunScopeGuard b(&inner);
      EXPECT_EQ(currentRunScope(), &inner);
      EXPECT_FALSE(logVerbose());
      RunScopeGuard none(nullptr);
      EXPECT_EQ(currentRunScope(), nullptr);
    }
    EXPECT_EQ(currentRunScope(), &outer);
  }
  EXPECT_EQ(currentRunScope(), nullptr);
}

// A stop asked on the caller's thread stops the steps of every worker: the
// loop's failure is the stop, and no step runs long after it.
TEST(RunScope, AStopRequestEndsTheLoopsBetweenSteps) {
  struct Case {
    const char* where;
    bool team;
  };
  for (const Case& c : {Case{"parallel loop", false}, Case{"worker team", true}}) {
    std::atomic<int> asked{0};
    std::atomic<bool> stop{false};
    RunScope scope;
    scope.stopRequested = [&] {
      ++asked;
      return stop.load();
    };
    std::atomic<long> steps{0};
    auto body = [&](std::size_t index, int) {
      if (index == 100) stop = true;
      progressStep();
      ++steps;
    };
    bool stopped = false;
    try {
      RunScopeGuard inScope(&scope);
      if (c.team) {
        WorkerTeam team(4);
        team.run(100000, body, 1);
      } else {
        parallelFor(100000, 4, body, 1);
      }
    } catch (const RunStopped& stopped_) {
      stopped = true;
      EXPECT_EQ(stopped_.status, 130);
    }
    EXPECT_TRUE(stopped) << c.where;
    EXPECT_GT(asked.load(), 0) << c.where;
    EXPECT_LT(steps.load(), 100000) << c.where;
    // Once the guard is gone, steps ask nothing.
    const int before = asked.load();
    progressStep();
    EXPECT_EQ(asked.load(), before) << c.where;
    EXPECT_EQ(run_scope_detail::stopChecks.load(), 0) << c.where;
  }
}

}  // namespace
}  // namespace dendrix
