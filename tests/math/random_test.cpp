// The show's generator draws the sequence its constants define, from state 1.
#include <gtest/gtest.h>

#include "math/random.h"

TEST(Random, FirstDrawsFromStateOne) {
    DemoRandom random;
    // state 1 -> 2745024, 1210316419, ... ; results (state >> 16) & 0x7FFF
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected) EXPECT_EQ(random.next(), value);
}

TEST(Random, EachGeneratorKeepsItsOwnState) {
    // A second run of the show starts its own sequence, whatever the first one drew.
    DemoRandom first;
    first.next();
    first.next();
    DemoRandom second;
    EXPECT_EQ(second.next(), 41);
    EXPECT_EQ(first.next(), 6334);
}
