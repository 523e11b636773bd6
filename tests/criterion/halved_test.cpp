// The halved weights of the table updates are the bits of std::ldexp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "criterion/balanced_averages.h"

namespace dendrix {
namespace {

TEST(Halved, GivesTheBitsOfLdexpDownToTheSubnormalsAndBeyond) {
  const double weights[] = {0.25,
                            0.5,
                            1.0,
                            0.3,
                            -0.7,
                            1.0 / 3.0,
                            12345.678,
                            std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::denorm_min(),
                            0.0};
  std::size_t differing = 0;
  // 1.0 becomes subnormal after 1023 halvings and zero after 1075, so 1200 steps take the weights
  // through every range down to zero.
  for (double c : weights)
    for (int times = 0; times < 1200; ++times) {
      const double want = std::ldexp(c, -times), got = halved(c, times);
      // Bytes are compared because == takes -0.0 and 0.0 as equal, and -0.7 has to end at -0.0.
      if (std::memcmp(&want, &got, sizeof want) != 0) ++differing;
    }
  EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace dendrix
