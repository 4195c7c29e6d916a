// The demo thread's stages, run in this order by demoThread (app/entry.cpp):
// demoStartup loads everything and builds the tables into the show's read-only assets,
// demoMain runs the show on them until demoRunning is cleared, demoCleanup (entry)
// closes the wave device (the tune goes with its Music). All three run on the demo thread.
#pragma once

#include <memory>

#include "app/startup.h"

class Music;

// Opens the wave device and loads the tune into `music`, loads the pictures and builds
// the tables. The assets are only read from then on.
std::unique_ptr<const show::ShowAssets> demoStartup(Music& music);

// The main loop: starts the clock and `music`, then one frame per pass of a fresh run of
// the show until demoRunning is cleared.
void demoMain(const show::ShowAssets& assets, Music& music);
