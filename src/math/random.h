// The show's pseudo-random generator: a linear congruential generator, one per run of the
// show, drawn from only by the thread that draws the run (the scenes and the floor).
//
// The state starts at 1 and is never reseeded, so every run of the show draws the same
// sequence for the same number of frames: state = state x 214013 + 2531011 (mod 2^32),
// result = (state >> 16) & 0x7FFF, a value from 0 to 32767. Inline: the opening scene
// draws twice per logo pixel, up to 100,000 times a frame.
#pragma once

#include <cstdint>

struct DemoRandom {
    std::uint32_t state = 1;

    // One draw, 0..32767.
    int next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFFu);
    }
};
