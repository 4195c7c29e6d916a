// The process entry and its two threads: the window thread (the caller of runDemo),
// which creates the graphics library and then only pumps window messages, and the demo
// thread, which loads, runs the show and cleans up.
//
// runDemo is the whole life of the show on any platform: the miral executable calls it
// with the SDL platform, the offline renderer with the headless one. It returns the
// process exit status: 0 when the show ran (ended by Escape, by closing the window or
// by its own end), 1 when the graphics library could not be set up (the failure is
// then in the "Critical Error!" box and on standard error).
//
// Shutdown never kills a thread: the window thread clears demoRunning and joins the
// demo thread, which ends within one frame and runs its clean-up; a demo thread that
// ends by itself wakes the window thread with a message so the process exits at once.
#pragma once

#include <atomic>
#include <cstdint>

#include "gfx/gfx_lib.h"
#include "platform/platform.h"

class Music;

struct DemoOptions {
    bool windowed = false;  // DDSCL_NORMAL instead of full screen exclusive
};

// The run flag, process-wide by design: the window thread and the demo thread share it.
// True while the show runs: set before the demo thread starts, cleared by the window
// procedure (close), by Escape and by the end of the timeline. Never set again.
extern std::atomic<bool> demoRunning;

// The program's instance, process-wide by design: the module whose resources the show
// loads. Written by runDemo before the demo thread starts, read by the start-up.
extern platform::InstanceHandle appInstance;

// The display the show asks for: 512 x 384 x 16 with two back buffers, full screen
// exclusive or (windowed) normal cooperation, the program's own instance.
InterfaceDescriptor demoDescriptor(const DemoOptions& options);

// Runs the show on `platform` (made current); returns the exit status.
int runDemo(platform::Platform& platform, const DemoOptions& options);

// The window procedure: close and destroy end the show; activation sets windowActive.
std::int64_t windowProc(platform::WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                        std::int64_t lParam);

// The demo thread: demoStartup, demoMain, demoCleanup, then it wakes the window thread.
// The tune, the assets and the run's state are its own and go when it ends.
void demoThread();

// Closes the wave output device (reset, then close). The tune goes with its Music, and
// the run's motion-blur buffer went with the run at the end of demoMain.
void demoCleanup(Music& music);
