// DirectDraw 7 emulated in memory, shared by the sdl, headless and web backends.
//
// Surfaces live in ordinary memory with the pixel format and pitch DirectDraw would give
// them; the cooperative level, the display mode, flipping chains, locks, loss and
// restore, and the gamma control behave as the program relies on (same calls, same
// result codes). What the display really is stays with the backend (DisplayBackend):
// the desktop's depth, a forced depth or pitch, whether a lost surface restores, and
// above all what happens to a presented frame (a flip, or a windowed blit to the
// primary): the sdl backend hands it to the window thread, the web backend to the
// page, the headless backend to its capture hook.
//
// Threads: the DirectDraw object and its surfaces are created on the window thread;
// lock, blit, flip and gamma then come from one other thread (the demo thread), and
// present() is called on that thread. No call takes a lock.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace platform {

// One frame reaching the screen.
struct PresentedFrame {
    const std::uint16_t* pixels = nullptr;  // RGB565, top row first
    int width = 0;
    int height = 0;
    int pitchPixels = 0;                    // distance between rows, in pixels
    const GammaRamp* ramp = nullptr;        // the device's ramp in force
    bool flipped = false;                   // true: full-screen flip; false: windowed blit
    Rect destination;                       // windowed: the screen rectangle asked for
};

// What the emulation asks of the backend that owns the display.
class DisplayBackend {
public:
    // Bits per pixel of the desktop (what a windowed primary reports).
    virtual int desktopBitDepth() = 0;
    virtual int desktopWidth() { return 1920; }
    virtual int desktopHeight() { return 1080; }
    // A depth that the display shows whatever mode is set (0: the mode's own depth).
    virtual int forcedBitDepth() { return 0; }
    // Row pitch of a surface in bytes; the default is packed rows.
    virtual int surfacePitchBytes(int width, int bytesPerPixel) { return width * bytesPerPixel; }
    // Whether the primary offers a gamma control.
    virtual bool gammaSupported() { return true; }
    // Surfaces made before the last change of this number are lost (0: never lost).
    virtual std::uint32_t lossGeneration() { return 0; }
    // Asked by each restore of a lost surface: true when it succeeds.
    virtual bool restoreSucceeds() { return true; }
    // Told of a cooperative level or display mode the program set (after checking).
    virtual HResult cooperativeLevelSet(WindowHandle window, std::uint32_t flags) { return DD_OK; }
    virtual HResult displayModeSet(int width, int height, int bitDepth) { return DD_OK; }
    // A frame reaches the screen. Called on the presenting thread; the pixels are valid
    // only during the call.
    virtual void present(const PresentedFrame& frame) = 0;

protected:
    ~DisplayBackend() = default;
};

// DirectDrawCreateEx over `backend`, which must outlive every object created.
HResult createEmulatedDirectDraw(DisplayBackend* backend, DirectDraw** directDraw);

}  // namespace platform
