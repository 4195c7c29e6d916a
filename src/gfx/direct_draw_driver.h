// DirectDrawDriver: the display through DirectDraw 7 (on the platform layer).
//
// Full screen (DDSCL_EXCLUSIVE in the descriptor's screenmode): exclusive level, display
// mode of the frame's size and depth, a flipping primary with one back buffer; each
// frame is copied into the back buffer and flipped. Windowed (DDSCL_NORMAL): the
// desktop's primary and an off-screen RGB565 surface of the frame's size; each frame is
// copied into it and blitted, scaled, into the window's client area while the window is
// active. The copy is never converted: the frame is RGB565 and so is the back surface.
//
// init and free run on the window thread; blit and gamma on the demo thread. No locks.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/display_driver.h"
#include "platform/platform.h"

class DirectDrawDriver final : public DisplayDriver {
public:
    DirectDrawDriver() = default;
    ~DirectDrawDriver() override;  // runs free()

    int init(InterfaceDescriptor* descriptor) override;
    bool blit(const std::uint16_t* frame) override;
    bool free() override;
    void gamma(GammaKind kind, GammaOp op, std::int32_t percent) override;
    std::int32_t frameWidth() const override { return width; }
    std::int32_t frameHeight() const override { return height; }
    const char* failure() const override { return failure_.c_str(); }

    // The driver's state, as the set-up leaves it (tests read it).
    InterfaceDescriptor* descriptor = nullptr;  // set at the end of a successful set-up
    std::int32_t bitdepth = 0;                  // the display's bits per pixel
    std::int32_t width = 0;
    std::int32_t height = 0;
    platform::DirectDraw* directDraw = nullptr;
    platform::Surface* primarySurface = nullptr;
    platform::Surface* backSurface = nullptr;
    platform::GammaControl* gammaControl = nullptr;  // obtained by the first gamma call
    platform::SurfaceCaps backBufferCaps;
    platform::SurfaceDesc lockDesc;               // reused by every lock
    platform::GammaRamp storedRamp;               // saved by GammaOp::Store

private:
    platform::HResult initDirectDraw(InterfaceDescriptor* d);
    // Logs a failed set-up step and keeps its text for the critical-error report.
    void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::string failure_;
};

// GammaOp::Scale's ramp: every entry of `saved` times `percent` / 100, rounded down.
// `percent` is clamped to 0..100: a fade's last frame can compute a value just below 0,
// which the unsigned product would turn into a full-brightness flash.
void scaleGammaRamp(const platform::GammaRamp& saved, std::int32_t percent, platform::GammaRamp* scaled);
