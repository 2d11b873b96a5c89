/*
 * Tests the core helpers: xstrcmp as a 1-or-0 equality check, the random generator's exact draws
 * and its scaled form, and the text that fatal errors produce. Each random test calls reset_random
 * first because the generator's state lasts from one test to the next.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "core/fatal.h"
#include "core/random.h"
#include "core/strings.h"
#include "support/fatal_matchers.h"

// xstrcmp gives 1 only for identical strings and 0 otherwise, never a sign. It is case-sensitive,
// and a prefix does not match the longer string.
TEST(Xstrcmp, IsAnEqualityTestNotAnOrdering) {
  struct Case {
    const char *a, *b;
    int equal;
  };
  const Case cases[] = {
      {"DEFAULT", "DEFAULT", 1},
      {"DEFAULT", "DEFAULT.LBM", 0},
      {"DEFAULT.LBM", "DEFAULT", 0},
      {"", "", 1},
      {"a", "A", 0},
      {"abc", "abd", 0},
      {"", "x", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(xstrcmp(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(Random, FollowsTheLinearCongruentialSequenceFromStateOne) {
  reset_random();
  // Independent model of the generator: state = state * 1103515245 + 12345.
  uint32_t state = 1;
  for (int i = 0; i < 1000; ++i) {
    state = state * 1103515245u + 12345u;
    ASSERT_EQ(random_draw(), static_cast<int>((state >> 16) & 0x7fff)) << "draw " << i;
  }
}

TEST(Random, FirstDrawsAreTheClassicOnes) {
  reset_random();
  // The well-known first values of this generator (as C's reference rand()).
  EXPECT_EQ(random_draw(), 16838);
  EXPECT_EQ(random_draw(), 5758);
  EXPECT_EQ(random_draw(), 10113);
}

// random_below(n) works out draw * n / 32768 with the remainder dropped, so with n of 7 each
// result lies in 0 to 6.
TEST(Random, BelowScalesTheDrawAndDropsTheRemainder) {
  reset_random();
  // 16838 * 320 / 32768 = 164.43..., 5758 * 200 / 32768 = 35.14...
  EXPECT_EQ(random_below(320), 164);
  EXPECT_EQ(random_below(200), 35);
  reset_random();
  for (int i = 0; i < 1000; ++i) {
    const int r = random_below(7);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 7);
  }
}

// A negative code keeps its minus sign, as in "-12x". fatal_exit writes its text exactly, with no
// code in front.
TEST(Fatal, ErrorWritesCodeThenMessageWithoutSeparator) {
  EXPECT_EQ(fatal_text_of([] { error(3, "Singular matrix in MInvers."); }),
            "3Singular matrix in MInvers.");
  EXPECT_EQ(fatal_text_of([] { error(-12, "x"); }), "-12x");
  EXPECT_EQ(fatal_text_of([] { fatal_exit(kOutOfMemoryText); }), "OUT OF MEMORY!\n");
}

// The previous handler equals the throwing one only if that handler is already installed when the
// test starts. Installing it again leaves the handler unchanged for later tests.
TEST(Fatal, SetHandlerReturnsThePreviousOne) {
  FatalHandler previous = set_fatal_handler(throwing_fatal_handler);
  EXPECT_EQ(previous, throwing_fatal_handler);
}
