// Timer: the show's clock, seconds since the main loop started, on the platform's
// performance counter. One per run of the show (ShowRun), read by the thread that runs it.
//
// elapsed() and delta() divide 64-bit counter differences by the counter frequency;
// nothing is rounded to frames. Should the counter be unavailable, init() reports the
// failure and the clock runs on the steady clock instead (nanoseconds), so the show
// still follows time rather than freezing at 0. Before init() both read 0.
#pragma once

#include <cstdint>

class Timer {
public:
    // Logs "initializing timer ..."; reads the frequency and the start value. False
    // (and "timer: init() - failed") when the counter is unavailable.
    bool init();
    // Seconds since init().
    double elapsed() const;
    // Seconds since the previous delta() call (the first one: since init()).
    double delta();

private:
    std::int64_t readCounter() const;

    std::int64_t frequency_ = 0;  // counter ticks a second; 0 before init()
    std::int64_t start_ = 0;      // the counter at init()
    std::int64_t last_ = 0;       // the counter at the previous delta()
    bool lastTaken_ = false;      // last_ was taken from start_
    bool steadyClock_ = false;    // the counter failed at init
};
