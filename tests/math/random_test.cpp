// The show's generator draws the sequence its constants define, from state 1.
#include <gtest/gtest.h>

#include "math/random.h"

TEST(Random, FirstDrawsFromStateOne) {
    demoRandReset();
    // state 1 -> 2745024, 1210316419, ... ; results (state >> 16) & 0x7FFF
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected) EXPECT_EQ(demoRand(), value);
}

TEST(Random, ResetRestartsTheSequence) {
    demoRandReset();
    int first = demoRand();
    demoRand();
    demoRandReset();
    EXPECT_EQ(demoRand(), first);
}
