// The timeline and demoMain: the clock, the music and one frame of the current scene
// per pass until the show ends. Demo thread only; no frame cap, no sleep: the timeline
// follows the clock, so a slow machine shows fewer frames of the same show.
#include <memory>

#include "app/demo.h"
#include "app/entry.h"
#include "app/scenes.h"
#include "app/show.h"
#include "app/startup.h"
#include "gfx/gfx_lib.h"
#include "gfx/logger.h"
#include "gfx/screen.h"
#include "music/music.h"
#include "platform/platform.h"

namespace show {

ShowRun::ShowRun()
    : frame(static_cast<std::size_t>(screenPixels), 0),
      deformGrid(static_cast<std::size_t>(gridPointCount()), GridPoint{0, 0}) {
    grid.overlay.pixels.resize(static_cast<std::size_t>(screenPixels));
    blur.init();
}

void setGamma(GammaOp op, int percent) {
    if (gfx != nullptr) gfx->gamma(GammaKind::Ramp, op, percent);
}

void runShowFrame(const ShowAssets& assets, ShowRun& run, Music& music, double t) {
    switch (run.scene) {
    case 0: openingFrame(assets, run, t); break;
    case 1: gridSceneFrame(assets, run, t); break;
    case 2: starSceneFrame(assets, run, t); break;
    default: endLogoFrame(assets, run, music, t); break;
    }
}

}  // namespace show

void demoMain(const show::ShowAssets& assets, Music& music) {
    logPrint(logFile, "demo runlevel: 2");
    // A fresh run at its start values; its buffers are made here, before the first frame.
    const auto run = std::make_unique<show::ShowRun>();
    run->timer.init();  // a failed counter falls back to the steady clock (timer.h)
    show::setGamma(GammaOp::Store, 0);  // every later brightness scales the ramp stored here
    music.start();

    while (demoRunning) {
        const double t = run->timer.elapsed();
        if (platform::current().getAsyncKeyState(platform::VK_ESCAPE) != 0) {
            logPrint(logFile, "main: user pressed esc. terminating ...");
            demoRunning = false;  // the frame still runs to its end
        }
        show::runShowFrame(assets, *run, music, t);
    }

    // After a natural end this is the second stop (the end logo made the first); it
    // changes nothing.
    music.stop();
    logPrint(logFile, "demo runlevel: switch to 0");
}
