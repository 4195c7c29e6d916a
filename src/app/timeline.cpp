// The timeline and demoMain: the clock, the music and one frame of the current scene
// per pass until the show ends. Demo thread only; no frame cap, no sleep: the timeline
// follows the clock, so a slow machine shows fewer frames of the same show.
#include "app/demo.h"
#include "app/entry.h"
#include "app/scenes.h"
#include "app/show.h"
#include "app/startup.h"
#include "app/timer.h"
#include "app/word_script.h"
#include "fx/floor_plane.h"
#include "gfx/gfx_lib.h"
#include "gfx/logger.h"
#include "math/random.h"
#include "platform/platform.h"

namespace show {

int scene = 0;
std::vector<GridPoint> deformGrid;

void setGamma(int op, int percent) {
    if (gfx != nullptr) gfx->gamma(1, op, percent);
}

void resetShow() {
    scene = 0;
    opening = OpeningState{};
    gridScene = GridSceneState{};
    wordJitter = WordJitter{};
    finale = FinaleState{};
    demoRandReset();
    floorScroll = 0;
}

void runShowFrame(double t) {
    switch (scene) {
    case 0: openingFrame(t); break;
    case 1: gridSceneFrame(t); break;
    case 2: starSceneFrame(t); break;
    default: endLogoFrame(t); break;
    }
}

}  // namespace show

using namespace show;

void demoMain() {
    logPrint(logFile, "demo runlevel: 2");
    Timer::init();  // a failed counter falls back to the steady clock (timer.h)
    deformGrid.assign(static_cast<std::size_t>(gridPointCount()), GridPoint{0, 0});
    resetShow();
    setGamma(2, 0);  // every later brightness scales the ramp stored here
    show::music.start();

    while (demoRunning) {
        const double t = Timer::elapsed();
        if (platform::current().getAsyncKeyState(platform::VK_ESCAPE) != 0) {
            logPrint(logFile, "main: user pressed esc. terminating ...");
            demoRunning = false;  // the frame still runs to its end
        }
        runShowFrame(t);
    }

    // After a natural end this is the second stop (the end logo made the first); it
    // changes nothing.
    show::music.stop();
    logPrint(logFile, "demo runlevel: switch to 0");
}
