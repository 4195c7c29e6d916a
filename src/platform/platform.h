// The platform layer: what the program needs of the window system, of DirectDraw 7,
// of waveform audio and of the kernel, and nothing more.
//
// The rest of the program is written against this interface only; nothing outside
// src/platform/ includes SDL or a Windows header. The calls keep the shape of the Win32
// operations they stand for (same arguments, same result codes). Four backends, one
// folder each; the build picks one for the show (win32 on Windows, sdl on Linux, web in
// the browser), the tools and tests take headless:
//   win32     all real: user32, ddraw.dll, winmm and the Windows kernel, call for call.
//   sdl       real window, keys, screen and sound card (SDL2); window system, DirectDraw
//             and wave device emulated (EmulatedPlatform), kernel real.
//   web       real canvas, page keys and AudioWorklet; window system, DirectDraw and wave
//             device emulated, kernel real (a virtual clock for the still picture).
//   headless  nothing real but the threads: surfaces, window and sound in memory, frames
//             and sound to hooks, the clock real or virtual.
//
// Threads: window-system calls are made on the window thread (the one that created the
// window), except getAsyncKeyState and postMessage, which any thread may call, and
// getClientRect and clientToScreen, which the windowed present makes on the demo thread.
// DirectDraw objects are created on the window thread and then used (lock, blit, flip,
// gamma) by the demo thread. Wave-out calls come from the demo thread and from the audio
// output thread. The kernel calls (counter, sleep, priority) may come from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// ---------------------------------------------------------------------------------------
// Handles and result codes
// ---------------------------------------------------------------------------------------

struct WindowTag;
struct InstanceTag;
struct CursorTag;
struct BrushTag;
using WindowHandle = WindowTag*;        // a window; null = none
using InstanceHandle = const InstanceTag*;  // the module whose resources and classes are used
using CursorHandle = CursorTag*;
using BrushHandle = BrushTag*;

// DirectDraw results are HRESULTs, kept as unsigned 32-bit values.
using HResult = std::uint32_t;
constexpr HResult DD_OK = 0;
constexpr HResult DDERR_GENERIC = 0x80004005u;
constexpr HResult DDERR_UNSUPPORTED = 0x80004001u;
constexpr HResult DDERR_INVALIDPARAMS = 0x80070057u;
constexpr HResult DDERR_OUTOFMEMORY = 0x8007000Eu;
constexpr HResult DDERR_INVALIDMODE = 0x88760078u;
constexpr HResult DDERR_NOTFOUND = 0x887600FFu;
constexpr HResult DDERR_SURFACELOST = 0x887601C2u;
constexpr HResult DDERR_NOEXCLUSIVEMODE = 0x887600E1u;
constexpr HResult DDERR_NODIRECTDRAWHW = 0x88760233u;
constexpr HResult DDERR_WRONGMODE = 0x8876024Bu;
constexpr HResult DDERR_NOTLOCKED = 0x88760248u;
constexpr HResult DDERR_INVALIDCAPS = 0x88760064u;
constexpr HResult DDERR_INVALIDPIXELFORMAT = 0x88760091u;
constexpr HResult DDERR_NOCOOPERATIVELEVELSET = 0x887600D4u;
constexpr HResult DDERR_SURFACEBUSY = 0x887601AEu;
constexpr HResult DDERR_CANTLOCKSURFACE = 0x887601B3u;
constexpr HResult DDERR_PRIMARYSURFACEALREADYEXISTS = 0x88760234u;
constexpr HResult DDERR_UNSUPPORTEDMODE = 0x8876024Eu;
constexpr HResult DDERR_INVALIDRECT = 0x88760096u;
constexpr HResult DDERR_DDSCAPSCOMPLEXREQUIRED = 0x8876021Eu;
constexpr HResult DDERR_NOTFLIPPABLE = 0x88760246u;
constexpr HResult DDERR_INVALIDDIRECTDRAWGUID = 0x88760231u;
constexpr HResult E_NOINTERFACE = 0x80004002u;  // QueryInterface: no such interface

// Waveform-audio results (MMRESULT).
using MmResult = std::uint32_t;
constexpr MmResult MMSYSERR_NOERROR = 0;
constexpr MmResult MMSYSERR_ERROR = 1;
constexpr MmResult MMSYSERR_BADDEVICEID = 2;
constexpr MmResult MMSYSERR_ALLOCATED = 4;
constexpr MmResult MMSYSERR_INVALHANDLE = 5;
constexpr MmResult MMSYSERR_NODRIVER = 6;
constexpr MmResult MMSYSERR_INVALPARAM = 11;
constexpr MmResult WAVERR_BADFORMAT = 32;
constexpr MmResult WAVERR_STILLPLAYING = 33;
constexpr MmResult WAVERR_UNPREPARED = 34;

// ---------------------------------------------------------------------------------------
// Window system
// ---------------------------------------------------------------------------------------

constexpr std::uint32_t WM_NULL = 0x0000;
constexpr std::uint32_t WM_DESTROY = 0x0002;
constexpr std::uint32_t WM_ACTIVATE = 0x0006;
constexpr std::uint32_t WM_CLOSE = 0x0010;
constexpr std::uint32_t WM_QUIT = 0x0012;
constexpr std::uint32_t WM_KEYDOWN = 0x0100;
constexpr std::uint32_t WM_KEYUP = 0x0101;
constexpr std::uint32_t WM_APP = 0x8000;

constexpr std::uint32_t WA_INACTIVE = 0;
constexpr std::uint32_t WA_ACTIVE = 1;
constexpr std::uint32_t WA_CLICKACTIVE = 2;

constexpr int VK_ESCAPE = 0x1B;
constexpr int GRAY_BRUSH = 2;
constexpr int IDC_ARROW = 32512;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CYBORDER = 6;
constexpr int SW_SHOW = 5;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);
constexpr std::uint32_t MB_ICONERROR = 0x10;
constexpr std::uint32_t MB_TASKMODAL = 0x2000;
constexpr int IDOK = 1;

struct Message {
    WindowHandle window = nullptr;
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
};

using WindowProc = std::int64_t (*)(WindowHandle window, std::uint32_t message,
                                    std::uint64_t wParam, std::int64_t lParam);

// The window class record (WNDCLASSA).
struct WindowClass {
    std::uint32_t style = 0;
    WindowProc windowProc = nullptr;
    int classExtra = 0;
    int windowExtra = 0;
    InstanceHandle instance = nullptr;
    void* icon = nullptr;
    CursorHandle cursor = nullptr;
    BrushHandle background = nullptr;
    const char* menuName = nullptr;
    const char* className = nullptr;
};

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// ---------------------------------------------------------------------------------------
// DirectDraw 7
// ---------------------------------------------------------------------------------------

constexpr std::uint32_t DDSCL_FULLSCREEN = 0x01;
constexpr std::uint32_t DDSCL_NORMAL = 0x08;
constexpr std::uint32_t DDSCL_EXCLUSIVE = 0x10;

constexpr std::uint32_t DDSD_CAPS = 0x1;
constexpr std::uint32_t DDSD_HEIGHT = 0x2;
constexpr std::uint32_t DDSD_WIDTH = 0x4;
constexpr std::uint32_t DDSD_PITCH = 0x8;
constexpr std::uint32_t DDSD_BACKBUFFERCOUNT = 0x20;
constexpr std::uint32_t DDSD_PIXELFORMAT = 0x1000;

constexpr std::uint32_t DDSCAPS_BACKBUFFER = 0x4;
constexpr std::uint32_t DDSCAPS_COMPLEX = 0x8;
constexpr std::uint32_t DDSCAPS_FLIP = 0x10;
constexpr std::uint32_t DDSCAPS_OFFSCREENPLAIN = 0x40;
constexpr std::uint32_t DDSCAPS_PRIMARYSURFACE = 0x200;

constexpr std::uint32_t DDPF_RGB = 0x40;

// The pixel format of the program's frames: RGB565.
constexpr std::uint32_t kRgb565RedMask = 0xF800;
constexpr std::uint32_t kRgb565GreenMask = 0x07E0;
constexpr std::uint32_t kRgb565BlueMask = 0x001F;

constexpr std::uint32_t DDLOCK_WAIT = 0x1;
constexpr std::uint32_t DDFLIP_WAIT = 0x1;
constexpr std::uint32_t DDBLT_WAIT = 0x01000000;
constexpr std::uint32_t DDBLT_ASYNC = 0x200;
constexpr std::uint32_t DDBLT_FLAGS_AS_USED = 0x10;  // the flags word the windowed present passes

constexpr std::uint32_t kSurfaceDescSize = 124;  // sizeof(DDSURFACEDESC2) on Win32

struct PixelFormat {
    std::uint32_t size = 32;
    std::uint32_t flags = 0;
    std::uint32_t fourCC = 0;
    std::uint32_t rgbBitCount = 0;
    std::uint32_t redMask = 0;
    std::uint32_t greenMask = 0;
    std::uint32_t blueMask = 0;
    std::uint32_t alphaMask = 0;
};

struct SurfaceCaps {
    std::uint32_t caps = 0;
    std::uint32_t caps2 = 0;
    std::uint32_t caps3 = 0;
    std::uint32_t caps4 = 0;
};

// The fields of DDSURFACEDESC2 that the program reads or writes. `size` must be
// kSurfaceDescSize. After a successful lock, `surface` and `pitch` (bytes per row) hold
// the locked memory.
struct SurfaceDesc {
    std::uint32_t size = kSurfaceDescSize;
    std::uint32_t flags = 0;
    std::uint32_t height = 0;
    std::uint32_t width = 0;
    std::int32_t pitch = 0;
    std::uint32_t backBufferCount = 0;
    void* surface = nullptr;
    PixelFormat pixelFormat;
    SurfaceCaps caps;
};

// DDGAMMARAMP: three ramps of 256 entries, 0..65535.
struct GammaRamp {
    std::uint16_t red[256];
    std::uint16_t green[256];
    std::uint16_t blue[256];
};

// IDirectDrawGammaControl of a primary surface.
class GammaControl {
public:
    virtual HResult getGammaRamp(std::uint32_t flags, GammaRamp* ramp) = 0;
    virtual HResult setGammaRamp(std::uint32_t flags, const GammaRamp* ramp) = 0;
    virtual std::uint32_t release() = 0;

protected:
    virtual ~GammaControl() = default;
};

// IDirectDrawSurface7.
class Surface {
public:
    // Attached back buffer of a flipping primary (caps DDSCAPS_BACKBUFFER).
    virtual HResult getAttachedSurface(const SurfaceCaps* caps, Surface** attached) = 0;
    // Shows the back buffer of the chain; the frame reaches the screen at the display's pace.
    virtual HResult flip(Surface* override, std::uint32_t flags) = 0;
    virtual HResult getSurfaceDesc(SurfaceDesc* desc) = 0;
    // DD_OK while usable, DDERR_SURFACELOST after the surface was lost until restored.
    virtual HResult isLost() = 0;
    virtual HResult restore() = 0;
    // Locks `rect` (null = whole surface); fills desc->surface and desc->pitch.
    virtual HResult lock(const Rect* rect, SurfaceDesc* desc, std::uint32_t flags, void* event) = 0;
    virtual HResult unlock(const Rect* rect) = 0;
    // Copies `source` (srcRect of it, null = whole) into `dstRect` of this surface
    // (null = whole), scaling when the sizes differ. On a windowed primary the
    // destination rectangle is in screen coordinates.
    virtual HResult blt(const Rect* dstRect, Surface* source, const Rect* srcRect,
                        std::uint32_t flags, void* fx) = 0;
    // QueryInterface(IID_IDirectDrawGammaControl): DD_OK and a control, or a failure code
    // when the device has no gamma support.
    virtual HResult queryGammaControl(GammaControl** control) = 0;
    virtual std::uint32_t release() = 0;

protected:
    virtual ~Surface() = default;
};

// IDirectDraw7.
class DirectDraw {
public:
    // DDSCL_NORMAL: a window on the desktop; DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE: the
    // display belongs to `window` (EXCLUSIVE needs FULLSCREEN and a window).
    virtual HResult setCooperativeLevel(WindowHandle window, std::uint32_t flags) = 0;
    // Exclusive level only (DDERR_NOEXCLUSIVEMODE otherwise). 8, 16, 24 and 32 bits.
    virtual HResult setDisplayMode(std::uint32_t width, std::uint32_t height, std::uint32_t bpp,
                                   std::uint32_t refreshRate, std::uint32_t flags) = 0;
    // A primary (DDSCAPS_PRIMARYSURFACE; with DDSCAPS_FLIP | DDSCAPS_COMPLEX and
    // DDSD_BACKBUFFERCOUNT a flipping chain, exclusive level only) or an off-screen
    // surface (DDSCAPS_OFFSCREENPLAIN with DDSD_WIDTH | DDSD_HEIGHT). An off-screen
    // surface takes the display's format unless DDSD_PIXELFORMAT asks for one (RGB, 16
    // or 32 bits). A second primary fails with DDERR_PRIMARYSURFACEALREADYEXISTS.
    virtual HResult createSurface(SurfaceDesc* desc, Surface** surface, void* outer) = 0;
    virtual HResult restoreDisplayMode() = 0;
    virtual std::uint32_t release() = 0;

protected:
    virtual ~DirectDraw() = default;
};

// ---------------------------------------------------------------------------------------
// Waveform audio
// ---------------------------------------------------------------------------------------

constexpr std::uint32_t WAVE_MAPPER = 0xFFFFFFFFu;
constexpr std::uint16_t WAVE_FORMAT_PCM = 1;
constexpr std::uint32_t WHDR_DONE = 0x1;
constexpr std::uint32_t WHDR_PREPARED = 0x2;
constexpr std::uint32_t WHDR_BEGINLOOP = 0x4;
constexpr std::uint32_t WHDR_ENDLOOP = 0x8;

struct WaveFormat {
    std::uint16_t formatTag = WAVE_FORMAT_PCM;
    std::uint16_t channels = 2;
    std::uint32_t samplesPerSec = 44100;
    std::uint32_t avgBytesPerSec = 44100 * 4;
    std::uint16_t blockAlign = 4;
    std::uint16_t bitsPerSample = 16;
    std::uint16_t extraSize = 0;
};

struct WaveHeader {
    void* data = nullptr;
    std::uint32_t bufferLength = 0;
    std::uint32_t bytesRecorded = 0;
    std::uintptr_t user = 0;
    std::uint32_t flags = 0;
    std::uint32_t loops = 0;
};

// An open wave output device (HWAVEOUT). The program queues one buffer that loops for
// ever (WHDR_BEGINLOOP | WHDR_ENDLOOP, loops 0xFFFFFFFF) and rewrites it behind the play
// position; the device reads the buffer's memory while it plays, so the buffer stays
// valid until reset(). As with waveOut, a queued buffer is still playing: unprepareHeader
// and close() answer WAVERR_STILLPLAYING (and do nothing else) until reset().
// A buffer without both loop flags plays once and is then marked WHDR_DONE.
// Calls come from the demo thread and the audio output thread; none of them blocks for
// long (a device on a virtual clock may hold getPosition briefly: see its backend).
class WaveOut {
public:
    // Marks the header WHDR_PREPARED.
    virtual MmResult prepareHeader(WaveHeader* header) = 0;
    // Queues the prepared buffer (WAVERR_UNPREPARED otherwise); playback starts (and
    // loops) at once. One buffer at a time.
    virtual MmResult write(WaveHeader* header) = 0;
    // Bytes played since the buffer was written (TIME_BYTES), counting every loop pass;
    // 0 before write() and after reset(). The caller polls it (every 5 ms) and rewrites
    // the parts of the buffer the device has passed.
    virtual MmResult getPosition(std::uint64_t* bytes) = 0;
    // Clears WHDR_PREPARED; WAVERR_STILLPLAYING while the buffer is queued.
    virtual MmResult unprepareHeader(WaveHeader* header) = 0;
    // Stops playback at once and forgets the queued buffer (marked WHDR_DONE); the
    // position returns to 0.
    virtual MmResult reset() = 0;
    // Closes the device and releases this object; WAVERR_STILLPLAYING while a buffer is
    // queued (reset first).
    virtual MmResult close() = 0;

protected:
    virtual ~WaveOut() = default;
};

// ---------------------------------------------------------------------------------------
// The platform
// ---------------------------------------------------------------------------------------

class Platform {
public:
    virtual ~Platform() = default;

    // --- window system (window thread unless noted) ---
    virtual BrushHandle getStockObject(int object) = 0;
    virtual CursorHandle loadCursor(InstanceHandle instance, int cursorId) = 0;
    // True on success; a class name that is already registered fails.
    virtual bool registerClass(const WindowClass* windowClass) = 0;
    // The calling thread's last error code and its text (FormatMessage), for the log.
    virtual std::uint32_t getLastError() = 0;
    // Writes the text of `error` into `buffer` (always terminated); returns its length.
    virtual std::size_t formatMessage(std::uint32_t error, char* buffer, std::size_t capacity) = 0;
    virtual int getSystemMetrics(int index) = 0;
    // Null when the window cannot be created (for instance: no display).
    virtual WindowHandle createWindow(std::uint32_t exStyle, const char* className, const char* title,
                                      std::uint32_t style, int x, int y, int width, int height,
                                      WindowHandle parent, void* menu, InstanceHandle instance,
                                      void* param) = 0;
    virtual bool showWindow(WindowHandle window, int command) = 0;
    virtual bool destroyWindow(WindowHandle window) = 0;
    // Blocks until a message arrives; 0 when it is WM_QUIT, -1 on error, else positive.
    virtual int getMessage(Message* message, WindowHandle window, std::uint32_t filterMin,
                           std::uint32_t filterMax) = 0;
    virtual bool translateMessage(const Message* message) = 0;
    // Runs the window procedure of the message's window on the calling thread.
    virtual std::int64_t dispatchMessage(const Message* message) = 0;
    // Default handling: WM_CLOSE destroys the window, which sends WM_DESTROY.
    virtual std::int64_t defWindowProc(WindowHandle window, std::uint32_t message,
                                       std::uint64_t wParam, std::int64_t lParam) = 0;
    virtual void postQuitMessage(int exitCode) = 0;
    // Any thread: queues a message for the window's thread and wakes it.
    virtual bool postMessage(WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                             std::int64_t lParam) = 0;
    // Any thread: bit 15 set while the key is down; bit 0 set when it was pressed since
    // the previous call.
    virtual std::int16_t getAsyncKeyState(int virtualKey) = 0;
    virtual bool getClientRect(WindowHandle window, Rect* rect) = 0;
    virtual bool clientToScreen(WindowHandle window, Point* point) = 0;
    // Raises (true) or lowers the cursor display count; returns the new count.
    virtual int showCursor(bool show) = 0;
    // A modal error report; returns when the user has dismissed it.
    virtual int messageBox(WindowHandle owner, const char* text, const char* caption,
                           std::uint32_t type) = 0;

    // --- DirectDraw ---
    // DirectDrawCreateEx for IID_IDirectDraw7; guid null = the primary display driver.
    virtual HResult directDrawCreate(const void* guid, DirectDraw** directDraw) = 0;

    // --- waveform audio ---
    // waveOutOpen(WAVE_MAPPER, format, no callback): 8- or 16-bit PCM, mono or stereo
    // (WAVERR_BADFORMAT otherwise); MMSYSERR_NODRIVER when there is no sound device.
    virtual MmResult waveOutOpen(WaveOut** device, std::uint32_t deviceId, const WaveFormat* format) = 0;

    // --- kernel ---
    virtual bool queryPerformanceFrequency(std::int64_t* frequency) = 0;
    virtual bool queryPerformanceCounter(std::int64_t* counter) = 0;
    // Sleeps the calling thread. A backend may use the pause for its own work or pace it
    // by a virtual clock instead of the wall clock (see the sdl and headless headers).
    virtual void sleep(std::uint32_t milliseconds) = 0;
    // Raises the calling thread's priority as far as the process may without privileges
    // (the audio output thread: it must not miss its turn under load). Writes what was
    // granted, or why nothing was, into `granted` (always terminated). False when the
    // priority stayed as it was, which is not an error.
    virtual bool raiseThreadPriority(char* granted, std::size_t capacity) = 0;
};

// The process's platform. Set once at start (by main, or by a test) before any use.
Platform& current();
void setCurrent(Platform* platform);

// RECT helpers; pure, no platform call.
inline void setRect(Rect* r, int left, int top, int right, int bottom) {
    r->left = left;
    r->top = top;
    r->right = right;
    r->bottom = bottom;
}
inline void offsetRect(Rect* r, int dx, int dy) {
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
}

}  // namespace platform
