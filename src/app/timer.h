// Timer: the demo's clock, seconds since the main loop started, on the platform's
// performance counter. Demo thread only.
//
// elapsed() and delta() divide 64-bit counter differences by the counter frequency;
// nothing is rounded to frames. Should the counter be unavailable, init() reports the
// failure and the clock runs on the steady clock instead (nanoseconds), so the show
// still follows time rather than freezing at 0.
#pragma once

class Timer {
public:
    // Logs "initializing timer ..."; reads the frequency and the start value. False
    // (and "timer: init() - failed") when the counter is unavailable.
    static bool init();
    // Seconds since init().
    static double elapsed();
    // Seconds since the previous delta() call (the first one: since init()).
    static double delta();
};
