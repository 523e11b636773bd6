// Which averages table a pass keeps: square where an OLS step needs it or
// where it takes at most half the room, symmetric beyond.
#include "app/pass.h"

#include <gtest/gtest.h>

#include "app/options.h"
#include "core/codes.h"

namespace dendrix {
namespace {

using M = Method;
using N = NniType;
using W = BranchLength;

Options optionsOf(Method method, NniType nni, BranchLength branchLength) {
  Options options;
  options.method = method;
  options.nni = nni;
  options.branchLength = branchLength;
  return options;
}

TEST(Pass, SquareTableWhereOLSNeedsItOrWhereItTakesAtMostHalfTheRoom) {
  const double GB = 1e9;
  struct Case {
    Method method;
    NniType nni;
    BranchLength branchLength;
    std::size_t n;
    double room;
    bool square;
  } cases[] = {
      {M::BAL, N::BAL, W::BAL, 20000, 21 * GB, false},  // 12.8 GB > 10.5 GB
      {M::BAL, N::BAL, W::BAL, 8000, 21 * GB, true},    // 2 GB
      {M::BAL, N::BAL, W::BAL, 8000, 4 * GB, false},    // a 4 GB job
      {M::BAL, N::BAL, W::BAL, 8000, -1.0, true},       // room not known
      {M::NJ, N::BAL, W::BAL, 20000, 21 * GB, false},
      {M::BAL, N::NONE, W::BAL, 20000, 21 * GB, false},
      {M::OLS, N::OLS, W::BAL, 20000, 21 * GB, true},  // OLS insertion
      {M::BAL, N::OLS, W::BAL, 20000, 21 * GB, true},  // OLS NNI
      {M::NJ, N::NONE, W::OLS, 20000, 21 * GB, true},  // OLS lengths
      {M::NJ, N::NONE, W::NONE, 20000, 21 * GB, false},
  };
  for (const Case& c : cases) {
    const Options options = optionsOf(c.method, c.nni, c.branchLength);
    EXPECT_EQ(squareTableChosen(&options, c.n, c.room), c.square)
        << constantToStr(c.method) << " " << constantToStr(c.nni) << " "
        << constantToStr(c.branchLength) << " n=" << c.n << " room=" << c.room;
  }
}

}  // namespace
}  // namespace dendrix
