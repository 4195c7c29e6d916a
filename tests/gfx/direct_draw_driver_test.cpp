// The DirectDraw driver's present: the copy for each pitch, the windowed blit to the
// client area, the inactive window, and lost surfaces.
#include "gfx_fixture.h"

#include <numeric>

#include "gfx/direct_draw_driver.h"

using namespace platform;

namespace {
// Pixel i holds i * 31 + seed, truncated to 16 bits; for example, i = 2 with seed 0 gives 62.
// Neighbours always differ, so a shifted or mispadded row copy shows up in the comparison, and the
// seed tells frames apart.
std::vector<std::uint16_t> patternFrame(std::uint16_t seed) {
    std::vector<std::uint16_t> frame(512 * 384);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint16_t>(i * 31 + seed);
    return frame;
}
}  // namespace

TEST_F(GfxTest, FrameArrivesWholeForEveryPitch) {
    // A pitch of 1024 bytes is exactly one 512-pixel row of 16-bit pixels; 1088 and 2048 leave
    // padding at each row's end that the copy must step over.
    for (int pitch : {0, 1024, 1088, 2048}) {
        SCOPED_TRACE(pitch);
        // The fixture is torn down and started again so that each pitch gets a fresh platform
        // built from its own config.
        TearDown();
        HeadlessConfig config;
        config.surfacePitchBytes = pitch;
        start(config);
        InterfaceDescriptor d = appDescriptor();
        ASSERT_EQ(initLib(&d), GfxInitResult::Ok);
        const auto frame = patternFrame(static_cast<std::uint16_t>(pitch));
        lib->blit(frame.data());
        EXPECT_EQ(shown, frame);
        // One blit gives exactly one flip, and the shown picture matches the frame pixel for
        // pixel.
        EXPECT_EQ(platform->flipCount(), 1);
    }
}

TEST_F(GfxTest, WindowedBlitGoesToTheClientAreaWhereverTheWindowIs) {
    InterfaceDescriptor d = appDescriptor(ScreenMode::Windowed);
    ASSERT_EQ(initLib(&d), GfxInitResult::Ok);
    const auto frame = patternFrame(1);
    lib->blit(frame.data());
    const int caption = platform->getSystemMetrics(SM_CYCAPTION);
    const HeadlessWindowInfo info = platform->windowInfo(d.window);
    Rect expected;
    // The expected rectangle is the window's rectangle with the caption height cut from its top:
    // the height reported includes the caption.
    setRect(&expected, info.x, info.y + caption, info.x + info.width, info.y + info.height);
    Rect got = platform->lastDestination();
    EXPECT_EQ(got.left, expected.left);
    EXPECT_EQ(got.top, expected.top);
    EXPECT_EQ(got.right, expected.right);
    EXPECT_EQ(got.bottom, expected.bottom);

    // Moving to (300, 200) at 1024 by 768 plus the caption must give the client area (300, 200 +
    // caption)–(1324, 200 + caption + 768). So the destination is worked out on each blit, not
    // kept from the first.
    platform->moveWindow(d.window, 300, 200, 1024, 768 + caption);
    lib->blit(frame.data());
    got = platform->lastDestination();
    EXPECT_EQ(got.left, 300);
    EXPECT_EQ(got.top, 200 + caption);
    EXPECT_EQ(got.right, 1324);
    EXPECT_EQ(got.bottom, 200 + caption + 768);
}

TEST_F(GfxTest, InactiveWindowSkipsTheWindowedPresentButNotTheFlip) {
    for (ScreenMode mode : {ScreenMode::Windowed, ScreenMode::FullScreen}) {
        SCOPED_TRACE(cooperativeLevel(mode));
        TearDown();
        start();
        InterfaceDescriptor d = appDescriptor(mode);
        ASSERT_EQ(initLib(&d), GfxInitResult::Ok);
        // While the window is inactive, blit still reports success. Windowed mode presents
        // nothing, while full screen flips anyway: the counts are 0 then 1, and 1 then 2.
        windowActive = false;
        const auto frame = patternFrame(2);
        EXPECT_TRUE(lib->driver->blit(frame.data()));
        EXPECT_EQ(platform->presentCount(), mode == ScreenMode::Windowed ? 0 : 1);
        windowActive = true;
        EXPECT_TRUE(lib->driver->blit(frame.data()));
        EXPECT_EQ(platform->presentCount(), mode == ScreenMode::Windowed ? 1 : 2);
        EXPECT_EQ(shown, frame);
    }
}

TEST_F(GfxTest, LostPrimaryThatRestoresShowsTheFrameInTheSameCall) {
    InterfaceDescriptor d = appDescriptor();
    ASSERT_EQ(initLib(&d), GfxInitResult::Ok);
    platform->loseSurfaces();
    const auto frame = patternFrame(3);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(lib->driver->blit(frame.data()));
    // The restoring message is printed, and yet the frame is shown in this same call.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ddraw:blit - surface lost. restoring...\n");
    EXPECT_EQ(shown, frame);
}

TEST_F(GfxTest, LostPrimaryThatDoesNotRestoreDropsFramesUntilItDoes) {
    TearDown();
    HeadlessConfig config;
    // The first two restores fail, so those blits return false, print both messages and present
    // nothing. The third restores and shows the frame.
    config.restoreFailures = 2;
    start(config);
    InterfaceDescriptor d = appDescriptor();
    ASSERT_EQ(initLib(&d), GfxInitResult::Ok);
    platform->loseSurfaces();
    const auto frame = patternFrame(4);
    for (int attempt = 0; attempt < 2; ++attempt) {
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(lib->driver->blit(frame.data()));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "ddraw:blit - surface lost. restoring...\nddraw:blit - restore failed!\n");
    }
    EXPECT_EQ(platform->presentCount(), 0);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(lib->driver->blit(frame.data()));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(shown, frame);
}

TEST_F(GfxTest, LostWindowedFrameSurfaceSkipsOneFrameThenRecovers) {
    InterfaceDescriptor d = appDescriptor(ScreenMode::Windowed);
    ASSERT_EQ(initLib(&d), GfxInitResult::Ok);
    platform->loseSurfaces();
    const auto frame = patternFrame(5);
    ::testing::internal::CaptureStdout();
    // The primary restores; the frame surface's lock fails, so nothing is copied
    // through a stale address and the frame is skipped.
    EXPECT_TRUE(lib->driver->blit(frame.data()));
    // The first blit succeeds but presents nothing; the next one presents normally.
    EXPECT_EQ(platform->presentCount(), 0);
    EXPECT_TRUE(lib->driver->blit(frame.data()));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(platform->presentCount(), 1);
    EXPECT_EQ(shown, frame);
}

TEST_F(GfxTest, BlitBeforeASuccessfulInitDoesNothing) {
    DirectDrawDriver driver;
    const auto frame = patternFrame(6);
    // A driver that was never initialised refuses to blit, and its gamma call presents nothing.
    EXPECT_FALSE(driver.blit(frame.data()));
    driver.gamma(GammaKind::Ramp, GammaOp::Store, 0);
    EXPECT_EQ(platform->presentCount(), 0);
}
