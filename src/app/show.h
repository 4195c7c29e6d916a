// The show's timeline: four scenes chosen by the clock, one frame per pass of the
// main loop, and the record of what a run of the show changes from frame to frame.
//
//   scene 0  opening: sparks, scratches, tunnel from 18 s, title logo from 45 s    t > 73 -> 1
//   scene 1  grid plane, overlay logo, ribbon, word script, gamma flicker          t > 128 -> 2
//   scene 2  floor and star object, fade to black from 142.7 s                    t > 146.7 -> 3
//   scene 3  end logo fading in; after 158 s the music stops and the show ends
//
// Each scene draws into the run's frame buffer, then tests its own switch, then presents;
// a new scene begins with the next frame and the running clock. t is seconds since the
// main loop started (the run's Timer), read once per frame. 142.7 and 146.7 are
// single-precision constants widened to double (142.6999969...), all others exact.
//
// The thread that runs the show only. The frame functions take t as an argument, so a
// test can render a single frame of any scene at any time on a fresh ShowRun.
#pragma once

#include <cstdint>
#include <vector>

#include "app/scenes.h"
#include "app/timer.h"
#include "app/word_script.h"
#include "fx/floor_plane.h"
#include "fx/grid.h"
#include "fx/motion_blur.h"
#include "fx/tunnel.h"
#include "gfx/display_driver.h"
#include "math/random.h"

class Music;

namespace show {

constexpr double kOpeningEnd = 73.0;                          // scene 0 -> 1
constexpr double kGridSceneEnd = 128.0;                       // scene 1 -> 2
constexpr double kFadeOutStart = static_cast<double>(142.7f);  // scene 2 fades to black
constexpr double kStarSceneEnd = static_cast<double>(146.7f);  // scene 2 -> 3
constexpr double kShowEnd = 158.0;                            // the end action of scene 3

// Everything a run of the show changes, at its start values: a run starts from the
// members' initialisers, so a second show in the same process (tests, a second render,
// the browser's "play it again") draws exactly what the first one drew. The buffers are
// sized for the published screen (after GfxLib::init) when the run is made, before its
// first frame; nothing is allocated while it runs. About 1.3 MB at 512 x 384: made on
// the heap.
struct ShowRun {
    ShowRun();

    int scene = 0;           // the scene whose frame runs next (0..3); only ever increases
    Timer timer;             // the show's clock, started by demoMain
    DemoRandom random;       // the show's generator (the scenes and the floor)
    OpeningState opening;
    TunnelShading tunnelShading;
    GridSceneState grid;
    WordJitter wordJitter;
    FloorMotion floor;
    FinaleState finale;

    // The drawing target of every scene: screenPixels RGB565 pixels, rows packed, black.
    std::vector<std::uint16_t> frame;
    // The deformation grid of scene 1: (screenWidth / 8 + 1) x (screenHeight / 8 + 1)
    // points, refilled every frame of the scene.
    std::vector<GridPoint> deformGrid;
    // The blur of scenes 0 to 2, cleared.
    MotionBlur blur;
};

// One frame of the current scene at clock t: draw, test the switch, present. `music` is
// stopped by the end logo after 158 s.
void runShowFrame(const ShowAssets& assets, ShowRun& run, Music& music, double t);

// GfxLib::gamma on the display's ramp of the process's graphics library; nothing when
// there is none (a test that renders frames without a display).
void setGamma(GammaOp op, int percent);

}  // namespace show
