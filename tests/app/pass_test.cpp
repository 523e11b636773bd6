// Which averages table a pass keeps: square where an OLS step needs it, or
// for SPR and TBR where it takes at most half the room; the one that keeps
// each pair once everywhere else.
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

TEST(Pass, SquareTableWhereOLSNeedsItOrForSPRAndTBRWhereItTakesAtMostHalfTheRoom) {
  const double GB = 1e9;
  struct Case {
    Method method;
    NniType nni;
    BranchLength branchLength;
    bool spr, tbr;
    std::size_t n;
    double room;
    bool square;
  } cases[] = {
      {M::BAL, N::BAL, W::BAL, false, false, 20000, 21 * GB, false},
      {M::BAL, N::BAL, W::BAL, false, false, 8000, 21 * GB, false},  // the default run
      {M::BAL, N::BAL, W::BAL, false, false, 1000, -1.0, false},
      {M::NJ, N::BAL, W::BAL, false, false, 4000, 21 * GB, false},
      {M::BAL, N::NONE, W::BAL, false, false, 20000, 21 * GB, false},
      {M::BAL, N::BAL, W::BAL, true, false, 3000, 21 * GB, true},    // SPR: 288 MB
      {M::BAL, N::BAL, W::BAL, false, true, 3000, 21 * GB, true},    // TBR
      {M::BAL, N::BAL, W::BAL, true, true, 20000, 21 * GB, false},   // 12.8 GB > 10.5 GB
      {M::BAL, N::BAL, W::BAL, true, false, 8000, 4 * GB, false},    // a 4 GB job
      {M::BAL, N::BAL, W::BAL, true, false, 8000, -1.0, true},       // room not known
      {M::OLS, N::OLS, W::BAL, false, false, 20000, 21 * GB, true},  // OLS insertion
      {M::BAL, N::OLS, W::BAL, false, false, 20000, 21 * GB, true},  // OLS NNI
      {M::NJ, N::NONE, W::OLS, false, false, 20000, 21 * GB, true},  // OLS lengths
      {M::NJ, N::NONE, W::NONE, false, false, 20000, 21 * GB, false},
  };
  for (const Case& c : cases) {
    Options options = optionsOf(c.method, c.nni, c.branchLength);
    options.spr = c.spr;
    options.tbr = c.tbr;
    EXPECT_EQ(squareTableChosen(&options, c.n, c.room), c.square)
        << constantToStr(c.method) << " " << constantToStr(c.nni) << " "
        << constantToStr(c.branchLength) << (c.spr ? " SPR" : "") << (c.tbr ? " TBR" : "")
        << " n=" << c.n << " room=" << c.room;
  }
}

}  // namespace
}  // namespace dendrix
