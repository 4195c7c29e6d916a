// The display driver interface of the graphics library, and the display request.
//
// GfxLib owns one DisplayDriver; the only implementation is DirectDrawDriver. init and
// free run on the window thread; blit and gamma on the demo thread.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Which display driver GfxLib creates. DirectDraw is the only one; any other value
// (the old numbers 2 and 3 included) is refused by init.
enum class GraphicsInterface : std::int32_t {
    DirectDraw = 1,
};

// How the display is shared, as DirectDraw cooperative-level flags (the platform's
// constants, handed to setCooperativeLevel unchanged): windowed on the desktop, or the
// whole screen exclusively.
enum class ScreenMode : std::uint32_t {
    Windowed = platform::DDSCL_NORMAL,                                // 8
    FullScreen = platform::DDSCL_FULLSCREEN | platform::DDSCL_EXCLUSIVE,  // 17
};

// The cooperative-level flags of a screen mode.
constexpr std::uint32_t cooperativeLevel(ScreenMode mode) { return static_cast<std::uint32_t>(mode); }

// What the gamma operation acts on: the display's ramp is the only kind; a call of any
// other kind does nothing at all.
enum class GammaKind : std::int32_t {
    Ramp = 1,
};

// The gamma operations: scale the stored ramp to a percentage, store the ramp in force,
// put the stored ramp back. Any other value only obtains the gamma control.
enum class GammaOp : std::int32_t {
    Scale = 1,
    Store = 2,
    Restore = 3,
};

// The request for a display, filled by the caller and kept alive by it for as long as
// the graphics library is in use (the driver keeps a pointer and reads `window` from it
// on every frame).
struct InterfaceDescriptor {
    GraphicsInterface graphicsInterface{};  // the driver to create
    std::int32_t width = 0;              // frame and display width in pixels
    std::int32_t height = 0;
    std::int32_t bitdepth = 0;           // 16, 24 or 32 asked; the driver writes the display's depth
    std::int32_t backbuffers = 0;        // only reported in a failure message
    const void* deviceGuid = nullptr;    // null: the primary display driver
    ScreenMode screenmode{};             // windowed or full screen exclusive
    platform::InstanceHandle instance = nullptr;
    platform::WindowHandle window = nullptr;  // written by GfxLib::init
};

class DisplayDriver {
public:
    // Sets the display up; 0 on success, non-zero after releasing what it created.
    virtual int init(InterfaceDescriptor* descriptor) = 0;
    // Shows one frame of RGB565 pixels (screenWidth x screenHeight, rows packed).
    virtual bool blit(const std::uint16_t* frame) = 0;
    // Releases every display object.
    virtual bool free() = 0;
    // Gamma ramp control: scale the stored ramp to `percent` (0..100), store, restore.
    virtual void gamma(GammaKind kind, GammaOp op, std::int32_t percent) = 0;
    virtual ~DisplayDriver() = default;

    // The frame size the driver was set up for (published as the screen size).
    virtual std::int32_t frameWidth() const = 0;
    virtual std::int32_t frameHeight() const = 0;
    // The message of the failed set-up step, or "" (for the critical-error report).
    virtual const char* failure() const = 0;
};
