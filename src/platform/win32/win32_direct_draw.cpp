// DirectDraw 7 for the win32 backend: IDirectDraw7, IDirectDrawSurface7 and
// IDirectDrawGammaControl behind the interface's classes, with the software gamma
// fallback and the desktop ramp's safe keeping (see win32_platform.h).
#include "platform/win32/win32_internal.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/screen_convert.h"

namespace platform::win32 {

namespace {

// ---------------------------------------------------------------------------------------
// The desktop's ramp, kept from the primary's creation until the program leaves
// ---------------------------------------------------------------------------------------

class DesktopGamma {
public:
    // Keeps `control` (one reference of our own) and the ramp it reads now, unless that
    // ramp is all zeros. Returns whether the ramp is usable.
    bool keep(IDirectDrawGammaControl* control) {
        DDGAMMARAMP ramp{};
        // DD_OK here is platform::DD_OK, found through the enclosing namespace because win32_api.h
        // removed the macro; its static_assert makes it equal to the real code. An all-zero ramp
        // is refused because writing it back later would set every level to zero.
        if (control->GetGammaRamp(0, &ramp) != DD_OK || allZero(ramp)) return false;
        std::lock_guard lock(mutex_);
        // Only the first successful call stores anything. A later call, from a second query or a
        // second primary, still returns true but keeps the earlier control and ramp. Once
        // restoreAndForget clears control_, the next call stores again.
        if (control_ == nullptr) {
            // AddRef gives DesktopGamma its own reference, because both callers release or hand on
            // the reference they pass in.
            control->AddRef();
            control_ = control;
            ramp_ = ramp;
        }
        return true;
    }

    // Writes the kept ramp back (every way out calls this; it may run more than once).
    void restore() {
        std::lock_guard lock(mutex_);
        // The control stays held, so restoreAndForget can still write and release it later.
        if (control_ != nullptr) control_->SetGammaRamp(0, &ramp_);
    }

    // Writes the ramp back and lets go of the control (the primary is being released).
    void restoreAndForget() {
        std::lock_guard lock(mutex_);
        // If nothing was kept, or an earlier primary's release already forgot it, there is nothing
        // to write.
        if (control_ == nullptr) return;
        control_->SetGammaRamp(0, &ramp_);
        control_->Release();
        control_ = nullptr;
    }

    // Any nonzero entry in any of the 256 positions of the three channels makes the ramp usable.
    // ORing the three channels checks them all in one test.
    static bool allZero(const DDGAMMARAMP& ramp) {
        for (int i = 0; i < 256; ++i) {
            if ((ramp.red[i] | ramp.green[i] | ramp.blue[i]) != 0) return false;
        }
        return true;
    }

private:
    std::mutex mutex_;
    IDirectDrawGammaControl* control_ = nullptr;
    DDGAMMARAMP ramp_{};
};

// One instance serves the whole process and is shared by every DirectDraw object;
// restoreDesktopGamma writes through it.
DesktopGamma desktopGamma;

// ---------------------------------------------------------------------------------------
// Software gamma: the ramp applied to the frame surface as it is unlocked
// ---------------------------------------------------------------------------------------

bool softwareGammaRequested() {
    // Only the exact value software turns software gamma on. When the variable is unset or holds
    // any other text, hardware gamma is tried first.
    const char* value = std::getenv("MIRAL_GAMMA");
    return value != nullptr && std::strcmp(value, "software") == 0;
}

// The ramp in force and an RGB565 -> RGB565 table derived from the shared conversion.
// Demo thread only.
class SoftwareGamma {
public:
    // rebuild runs after every member initializer, so table_ is filled from the converter's
    // starting state. Meanwhile ramp_ reports the identity ramp until the first setRamp.
    SoftwareGamma() : converter_(std::make_unique<ScreenConverter>()) { rebuild(); }

    void setRamp(const GammaRamp& ramp) {
        ramp_ = ramp;
        // A change in buildCount shows the converter rebuilt its own tables, and only then is the
        // RGB565 table rebuilt. A ramp the converter treats as unchanged therefore skips the full
        // pass.
        const int before = converter_->buildCount();
        converter_->setRamp(ramp);
        if (converter_->buildCount() != before) rebuild();
    }
    const GammaRamp& ramp() const { return ramp_; }

    // Runs `height` rows of `width` RGB565 pixels through the ramp, in place.
    void apply(void* pixels, int width, int height, int pitchBytes) const {
        // When every entry maps to itself the pass would change nothing, so it is skipped.
        if (identity_) return;
        auto* row = static_cast<std::uint8_t*>(pixels);
        // Rows advance by pitchBytes, not width * 2, because a locked surface's rows may be
        // padded. For example, a 640-pixel row fills 1280 bytes; with a pitch of 1536, the last
        // 256 bytes of each row are left alone.
        for (int y = 0; y < height; ++y, row += pitchBytes) {
            auto* p = reinterpret_cast<std::uint16_t*>(row);
            for (int x = 0; x < width; ++x) p[x] = table_[p[x]];
        }
    }

private:
    // The 32-bit screen colour of each RGB565 value, narrowed back to RGB565.
    void rebuild() {
        identity_ = true;
        for (int i = 0; i < kRgb565Colours; ++i) {
            const std::uint32_t c = converter_->pixel(static_cast<std::uint16_t>(i));
            // The shifts read red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7,
            // keeping the top 5, 6 and 5 bits. For example, 0x00FF8040 gives 0x1F, 0x20 and 0x08,
            // which pack to 0xFC08.
            const auto narrowed =
                static_cast<std::uint16_t>(((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F));
            table_[i] = narrowed;
            // identity_ ends true only if no entry changed, which lets apply return at once.
            identity_ = identity_ && narrowed == i;
        }
    }

    std::unique_ptr<ScreenConverter> converter_;
    GammaRamp ramp_ = identityGammaRamp();
    bool identity_ = true;
    std::uint16_t table_[kRgb565Colours];
};

// This control holds no reference to the Display that owns the SoftwareGamma, so it must be
// released before the last surface and the DirectDraw object are. It ignores the flags; release
// deletes only this wrapper and reports a count of 0.
class SoftwareGammaControl final : public GammaControl {
public:
    explicit SoftwareGammaControl(SoftwareGamma* gamma) : gamma_(gamma) {}
    HResult getGammaRamp(std::uint32_t flags, GammaRamp* ramp) override {
        if (ramp == nullptr) return DDERR_INVALIDPARAMS;
        *ramp = gamma_->ramp();
        return DD_OK;
    }
    HResult setGammaRamp(std::uint32_t flags, const GammaRamp* ramp) override {
        if (ramp == nullptr) return DDERR_INVALIDPARAMS;
        gamma_->setRamp(*ramp);
        return DD_OK;
    }
    std::uint32_t release() override {
        delete this;
        return 0;
    }

private:
    SoftwareGamma* gamma_;
};

// Takes over one reference to the control from its creator and gives it up in release, which
// returns the COM count after that release.
class RealGammaControl final : public GammaControl {
public:
    explicit RealGammaControl(IDirectDrawGammaControl* control) : control_(control) {}
    HResult getGammaRamp(std::uint32_t flags, GammaRamp* ramp) override {
        if (ramp == nullptr) return DDERR_INVALIDPARAMS;
        DDGAMMARAMP real{};
        // real is zeroed first and copied out whatever the result, so a failed read hands back an
        // all-zero ramp along with the error code.
        const HRESULT result = control_->GetGammaRamp(flags, &real);
        std::memcpy(ramp->red, real.red, sizeof ramp->red);
        std::memcpy(ramp->green, real.green, sizeof ramp->green);
        std::memcpy(ramp->blue, real.blue, sizeof ramp->blue);
        return static_cast<HResult>(result);
    }
    HResult setGammaRamp(std::uint32_t flags, const GammaRamp* ramp) override {
        if (ramp == nullptr) return DDERR_INVALIDPARAMS;
        DDGAMMARAMP real{};
        // The interface's ramp is a separate type, so its channels are copied into a Windows ramp
        // before the call.
        std::memcpy(real.red, ramp->red, sizeof real.red);
        std::memcpy(real.green, ramp->green, sizeof real.green);
        std::memcpy(real.blue, ramp->blue, sizeof real.blue);
        return static_cast<HResult>(control_->SetGammaRamp(flags, &real));
    }
    std::uint32_t release() override {
        const ULONG count = control_->Release();
        delete this;
        return count;
    }

private:
    IDirectDrawGammaControl* control_;
};

// ---------------------------------------------------------------------------------------
// Records: the interface's fields to and from the Windows structures
// ---------------------------------------------------------------------------------------

void toWindows(const PixelFormat& from, DDPIXELFORMAT* to) {
    // dwSize is set to the Windows structure's size, which DirectDraw checks. The flags and masks
    // pass unchanged because win32_api.h asserts that the flag values match.
    to->dwSize = sizeof(DDPIXELFORMAT);
    to->dwFlags = from.flags;
    to->dwFourCC = from.fourCC;
    to->dwRGBBitCount = from.rgbBitCount;
    to->dwRBitMask = from.redMask;
    to->dwGBitMask = from.greenMask;
    to->dwBBitMask = from.blueMask;
    to->dwRGBAlphaBitMask = from.alphaMask;
}

void fromWindows(const DDPIXELFORMAT& from, PixelFormat* to) {
    to->size = 32;  // the interface's record size, whatever Windows reports
    to->flags = from.dwFlags;
    to->fourCC = from.dwFourCC;
    to->rgbBitCount = from.dwRGBBitCount;
    to->redMask = from.dwRBitMask;
    to->greenMask = from.dwGBitMask;
    to->blueMask = from.dwBBitMask;
    to->alphaMask = from.dwRGBAlphaBitMask;
}

void toWindows(const SurfaceDesc& from, DDSURFACEDESC2* to) {
    // Zeroing first leaves at zero every field the interface does not carry. The pitch and pixel
    // format also stay zero unless their DDSD_ flags ask for them.
    std::memset(to, 0, sizeof *to);
    to->dwSize = sizeof(DDSURFACEDESC2);
    to->dwFlags = from.flags;
    to->dwHeight = from.height;
    to->dwWidth = from.width;
    if ((from.flags & DDSD_PITCH) != 0) to->lPitch = from.pitch;
    to->dwBackBufferCount = from.backBufferCount;
    if ((from.flags & DDSD_PIXELFORMAT) != 0) toWindows(from.pixelFormat, &to->ddpfPixelFormat);
    to->ddsCaps.dwCaps = from.caps.caps;
    to->ddsCaps.dwCaps2 = from.caps.caps2;
    to->ddsCaps.dwCaps3 = from.caps.caps3;
    to->ddsCaps.dwCaps4 = from.caps.caps4;
}

void fromWindows(const DDSURFACEDESC2& from, SurfaceDesc* to) {
    // Every field is copied whatever dwFlags says.
    to->flags = from.dwFlags;
    to->height = from.dwHeight;
    to->width = from.dwWidth;
    to->pitch = from.lPitch;
    to->backBufferCount = from.dwBackBufferCount;
    // lpSurface is the pixel address DirectDraw fills in on Lock.
    to->surface = from.lpSurface;
    fromWindows(from.ddpfPixelFormat, &to->pixelFormat);
    to->caps.caps = from.ddsCaps.dwCaps;
    to->caps.caps2 = from.ddsCaps.dwCaps2;
    to->caps.caps3 = from.ddsCaps.dwCaps3;
    to->caps.caps4 = from.ddsCaps.dwCaps4;
}

void toWindows(const Rect& from, RECT* to) {
    to->left = from.left;
    to->top = from.top;
    to->right = from.right;
    to->bottom = from.bottom;
}

// ---------------------------------------------------------------------------------------
// IDirectDraw7 and IDirectDrawSurface7
// ---------------------------------------------------------------------------------------

// What the objects of one DirectDraw object share: the window its cooperative level
// names and the software gamma, when in use. Lives until the DirectDraw object and every
// surface made from it are released.
struct Display {
    // The count starts at 1 for the Win32DirectDraw that creates the Display, and each
    // Win32Surface adds one. With a DirectDraw object, a primary and its back buffer the count is
    // 3, and the Display is deleted on the third release, in any order.
    std::atomic<int> references{1};
    HWND window = nullptr;
    // Read from the environment once per Display. queryGammaControl and keepDesktopGamma can later
    // switch it to true, and nothing switches it back.
    bool softwareGamma = softwareGammaRequested();
    SoftwareGamma gamma;

    void addRef() { ++references; }
    void release() {
        // The atomic decrement keeps the count right across threads, and only the release that
        // reaches zero deletes.
        if (--references == 0) delete this;
    }
};

class Win32Surface final : public Surface {
public:
    Win32Surface(IDirectDrawSurface7* surface, Display* display, bool primary)
        : surface_(surface), display_(display), primary_(primary) {
        display_->addRef();
    }

    static IDirectDrawSurface7* unwrap(Surface* surface) {
        // The static_cast holds only because every Surface this backend gives out is a
        // Win32Surface. A null surface becomes a null pointer for Flip and Blt.
        return surface != nullptr ? static_cast<Win32Surface*>(surface)->surface_ : nullptr;
    }

    HResult getAttachedSurface(const SurfaceCaps* caps, Surface** attached) override {
        if (caps == nullptr || attached == nullptr) return DDERR_INVALIDPARAMS;
        *attached = nullptr;
        DDSCAPS2 wanted{};
        wanted.dwCaps = caps->caps;
        wanted.dwCaps2 = caps->caps2;
        wanted.dwCaps3 = caps->caps3;
        wanted.dwCaps4 = caps->caps4;
        IDirectDrawSurface7* found = nullptr;
        const HRESULT result = surface_->GetAttachedSurface(&wanted, &found);
        // The attached surface gets its own wrapper and Display reference and is never treated as
        // primary. The reference GetAttachedSurface returns is released by that wrapper's release.
        if (result == DD_OK) *attached = new Win32Surface(found, display_, false);
        return static_cast<HResult>(result);
    }

    HResult flip(Surface* override, std::uint32_t flags) override {
        return static_cast<HResult>(surface_->Flip(unwrap(override), flags));
    }

    HResult getSurfaceDesc(SurfaceDesc* desc) override {
        if (desc == nullptr) return DDERR_INVALIDPARAMS;
        DDSURFACEDESC2 real{};
        // GetSurfaceDesc needs dwSize set; desc is written only on success.
        real.dwSize = sizeof real;
        const HRESULT result = surface_->GetSurfaceDesc(&real);
        if (result == DD_OK) fromWindows(real, desc);
        return static_cast<HResult>(result);
    }

    HResult isLost() override { return static_cast<HResult>(surface_->IsLost()); }
    HResult restore() override { return static_cast<HResult>(surface_->Restore()); }

    HResult lock(const Rect* rect, SurfaceDesc* desc, std::uint32_t flags, void* event) override {
        if (desc == nullptr) return DDERR_INVALIDPARAMS;
        RECT area;
        // area is filled and passed only when rect is given, so its uninitialized state is never
        // read.
        if (rect != nullptr) toWindows(*rect, &area);
        DDSURFACEDESC2 real{};
        real.dwSize = sizeof real;
        const HRESULT result = surface_->Lock(rect != nullptr ? &area : nullptr, &real, flags, nullptr);
        if (result == DD_OK) {
            fromWindows(real, desc);
            locked_ = real.lpSurface;
            lockedPitch_ = real.lPitch;
            // This is the locked area's size. With rect {10, 20, 110, 70} it is 100 by 50; without
            // a rect it is the whole surface.
            lockedWidth_ = rect != nullptr ? rect->right - rect->left : static_cast<int>(real.dwWidth);
            lockedHeight_ = rect != nullptr ? rect->bottom - rect->top : static_cast<int>(real.dwHeight);
            const DDPIXELFORMAT& f = real.ddpfPixelFormat;
            // Only the exact RGB565 masks qualify for the software ramp; any other 16-bit layout
            // is unlocked unchanged.
            lockedRgb565_ = f.dwRGBBitCount == 16 && f.dwRBitMask == kRgb565RedMask && f.dwGBitMask == kRgb565GreenMask &&
                            f.dwBBitMask == kRgb565BlueMask;
        }
        return static_cast<HResult>(result);
    }

    // A frame surface leaves the lock with the software ramp applied, if one is in use.
    HResult unlock(const Rect* rect) override {
        // The ramp is applied to the area and format recorded by lock, not to the rect passed
        // here, and the primary is never rewritten.
        if (locked_ != nullptr && !primary_ && display_->softwareGamma && lockedRgb565_) {
            display_->gamma.apply(locked_, lockedWidth_, lockedHeight_, lockedPitch_);
        }
        // Cleared before Unlock so that an unlock without a new lock cannot apply the ramp a
        // second time.
        locked_ = nullptr;
        RECT area;
        if (rect != nullptr) toWindows(*rect, &area);
        return static_cast<HResult>(surface_->Unlock(rect != nullptr ? &area : nullptr));
    }

    HResult blt(const Rect* dstRect, Surface* source, const Rect* srcRect, std::uint32_t flags, void* fx) override {
        RECT destination;
        RECT from;
        if (dstRect != nullptr) toWindows(*dstRect, &destination);
        if (srcRect != nullptr) toWindows(*srcRect, &from);
        // Null rectangles stay null, which DirectDraw takes as the whole surface.
        return static_cast<HResult>(surface_->Blt(dstRect != nullptr ? &destination : nullptr, unwrap(source),
                                                  srcRect != nullptr ? &from : nullptr, flags, nullptr));
    }

    HResult queryGammaControl(GammaControl** control) override {
        if (control == nullptr) return DDERR_INVALIDPARAMS;
        *control = nullptr;
        // Hardware gamma is tried only while the Display is not already in software mode.
        if (!display_->softwareGamma) {
            IDirectDrawGammaControl* real = nullptr;
            const HRESULT result = surface_->QueryInterface(IID_IDirectDrawGammaControl, reinterpret_cast<void**>(&real));
            // On success the RealGammaControl owns real's reference, and keep has taken one of its
            // own for the desktop ramp.
            if (result == DD_OK && desktopGamma.keep(real)) {
                *control = new RealGammaControl(real);
                return DD_OK;
            }
            // No control, or one whose ramp reads back as zeros: the fades go to software.
            if (real != nullptr) real->Release();
            // From here on, every query and every keepDesktopGamma for this Display takes the
            // software path.
            display_->softwareGamma = true;
        }
        *control = new SoftwareGammaControl(&display_->gamma);
        return DD_OK;
    }

    std::uint32_t release() override {
        // The desktop ramp is written back before the primary goes, while its gamma control is
        // still held.
        if (primary_) desktopGamma.restoreAndForget();
        if (clipper_ != nullptr) clipper_->Release();
        // The count returned is the COM surface's; this wrapper and its Display reference go
        // regardless.
        const ULONG count = surface_->Release();
        display_->release();
        delete this;
        return count;
    }

    // A windowed primary's blits stay inside the window.
    void clipTo(IDirectDraw7* directDraw, HWND window) {
        // On failure no clipper is kept and the primary works unclipped; release skips a null
        // clipper.
        if (directDraw->CreateClipper(0, &clipper_, nullptr) != DD_OK) {
            clipper_ = nullptr;
            return;
        }
        // The wrapper keeps the clipper's creation reference and releases it in release.
        clipper_->SetHWnd(0, window);
        surface_->SetClipper(clipper_);
    }

    // The primary's gamma ramp as it is now is the one every way out restores.
    void keepDesktopGamma() {
        // There is nothing to read when software gamma is already chosen, whether by the
        // environment or by an earlier fallback.
        if (display_->softwareGamma) return;
        IDirectDrawGammaControl* real = nullptr;
        if (surface_->QueryInterface(IID_IDirectDrawGammaControl, reinterpret_cast<void**>(&real)) != DD_OK) return;
        // An unusable ramp moves this Display to software gamma. This method's own reference is
        // released either way, since keep takes a reference of its own.
        if (!desktopGamma.keep(real)) display_->softwareGamma = true;
        real->Release();
    }

private:
    // Private so that every wrapper ends through release.
    ~Win32Surface() override = default;

    IDirectDrawSurface7* surface_;
    Display* display_;
    bool primary_;
    IDirectDrawClipper* clipper_ = nullptr;
    void* locked_ = nullptr;
    int lockedPitch_ = 0;
    int lockedWidth_ = 0;
    int lockedHeight_ = 0;
    bool lockedRgb565_ = false;
};

class Win32DirectDraw final : public DirectDraw {
public:
    explicit Win32DirectDraw(IDirectDraw7* directDraw) : directDraw_(directDraw), display_(new Display) {}

    HResult setCooperativeLevel(WindowHandle window, std::uint32_t flags) override {
        const HRESULT result = directDraw_->SetCooperativeLevel(reinterpret_cast<HWND>(window), flags);
        // The window is stored only when the call succeeds. createSurface uses it to clip a
        // windowed primary, so setCooperativeLevel must come before createSurface for the clipper
        // to be made.
        if (result == DD_OK) display_->window = reinterpret_cast<HWND>(window);
        return static_cast<HResult>(result);
    }

    HResult setDisplayMode(std::uint32_t width, std::uint32_t height, std::uint32_t bpp, std::uint32_t refreshRate,
                           std::uint32_t flags) override {
        return static_cast<HResult>(directDraw_->SetDisplayMode(width, height, bpp, refreshRate, flags));
    }

    HResult createSurface(SurfaceDesc* desc, Surface** surface, void* outer) override {
        if (desc == nullptr || surface == nullptr) return DDERR_INVALIDPARAMS;
        *surface = nullptr;
        DDSURFACEDESC2 real;
        toWindows(*desc, &real);
        IDirectDrawSurface7* created = nullptr;
        const HRESULT result = directDraw_->CreateSurface(&real, &created, nullptr);
        if (result != DD_OK) return static_cast<HResult>(result);
        // Primary and flipping are judged from the caps requested, not from those DirectDraw
        // returns.
        const bool primary = (desc->caps.caps & DDSCAPS_PRIMARYSURFACE) != 0;
        auto* wrapped = new Win32Surface(created, display_, primary);
        if (primary) {
            // The desktop ramp is read here, when the primary is created, before any gamma control
            // is handed out for this surface.
            wrapped->keepDesktopGamma();
            const bool flipping = (desc->caps.caps & DDSCAPS_FLIP) != 0;
            if (!flipping && display_->window != nullptr) wrapped->clipTo(directDraw_, display_->window);
        }
        *surface = wrapped;
        return DD_OK;
    }

    HResult restoreDisplayMode() override { return static_cast<HResult>(directDraw_->RestoreDisplayMode()); }

    std::uint32_t release() override {
        // Surfaces hold their own Display references, so the Display lives on after this until
        // they are released too.
        const ULONG count = directDraw_->Release();
        display_->release();
        delete this;
        return count;
    }

private:
    ~Win32DirectDraw() override = default;

    IDirectDraw7* directDraw_;
    Display* display_;
};

}  // namespace

HResult createDirectDraw(const GUID* guid, DirectDraw** directDraw) {
    if (directDraw == nullptr) return DDERR_INVALIDPARAMS;
    *directDraw = nullptr;
    IDirectDraw7* created = nullptr;
    // DirectDrawCreateEx takes a non-const GUID, hence the const_cast; a null guid is passed
    // through as null.
    const HRESULT result =
        DirectDrawCreateEx(const_cast<GUID*>(guid), reinterpret_cast<void**>(&created), IID_IDirectDraw7, nullptr);
    if (result != DD_OK) return static_cast<HResult>(result);
    *directDraw = new Win32DirectDraw(created);
    return DD_OK;
}

// Can be called whether or not a primary has been released; with nothing kept it does nothing.
void restoreDesktopGamma() { desktopGamma.restore(); }

}  // namespace platform::win32
