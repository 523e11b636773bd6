// Which averages table a pass keeps: square where an OLS step needs it or
// where it takes at most half the room, symmetric beyond.
#include "app/pass.h"

#include <gtest/gtest.h>

#include "app/options.h"
#include "core/codes.h"

namespace dendrix {
namespace {

Options optionsOf(int method, int nni, int branchLength) {
  Options options;
  options.method = method;
  options.nni = nni;
  options.branchLength = branchLength;
  return options;
}

TEST(Pass, SquareTableWhereOLSNeedsItOrWhereItTakesAtMostHalfTheRoom) {
  const double GB = 1e9;
  struct Case {
    int method, nni, branchLength;
    std::size_t n;
    double room;
    bool square;
  } cases[] = {
      {BAL, BAL, BAL, 20000, 21 * GB, false},  // 12.8 GB > 10.5 GB
      {BAL, BAL, BAL, 8000, 21 * GB, true},    // 2 GB
      {BAL, BAL, BAL, 8000, 4 * GB, false},    // a 4 GB job
      {BAL, BAL, BAL, 8000, -1.0, true},       // room not known
      {NJ, BAL, BAL, 20000, 21 * GB, false},   {BAL, NONE, BAL, 20000, 21 * GB, false},
      {OLS, OLS, BAL, 20000, 21 * GB, true},  // OLS insertion
      {BAL, OLS, BAL, 20000, 21 * GB, true},  // OLS NNI
      {NJ, NONE, OLS, 20000, 21 * GB, true},  // OLS lengths
      {NJ, NONE, NONE, 20000, 21 * GB, false},
  };
  for (const Case& c : cases) {
    const Options options = optionsOf(c.method, c.nni, c.branchLength);
    EXPECT_EQ(squareTableChosen(&options, c.n, c.room), c.square)
        << c.method << " " << c.nni << " " << c.branchLength << " n=" << c.n << " room=" << c.room;
  }
}

}  // namespace
}  // namespace dendrix
