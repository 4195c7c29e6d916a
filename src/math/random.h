// The show's pseudo-random generator: one process-wide linear congruential generator,
// used only on the demo thread (the scenes and the floor).
//
// The state starts at 1 and is never reseeded, so every run of the show draws the same
// sequence for the same number of frames: state = state x 214013 + 2531011 (mod 2^32),
// result = (state >> 16) & 0x7FFF, a value from 0 to 32767.
#pragma once

#include <cstdint>

// One draw, 0..32767.
int demoRand();

// Back to the start state (tests, and a fresh render of the show in the same process).
void demoRandReset();
