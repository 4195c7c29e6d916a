// Timer on the platform's performance counter. Demo thread only.
#include "app/timer.h"

#include <chrono>
#include <cstdint>

#include "gfx/logger.h"
#include "platform/platform.h"

namespace {

std::int64_t timerFrequency = 0;
std::int64_t timerStart = 0;
std::int64_t timerLast = 0;
bool timerLastTaken = false;  // timerLast was taken from timerStart
bool useSteadyClock = false;   // the counter failed at init

std::int64_t readCounter() {
    if (!useSteadyClock) {
        std::int64_t now = 0;
        if (platform::current().queryPerformanceCounter(&now)) return now;
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

bool Timer::init() {
    logPrint(logFile, "initializing timer ...");
    timerLastTaken = false;
    useSteadyClock = false;
    if (!platform::current().queryPerformanceFrequency(&timerFrequency) || timerFrequency <= 0) {
        logPrint(logFile, "timer: init() - failed");
        useSteadyClock = true;
        timerFrequency = 1'000'000'000;
        timerStart = readCounter();
        return false;
    }
    timerStart = readCounter();
    return true;
}

double Timer::elapsed() {
    if (timerFrequency <= 0) return 0.0;  // before init()
    const std::int64_t now = readCounter();
    return static_cast<double>(now - timerStart) / static_cast<double>(timerFrequency);
}

double Timer::delta() {
    if (timerFrequency <= 0) return 0.0;  // before init()
    if (!timerLastTaken) {
        timerLast = timerStart;
        timerLastTaken = true;
    }
    const std::int64_t now = readCounter();
    const double seconds = static_cast<double>(now - timerLast) / static_cast<double>(timerFrequency);
    timerLast = now;
    return seconds;
}
