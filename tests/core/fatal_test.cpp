// The error root: what a failure reports, its hint, and the second reading
// of bytes a first reading refuses.
#include "core/fatal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/input_file.h"
#include "core/second_reading.h"

namespace dendrix {
namespace {

std::string reportOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const FatalError& error) {
    EXPECT_EQ(error.status, 1);
    return error.report();
  }
  return "<no failure>";
}

// The hint of the step nearest to the failure is written once, on a line of
// its own after the message; a message that carries its own hint line keeps
// it, and the same hint is not written twice.
TEST(FatalError, ReportsTheNearestHintOnce) {
  struct Case {
    const char* what;
    std::function<void()> step;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"no hint", [] { Exit("bad"); }, "\n Error: bad\n"},
      {"hint", [] { explainFailures("fix it", [] { Exit("bad"); }); },
       "\n Error: bad\n Hint: fix it\n"},
      {"empty hint", [] { explainFailures("", [] { Exit("bad"); }); }, "\n Error: bad\n"},
      {"nearest wins",
       [] { explainFailures("outer", [] { explainFailures("inner", [] { Exit("bad"); }); }); },
       "\n Error: bad\n Hint: inner\n"},
      {"an empty nearer hint wins too",
       [] { explainFailures("outer", [] { explainFailures("", [] { Exit("bad"); }); }); },
       "\n Error: bad\n"},
      {"thrown with its hint",
       [] { explainFailures("outer", [] { throw FatalError("no file.", "name one"); }); },
       "no file.\n Hint: name one\n"},
      {"message without a line end", [] { explainFailures("fix it", [] { Fatal("bad"); }); },
       "bad\n Hint: fix it\n"},
      {"message holding the same hint",
       [] { explainFailures("fix it", [] { Fatal("bad\n" + hintLine("fix it")); }); },
       "bad\n Hint: fix it\n"},
      {"message holding another hint",
       [] { explainFailures("fix it", [] { Fatal("bad\n" + hintLine("own")); }); },
       "bad\n Hint: own\n Hint: fix it\n"},
      {"no failure", [] { explainFailures("fix it", [] {}); }, "<no failure>"},
  };
  for (const Case& c : cases) EXPECT_EQ(reportOf(c.step), c.report) << c.what;
}

// The second reading sees the bytes the first one consumed; when it refuses
// them too, the first reading's failure is thrown, and a failure of its own
// is its own.
TEST(SecondReading, RereadsRefusedBytesOrKeepsTheFirstFailure) {
  enum class Second { accepts, refuses, fails };
  const std::pair<Second, std::string> cases[] = {
      {Second::accepts, "<no failure>"},
      {Second::refuses, "\n Error: first refusal\n"},
      {Second::fails, "\n Error: second failure\n"},
  };
  for (const auto& [second, report] : cases) {
    InputFile* in = inputFromText("abc");
    std::string firstRead, secondRead;
    bool undone = false;
    EXPECT_EQ(reportOf([&] {
                readWithSecondChance(
                    *in,
                    [&] {
                      firstRead.push_back(static_cast<char>(getChar(*in)));
                      firstRead.push_back(static_cast<char>(getChar(*in)));
                      Exit("first refusal");
                    },
                    [&] { undone = true; },
                    [&] {
                      secondRead.push_back(static_cast<char>(getChar(*in)));
                      if (second == Second::fails) Exit("second failure");
                      return second == Second::accepts;
                    });
              }),
              report);
    EXPECT_EQ(firstRead, "ab");
    EXPECT_TRUE(undone);
    EXPECT_EQ(secondRead, "a");
    EXPECT_EQ(static_cast<char>(getChar(*in)), 'b');  // reading goes on where it stopped
    closeInput(in);
  }
  // A first reading that succeeds is the only one.
  InputFile* in = inputFromText("abc");
  bool secondRan = false;
  readWithSecondChance(
      *in, [&] { getChar(*in); }, [] {}, [&] { return secondRan = true; });
  EXPECT_FALSE(secondRan);
  EXPECT_EQ(static_cast<char>(getChar(*in)), 'b');
  closeInput(in);
}

}  // namespace
}  // namespace dendrix
