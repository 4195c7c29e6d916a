// The show's pseudo-random generator.
#include "math/random.h"

namespace {
std::uint32_t randomState = 1;
}

int demoRand() {
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int>((randomState >> 16) & 0x7FFFu);
}

void demoRandReset() { randomState = 1; }
