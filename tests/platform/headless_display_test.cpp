// The emulated DirectDraw under the headless backend's switches: depths, pitch, what a
// flip or a windowed blit hands to the capture hook, restores that fail, no gamma
// support (what every backend shares is in platform_contract_test.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/headless/headless_platform.h"

using namespace platform;

namespace {

// A handle made from the integer 0x10 instead of from createWindow; the display calls here only
// receive it.
WindowHandle fakeWindow() { return reinterpret_cast<WindowHandle>(static_cast<std::uintptr_t>(0x10)); }

// A full-screen 512 x 384 x 16 chain on `platform`.
struct FullScreen {
    // Exclusive full-screen cooperation comes before setDisplayMode, which refuses at the normal
    // level; the primary is a complex flipping surface with one back buffer, then fetched through
    // getAttachedSurface.
    explicit FullScreen(HeadlessPlatform& platform) {
        EXPECT_EQ(platform.directDrawCreate(nullptr, &directDraw), DD_OK);
        EXPECT_EQ(directDraw->setCooperativeLevel(fakeWindow(), DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
        EXPECT_EQ(directDraw->setDisplayMode(512, 384, 16, 0, 0), DD_OK);
        SurfaceDesc desc;
        desc.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        desc.backBufferCount = 1;
        desc.caps.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        EXPECT_EQ(directDraw->createSurface(&desc, &primary, nullptr), DD_OK);
        SurfaceCaps caps;
        caps.caps = DDSCAPS_BACKBUFFER;
        EXPECT_EQ(primary->getAttachedSurface(&caps, &back), DD_OK);
    }
    ~FullScreen() {
        // Releases run back, primary, then the DirectDraw object, the reverse of how they were
        // obtained.
        back->release();
        primary->release();
        directDraw->release();
    }
    int primaryDepth() {
        SurfaceDesc desc;
        EXPECT_EQ(primary->getSurfaceDesc(&desc), DD_OK);
        // Reports the depth the primary claims, which can differ from the 16 passed to
        // setDisplayMode when the config forces a display depth.
        return static_cast<int>(desc.pixelFormat.rgbBitCount);
    }
    // Writes `value` into every pixel of the back buffer; returns the lock's pitch.
    int fillBack(std::uint16_t value) {
        SurfaceDesc lock;
        EXPECT_EQ(back->lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DD_OK);
        for (int y = 0; y < 384; ++y) {
            // lock.pitch is in bytes, so each row is found through a byte pointer before the cast;
            // with a pitch above 1024 (512 pixels of 2 bytes) the padding at the end of a row is
            // left untouched.
            auto* row = reinterpret_cast<std::uint16_t*>(static_cast<std::uint8_t*>(lock.surface) + y * lock.pitch);
            for (int x = 0; x < 512; ++x) row[x] = value;
        }
        EXPECT_EQ(back->unlock(nullptr), DD_OK);
        return lock.pitch;
    }

    DirectDraw* directDraw = nullptr;
    Surface* primary = nullptr;
    Surface* back = nullptr;
};

}  // namespace

TEST(HeadlessDisplay, DepthReportedByThePrimary) {
    struct Case {
        int forced;
        int expected;
    };
    // Full screen shows the mode that was set, unless the display forces its own depth.
    for (const Case c : {Case{0, 16}, Case{8, 8}, Case{32, 32}}) {
        HeadlessConfig config;
        config.forcedDisplayBitDepth = c.forced;
        HeadlessPlatform platform(config);
        FullScreen screen(platform);
        EXPECT_EQ(screen.primaryDepth(), c.expected);
        // The recorded mode depth stays 16 in every case: forcing changes only what the primary
        // reports.
        EXPECT_EQ(platform.lastDisplayModeBitDepth(), 16);
    }
}

TEST(HeadlessDisplay, WindowedPrimaryReportsTheDesktopAndOffscreenTakesAskedFormat) {
    for (int desktop : {8, 16, 24, 32}) {
        HeadlessConfig config;
        config.desktopBitDepth = desktop;
        HeadlessPlatform platform(config);
        DirectDraw* directDraw = nullptr;
        ASSERT_EQ(platform.directDrawCreate(nullptr, &directDraw), DD_OK);
        ASSERT_EQ(directDraw->setCooperativeLevel(fakeWindow(), DDSCL_NORMAL), DD_OK);
        // At the normal cooperative level a mode change is refused, and the windowed primary takes
        // the desktop depth instead.
        EXPECT_EQ(directDraw->setDisplayMode(512, 384, 16, 0, 0), DDERR_NOEXCLUSIVEMODE);
        SurfaceDesc desc;
        desc.flags = DDSD_CAPS;
        desc.caps.caps = DDSCAPS_PRIMARYSURFACE;
        Surface* primary = nullptr;
        ASSERT_EQ(directDraw->createSurface(&desc, &primary, nullptr), DD_OK);
        Surface* second = nullptr;
        // A second primary is refused while the first is alive.
        EXPECT_EQ(directDraw->createSurface(&desc, &second, nullptr), DDERR_PRIMARYSURFACEALREADYEXISTS);
        SurfaceDesc read;
        ASSERT_EQ(primary->getSurfaceDesc(&read), DD_OK);
        EXPECT_EQ(static_cast<int>(read.pixelFormat.rgbBitCount), desktop);

        SurfaceDesc offscreen;
        offscreen.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        offscreen.width = 512;
        offscreen.height = 384;
        offscreen.caps.caps = DDSCAPS_OFFSCREENPLAIN;
        Surface* plain = nullptr;
        ASSERT_EQ(directDraw->createSurface(&offscreen, &plain, nullptr), DD_OK);
        ASSERT_EQ(plain->getSurfaceDesc(&read), DD_OK);
        // Without DDSD_PIXELFORMAT an offscreen surface takes the desktop depth, in all four
        // desktop cases.
        EXPECT_EQ(static_cast<int>(read.pixelFormat.rgbBitCount), desktop);
        offscreen.flags |= DDSD_PIXELFORMAT;
        offscreen.pixelFormat.flags = DDPF_RGB;
        offscreen.pixelFormat.rgbBitCount = 16;
        offscreen.pixelFormat.redMask = kRgb565RedMask;
        offscreen.pixelFormat.greenMask = kRgb565GreenMask;
        offscreen.pixelFormat.blueMask = kRgb565BlueMask;
        Surface* rgb565 = nullptr;
        ASSERT_EQ(directDraw->createSurface(&offscreen, &rgb565, nullptr), DD_OK);
        ASSERT_EQ(rgb565->getSurfaceDesc(&read), DD_OK);
        EXPECT_EQ(read.pixelFormat.rgbBitCount, 16u);
        // With the explicit RGB565 format and no configured pitch, a row is exactly 512 x 2 = 1024
        // bytes.
        EXPECT_EQ(read.pitch, 1024);
        rgb565->release();
        plain->release();
        primary->release();
        directDraw->release();
    }
}

TEST(HeadlessDisplay, FlipPresentsTheBackBufferWithTheRampAndSwaps) {
    HeadlessConfig config;
    // Padded rows: 1088 bytes, 64 beyond the 1024 the pixels need.
    config.surfacePitchBytes = 1088;
    HeadlessPlatform platform(config);
    std::vector<std::uint16_t> shown;
    std::uint16_t shownRed255 = 0;
    platform.setCaptureHook([&](const std::uint16_t* pixels, int width, int height, int pitch, const GammaRamp& ramp) {
        EXPECT_EQ(width, 512);
        EXPECT_EQ(height, 384);
        // The hook gets the pitch in 16-bit pixels, 1088 / 2 = 544, not in bytes.
        EXPECT_EQ(pitch, 544);
        shown.assign(pixels, pixels + 4);
        shownRed255 = ramp.red[255];
    });
    FullScreen screen(platform);
    EXPECT_EQ(screen.fillBack(0x1234), 1088);
    ASSERT_EQ(screen.primary->flip(nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(shown, std::vector<std::uint16_t>(4, 0x1234));
    // With no ramp set, the ramp handed to the hook has red[255] at 65535.
    EXPECT_EQ(shownRed255, 65535);
    EXPECT_EQ(platform.flipCount(), 1);

    // The back buffer now holds the older front (zeros), as after a real flip.
    SurfaceDesc lock;
    ASSERT_EQ(screen.back->lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DD_OK);
    // After the flip the back buffer holds the former front, which had never been written and
    // reads 0.
    EXPECT_EQ(*static_cast<std::uint16_t*>(lock.surface), 0);
    // A flip while the back buffer is locked is refused, so the unlock below must precede the next
    // flip.
    EXPECT_EQ(screen.primary->flip(nullptr, DDFLIP_WAIT), DDERR_SURFACEBUSY);  // a locked back buffer stays
    ASSERT_EQ(screen.back->unlock(nullptr), DD_OK);

    GammaControl* control = nullptr;
    ASSERT_EQ(screen.primary->queryGammaControl(&control), DD_OK);
    // An all-zero ramp: once set, the next flip hands it to the hook, and red[255] reads 0.
    GammaRamp ramp{};
    ASSERT_EQ(control->setGammaRamp(0, &ramp), DD_OK);
    ASSERT_EQ(screen.primary->flip(nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(shownRed255, 0);
    control->release();
}

TEST(HeadlessDisplay, LostSurfacesRestoreAfterTheConfiguredFailures) {
    struct Case {
        int restoreFailures;
        int failedRestores;  // restores that fail before one succeeds (of 4 tried)
    };
    // 0 failures: the first restore succeeds; 2: two fail, the third succeeds; -1: all four
    // attempts fail.
    for (const Case c : {Case{0, 0}, Case{2, 2}, Case{-1, 4}}) {
        HeadlessConfig config;
        config.restoreFailures = c.restoreFailures;
        HeadlessPlatform platform(config);
        FullScreen screen(platform);
        platform.loseSurfaces();
        int failed = 0;
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (screen.primary->restore() == DD_OK) break;
            ++failed;
        }
        EXPECT_EQ(failed, c.failedRestores) << c.restoreFailures;
        // A successful restore clears the lost state; after four failures the primary is still
        // lost.
        EXPECT_EQ(screen.primary->isLost(), failed < 4 ? DD_OK : DDERR_SURFACELOST);
    }
}

TEST(HeadlessDisplay, WindowedBlitPresentsTheSourceAndRecordsTheDestination) {
    HeadlessPlatform platform;
    int presented = 0;
    platform.setCaptureHook([&](const std::uint16_t* pixels, int width, int height, int, const GammaRamp&) {
        EXPECT_EQ(width, 512);
        EXPECT_EQ(height, 384);
        ++presented;
    });
    DirectDraw* directDraw = nullptr;
    ASSERT_EQ(platform.directDrawCreate(nullptr, &directDraw), DD_OK);
    ASSERT_EQ(directDraw->setCooperativeLevel(fakeWindow(), DDSCL_NORMAL), DD_OK);
    SurfaceDesc desc;
    desc.flags = DDSD_CAPS;
    desc.caps.caps = DDSCAPS_PRIMARYSURFACE;
    Surface* primary = nullptr;
    ASSERT_EQ(directDraw->createSurface(&desc, &primary, nullptr), DD_OK);
    SurfaceDesc offscreen;
    offscreen.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    offscreen.width = 512;
    offscreen.height = 384;
    offscreen.caps.caps = DDSCAPS_OFFSCREENPLAIN;
    offscreen.pixelFormat.flags = DDPF_RGB;
    offscreen.pixelFormat.rgbBitCount = 16;
    offscreen.pixelFormat.redMask = kRgb565RedMask;
    offscreen.pixelFormat.greenMask = kRgb565GreenMask;
    offscreen.pixelFormat.blueMask = kRgb565BlueMask;
    Surface* frame = nullptr;
    ASSERT_EQ(directDraw->createSurface(&offscreen, &frame, nullptr), DD_OK);
    Rect destination;
    // The destination spans 1024 x 768, twice the 512 x 384 source; the hook still sees the source
    // size and the rectangle is only recorded.
    setRect(&destination, 10, 20, 1034, 788);
    ASSERT_EQ(primary->blt(&destination, frame, nullptr, DDBLT_FLAGS_AS_USED, nullptr), DD_OK);
    // Each successful blt calls the capture hook once and adds one to bltCount.
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(platform.bltCount(), 1);
    EXPECT_EQ(platform.lastDestination().left, 10);
    EXPECT_EQ(platform.lastDestination().bottom, 788);
    // The windowed frame surface is not part of the primary's chain: it restores alone.
    platform.loseSurfaces();
    EXPECT_EQ(primary->restore(), DD_OK);
    // Restoring the primary alone leaves the frame surface lost, so the blt fails until the frame
    // is restored too.
    EXPECT_EQ(primary->blt(&destination, frame, nullptr, DDBLT_FLAGS_AS_USED, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(frame->restore(), DD_OK);
    EXPECT_EQ(primary->blt(&destination, frame, nullptr, DDBLT_FLAGS_AS_USED, nullptr), DD_OK);
    frame->release();
    primary->release();
    directDraw->release();
}

TEST(HeadlessDisplay, NoGammaSupportRefusesTheControl) {
    HeadlessConfig config;
    config.gammaSupported = false;
    HeadlessPlatform platform(config);
    FullScreen screen(platform);
    // Starting from a non-null value shows that the failed query writes nullptr rather than
    // leaving the pointer as it was.
    GammaControl* control = reinterpret_cast<GammaControl*>(1);
    EXPECT_EQ(screen.primary->queryGammaControl(&control), E_NOINTERFACE);
    EXPECT_EQ(control, nullptr);
}
