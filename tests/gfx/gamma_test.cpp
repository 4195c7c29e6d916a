// Gamma control: store, scale, restore, and what reaches the screen.
#include "gfx_fixture.h"

#include "gfx/direct_draw_driver.h"
#include "platform/screen_convert.h"

using namespace platform;

// Each expected value is the identity entry, index * 257 (so 255 gives 65535), times percent / 100
// with the fraction dropped: 65535 * 90 / 100 is 58981.5, which gives 58981. The last two cases
// expect what a percent held to 0..100 would give.
TEST(GammaScale, EntriesScaleByPercentRoundedDown) {
    GammaRamp saved = identityGammaRamp();
    GammaRamp scaled;
    struct Case {
        int percent;
        int index;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {90, 255, 58981},  // 58981.5 truncated
        {50, 1, 128},      // 257 -> 128
        {100, 255, 65535},
        {100, 77, 77 * 257},
        {0, 255, 0},
        {-3, 255, 0},      // a fade's overshoot below 0 stays black
        {150, 255, 65535}, // and above 100 stays at the saved ramp
    };
    for (const Case& c : cases) {
        // The same expected value is checked in all three channels, so one wrong channel shows as
        // a failure for that percent.
        scaleGammaRamp(saved, c.percent, &scaled);
        EXPECT_EQ(scaled.red[c.index], c.expected) << c.percent;
        EXPECT_EQ(scaled.green[c.index], c.expected) << c.percent;
        EXPECT_EQ(scaled.blue[c.index], c.expected) << c.percent;
    }
}

// Scale and Restore are checked against the ramp that Store saved in the driver's storedRamp. The
// frame is all 0xFFFF, so any change to the pixels would show in `shown`.
TEST_F(GfxTest, StoreScaleRestoreReachTheScreen) {
    InterfaceDescriptor d = appDescriptor();
    ASSERT_EQ(initLib(&d), GfxInitResult::Ok);
    std::vector<std::uint16_t> frame(512 * 384, 0xFFFF);
    lib->gamma(GammaKind::Ramp, GammaOp::Store, 0);
    // The first gamma call also obtains the gamma control, and that is logged as its own line
    // before the store.
    EXPECT_TRUE(logged("init gamma control: DD_OK"));
    EXPECT_TRUE(logged("store gamma: DD_OK"));
    lib->gamma(GammaKind::Ramp, GammaOp::Scale, 90);
    // The ramp can only be seen through the capture hook when a frame is presented, so each gamma
    // change is followed by a blit before it is checked.
    lib->blit(frame.data());
    EXPECT_EQ(shownRamp.red[255], 58981);
    // Identity entry 1 is 257, and 257 * 90 / 100 = 231.3 is truncated to 231.
    EXPECT_EQ(shownRamp.blue[1], 231);
    lib->gamma(GammaKind::Ramp, GammaOp::Scale, 0);
    lib->blit(frame.data());
    EXPECT_EQ(shownRamp.green[255], 0);
    lib->gamma(GammaKind::Ramp, GammaOp::Scale, 100);
    lib->blit(frame.data());
    // At 100 percent the ramp on the screen matches the stored ramp byte for byte.
    EXPECT_EQ(std::memcmp(&shownRamp, &static_cast<DirectDrawDriver*>(lib->driver)->storedRamp, sizeof shownRamp), 0);
    lib->gamma(GammaKind::Ramp, GammaOp::Scale, 40);
    // Restore, after a Scale of 40, brings back the stored ramp without another Scale of 100.
    lib->gamma(GammaKind::Ramp, GammaOp::Restore, 0);
    lib->blit(frame.data());
    EXPECT_EQ(shownRamp.red[255], 65535);
    // The frame itself is never touched by the ramp.
    EXPECT_EQ(shown[0], 0xFFFF);
}

// A kind other than Ramp leaves the control unobtained and logs nothing. An unknown op with the
// Ramp kind obtains the control but leaves the shown ramp unchanged.
TEST_F(GfxTest, OtherKindsDoNothingAndUnknownOpsOnlyObtainTheControl) {
    InterfaceDescriptor d = appDescriptor();
    ASSERT_EQ(initLib(&d), GfxInitResult::Ok);
    auto* driver = static_cast<DirectDrawDriver*>(lib->driver);
    lib->gamma(static_cast<GammaKind>(2), GammaOp::Scale, 50);
    EXPECT_EQ(driver->gammaControl, nullptr);
    EXPECT_EQ(log().find("init gamma control"), std::string::npos);
    lib->gamma(GammaKind::Ramp, static_cast<GammaOp>(4), 0);
    EXPECT_NE(driver->gammaControl, nullptr);
    EXPECT_TRUE(logged("init gamma control: DD_OK"));
    std::vector<std::uint16_t> frame(512 * 384, 0x1234);
    lib->blit(frame.data());
    EXPECT_EQ(shownRamp.red[255], 65535);  // the ramp was not changed
}

TEST_F(GfxTest, DeviceWithoutGammaAsksAgainEachCallAndChangesNothing) {
    // SetUp already started a default platform. It is torn down so a platform without gamma
    // support can be started in its place.
    TearDown();
    HeadlessConfig config;
    config.gammaSupported = false;
    start(config);
    InterfaceDescriptor d = appDescriptor();
    ASSERT_EQ(initLib(&d), GfxInitResult::Ok);
    lib->gamma(GammaKind::Ramp, GammaOp::Store, 0);
    lib->gamma(GammaKind::Ramp, GammaOp::Scale, 0);
    std::vector<std::uint16_t> frame(512 * 384, 0xFFFF);
    lib->blit(frame.data());
    EXPECT_EQ(shownRamp.red[255], 65535);
    const std::string text = log();
    std::size_t count = 0;
    // Each search resumes one character past the last match. The needle ends in a newline, so only
    // a line that ends there is counted: one for each of the two gamma calls, since the failed
    // attempt is not remembered.
    for (std::size_t at = text.find("init gamma control: unknown\n"); at != std::string::npos;
         at = text.find("init gamma control: unknown\n", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 2u);
    // With no control the Store step is never reached, so nothing about storing is logged.
    EXPECT_EQ(text.find("store gamma"), std::string::npos);
}
