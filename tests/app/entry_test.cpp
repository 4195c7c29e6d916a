// The process entry on the headless platform: how the show ends (Escape, close, its own
// end), the exit status, and the report of a failed start.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/entry.h"
#include "fx/motion_blur.h"
#include "gfx/logger.h"
#include "gfx/screen.h"
#include "platform/headless/headless_platform.h"
#include "support/captured_log.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

class Entry : public ::testing::Test {
protected:
    void TearDown() override { setCurrent(nullptr); }
    std::string log() const { return capturedLog.text(); }
    CapturedLog capturedLog;
    // Runs the show on `platform` while `action` runs on another thread once frames
    // flow. A show that does not end within 10 s is closed by force and fails the test.
    int run(HeadlessPlatform& platform, const DemoOptions& options, const std::function<void()>& action) {
        std::atomic<bool> done{false};
        std::atomic<bool> forced{false};
        std::thread driver([&] {
            while (!done && platform.presentCount() < 3) std::this_thread::sleep_for(1ms);
            if (!done) action();
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
            if (!done) {
                forced = true;
                platform.postMessage(platform.mainWindow(), WM_CLOSE, 0, 0);
            }
        });
        const int status = runDemo(platform, options);
        done = true;
        driver.join();
        EXPECT_FALSE(forced) << "the window thread was not woken when the show ended";
        return status;
    }
    static std::size_t at(const std::string& text, const char* line) { return text.find(std::string(line) + "\n"); }
};

}  // namespace

TEST_F(Entry, EscapeEndsTheShowAndWakesTheWindowThread) {
    HeadlessPlatform platform;
    // Escape is only seen by the demo thread; with no message to wake it the window
    // thread would wait for ever (the forced close would then fail the test).
    EXPECT_EQ(run(platform, DemoOptions{}, [&] { platform.pressEscape(); }), 0);
    const std::string text = log();
    EXPECT_LT(at(text, "demo runlevel: 1"), at(text, "demo runlevel: 2"));
    EXPECT_LT(at(text, "demo runlevel: 2"), at(text, "main: user pressed esc. terminating ..."));
    EXPECT_LT(at(text, "main: user pressed esc. terminating ..."), at(text, "demo runlevel: switch to 0"));
    EXPECT_LT(at(text, "demo runlevel: switch to 0"), at(text, "shutting down graphics library ..."));
    EXPECT_NE(at(text, "gfxlib: free DirectDraw ..."), std::string::npos);
    EXPECT_FALSE(demoRunning);
    EXPECT_EQ(gfx, nullptr);
    EXPECT_EQ(platform.lastCooperativeLevel(), DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
    EXPECT_GT(platform.flipCount(), 0);
}

TEST_F(Entry, ClosingTheWindowFromAnotherThreadEndsTheShow) {
    HeadlessPlatform platform;
    EXPECT_EQ(run(platform, DemoOptions{}, [&] { platform.postMessage(platform.mainWindow(), WM_CLOSE, 0, 0); }), 0);
    EXPECT_TRUE(platform.windowInfo(platform.mainWindow()).destroyed);
    const std::string text = log();
    EXPECT_EQ(at(text, "main: user pressed esc. terminating ..."), std::string::npos);
    // The demo thread finished its frame and its clean-up before the library went away.
    EXPECT_LT(at(text, "demo runlevel: switch to 0"), at(text, "shutting down graphics library ..."));
}

TEST_F(Entry, WindowedShowBlitsWhileActiveWhateverTheActivation) {
    HeadlessPlatform platform;
    DemoOptions options;
    options.windowed = true;
    EXPECT_EQ(run(platform, options,
                  [&] {
                      WindowHandle window = platform.mainWindow();
                      platform.postMessage(window, WM_ACTIVATE, WA_INACTIVE, 0);
                      while (windowActive) std::this_thread::sleep_for(1ms);
                      std::this_thread::sleep_for(10ms);  // a blit already past the check lands
                      const int frozen = platform.bltCount();
                      std::this_thread::sleep_for(20ms);
                      EXPECT_EQ(platform.bltCount(), frozen);
                      // A click activates the window: the picture must move again.
                      platform.postMessage(window, WM_ACTIVATE, WA_CLICKACTIVE, 0);
                      while (platform.bltCount() == frozen) std::this_thread::sleep_for(1ms);
                      platform.pressEscape();
                  }),
              0);
    EXPECT_EQ(platform.lastCooperativeLevel(), DDSCL_NORMAL);
    EXPECT_EQ(platform.flipCount(), 0);
}

TEST_F(Entry, FailedStartReportsAndReturnsOne) {
    HeadlessConfig config;
    config.noDisplay = true;
    HeadlessPlatform platform(config);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(runDemo(platform, DemoOptions{}), 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("gfxlib: init() - window could not be created."), std::string::npos) << err;
    const auto boxes = platform.messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Critical Error!");
    EXPECT_FALSE(boxes[0].text.empty());
    EXPECT_EQ(log().find("demo runlevel"), std::string::npos);  // no demo thread ran
}

TEST_F(Entry, WindowProcedureTreatsEveryActivationAsActive) {
    HeadlessPlatform platform;
    setCurrent(&platform);
    struct Case {
        std::uint64_t wParam;
        bool active;
    };
    // The low word holds the state; the high word (minimised flag) is ignored.
    for (const Case c : {Case{WA_INACTIVE, false}, Case{WA_ACTIVE, true}, Case{WA_INACTIVE, false},
                         Case{WA_CLICKACTIVE, true}, Case{0x10000 | WA_INACTIVE, false}}) {
        windowProc(nullptr, WM_ACTIVATE, c.wParam, 0);
        EXPECT_EQ(windowActive.load(), c.active) << c.wParam;
    }
    windowActive = true;
}

TEST_F(Entry, MotionBlurPresentsThroughTheGraphicsLibrary) {
    HeadlessPlatform platform;
    setCurrent(&platform);
    std::uint16_t shown = 0;
    platform.setCaptureHook([&](const std::uint16_t* pixels, int, int, int, const GammaRamp&) { shown = pixels[0]; });
    GfxLib lib(windowProc);
    InterfaceDescriptor d = demoDescriptor({});
    ASSERT_EQ(lib.init(&d), GfxInitResult::Ok);
    gfx = &lib;
    MotionBlur blur;
    blur.init();
    std::vector<std::uint16_t> white(static_cast<std::size_t>(screenPixels), 0xFFFF);
    blur.apply(white.data());
    EXPECT_EQ(shown, 0x7BCF);
    blur.apply(white.data());
    EXPECT_EQ(shown, 0xB596);
    gfx = nullptr;
    lib.shutdown();
}
