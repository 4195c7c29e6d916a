// Timer on the platform's performance counter.
#include "app/timer.h"

#include <chrono>

#include "gfx/logger.h"
#include "platform/platform.h"

// Reads the performance counter unless init() switched to the steady clock; the steady clock's
// nanoseconds match the frequency of 10^9 that init() sets for that case.
std::int64_t Timer::readCounter() const {
    if (!steadyClock_) {
        std::int64_t now = 0;
        if (platform::current().queryPerformanceCounter(&now)) return now;
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool Timer::init() {
    logPrint(logFile, "initializing timer ...");
    lastTaken_ = false;
    steadyClock_ = false;
    // A zero or negative frequency counts as a failure, so elapsed() and delta() never divide by
    // it.
    if (!platform::current().queryPerformanceFrequency(&frequency_) || frequency_ <= 0) {
        logPrint(logFile, "timer: init() - failed");
        steadyClock_ = true;
        frequency_ = 1'000'000'000;
        start_ = readCounter();
        return false;
    }
    start_ = readCounter();
    return true;
}

double Timer::elapsed() const {
    // frequency_ stays 0 until init() sets it, which is what marks "before init()".
    if (frequency_ <= 0) return 0.0;  // before init()
    const std::int64_t now = readCounter();
    return static_cast<double>(now - start_) / static_cast<double>(frequency_);
}

double Timer::delta() {
    if (frequency_ <= 0) return 0.0;  // before init()
    // The first delta() measures from start_: with 1000 ticks a second, start 1000 and now 1500,
    // it returns 0.5 s.
    if (!lastTaken_) {
        last_ = start_;
        lastTaken_ = true;
    }
    const std::int64_t now = readCounter();
    const double seconds = static_cast<double>(now - last_) / static_cast<double>(frequency_);
    last_ = now;
    return seconds;
}
