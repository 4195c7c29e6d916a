// The four scenes of the show, one frame each, and the state each carries across frames.
//
// Every frame function draws into the run's frame buffer, sets the run's scene when its
// end condition holds, and presents (through the run's motion blur, or directly for the
// end logo). They read the start-up's assets (startup.h) and draw their random values
// from the run's generator in a fixed order, so the same clock gives the same frames.
// The thread that runs the show only; nothing here allocates.
#pragma once

#include <cstdint>
#include <vector>

#include "math/ribbon.h"
#include "math/vecmath.h"

class Music;

namespace show {

struct ShowAssets;
struct ShowRun;

// ---- scene 0: opening ----------------------------------------------------------------

struct OpeningState {
    int tunnelDepthOffset = 0;  // passed to drawTunnel; both offsets fall by 1 a frame
    int tunnelAngleOffset = 0;
    int scratchColumn = 0;      // screen column of the next scratch
    float logoScatter = 100.0f; // width of the sideways scatter of landed logo pixels
    bool logoWave = true;       // the logo's columns are still falling; cleared once
};

// One frame of the opening at clock t (seconds).
void openingFrame(const ShowAssets& assets, ShowRun& run, double t);

// ---- scene 1: grid plane, overlay logo, ribbon ---------------------------------------

// The overlay logo coloured at its level and halved, pixel by pixel, kept while the
// picture and its colours stay the same (the level stops rising after about 2 s): the
// grid then reads 8 ready pixels a step instead of colouring each one in every frame.
// Its room is sized with the run, so nothing is allocated while the show runs.
struct OverlayImage {
    std::vector<std::uint16_t> pixels;       // room for one frame
    const std::uint8_t* picture = nullptr;   // what the pixels were made of
    int count = 0;
    std::uint16_t halves[256] = {};          // ... in these halved colours
};

struct GridSceneState {
    int morphIndex = 0;       // the ribbon blends shapes morphIndex and morphIndex + 1 (0..2)
    float ribbonPhase = 0.0f; // the blend of the last frame (clamped to 0..1 when used)
    Matrix3 ribbonMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1};  // rewritten every frame before use
    std::uint16_t tint[256] = {};  // the grid's colour map of the last frame
    OverlayImage overlay;
};

// One frame of the grid scene at clock t (seconds).
void gridSceneFrame(const ShowAssets& assets, ShowRun& run, double t);

// The grid's colour map for this frame: `shades` (the grid's 256 colours at level 30)
// scaled channel by channel by the normalised colour sums of `frame` in the 8 x 8 box
// around (fx, fy). A box of black gives an all-black map.
void computeTint(const std::uint16_t* frame, const std::uint16_t* shades, float fx, float fy, std::uint16_t* tint);

// Draws the ribbon: the 1023 segments of the blend of shapes k and k + 1 at `phase`,
// turned by `matrix`, each with its four marks.
void drawRibbon(std::uint16_t* dst, const RibbonShapes& shapes, const Matrix3& matrix, int k, float phase);

// ---- scenes 2 and 3: star object, end logo -------------------------------------------

struct FinaleState {
    bool gammaRestored = false;  // scene 2 has restored the stored ramp
    bool showEnded = false;      // scene 3 has stopped the music and ended the show
};

// One frame of the star scene at clock t (seconds).
void starSceneFrame(const ShowAssets& assets, ShowRun& run, double t);
// One frame of the end logo at clock t (seconds); after 158 s it stops `music` and ends
// the show, once.
void endLogoFrame(const ShowAssets& assets, ShowRun& run, Music& music, double t);

// The fade-out of scene 2 for t > 142.7: 100 - (t - 142.7) x 25, truncated, never below 0.
int fadeOutPercent(double t);
// The fade-in of scene 3: (t - 146.7) x 33, truncated, at most 100.
int fadeInPercent(double t);

}  // namespace show
