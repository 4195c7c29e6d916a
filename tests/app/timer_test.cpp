// Timer on the performance counter: exact readings on a virtual clock, monotonic ones on
// the real clock, and the steady-clock fallback when the counter is unavailable.
#include <gtest/gtest.h>

#include "app/timer.h"
#include "platform/headless/headless_platform.h"

using namespace platform;

namespace {
struct CurrentPlatform {
    explicit CurrentPlatform(Platform* p) { setCurrent(p); }
    ~CurrentPlatform() { setCurrent(nullptr); }
};
}  // namespace

TEST(Timer, ElapsedAndDeltaFollowAVirtualClockExactly) {
    Timer timer;
    HeadlessConfig config;
    config.virtualClock = true;
    HeadlessPlatform platform(config);
    CurrentPlatform current(&platform);
    platform.setCounter(44'100'000);  // the clock was already running before init
    ASSERT_TRUE(timer.init());
    EXPECT_EQ(timer.elapsed(), 0.0);
    platform.setCounter(44'100'000 + 22'050'000);
    EXPECT_EQ(timer.elapsed(), 0.5);
    EXPECT_EQ(timer.delta(), 0.5);  // the first delta measures from init
    EXPECT_EQ(timer.delta(), 0.0);
    platform.setCounter(44'100'000 + 44'100'000 * 3);
    EXPECT_EQ(timer.elapsed(), 3.0);
    EXPECT_EQ(timer.delta(), 2.5);  // frames without a delta call add to the next one
}

TEST(Timer, RealClockIsMonotonicAndDeltasSumToElapsed) {
    Timer timer;
    HeadlessPlatform platform;
    CurrentPlatform current(&platform);
    ASSERT_TRUE(timer.init());
    const double first = timer.elapsed();
    EXPECT_GE(first, 0.0);
    EXPECT_LT(first, 0.5);
    double sum = 0.0;
    double previous = first;
    for (int i = 0; i < 2000; ++i) {
        const double d = timer.delta();
        ASSERT_GE(d, 0.0);
        sum += d;
        const double now = timer.elapsed();
        ASSERT_GE(now, previous);
        previous = now;
    }
    const double last = timer.delta();
    sum += last;
    EXPECT_NEAR(sum, timer.elapsed(), 1e-3);
}

TEST(Timer, UnavailableCounterFailsInitButTheClockStillRuns) {
    Timer timer;
    HeadlessConfig config;
    config.performanceCounterFails = true;
    HeadlessPlatform platform(config);
    CurrentPlatform current(&platform);
    EXPECT_FALSE(timer.init());
    const double a = timer.elapsed();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double b = timer.elapsed();
    EXPECT_GE(a, 0.0);
    EXPECT_GT(b, a);
}

TEST(Timer, EachTimerKeepsItsOwnStartAndDelta) {
    HeadlessConfig config;
    config.virtualClock = true;
    HeadlessPlatform platform(config);
    CurrentPlatform current(&platform);
    Timer first;
    EXPECT_EQ(first.elapsed(), 0.0);  // before init
    EXPECT_EQ(first.delta(), 0.0);
    first.init();
    platform.setCounter(44'100'000);
    EXPECT_EQ(first.delta(), 1.0);
    Timer second;
    second.init();  // a second run's clock starts at its own init
    platform.setCounter(44'100'000 * 2);
    EXPECT_EQ(second.elapsed(), 1.0);
    EXPECT_EQ(second.delta(), 1.0);
    EXPECT_EQ(first.elapsed(), 2.0);
    EXPECT_EQ(first.delta(), 1.0);
}
