// DirectDraw 7 in memory; see emulated_direct_draw.h.
#include "platform/emulated_direct_draw.h"

#include <memory>
#include <utility>
#include <vector>

#include "platform/screen_convert.h"

namespace platform {

namespace {

// Set beside DDPF_RGB by fillPixelFormat to mark an 8-bit format as palette-indexed.
constexpr std::uint32_t DDPF_PALETTEINDEXED8 = 0x20;

// State shared by a DirectDraw object and everything made from it; surfaces may outlive
// the DirectDraw object that made them (released in any order).
struct DeviceState {
    // The backend given to createEmulatedDirectDraw; every surface reads its loss generation,
    // pitch and gamma support through it, so it must outlive them all.
    DisplayBackend* backend = nullptr;
    // Last flags accepted by setCooperativeLevel; zero means no level was set yet, which
    // createSurface refuses, and the DDSCL_EXCLUSIVE bit gates display modes, flipping primaries
    // and the mode's depth.
    std::uint32_t cooperativeFlags = 0;
    WindowHandle window = nullptr;
    // True from a successful setDisplayMode until restoreDisplayMode; while it is set and the
    // level is exclusive, new primaries take modeWidth by modeHeight instead of the desktop size.
    bool modeSet = false;
    int modeWidth = 0;
    int modeHeight = 0;
    int modeBitDepth = 0;
    // Allows one primary at a time; cleared when a primary's last reference is released, so
    // another can be created after that.
    bool primaryExists = false;
    // Shared by every gamma control made from this device: a ramp set through one is read through
    // the others and goes out with each presented frame.
    GammaRamp ramp = identityGammaRamp();
};

// The format is cleared first, so an 8-bit format keeps zero masks; any depth other than 8 or 16
// gets 8-bit channel masks, e.g. 32 gives red 0xFF0000.
void fillPixelFormat(PixelFormat* format, int bitDepth) {
    *format = PixelFormat{};
    format->rgbBitCount = static_cast<std::uint32_t>(bitDepth);
    switch (bitDepth) {
    case 8:
        format->flags = DDPF_RGB | DDPF_PALETTEINDEXED8;
        break;
    case 16:
        format->flags = DDPF_RGB;
        format->redMask = kRgb565RedMask;
        format->greenMask = kRgb565GreenMask;
        format->blueMask = kRgb565BlueMask;
        break;
    default:  // 24 and 32: 8 bits a channel
        format->flags = DDPF_RGB;
        format->redMask = 0xFF0000;
        format->greenMask = 0x00FF00;
        format->blueMask = 0x0000FF;
        break;
    }
}

// Handed out by primaries; it holds its own reference to the device state, so it may outlive the
// surface and DirectDraw object that made it, and starts with one reference owned by the caller.
class EmulatedGammaControl final : public GammaControl {
public:
    explicit EmulatedGammaControl(std::shared_ptr<DeviceState> device) : device_(std::move(device)) {}

    // The flags are not consulted; the caller gets a copy of the device's current ramp.
    HResult getGammaRamp(std::uint32_t flags, GammaRamp* ramp) override {
        if (ramp == nullptr) return DDERR_INVALIDPARAMS;
        *ramp = device_->ramp;
        return DD_OK;
    }
    HResult setGammaRamp(std::uint32_t flags, const GammaRamp* ramp) override {
        if (ramp == nullptr) return DDERR_INVALIDPARAMS;
        device_->ramp = *ramp;
        return DD_OK;
    }
    // Returns the count left after this release; the object deletes itself when that count reaches
    // zero.
    std::uint32_t release() override {
        const std::uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    // Private, so destruction goes only through release() and instances must be heap-allocated, as
    // queryGammaControl does.
    ~EmulatedGammaControl() override = default;
    std::shared_ptr<DeviceState> device_;
    std::uint32_t refs_ = 1;
};

// FlippingPrimary is the front of a full-screen chain and BackBuffer its attached second surface;
// DesktopPrimary is the windowed primary, which has no pixel memory; Offscreen is a plain surface.
enum class SurfaceKind { FlippingPrimary, DesktopPrimary, BackBuffer, Offscreen };

// Reference-counted surface whose pixels are a zeroed byte vector of pitch times height, empty for
// a desktop primary; loss is tracked by comparing a stored generation with the backend's current
// one.
class EmulatedSurface final : public Surface {
public:
    EmulatedSurface(std::shared_ptr<DeviceState> device, SurfaceKind kind, int width, int height,
                    int bitDepth)
        : device_(std::move(device)), kind_(kind), width_(width), height_(height),
          bitDepth_(bitDepth) {
        // lost() becomes true once the backend's generation moves past this value, and stays true
        // until restore() records the new one.
        validGeneration_ = device_->backend->lossGeneration();
        if (kind_ != SurfaceKind::DesktopPrimary) {
            // Bits are rounded up to whole bytes: 8 gives 1, 16 gives 2, 24 gives 3, 32 gives 4.
            const int bytesPerPixel = (bitDepth + 7) / 8;
            pitch_ = device_->backend->surfacePitchBytes(width, bytesPerPixel);
            // A backend pitch smaller than a packed row is raised to one: width 640 at 2 bytes
            // gives at least 1280, so rows never overlap.
            if (pitch_ < width * bytesPerPixel) pitch_ = width * bytesPerPixel;
            // For example, pitch 1280 and height 480 allocate 614400 zeroed bytes.
            memory_.assign(static_cast<std::size_t>(pitch_) * static_cast<std::size_t>(height), 0);
        }
    }

    // No extra reference is taken here: the back buffer's creation reference belongs to the front,
    // which drops it in its own release().
    void attach(EmulatedSurface* back) { attached_ = back; }

    // Only a request with DDSCAPS_BACKBUFFER on a chain front finds anything; the caller receives
    // a new reference and must release it.
    HResult getAttachedSurface(const SurfaceCaps* caps, Surface** attached) override {
        if (caps == nullptr || attached == nullptr) return DDERR_INVALIDPARAMS;
        if (attached_ == nullptr || (caps->caps & DDSCAPS_BACKBUFFER) == 0) return DDERR_NOTFOUND;
        ++attached_->refs_;
        *attached = attached_;
        return DD_OK;
    }

    // The order of checks decides the code returned: wrong kind first, then loss of either
    // surface, then a lock on either.
    HResult flip(Surface* override, std::uint32_t flags) override {
        if (kind_ != SurfaceKind::FlippingPrimary || attached_ == nullptr) return DDERR_NOTFLIPPABLE;
        if (lost() || attached_->lost()) return DDERR_SURFACELOST;
        if (locked_ || attached_->locked_) return DDERR_SURFACEBUSY;
        // The back buffer's memory becomes the front and the other way round, as a real
        // flip swaps video memory: after a flip the back buffer holds an older frame.
        std::swap(memory_, attached_->memory_);
        // After the swap, memory_ holds the frame just drawn into the back buffer, and present
        // sends it to the backend as a full-screen flip.
        present(nullptr);
        return DD_OK;
    }

    HResult getSurfaceDesc(SurfaceDesc* desc) override {
        if (desc == nullptr || desc->size != kSurfaceDescSize) return DDERR_INVALIDPARAMS;
        desc->flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc->width = static_cast<std::uint32_t>(width_);
        desc->height = static_cast<std::uint32_t>(height_);
        // Only surfaces with memory have a pitch, so a desktop primary's description lacks
        // DDSD_PITCH.
        if (pitch_ > 0) {
            desc->flags |= DDSD_PITCH;
            desc->pitch = pitch_;
        }
        // A chain front reports one back buffer; every other surface reports none.
        desc->backBufferCount = attached_ != nullptr ? 1 : 0;
        fillPixelFormat(&desc->pixelFormat, bitDepth_);
        desc->caps = SurfaceCaps{};
        switch (kind_) {
        case SurfaceKind::FlippingPrimary:
            desc->caps.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
            break;
        case SurfaceKind::DesktopPrimary: desc->caps.caps = DDSCAPS_PRIMARYSURFACE; break;
        case SurfaceKind::BackBuffer:
            desc->caps.caps = DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
            break;
        case SurfaceKind::Offscreen: desc->caps.caps = DDSCAPS_OFFSCREENPLAIN; break;
        }
        return DD_OK;
    }

    HResult isLost() override { return lost() ? DDERR_SURFACELOST : DD_OK; }

    // A surface that is not lost returns DD_OK without asking the backend; when the backend
    // refuses, the surface stays lost and DDERR_WRONGMODE is returned.
    HResult restore() override {
        if (!lost()) return DD_OK;
        if (!device_->backend->restoreSucceeds()) return DDERR_WRONGMODE;
        validGeneration_ = device_->backend->lossGeneration();
        // Restoring the front of a chain restores the whole chain.
        if (attached_ != nullptr) attached_->validGeneration_ = validGeneration_;
        return DD_OK;
    }

    HResult lock(const Rect* rect, SurfaceDesc* desc, std::uint32_t flags, void* event) override {
        if (desc == nullptr || desc->size != kSurfaceDescSize) return DDERR_INVALIDPARAMS;
        // A desktop primary has no memory, so it can never be locked.
        if (memory_.empty()) return DDERR_CANTLOCKSURFACE;
        if (lost()) return DDERR_SURFACELOST;
        if (locked_) return DDERR_SURFACEBUSY;
        std::uint8_t* address = memory_.data();
        if (rect != nullptr) {
            // The rectangle must lie inside the surface with a positive size, right and bottom
            // exclusive: 0,0,640,480 passes on a 640 by 480 surface, but right 641 or left equal
            // to right fails.
            if (rect->left < 0 || rect->top < 0 || rect->right > width_ || rect->bottom > height_ ||
                rect->left >= rect->right || rect->top >= rect->bottom) {
                return DDERR_INVALIDRECT;
            }
            // Worked example: top 2, left 10, pitch 1280 at 16 bits gives a byte offset of 2*1280
            // + 10*2 = 2580; the reported width and height remain those of the whole surface.
            address += static_cast<std::size_t>(rect->top) * static_cast<std::size_t>(pitch_) +
                       static_cast<std::size_t>(rect->left) * static_cast<std::size_t>((bitDepth_ + 7) / 8);
        }
        // Only one lock at a time; until unlock, flip and blits from this surface answer
        // DDERR_SURFACEBUSY.
        locked_ = true;
        desc->flags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
        desc->width = static_cast<std::uint32_t>(width_);
        desc->height = static_cast<std::uint32_t>(height_);
        desc->pitch = pitch_;
        desc->surface = address;
        fillPixelFormat(&desc->pixelFormat, bitDepth_);
        return DD_OK;
    }

    HResult unlock(const Rect* rect) override {
        // The rectangle passed to unlock is not consulted; only the lock flag is cleared.
        if (!locked_) return DDERR_NOTLOCKED;
        locked_ = false;
        return DD_OK;
    }

    HResult blt(const Rect* dstRect, Surface* source, const Rect* srcRect, std::uint32_t flags,
                void* fx) override {
        // The program blits only from its frame surface to the windowed primary.
        if (kind_ != SurfaceKind::DesktopPrimary || source == nullptr) return DDERR_UNSUPPORTED;
        // Every Surface created here is an EmulatedSurface, which this cast relies on.
        auto* from = static_cast<EmulatedSurface*>(source);
        if (lost() || from->lost()) return DDERR_SURFACELOST;
        if (from->locked_) return DDERR_SURFACEBUSY;
        Rect sourceRect;
        // Without srcRect the whole source is used; a given rectangle is checked against the
        // source's bounds the same way lock checks its rectangle.
        setRect(&sourceRect, 0, 0, from->width_, from->height_);
        if (srcRect != nullptr) sourceRect = *srcRect;
        if (sourceRect.left < 0 || sourceRect.top < 0 || sourceRect.right > from->width_ ||
            sourceRect.bottom > from->height_ || sourceRect.left >= sourceRect.right ||
            sourceRect.top >= sourceRect.bottom) {
            return DDERR_INVALIDRECT;
        }
        Rect destination;
        // The destination defaults to the whole primary; a rectangle that is given is passed on
        // unchecked.
        setRect(&destination, 0, 0, width_, height_);
        if (dstRect != nullptr) destination = *dstRect;
        // The source presents its own pixels, so the source's depth decides: a source that is not
        // 16-bit shows nothing, yet blt still returns DD_OK.
        from->present(&destination, &sourceRect);
        return DD_OK;
    }

    // *control is cleared first, so every failure leaves it null; on success the caller owns the
    // new control's single reference.
    HResult queryGammaControl(GammaControl** control) override {
        if (control == nullptr) return DDERR_INVALIDPARAMS;
        *control = nullptr;
        if (kind_ != SurfaceKind::FlippingPrimary && kind_ != SurfaceKind::DesktopPrimary) {
            return E_NOINTERFACE;
        }
        if (!device_->backend->gammaSupported()) return E_NOINTERFACE;
        *control = new EmulatedGammaControl(device_);
        return DD_OK;
    }

    // The last release of either kind of primary frees the primary slot; a front also drops the
    // back buffer's creation reference, so a back buffer still held through getAttachedSurface
    // survives.
    std::uint32_t release() override {
        const std::uint32_t left = --refs_;
        if (left == 0) {
            if (kind_ == SurfaceKind::FlippingPrimary || kind_ == SurfaceKind::DesktopPrimary) {
                device_->primaryExists = false;
            }
            if (attached_ != nullptr) attached_->release();
            delete this;
        }
        return left;
    }

private:
    ~EmulatedSurface() override = default;

    // With the default backend, whose generation stays 0, a surface is never lost.
    bool lost() const { return validGeneration_ != device_->backend->lossGeneration(); }

    // Hands this surface's pixels (the whole surface, or `source` of it) to the backend.
    // Only RGB565 surfaces can be shown: the frames are RGB565 and so is the conversion.
    void present(const Rect* destination, const Rect* source = nullptr) {
        // Surfaces at 8, 24 or 32 bits are never shown: a flip or blit involving them still
        // succeeds without any output.
        if (bitDepth_ != 16) return;
        PresentedFrame frame;
        // The pitch is converted from bytes to 16-bit pixels: 1280 bytes gives 640.
        const int pitchPixels = pitch_ / 2;
        const auto* pixels = reinterpret_cast<const std::uint16_t*>(memory_.data());
        Rect area;
        setRect(&area, 0, 0, width_, height_);
        if (source != nullptr) area = *source;
        // Worked example: a source rectangle with top 2 and left 10 at 640 pixels a row starts
        // 1290 pixels into memory.
        frame.pixels = pixels + static_cast<std::ptrdiff_t>(area.top) * pitchPixels + area.left;
        frame.width = area.right - area.left;
        frame.height = area.bottom - area.top;
        frame.pitchPixels = pitchPixels;
        // The frame points at the device's ramp rather than a copy, so the backend sees the ramp
        // in force during the call.
        frame.ramp = &device_->ramp;
        // A flip presents with no destination; blt always passes one, so this separates the two
        // cases.
        frame.flipped = destination == nullptr;
        if (destination != nullptr) {
            frame.destination = *destination;
        } else {
            setRect(&frame.destination, 0, 0, width_, height_);
        }
        device_->backend->present(frame);
    }

    std::shared_ptr<DeviceState> device_;
    SurfaceKind kind_;
    int width_;
    int height_;
    int bitDepth_;
    int pitch_ = 0;
    // Empty for a desktop primary; otherwise pitch_ times height_ bytes, exchanged with the back
    // buffer's vector on each flip.
    std::vector<std::uint8_t> memory_;
    // Set only on a chain front, pointing to its back buffer.
    EmulatedSurface* attached_ = nullptr;
    bool locked_ = false;
    std::uint32_t validGeneration_ = 0;
    // Starts at 1 for the creator; getAttachedSurface adds one for each back-buffer reference it
    // hands out.
    std::uint32_t refs_ = 1;
};

// Owns one DeviceState that each surface and gamma control it creates also keeps, so they may be
// released in any order.
class EmulatedDirectDraw final : public DirectDraw {
public:
    explicit EmulatedDirectDraw(DisplayBackend* backend) : device_(std::make_shared<DeviceState>()) {
        device_->backend = backend;
    }

    HResult setCooperativeLevel(WindowHandle window, std::uint32_t flags) override {
        const bool exclusive = (flags & DDSCL_EXCLUSIVE) != 0;
        const bool fullscreen = (flags & DDSCL_FULLSCREEN) != 0;
        const bool normal = (flags & DDSCL_NORMAL) != 0;
        // Only two forms pass: EXCLUSIVE together with FULLSCREEN and without NORMAL, or NORMAL
        // alone; EXCLUSIVE|NORMAL, FULLSCREEN alone and zero all fail.
        if (exclusive != fullscreen || (exclusive && normal) || (!exclusive && !normal)) {
            return DDERR_INVALIDPARAMS;
        }
        if (exclusive && window == nullptr) return DDERR_INVALIDPARAMS;
        // The backend may refuse; the stored level and window change only after it accepts, so a
        // refused call keeps the previous level.
        const HResult result = device_->backend->cooperativeLevelSet(window, flags);
        if (result != DD_OK) return result;
        device_->cooperativeFlags = flags;
        device_->window = window;
        return DD_OK;
    }

    HResult setDisplayMode(std::uint32_t width, std::uint32_t height, std::uint32_t bpp,
                           std::uint32_t refreshRate, std::uint32_t flags) override {
        // Modes need an exclusive level; each side must be 1 to 16384, and the depth must be 8,
        // 16, 24 or 32.
        if ((device_->cooperativeFlags & DDSCL_EXCLUSIVE) == 0) return DDERR_NOEXCLUSIVEMODE;
        if (width == 0 || height == 0 || width > 16384 || height > 16384) return DDERR_INVALIDMODE;
        if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return DDERR_INVALIDMODE;
        const HResult result = device_->backend->displayModeSet(static_cast<int>(width),
                                                                static_cast<int>(height),
                                                                static_cast<int>(bpp));
        // A backend refusal leaves the previous mode recorded.
        if (result != DD_OK) return result;
        device_->modeSet = true;
        device_->modeWidth = static_cast<int>(width);
        device_->modeHeight = static_cast<int>(height);
        device_->modeBitDepth = static_cast<int>(bpp);
        return DD_OK;
    }

    HResult createSurface(SurfaceDesc* desc, Surface** surface, void* outer) override {
        // Aggregation through outer is refused; *surface is nulled only after these checks pass.
        if (desc == nullptr || surface == nullptr || desc->size != kSurfaceDescSize || outer != nullptr) {
            return DDERR_INVALIDPARAMS;
        }
        *surface = nullptr;
        if (device_->cooperativeFlags == 0) return DDERR_NOCOOPERATIVELEVELSET;
        if ((desc->flags & DDSD_CAPS) == 0) return DDERR_INVALIDPARAMS;
        const std::uint32_t caps = desc->caps.caps;
        // When both caps are given, the primary takes precedence over an offscreen surface.
        if ((caps & DDSCAPS_PRIMARYSURFACE) != 0) return createPrimary(desc, surface);
        if ((caps & DDSCAPS_OFFSCREENPLAIN) != 0) return createOffscreen(desc, surface);
        return DDERR_INVALIDCAPS;
    }

    // Only the flag is cleared, and the backend is not told; existing surfaces keep their size,
    // while later primaries take the desktop size.
    HResult restoreDisplayMode() override {
        device_->modeSet = false;
        return DD_OK;
    }

    std::uint32_t release() override {
        const std::uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    ~EmulatedDirectDraw() override = default;

    // The depth the display shows now: a forced one, else the mode's in full screen,
    // else the desktop's.
    int displayBitDepth() const {
        // Worked example: exclusive with forced depth 16 and mode depth 32 gives 16; at a normal
        // level the desktop depth is used even when a depth is forced.
        const int forced = device_->backend->forcedBitDepth();
        if ((device_->cooperativeFlags & DDSCL_EXCLUSIVE) != 0) {
            if (forced != 0) return forced;
            if (device_->modeSet) return device_->modeBitDepth;
        }
        return device_->backend->desktopBitDepth();
    }

    HResult createPrimary(SurfaceDesc* desc, Surface** surface) {
        // A windowed, non-flipping primary may be created at any cooperative level, sized to the
        // desktop unless an exclusive mode is set.
        if (device_->primaryExists) return DDERR_PRIMARYSURFACEALREADYEXISTS;
        const std::uint32_t caps = desc->caps.caps;
        const bool exclusive = (device_->cooperativeFlags & DDSCL_EXCLUSIVE) != 0;
        const bool flipping = (caps & DDSCAPS_FLIP) != 0;
        const int depth = displayBitDepth();
        int width = device_->backend->desktopWidth();
        int height = device_->backend->desktopHeight();
        if (exclusive && device_->modeSet) {
            width = device_->modeWidth;
            height = device_->modeHeight;
        }
        if (!flipping) {
            *surface = new EmulatedSurface(device_, SurfaceKind::DesktopPrimary, width, height, depth);
            device_->primaryExists = true;
            return DD_OK;
        }
        // A flipping chain needs an exclusive level, DDSCAPS_COMPLEX and an explicit nonzero
        // back-buffer count.
        if (!exclusive) return DDERR_NOEXCLUSIVEMODE;
        if ((caps & DDSCAPS_COMPLEX) == 0) return DDERR_DDSCAPSCOMPLEXREQUIRED;
        if ((desc->flags & DDSD_BACKBUFFERCOUNT) == 0 || desc->backBufferCount == 0) {
            return DDERR_INVALIDPARAMS;
        }
        // Only one back buffer is emulated: the program asks for exactly one.
        if (desc->backBufferCount != 1) return DDERR_UNSUPPORTED;
        // Front and back buffer share size and depth; the caller reaches the back buffer only
        // through getAttachedSurface.
        auto* front = new EmulatedSurface(device_, SurfaceKind::FlippingPrimary, width, height, depth);
        front->attach(new EmulatedSurface(device_, SurfaceKind::BackBuffer, width, height, depth));
        device_->primaryExists = true;
        *surface = front;
        return DD_OK;
    }

    HResult createOffscreen(SurfaceDesc* desc, Surface** surface) {
        // Width and height must both be given, each 1 to 16384.
        if ((desc->flags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) ||
            desc->width == 0 || desc->height == 0 || desc->width > 16384 || desc->height > 16384) {
            return DDERR_INVALIDPARAMS;
        }
        // Without a pixel format, the surface takes the depth the display shows now.
        int depth = displayBitDepth();
        if ((desc->flags & DDSD_PIXELFORMAT) != 0) {
            const PixelFormat& format = desc->pixelFormat;
            // Only RGB565 with exactly those masks, or any 32-bit RGB format, is accepted; a
            // 16-bit format with other masks or a 24-bit one fails with DDERR_INVALIDPIXELFORMAT.
            const bool rgb565 = format.rgbBitCount == 16 && format.redMask == kRgb565RedMask &&
                                format.greenMask == kRgb565GreenMask && format.blueMask == kRgb565BlueMask;
            const bool rgb32 = format.rgbBitCount == 32;
            if ((format.flags & DDPF_RGB) == 0 || (!rgb565 && !rgb32)) return DDERR_INVALIDPIXELFORMAT;
            depth = static_cast<int>(format.rgbBitCount);
        }
        *surface = new EmulatedSurface(device_, SurfaceKind::Offscreen, static_cast<int>(desc->width),
                                       static_cast<int>(desc->height), depth);
        return DD_OK;
    }

    std::shared_ptr<DeviceState> device_;
    std::uint32_t refs_ = 1;
};

}  // namespace

// On bad arguments *directDraw is left untouched; on success the caller holds the object's single
// reference.
HResult createEmulatedDirectDraw(DisplayBackend* backend, DirectDraw** directDraw) {
    if (backend == nullptr || directDraw == nullptr) return DDERR_INVALIDPARAMS;
    *directDraw = new EmulatedDirectDraw(backend);
    return DD_OK;
}

}  // namespace platform
