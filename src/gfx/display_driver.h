// The display driver interface of the graphics library, and the display request.
//
// GfxLib owns one DisplayDriver; the only implementation is DirectDrawDriver. init and
// free run on the window thread; blit and gamma on the demo thread.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// The request for a display, filled by the caller and kept alive by it for as long as
// the graphics library is in use (the driver keeps a pointer and reads `window` from it
// on every frame).
struct InterfaceDescriptor {
    std::int32_t graphicsInterface = 0;  // 1 = DirectDraw (2 and 3 name drivers that do not exist)
    std::int32_t width = 0;              // frame and display width in pixels
    std::int32_t height = 0;
    std::int32_t bitdepth = 0;           // 16, 24 or 32 asked; the driver writes the display's depth
    std::int32_t backbuffers = 0;        // only reported in a failure message
    const void* deviceGuid = nullptr;    // null: the primary display driver
    std::uint32_t screenmode = 0;        // cooperative-level flags: 17 full screen, 8 windowed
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
    // Gamma ramp control: kind 1; op 1 scale the stored ramp, 2 store, 3 restore.
    virtual void gamma(std::int32_t kind, std::int32_t op, std::int32_t percent) = 0;
    virtual ~DisplayDriver() = default;

    // The frame size the driver was set up for (published as the screen size).
    virtual std::int32_t frameWidth() const = 0;
    virtual std::int32_t frameHeight() const = 0;
    // The message of the failed set-up step, or "" (for the critical-error report).
    virtual const char* failure() const = 0;
};
