// DirectDrawDriver: set-up, per-frame copy and present, release. The gamma operation is
// in gamma.cpp. Window thread: init, free. Demo thread: blit.
#include "gfx/direct_draw_driver.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "gfx/dd_error_name.h"
#include "gfx/gfx_lib.h"
#include "gfx/logger.h"
#include "gfx/screen.h"
#include "platform/screen_convert.h"

using namespace platform;

// The destructor frees through free(), which resets each pointer as it releases it, so a driver
// already freed by a failed init or by an earlier call releases nothing twice.
DirectDrawDriver::~DirectDrawDriver() { free(); }

// Formats into a 512-byte buffer and truncates longer messages. It logs the text and keeps the
// same text in failure_, which GfxLib::init appends to the critical-error report.
void DirectDrawDriver::fail(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    logPrint(logFile, "%s", text);
    failure_ = text;
}

// Returns 0 on success and 1 on failure. A null descriptor fails before anything is created. A
// failed step in initDirectDraw is followed by free(), which releases whatever was created before
// that step.
int DirectDrawDriver::init(InterfaceDescriptor* d) {
    logPrint(logFile, "gfxlib: init DirectDraw....");
    // Cleared first, so failure() reads "" unless this set-up fails.
    failure_.clear();
    storedRamp = identityGammaRamp();  // a scale before the first store then works on something sane
    if (d == nullptr) {
        fail("gfxlib: init DirectDraw: invalid Graphicsinterface Descriptor.");
        return 1;
    }
    if (initDirectDraw(d) != DD_OK) {
        free();
        return 1;
    }
    return 0;
}

HResult DirectDrawDriver::initDirectDraw(InterfaceDescriptor* d) {
    Platform& p = current();
    // Reset on failure so that free() does not release an object that was never made.
    HResult result = p.directDrawCreate(d->deviceGuid, &directDraw);
    if (result != DD_OK) {
        directDraw = nullptr;
        fail("gfxlib: init DirectDraw: create object - failed.");
        return result;
    }
    // The screen mode's flags go to setCooperativeLevel unchanged: 8 for windowed, 17 for full
    // screen. The exclusive and normal tests below read them.
    const std::uint32_t level = cooperativeLevel(d->screenmode);
    result = directDraw->setCooperativeLevel(d->window, level);
    if (result != DD_OK) {
        fail("gfxlib: init DirectDraw: set cooperative level - failed (error code: %08X / error: %s)",
             result, ddErrorLabel(result));
        return result;
    }
    const bool exclusive = (level & DDSCL_EXCLUSIVE) != 0;
    const bool normal = (level & DDSCL_NORMAL) != 0;
    // Only the exclusive level switches the display to the requested width, height and depth;
    // windowed mode keeps the desktop's mode.
    if (exclusive) {
        result = directDraw->setDisplayMode(static_cast<std::uint32_t>(d->width), static_cast<std::uint32_t>(d->height),
                                            static_cast<std::uint32_t>(d->bitdepth), 0, 0);
        if (result != DD_OK) {
            fail("gfxlib: init DirectDraw: set display mode - failed.");
            return result;
        }
    }
    width = d->width;
    height = d->height;

    SurfaceDesc desc;
    if (normal) {
        desc.flags = DDSD_CAPS;
        desc.caps.caps = DDSCAPS_PRIMARYSURFACE;
    } else if (exclusive) {
        desc.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        desc.backBufferCount = 1;
        desc.caps.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    }
    result = directDraw->createSurface(&desc, &primarySurface, nullptr);
    if (result != DD_OK) {
        primarySurface = nullptr;
        fail("gfxlib: init DirectDraw: create surface - failed (backbuffers: %d / error code: %08X / error: %s)",
             d->backbuffers, result, ddErrorLabel(result));
        return result;
    }

    // The depth is read back from the created primary because a windowed primary has the desktop's
    // depth, not the one asked. d->bitdepth is overwritten with it.
    result = primarySurface->getSurfaceDesc(&desc);
    if (result != DD_OK) {
        fail("gfxlib: init DirectDraw: get surface desc for bitdepth detection - failed (error code: %08X / error: %s)",
             result, ddErrorLabel(result));
        return result;
    }
    bitdepth = static_cast<std::int32_t>(desc.pixelFormat.rgbBitCount);
    d->bitdepth = bitdepth;
    if (bitdepth != 16 && bitdepth != 24 && bitdepth != 32) {
        fail("gfxlib: init DirectDraw - invalid bitdepth.");
        // Any depth other than 16, 24 or 32 ends the set-up with a failure code, so init releases
        // everything.
        return DDERR_INVALIDMODE;
    }
    logPrint(logFile, "gfxlib: init DirectDraw: width=%04d height=%04d bitdepth=%02d screenmode=%d", width, height,
             bitdepth, static_cast<int>(level & DDSCL_EXCLUSIVE));

    if (normal) {
        SurfaceDesc back;
        back.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
        back.height = static_cast<std::uint32_t>(height);
        back.width = static_cast<std::uint32_t>(width);
        back.caps.caps = DDSCAPS_OFFSCREENPLAIN;
        if (bitdepth != 16) {
            // The frame is copied unconverted, so on a desktop of another depth the
            // surface must still be RGB565; the blit to the primary converts.
            back.flags |= DDSD_PIXELFORMAT;
            back.pixelFormat.flags = DDPF_RGB;
            back.pixelFormat.rgbBitCount = 16;
            back.pixelFormat.redMask = kRgb565RedMask;
            back.pixelFormat.greenMask = kRgb565GreenMask;
            back.pixelFormat.blueMask = kRgb565BlueMask;
        }
        result = directDraw->createSurface(&back, &backSurface, nullptr);
        if (result != DD_OK) {
            backSurface = nullptr;
            fail("gfxlib: init DirectDraw: could not create backbuffer for window mode (error code: %d / error: %s)",
                 static_cast<int>(result), ddErrorLabel(result));
            return result;
        }
    } else {
        backBufferCaps = SurfaceCaps{};
        backBufferCaps.caps = DDSCAPS_BACKBUFFER;
        // In full screen the back buffer is the one attached to the flipping primary created
        // above, so it is fetched rather than created.
        result = primarySurface->getAttachedSurface(&backBufferCaps, &backSurface);
        if (result != DD_OK) {
            backSurface = nullptr;
            fail("gfxlib: init DirectDraw: get backbuffer - failed (error code: %d / error: %s)",
                 static_cast<int>(result), ddErrorLabel(result));
            return result;
        }
    }

    lockDesc = SurfaceDesc{};
    // The descriptor is stored only after every step has succeeded, so blit returns false until
    // the set-up is complete.
    descriptor = d;
    p.showCursor(true);
    return DD_OK;
}

// Returns false only when the driver is not set up or a lost primary cannot be restored. A frame
// dropped for a failed or too-small lock still returns true.
bool DirectDrawDriver::blit(const std::uint16_t* frame) {
    if (descriptor == nullptr || primarySurface == nullptr || backSurface == nullptr || frame == nullptr) {
        return false;  // not set up
    }
    if (primarySurface->isLost() != DD_OK) {
        std::fputs("ddraw:blit - surface lost. restoring...\n", stdout);
        if (primarySurface->restore() != DD_OK) {
            std::fputs("ddraw:blit - restore failed!\n", stdout);
            std::fflush(stdout);
            return false;
        }
        std::fflush(stdout);
    }

    lockDesc.surface = nullptr;
    const HResult locked = backSurface->lock(nullptr, &lockDesc, DDLOCK_WAIT, nullptr);
    if (locked != DD_OK || lockDesc.surface == nullptr) {
        // No copy through an address that is not this lock's. A lost frame surface (the
        // windowed one is not part of the primary's chain) is restored for the next frame.
        if (locked == DDERR_SURFACELOST) backSurface->restore();
        return true;
    }
    // RGB565 takes two bytes per pixel, so a 640-pixel row is 1280 bytes. screenWidth,
    // screenHeight and screenBytes are the values GfxLib::init published from this driver's frame
    // size.
    const int rowBytes = screenWidth * 2;
    if (lockDesc.pitch < rowBytes || static_cast<int>(lockDesc.height) < screenHeight) {
        backSurface->unlock(nullptr);  // a surface smaller than the frame: nothing safe to copy
        return true;
    }
    auto* target = static_cast<std::uint8_t*>(lockDesc.surface);
    // A pitch equal to the row length means the rows are contiguous, so one memcpy copies the
    // whole frame. Otherwise each row is copied and the target steps by the pitch. For example, a
    // pitch of 1536 with 1280-byte rows leaves 256 bytes per row untouched.
    if (lockDesc.pitch == rowBytes) {
        std::memcpy(target, frame, static_cast<std::size_t>(screenBytes));
    } else {
        const auto* source = reinterpret_cast<const std::uint8_t*>(frame);
        for (int y = 0; y < screenHeight; ++y) {
            std::memcpy(target, source, static_cast<std::size_t>(rowBytes));
            source += rowBytes;
            target += lockDesc.pitch;
        }
    }
    backSurface->unlock(nullptr);

    // Full screen presents by flipping the back buffer forward; no rectangle is needed.
    if ((cooperativeLevel(descriptor->screenmode) & DDSCL_EXCLUSIVE) != 0) {
        primarySurface->flip(nullptr, DDFLIP_WAIT);
        return true;
    }
    // An inactive window skips only the present; the frame was already copied into the back
    // surface.
    if (!windowActive.load(std::memory_order_relaxed)) return true;

    Platform& p = current();
    Point origin;
    Rect destination;
    Rect source;
    // getClientRect gives the client area in client coordinates. The client origin is converted to
    // screen coordinates and the rectangle is moved there, because the windowed primary covers the
    // whole desktop.
    p.clientToScreen(descriptor->window, &origin);
    p.getClientRect(descriptor->window, &destination);
    offsetRect(&destination, origin.x, origin.y);
    // The source is the whole frame. blt scales it to the client area, which initWindow makes a
    // little narrower than the frame.
    setRect(&source, 0, 0, width, height);
    primarySurface->blt(&destination, backSurface, &source, DDBLT_FLAGS_AS_USED, nullptr);
    return true;
}

bool DirectDrawDriver::free() {
    logPrint(logFile, "gfxlib: free DirectDraw ...");
    // Pointers are reset as they are released, so a second free releases nothing twice.
    if (backSurface != nullptr) backSurface->release();
    backSurface = nullptr;
    if (primarySurface != nullptr) primarySurface->release();
    primarySurface = nullptr;
    if (gammaControl != nullptr) gammaControl->release();
    gammaControl = nullptr;
    // The display mode is restored and the normal level set back before the DirectDraw object
    // itself is released. The surfaces and the gamma control are released before it.
    if (directDraw != nullptr) {
        directDraw->restoreDisplayMode();
        directDraw->setCooperativeLevel(nullptr, DDSCL_NORMAL);
        directDraw->release();
        directDraw = nullptr;
    }
    // Cleared so that blit refuses to run after free.
    descriptor = nullptr;
    current().showCursor(true);
    return true;
}
