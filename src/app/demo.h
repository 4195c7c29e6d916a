// The demo thread's stages, run in this order by demoThread (app/entry.cpp):
// demoStartup loads everything and builds the tables, demoMain runs the show until
// demoRunning is cleared, demoCleanup (entry) frees the blur buffer and calls
// demoCloseMusic. All three run on the demo thread.
#pragma once

// Loads the assets, allocates the frame buffer, builds the tables; returns true.
bool demoStartup();

// The main loop: one frame per pass until demoRunning is cleared.
void demoMain();

// Closes the wave output device (reset, then close) if the start-up opened it.
void demoCloseMusic();
