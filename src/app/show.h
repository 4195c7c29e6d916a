// The show's timeline: four scenes chosen by the clock, one frame per pass of the
// main loop, and the state the scenes carry from frame to frame.
//
//   scene 0  opening: sparks, scratches, tunnel from 18 s, title logo from 45 s    t > 73 -> 1
//   scene 1  grid plane, overlay logo, ribbon, word script, gamma flicker          t > 128 -> 2
//   scene 2  floor and star object, fade to black from 142.7 s                    t > 146.7 -> 3
//   scene 3  end logo fading in; after 158 s the music stops and the show ends
//
// Each scene draws into frameBuffer, then tests its own switch, then presents; a new
// scene begins with the next frame and the running clock. t is seconds since the main
// loop started (Timer::elapsed), read once per frame. 142.7 and 146.7 are
// single-precision constants widened to double (142.6999969...), all others exact.
//
// Demo thread only. The frame functions take t as an argument, so a test can render a
// single frame of any scene at any time after resetShow and demoStartup.
#pragma once

#include <cstdint>
#include <vector>

#include "fx/grid.h"

namespace show {

constexpr double kOpeningEnd = 73.0;                          // scene 0 -> 1
constexpr double kGridSceneEnd = 128.0;                       // scene 1 -> 2
constexpr double kFadeOutStart = static_cast<double>(142.7f);  // scene 2 fades to black
constexpr double kStarSceneEnd = static_cast<double>(146.7f);  // scene 2 -> 3
constexpr double kShowEnd = 158.0;                            // the end action of scene 3

// The scene whose frame runs next (0..3); it only ever increases, one step at a time.
extern int scene;

// The deformation grid of scene 1: (screenWidth / 8 + 1) x (screenHeight / 8 + 1)
// points, sized by demoMain before the first frame and refilled every frame of scene 1.
extern std::vector<GridPoint> deformGrid;

// Puts every scene's state, the pseudo-random generator and the floor's scroll back to
// their start values. demoMain calls it before the first frame, so a second show in the
// same process (tests, a second render) draws exactly what the first one drew.
void resetShow();

// One frame of the current scene at clock t: draw, test the switch, present.
void runShowFrame(double t);

// GfxLib::gamma(1, op, percent) on the process's graphics library; nothing when there is
// none (a test that renders frames without a display).
void setGamma(int op, int percent);

}  // namespace show
