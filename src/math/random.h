// The show's pseudo-random generator: one process-wide linear congruential generator,
// used only on the demo thread (the scenes and the floor).
//
// The state starts at 1 and is never reseeded, so every run of the show draws the same
// sequence for the same number of frames: state = state x 214013 + 2531011 (mod 2^32),
// result = (state >> 16) & 0x7FFF, a value from 0 to 32767. Inline: the opening scene
// draws twice per logo pixel, up to 100,000 times a frame.
#pragma once

#include <cstdint>

namespace random_detail {
extern std::uint32_t state;
}

// One draw, 0..32767.
inline int demoRand() {
    random_detail::state = random_detail::state * 214013u + 2531011u;
    return static_cast<int>((random_detail::state >> 16) & 0x7FFFu);
}

// Back to the start state (tests, and a fresh run of the show in the same process).
inline void demoRandReset() { random_detail::state = 1; }
