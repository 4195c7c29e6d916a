// Scenes 2 and 3. The star scene (128 to 146.7 s): a scrolling floor and ceiling with
// the star object in front, 800 stars that form a spinning sphere and gather into the
// logo by 144 s; from 142.7 s the object rushes forward while the display fades to
// black. The end logo (146.7 s to the end): faded in over about 3 s, presented without
// blur; after 158 s the music stops and the show ends.
#include <algorithm>
#include <cstdlib>

#include "app/entry.h"
#include "app/scenes.h"
#include "app/show.h"
#include "app/startup.h"
#include "gfx/gfx_lib.h"
#include "gfx/screen.h"
#include "music/music.h"

namespace show {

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

void starSceneFrame(const ShowAssets& assets, ShowRun& run, double t) {
    const double d = t - kGridSceneEnd;
    std::uint16_t* const frame = run.frame.data();

    // The first frame undoes the flicker of the grid scene.
    if (!run.finale.gammaRestored) {
        setGamma(GammaOp::Restore, 0);
        run.finale.gammaRestored = true;
    }

    std::fill(run.frame.begin(), run.frame.end(), std::uint16_t{0});
    assets.floorPlane.drawFloor(frame, kFloorSpeed, run.floor, run.random);

    double zoom = 1.0;
    if (t > kFadeOutStart) {
        zoom = (t - kFadeOutStart) * kZoomRate + 1.0;
        setGamma(GammaOp::Scale, fadeOutPercent(t));
    }
    assets.starMorph.drawStarMorph(frame, static_cast<float>(d), zoom, d * kMorphRate);

    if (t > kStarSceneEnd) run.scene = 3;
    // The blur buffer was cleared when the scene began: its first frames come up from black.
    run.blur.apply(frame);
}

void endLogoFrame(const ShowAssets& assets, ShowRun& run, Music& music, double t) {
    setGamma(GammaOp::Scale, fadeInPercent(t));

    const BmpImage& endLogo = assets.endLogo;
    std::uint16_t* const frame = run.frame.data();
    if (endLogo.pixels != nullptr && endLogo.bits == 8 && endLogo.width == screenWidth &&
        std::abs(endLogo.height) == screenHeight && endLogo.bpl == screenWidth) {
        const std::uint16_t* shades = assets.endShades + kEndLogoLevel * 256;
        for (int k = 0; k < screenPixels; ++k) frame[k] = shades[endLogo.pixels[k]];
    } else {
        std::fill(run.frame.begin(), run.frame.end(), std::uint16_t{0});
    }

    if (t > kShowEnd && !run.finale.showEnded) {
        music.stop();
        demoRunning = false;
        run.finale.showEnded = true;
    }

    // Straight to the display: no trail of the star scene in the end logo.
    if (gfx != nullptr) gfx->blit(frame);
}

}  // namespace show
