// The opening scene: its draws from the generator, black with sparks and scratches
// before 18 s, the tunnel's start, the logo's wave and where the standing logo lands.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/scenes.h"
#include "app/startup.h"
#include "fx/colour_tables.h"
#include "show_fixture.h"

using namespace show;

namespace {

using Opening = ShowTest;

// The show's generator, restated: state x 214013 + 2531011, bits 16-30.
struct Lcg {
    std::uint32_t state = 1;
    int next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFF);
    }
};

}  // namespace

TEST_F(Opening, FirstFrameDrawsTheGeneratorsFirstSparksOnBlack) {
    std::fill(frameBuffer, frameBuffer + screenPixels, std::uint16_t{0x1234});
    openingFrame(*assets, *run, 0.0);

    // The first draws: 41 (a spark frame, since 0 % 3 is 0), then 18467 and 6334: the
    // first spark, greyRamp[200 + 17] at pixel 6334 x 8.
    EXPECT_EQ(frameBuffer[50672], greyRamp[217]);

    std::vector<std::uint16_t> expected(static_cast<std::size_t>(screenPixels), 0);
    Lcg rand;
    ASSERT_EQ(rand.next() % 3 + 1, 3);
    for (int i = 0; i < 30; ++i) {
        const int k = rand.next() % 50;
        expected[(rand.next() * 8) % screenPixels] = greyRamp[200 + k];
    }
    int scratches = 0;
    for (int i = 0; i < rand.next() % 2; ++i) {
        ++scratches;
        for (int y = 0; y < screenHeight; ++y) {
            const int m = rand.next() % screenHeight;
            if (y < m + 30 || y > m + 90) expected[y * screenWidth] = greyRamp[rand.next() % 255];
        }
        EXPECT_EQ(opening.scratchColumn, rand.next() % screenWidth);
    }
    EXPECT_LE(scratches, 1);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frameBuffer));
}

TEST_F(Opening, BeforeEighteenSecondsOnlySparksAndScratchesOnBlack) {
    int sparkFrames = 0;
    for (int i = 0; i < 360; ++i) {
        const double t = i * 0.05;
        const int column = opening.scratchColumn;  // the column a scratch would use now
        openingFrame(*assets, *run, t);
        int sparks = 0;
        for (int k = 0; k < screenPixels; ++k) {
            const std::uint16_t c = frameBuffer[k];
            if (c == 0) continue;
            ASSERT_TRUE(isGrey(c)) << "t = " << t << " pixel " << k;
            if (k % screenWidth == column) continue;
            // Outside the scratch only sparks: greys 200 .. 249.
            ASSERT_GE(c, greyRamp[200]) << "t = " << t;
            ASSERT_LE(c, greyRamp[249]) << "t = " << t;
            ++sparks;
        }
        EXPECT_LE(sparks, 30) << "t = " << t;
        if (sparks > 0) ++sparkFrames;
        EXPECT_EQ(opening.tunnelDepthOffset, 0);
    }
    EXPECT_GT(sparkFrames, 100);
    EXPECT_LT(sparkFrames, 360);

    // At 18.0 the frame is still cleared; just above it the tunnel runs (at level 0).
    openingFrame(*assets, *run, 18.0);
    EXPECT_EQ(opening.tunnelDepthOffset, 0);
    openingFrame(*assets, *run, std::nextafter(18.0, 100.0));
    EXPECT_EQ(opening.tunnelDepthOffset, -1);
    EXPECT_EQ(opening.tunnelAngleOffset, -1);
}

TEST_F(Opening, LogoWaveEndsAtFortyEightSeconds) {
    // The falling columns' grey index leaves the ramp on the wide swings; under the
    // sanitizers any read outside greyRamp fails this test.
    for (int i = 0; i <= 180; ++i) {
        const double t = 45.0 + i / 60.0;
        openingFrame(*assets, *run, t);
        EXPECT_EQ(opening.logoWave, t < 48.0) << "t = " << t;
    }
    openingFrame(*assets, *run, 48.4);
    EXPECT_FALSE(opening.logoWave);
    EXPECT_EQ(opening.logoScatter, 1.0f);
}

TEST_F(Opening, StandingLogoHasItsTopLeftCornerAtTenAndOneTwenty) {
    opening.logoWave = false;
    opening.logoScatter = 1.0f;  // as from 48.3 s: no sideways scatter
    std::vector<std::uint16_t> background(static_cast<std::size_t>(screenPixels));
    assets->tunnel.drawTunnel(background.data(), opening.tunnelDepthOffset, opening.tunnelAngleOffset, 255,
                             run->tunnelShading);
    openingFrame(*assets, *run, 60.0);

    // Each opaque logo pixel is solid or blended half and half with the tunnel under it.
    // A spark or a scratch under the logo changes what it blends with: a few misses.
    int opaque = 0;
    int misses = 0;
    for (int y = 0; y < 106; ++y) {
        for (int x = 0; x < 496; ++x) {
            const std::uint16_t c = assets->titleShades[31 * 256 + assets->titleLogo.pixels[y * assets->titleLogo.bpl + x]];
            if (c == 0) continue;
            ++opaque;
            const int k = (y + 120) * screenWidth + x + 10;
            const std::uint16_t blend = static_cast<std::uint16_t>(halfTable[background[k]] + halfTable[c]);
            if (frameBuffer[k] != c && frameBuffer[k] != blend) ++misses;
        }
    }
    EXPECT_GT(opaque, 5000);
    EXPECT_LE(misses, 30 + 106);
}

// The whole frame at 60 s, restated from any generator state: the tunnel, 30 sparks and
// perhaps a scratch, then the logo column by column from the top, two draws for each
// opaque pixel, the second choosing solid or half and half with what lies under it.
TEST_F(Opening, StandingLogoTakesTwoDrawsForEachOpaquePixelColumnByColumn) {
    for (const std::uint32_t seed : {12345u, 0xDEADBEEFu}) {
        SCOPED_TRACE(testing::Message() << "generator state " << seed);
        opening.logoWave = false;
        opening.logoScatter = 1.0f;
        run->random.state = seed;
        Lcg rand;
        rand.state = seed;
        std::vector<std::uint16_t> expected(static_cast<std::size_t>(screenPixels));
        assets->tunnel.drawTunnel(expected.data(), opening.tunnelDepthOffset, opening.tunnelAngleOffset, 255,
                                 run->tunnelShading);
        const int column = opening.scratchColumn;

        ASSERT_EQ(60 % (rand.next() % 3 + 1), 0);  // 60 s is a spark frame whatever the draw
        for (int i = 0; i < 30; ++i) {
            const int k = rand.next() % 50;
            expected[(rand.next() * 8) % screenPixels] = greyRamp[200 + k];
        }
        for (int i = 0; i < rand.next() % 2; ++i) {
            for (int y = 0; y < screenHeight; ++y) {
                const int m = rand.next() % screenHeight;
                if (y < m + 30 || y > m + 90) expected[y * screenWidth + column] = greyRamp[rand.next() % 255];
            }
            rand.next();  // the next scratch's column
        }
        for (int x = 0; x < 496; ++x) {
            for (int y = 0; y < 106; ++y) {
                const std::uint16_t c = assets->titleShades[31 * 256 + assets->titleLogo.pixels[y * assets->titleLogo.bpl + x]];
                if (c == 0) continue;
                rand.next();
                const bool half = rand.next() % 2 != 0;
                std::uint16_t& pixel = expected[(y + 120) * screenWidth + x + 10];
                pixel = half ? static_cast<std::uint16_t>(halfTable[pixel] + halfTable[c]) : c;
            }
        }

        openingFrame(*assets, *run, 60.0);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frameBuffer));
        EXPECT_EQ(run->random.state, rand.state);
    }
}
