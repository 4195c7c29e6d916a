// The SDL platform: a real window, keyboard, screen and sound card through SDL2, under
// the shared emulations of the window system, DirectDraw and the wave device
// (EmulatedPlatform). The only unit of the program that includes SDL.
//
// Threads. The window thread (the one that constructs SdlPlatform and runs the message
// loop) owns every SDL video and render call. The demo thread's flip or windowed blit
// copies the finished frame into a mailbox and wakes the window thread with an SDL user
// event; the window thread converts it (the shared RGB565 conversion, with the emulated
// gamma ramp), uploads it and presents it at the display's pace. The window thread also
// presents while it sleeps (sleep() on that thread waits for SDL events), so the message
// loop's pause after each message never caps the frame rate. Only what the program
// handles becomes a message: closing (SDL_QUIT, which SIGINT and SIGTERM also raise, and
// the window's close button) -> WM_CLOSE; focus -> WM_ACTIVATE; Escape -> WM_KEYDOWN /
// WM_KEYUP, with its state kept for getAsyncKeyState on any thread.
//
// Display. Full screen (DDSCL_EXCLUSIVE) is a desktop-sized full-screen window with the
// picture scaled to fit and black borders; windowed (DDSCL_NORMAL) is a resizable window
// with the picture stretched to its client area. The display mode is not changed: the
// primary reports the mode the program set. With no X or Wayland display SDL would
// quietly run its invisible "offscreen" driver; that counts as no display (no window,
// no DirectDraw) unless SDL_VIDEODRIVER asked for a driver on purpose.
//
// Audio: an SDL audio callback plays the ring the program queued, from the play
// position on, and counts the bytes played (64-bit). raiseThreadPriority asks for as
// much as the process's limits give without privileges (system_calls.h).
#pragma once

#include <memory>

#include "platform/platform.h"

namespace platform {

// Makes the SDL platform. Construct it on the main thread, which becomes the window thread.
std::unique_ptr<Platform> createSdlPlatform();

// Tests: queues Escape going down or up as SDL's keyboard delivers it; the window
// thread handles it at its next wait (getMessage, sleep). Needs a live SDL platform.
void queueSdlEscapeKey(bool down);

}  // namespace platform
