// The win32 platform: every operation of the platform interface passed straight to the
// real system, the program's designed platform.
//
// Window system: user32 (window class, window, message loop, Escape through the key
// state, client rectangle, cursor, message box). DirectDraw 7: ddraw.dll's own objects
// behind thin wrappers that convert the interface's records to the Windows ones field
// by field (never by the interface's 32-bit layout); the result codes are the real
// ones. A windowed primary gets a clipper for the window, so the scaled blit stays
// inside it. Waveform audio: winmm's waveOut. Kernel: the performance counter, Sleep
// (with a 1 ms timer period while the platform lives) and time-critical threads.
//
// Gamma. The display's ramp goes through IDirectDrawGammaControl where that works. The
// ramp in force when the primary surface is created is kept and written back whenever
// the program leaves (the primary's release, the critical error box, the platform's
// end, a crash), so the desktop never stays dark; a ramp that reads back as all zeros is
// never written. Where the control is missing, reads back zeros (Wine), or
// MIRAL_GAMMA=software is set, the ramp is applied in software instead: the frame
// surface is run through the shared RGB565 conversion (screen_convert) as the frame is
// unlocked, as the emulated backends do; the desktop's ramp is then never touched.
//
// Threads as the interface says: the window thread owns the window and creates the
// DirectDraw objects; the demo thread locks, blits, flips and sets the gamma.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace platform {

// Makes the win32 platform. Construct it on the thread that will be the window thread.
std::unique_ptr<Platform> createWin32Platform();

// Tests: Escape goes down or up as the keyboard sends it (SendInput). False when the
// input was refused.
bool sendEscapeKey(bool down);

}  // namespace platform
