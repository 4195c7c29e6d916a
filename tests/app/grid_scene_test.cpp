// The grid scene: the tint taken from the previous frame around the focus point, a
// black probe giving a black plane, and the ribbon's morph index with its one frame
// that shows the far shape.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/scenes.h"
#include "app/startup.h"
#include "show_fixture.h"

using namespace show;

namespace {

class GridScene : public ShowTest {
protected:
    // The grid's colours at the level the tint scales.
    static const std::uint16_t* gridLevel30() { return assets->gridShades + 30 * 256; }
};

struct TintCase {
    const char* name;
    std::uint16_t colour;  // the colour of the probed pixels
    float fx;              // the focus point
    float fy;
    int probeX;            // one pixel of that colour here, or -1: the whole frame
    int probeY;
};

// What the tint makes of grid shade c for probe sums (r, g, b): each five-bit channel
// scaled by its share, green put back one bit lower (bits 5-9).
std::uint16_t tinted(std::uint16_t c, double r, double g, double b) {
    const double n = std::sqrt(r * r + g * g + b * b);
    const int red = static_cast<int>((c >> 11) * (r / n));
    const int green = static_cast<int>(((c >> 6) & 31) * (g / n));
    const int blue = static_cast<int>((c & 31) * (b / n));
    return static_cast<std::uint16_t>((red << 11) | (green << 5) | blue);
}

}  // namespace

TEST_F(GridScene, TintScalesTheGridShadesByTheProbedColour) {
    const TintCase cases[] = {
        {"white", 0xFFFF, 256.0f, 192.0f, -1, -1},
        {"pure green goes to half weight", 0x07E0, 256.0f, 192.0f, -1, -1},
        {"pure red", 0xF800, 300.5f, 100.5f, -1, -1},
        // The box is cut at the frame's edges: x0 and y0 below 1 become 0 ...
        {"top-left corner", 0x001F, 1.0f, 1.0f, 0, 0},
        // ... and x1, y1 stop at the width and height.
        {"bottom-right corner", 0xF800, 511.5f, 383.5f, 511, 383},
    };
    std::vector<std::uint16_t> frame(static_cast<std::size_t>(screenPixels));
    std::uint16_t tint[256];
    for (const TintCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.probeX < 0) {
            std::fill(frame.begin(), frame.end(), c.colour);
        } else {
            std::fill(frame.begin(), frame.end(), std::uint16_t{0});
            frame[c.probeY * screenWidth + c.probeX] = c.colour;
        }
        computeTint(frame.data(), gridLevel30(), c.fx, c.fy, tint);
        const double r = c.colour >> 11, g = (c.colour >> 6) & 31, b = c.colour & 31;
        for (int i = 0; i < 256; ++i) ASSERT_EQ(tint[i], tinted(gridLevel30()[i], r, g, b)) << i;
    }
    // Green read from bits 6-10 comes back in bits 5-9: a pure green probe never gives
    // the shade's full green.
    computeTint(std::vector<std::uint16_t>(static_cast<std::size_t>(screenPixels), 0x07E0).data(), gridLevel30(), 256,
                192, tint);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(tint[i] & 0xF81F, 0) << i;
}

TEST_F(GridScene, BlackProbeGivesABlackPlane) {
    std::uint16_t tint[256];
    const std::vector<std::uint16_t> blackFrame(static_cast<std::size_t>(screenPixels), 0);
    computeTint(blackFrame.data(), gridLevel30(), 256.0f, 192.0f, tint);
    EXPECT_TRUE(std::all_of(tint, tint + 256, [](std::uint16_t v) { return v == 0; }));

    // The scene's first frame over a black frame: the overlay is at level 0 and no word
    // is due, so only the ribbon's greys stand on the black plane.
    std::fill(frameBuffer, frameBuffer + screenPixels, std::uint16_t{0});
    scene = 1;
    frameAt(73.001);
    int black = 0;
    for (int k = 0; k < screenPixels; ++k) {
        ASSERT_TRUE(isGrey(frameBuffer[k])) << k;
        if (frameBuffer[k] == 0) ++black;
    }
    EXPECT_GT(black, screenPixels * 9 / 10);
    EXPECT_LT(black, screenPixels);
}

TEST_F(GridScene, MorphIndexRisesAtTenAndTwentySecondsShowingTheFarShapeOnce) {
    struct Step {
        float s;
        int index;
        bool farShape;  // the phase is above 1: the frame shows shape index + 1 whole
    };
    const Step steps[] = {
        {0.01f, 0, false}, {9.9f, 0, true},   {10.02f, 1, true}, {10.05f, 1, false},
        {19.9f, 1, true},  {20.02f, 2, true}, {20.05f, 2, false}, {40.0f, 2, true},
    };
    scene = 1;
    for (const Step& step : steps) {
        frameAt(73.0 + step.s);
        EXPECT_EQ(gridScene.morphIndex, step.index) << "s = " << step.s;
        EXPECT_EQ(gridScene.ribbonPhase > 1.0f, step.farShape) << "s = " << step.s;
    }
}
