// The timeline: each scene switch happens on the first frame whose clock passes its
// threshold (142.7 and 146.7 as single-precision constants), the blur is cleared when
// the grid scene hands over, the end action runs once, and the gamma ramp follows the
// schedule.
#include <cmath>
#include <set>

#include "app/scenes.h"
#include "app/startup.h"
#include "fx/colour_tables.h"
#include "show_fixture.h"

using namespace show;

namespace {

using Timeline = ShowTest;

// The top of the ramp the display applies for `percent` of the stored identity ramp.
int scaledTop(int percent) { return static_cast<int>(static_cast<double>(65535u * percent) * 0.01); }

}  // namespace

TEST_F(Timeline, SwitchesOnlyWhenTheClockPassesEachThreshold) {
    struct Case {
        int from;
        double t;
        int to;
    };
    const Case cases[] = {
        {0, 73.0, 0},
        {0, std::nextafter(73.0, 200.0), 1},
        {1, 128.0, 1},
        {1, std::nextafter(128.0, 200.0), 2},
        {2, static_cast<double>(146.7f), 2},
        // Above the single-precision 146.6999969 but below 146.7: the switch is made.
        {2, 146.699999, 3},
    };
    for (const Case& c : cases) {
        show::ShowRun fresh;
        fresh.scene = c.from;
        show::runShowFrame(*assets, fresh, *music, c.t);
        EXPECT_EQ(fresh.scene, c.to) << "scene " << c.from << " at t = " << c.t;
    }
}

TEST_F(Timeline, GridSceneClearsTheBlurBeforeItsLastFramePresents) {
    scene = 1;
    frameAt(127.9);  // the blur now holds a grid frame
    frameAt(std::nextafter(128.0, 200.0));
    ASSERT_EQ(scene, 2);
    // The cleared buffer plus half the frame: the last grid frame shows at half brightness.
    for (int k = 0; k < screenPixels; ++k) {
        ASSERT_EQ(presented->pixels[k], halfTable[frameBuffer[k]]) << k;
    }
}

TEST_F(Timeline, EndLogoEndsTheShowOnceAfter158Seconds) {
    scene = 3;
    frameAt(158.0);
    EXPECT_TRUE(demoRunning);
    EXPECT_FALSE(finale.showEnded);
    frameAt(std::nextafter(158.0, 200.0));
    EXPECT_FALSE(demoRunning);
    EXPECT_TRUE(finale.showEnded);
    // Presented straight from the frame buffer: the end logo at level 30, no blur.
    for (int k = 0; k < screenPixels; ++k) {
        ASSERT_EQ(presented->pixels[k], assets->endShades[30 * 256 + assets->endLogo.pixels[k]]) << k;
    }
    demoRunning = true;  // a second pass does not end the show again
    frameAt(158.5);
    EXPECT_TRUE(demoRunning);
}

TEST_F(Timeline, GammaFollowsTheSchedule) {
    struct Case {
        const char* when;
        int scene;
        double t;
        bool flickered;  // the grid scene's flicker is still in force (93 %)
        int percent;
    };
    const Case cases[] = {
        {"opening leaves the stored ramp", 0, 30.0, false, 100},
        {"first star frame restores the ramp", 2, 128.5, true, 100},
        {"no fade at exactly 142.6999969", 2, static_cast<double>(142.7f), false, 100},
        {"fade from just above the single-precision 142.7", 2, 142.699999, false, 99},
        {"half way", 2, 144.7, false, 49},
        {"last star frame: below 0 is raised to 0", 2, 146.75, false, 0},
        {"end logo fades in", 3, 146.8, false, 3},
        {"end logo at 148.2", 3, 148.2, false, 49},
        {"end logo at full brightness", 3, 150.0, false, 100},
    };
    for (const Case& c : cases) {
        show::ShowRun fresh;
        fresh.scene = c.scene;
        gfx->gamma(GammaKind::Ramp, GammaOp::Restore, 0);
        if (c.flickered) {
            gfx->gamma(GammaKind::Ramp, GammaOp::Scale, 93);
        } else {
            fresh.finale.gammaRestored = true;
        }
        show::runShowFrame(*assets, fresh, *music, c.t);
        EXPECT_EQ(rampTop(), scaledTop(c.percent)) << c.when;
    }
    EXPECT_EQ(fadeOutPercent(146.75), 0);
    EXPECT_EQ(fadeInPercent(160.0), 100);
}

TEST_F(Timeline, GridSceneFlickersBetweenNinetyAndNinetyNinePercent) {
    scene = 1;
    std::set<int> seen;
    for (int i = 0; i < 40; ++i) {
        frameAt(100.0 + i * 0.05);
        const int top = rampTop();
        EXPECT_GE(top, scaledTop(90));
        EXPECT_LE(top, scaledTop(99));
        seen.insert(top);
    }
    EXPECT_GE(seen.size(), 5u);
}
