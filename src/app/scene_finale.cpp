// Scenes 2 and 3. The star scene (128 to 146.7 s): a scrolling floor and ceiling with
// the star object in front, 800 stars that form a spinning sphere and gather into the
// logo by 144 s; from 142.7 s the object rushes forward while the display fades to
// black. The end logo (146.7 s to the end): faded in over about 3 s, presented without
// blur; after 158 s the music stops and the show ends. Demo thread only.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/entry.h"
#include "app/scenes.h"
#include "app/show.h"
#include "app/startup.h"
#include "fx/motion_blur.h"
#include "gfx/gfx_lib.h"
#include "gfx/screen.h"

namespace show {

FinaleState finale;

namespace {

constexpr double kFloorSpeed = 5.0;      // texture rows a frame
constexpr double kZoomRate = 10.0;       // the rush forward after 142.7 s
constexpr double kFadeOutRate = 25.0;    // percent a second: black at 146.7 s
constexpr double kFadeInRate = 33.0;     // percent a second: full at about 149.7 s
constexpr double kMorphRate = 0.0625;    // sphere at 128 s, logo at 144 s
constexpr int kEndLogoLevel = 30;

}  // namespace

int fadeOutPercent(double t) {
    // The frame that ends the scene can fall a little past 146.7 s, where the formula
    // goes below 0; the ramp is then black, not a negative scale.
    return std::max(static_cast<int>(100.0 - (t - kFadeOutStart) * kFadeOutRate), 0);
}

int fadeInPercent(double t) { return static_cast<int>(std::min((t - kStarSceneEnd) * kFadeInRate, 100.0)); }

void starSceneFrame(double t) {
    const double d = t - kGridSceneEnd;

    // The first frame undoes the flicker of the grid scene.
    if (finale.gammaRestored == 0) {
        setGamma(3, 0);
        finale.gammaRestored = 1;
    }

    std::memset(frameBuffer, 0, static_cast<std::size_t>(screenPixels) * sizeof(std::uint16_t));
    floorPlane->drawFloor(frameBuffer, kFloorSpeed);

    double zoom = 1.0;
    if (t > kFadeOutStart) {
        zoom = (t - kFadeOutStart) * kZoomRate + 1.0;
        setGamma(1, fadeOutPercent(t));
    }
    starMorph->drawStarMorph(frameBuffer, static_cast<float>(d), zoom, d * kMorphRate);

    if (t > kStarSceneEnd) scene = 3;
    // The blur buffer was cleared when the scene began: its first frames come up from black.
    motionBlurApply(frameBuffer);
}

void endLogoFrame(double t) {
    setGamma(1, fadeInPercent(t));

    if (endLogo.pixels != nullptr && endLogo.bits == 8 && endLogo.width == screenWidth &&
        std::abs(endLogo.height) == screenHeight && endLogo.bpl == screenWidth) {
        const std::uint16_t* shades = endShades + kEndLogoLevel * 256;
        for (int k = 0; k < screenPixels; ++k) frameBuffer[k] = shades[endLogo.pixels[k]];
    } else {
        std::memset(frameBuffer, 0, static_cast<std::size_t>(screenPixels) * sizeof(std::uint16_t));
    }

    if (t > kShowEnd && !finale.showEnded) {
        music.stop();
        demoRunning = false;
        finale.showEnded = true;
    }

    // Straight to the display: no trail of the star scene in the end logo.
    if (gfx != nullptr) gfx->blit(frameBuffer);
}

}  // namespace show
