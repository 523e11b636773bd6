// strFormat: the bytes of snprintf for every conversion the messages use,
// and strings of any size (vsnprintf counts in int: from 2 GiB on it failed
// and the message came out empty).
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "core/format.h"

namespace dendrix {
namespace {

// Expected texts must fit in 511 characters, since snprintf cuts anything longer at the 512-byte
// buffer. Arguments are taken by value, so string literals decay to the pointers that %s needs.
template <class... Args>
std::string reference(const char* format, Args... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

TEST(StrFormat, GivesTheBytesOfSnprintf) {
  EXPECT_EQ(strFormat("plain text"), "plain text");
  EXPECT_EQ(strFormat("100%% sure"), reference("100%% sure"));
  EXPECT_EQ(strFormat("%d|%5d|%-5d|%05d|%+d", -42, 7, 7, 7, 7),
            reference("%d|%5d|%-5d|%05d|%+d", -42, 7, 7, 7, 7));
  // 1LL << 40 and 123456789012 need more than 32 bits, so a conversion that ignored its ll or z
  // modifier would print other digits.
  EXPECT_EQ(strFormat("%ld %lld %zu %02ld", -5L, 1LL << 40, std::size_t{123456789012}, 3L),
            reference("%ld %lld %zu %02ld", -5L, 1LL << 40, std::size_t{123456789012}, 3L));
  EXPECT_EQ(strFormat("%u %x %X %o", 4000000000u, 255u, 255u, 8u),
            reference("%u %x %X %o", 4000000000u, 255u, 255u, 8u));
  EXPECT_EQ(strFormat("%f %lf %.10g %15.10f %e %g", 0.1, 2.5, 1.0 / 3, 3.25, 1e-300, 1e20),
            reference("%f %lf %.10g %15.10f %e %g", 0.1, 2.5, 1.0 / 3, 3.25, 1e-300, 1e20));
  EXPECT_EQ(strFormat("[%c] [%3c]", 'x', 'y'), reference("[%c] [%3c]", 'x', 'y'));
  EXPECT_EQ(strFormat("'%s' '%8s' '%-8s' '%.3s' '%*s' '%.*s'", "abc", "abc", "abc", "abcdef", 6,
                      "ab", 2, "abcdef"),
            reference("'%s' '%8s' '%-8s' '%.3s' '%*s' '%.*s'", "abc", "abc", "abc", "abcdef", 6,
                      "ab", 2, "abcdef"));
  EXPECT_EQ(strFormat("%s", ""), "");
}

TEST(StrFormat, StringsOfTwoGibibytesAndMore) {
  // 2147483649 characters, two more than INT_MAX, so the length of the result cannot be held in an
  // int. Name and text together take over 4 GiB of memory.
  const std::string name(static_cast<std::size_t>(INT_MAX) + 2, 'n');
  const std::string text = strFormat("1 name cut to %d characters: '%s'.", 20, name.c_str());
  // 30 characters stand before the name, with %d already turned into 20, and 2 after it. The test
  // stops here on a wrong size because the substr calls below count on it.
  ASSERT_EQ(text.size(), name.size() + 32);
  EXPECT_EQ(text.substr(0, 30), "1 name cut to 20 characters: '");
  EXPECT_EQ(text.substr(text.size() - 4), "nn'.");
}

}  // namespace
}  // namespace dendrix
