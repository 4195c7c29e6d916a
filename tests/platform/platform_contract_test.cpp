// The platform interface's contract, written once and run against every backend this
// build can reach: headless always, sdl on SDL's dummy video and audio drivers, win32
// in the Windows build (under Wine). Each test asks only what the program relies on:
// window messages, the Escape key, the wave device's states and position, DirectDraw's
// locks, flips and loss, the clock, and a thread's priority. Where a backend cannot be
// driven from a test (no keyboard to press, no display mode, no sound device), that
// test is skipped for it and says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/headless_platform.h"
#include "platform/system_calls.h"
#ifdef MIRAL_HAVE_SDL
#include "platform/sdl/sdl_platform.h"
#endif
#ifdef MIRAL_HAVE_WIN32
#include "platform/win32/win32_platform.h"
#endif

using namespace platform;
using namespace std::chrono_literals;

namespace {

// A backend under the contract, and what a test can do to it from outside.
struct Backend {
    std::string name;
    std::function<std::unique_ptr<Platform>()> make;
    // Escape goes down or up as the user's keyboard would; empty: no keys can be pressed.
    std::function<void(Platform&, bool down)> setEscape;
    // Every surface made so far is lost; empty: surfaces cannot be lost on purpose.
    std::function<void(Platform&)> loseSurfaces;
};

// Test names and failures name the backend.
void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }

std::vector<Backend> reachableBackends() {
    std::vector<Backend> backends;
    backends.push_back(Backend{
        "headless", [] { return std::make_unique<HeadlessPlatform>(); },
        [](Platform& p, bool down) { static_cast<HeadlessPlatform&>(p).setEscapeDown(down); },
        [](Platform& p) { static_cast<HeadlessPlatform&>(p).loseSurfaces(); }});
#ifdef MIRAL_HAVE_SDL
    backends.push_back(Backend{"sdl",
                               [] {
                                   setEnvironment("SDL_VIDEODRIVER", "dummy");
                                   setEnvironment("SDL_AUDIODRIVER", "dummy");
                                   return createSdlPlatform();
                               },
                               [](Platform& p, bool down) {
                                   queueSdlEscapeKey(down);
                                   p.sleep(10);  // the window thread handles the key in its pause
                               },
                               {}});
#endif
#ifdef MIRAL_HAVE_WIN32
    backends.push_back(Backend{"win32", [] { return createWin32Platform(); },
                               [](Platform&, bool down) { ASSERT_TRUE(sendEscapeKey(down)); }, {}});
#endif
    return backends;
}

// What the window procedure saw; the procedure is a plain function, so these are shared.
std::vector<std::uint32_t> seenMessages;
Platform* procPlatform = nullptr;

std::int64_t recordingProc(WindowHandle window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    seenMessages.push_back(message);
    return procPlatform->defWindowProc(window, message, wParam, lParam);
}

class PlatformContract : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        platform_ = GetParam().make();
        ASSERT_NE(platform_, nullptr);
        procPlatform = platform_.get();
        seenMessages.clear();
        // Window classes of a real window system outlive a test: each test has its own.
        static int classes = 0;
        className_ = "contract-" + std::to_string(++classes);
        windowClass_.windowProc = recordingProc;
        windowClass_.className = className_.c_str();
    }

    void TearDown() override {
        for (WindowHandle window : windows_) platform_->destroyWindow(window);
        procPlatform = nullptr;
        platform_.reset();
    }

    Platform& platform() { return *platform_; }

    // A window of the test's class, registered on first use; null when none can be made.
    WindowHandle makeWindow(int width = 512, int height = 401) {
        if (!registered_) registered_ = platform_->registerClass(&windowClass_);
        WindowHandle window = platform_->createWindow(0, className_.c_str(), "MIRAL", 0, CW_USEDEFAULT, CW_USEDEFAULT,
                                                      width, height, nullptr, nullptr, nullptr, nullptr);
        if (window != nullptr) windows_.push_back(window);
        return window;
    }

    // The next message the test posted (WM_APP and above, WM_CLOSE, WM_QUIT); what the
    // window system sends of its own on the way is dispatched.
    int nextOwnMessage(Message* message) {
        for (;;) {
            const int got = platform_->getMessage(message, nullptr, 0, 0);
            if (got <= 0 || message->message >= WM_APP || message->message == WM_CLOSE) return got;
            platform_->dispatchMessage(message);
        }
    }

    bool saw(std::uint32_t message) const {
        return std::find(seenMessages.begin(), seenMessages.end(), message) != seenMessages.end();
    }

    // The default wave device at 44100 Hz, 16-bit stereo; null where there is none.
    WaveOut* openDefaultDevice() {
        WaveOut* device = nullptr;
        const WaveFormat format;
        const MmResult opened = platform_->waveOutOpen(&device, WAVE_MAPPER, &format);
        if (opened != MMSYSERR_NODRIVER && opened != MMSYSERR_BADDEVICEID) {
            EXPECT_EQ(opened, MMSYSERR_NOERROR);
        }
        return device;
    }

    std::string lastErrorText() {
        char text[256];
        platform_->formatMessage(platform_->getLastError(), text, sizeof text);
        return text;
    }

    std::unique_ptr<Platform> platform_;
    std::string className_;
    WindowClass windowClass_;
    bool registered_ = false;
    std::vector<WindowHandle> windows_;
};

// ---------------------------------------------------------------------------------------
// Window system
// ---------------------------------------------------------------------------------------

TEST_P(PlatformContract, ClassRegistersOnceAndTheSecondFailureIsNamed) {
    ASSERT_TRUE(platform().registerClass(&windowClass_));
    EXPECT_FALSE(platform().registerClass(&windowClass_));
    EXPECT_EQ(platform().getLastError(), 1410u);  // ERROR_CLASS_ALREADY_EXISTS
    EXPECT_FALSE(lastErrorText().empty());
    // Windows says ERROR_CANNOT_FIND_WND_CLASS, Wine ERROR_CLASS_DOES_NOT_EXIST: the log
    // only needs a text.
    EXPECT_EQ(platform().createWindow(0, "contract-no-such-class", "MIRAL", 0, CW_USEDEFAULT, CW_USEDEFAULT, 64, 64,
                                      nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_NE(platform().getLastError(), 0u);
    EXPECT_FALSE(lastErrorText().empty());
}

TEST_P(PlatformContract, CloseThroughDefaultHandlingDestroysTheWindowAndSendsDestroy) {
    WindowHandle window = makeWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(platform().postMessage(window, WM_CLOSE, 0, 0));
    Message message;
    ASSERT_GT(nextOwnMessage(&message), 0);
    EXPECT_EQ(message.message, WM_CLOSE);
    platform().dispatchMessage(&message);
    ASSERT_TRUE(saw(WM_CLOSE));
    ASSERT_TRUE(saw(WM_DESTROY));
    EXPECT_LT(std::find(seenMessages.begin(), seenMessages.end(), WM_CLOSE),
              std::find(seenMessages.begin(), seenMessages.end(), WM_DESTROY));
    // The handle is dead now: refused, never followed.
    EXPECT_FALSE(platform().postMessage(window, WM_CLOSE, 0, 0));
    EXPECT_EQ(platform().getLastError(), 1400u);  // ERROR_INVALID_WINDOW_HANDLE
    EXPECT_FALSE(platform().destroyWindow(window));
    Rect client;
    EXPECT_FALSE(platform().getClientRect(window, &client));
    windows_.clear();
}

TEST_P(PlatformContract, QuitComesAfterThePostedMessagesWithItsCode) {
    WindowHandle window = makeWindow();
    ASSERT_NE(window, nullptr);
    platform().postMessage(window, WM_APP, 1, 0);
    platform().postQuitMessage(7);
    platform().postMessage(window, WM_APP, 2, 0);
    Message message;
    ASSERT_EQ(nextOwnMessage(&message), 1);
    EXPECT_EQ(message.wParam, 1u);
    ASSERT_EQ(nextOwnMessage(&message), 1);
    EXPECT_EQ(message.wParam, 2u);
    ASSERT_EQ(nextOwnMessage(&message), 0);
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 7u);
}

TEST_P(PlatformContract, MessagePostedFromAnotherThreadWakesTheWaitingWindowThread) {
    WindowHandle window = makeWindow();
    ASSERT_NE(window, nullptr);
    std::atomic<bool> waiting{false};
    std::thread poster([&] {
        while (!waiting) std::this_thread::yield();
        std::this_thread::sleep_for(20ms);  // let the window thread block in its wait
        platform().postMessage(window, WM_APP + 3, 0, 0);
    });
    waiting = true;
    Message message;
    EXPECT_EQ(nextOwnMessage(&message), 1);
    EXPECT_EQ(message.message, WM_APP + 3);
    poster.join();
}

// The windowed present maps the client area to the screen from the demo thread.
TEST_P(PlatformContract, ClientAreaLiesInsideTheWindowBelowItsCaption) {
    WindowHandle window = makeWindow(512, 401);
    ASSERT_NE(window, nullptr);
    platform().showWindow(window, SW_SHOW);
    Rect client;
    Point origin;
    std::thread demo([&] {
        EXPECT_TRUE(platform().getClientRect(window, &client));
        EXPECT_TRUE(platform().clientToScreen(window, &origin));
    });
    demo.join();
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);
    EXPECT_GT(client.right, 0);
    EXPECT_LE(client.right, 512);
    EXPECT_GT(client.bottom, 0);
    EXPECT_LE(client.bottom, 401 - platform().getSystemMetrics(SM_CYCAPTION));
}

// ---------------------------------------------------------------------------------------
// The Escape key
// ---------------------------------------------------------------------------------------

// The demo thread polls once a frame: a key held is seen while it is down, a key tapped
// between two polls is seen at the next one, and nothing is seen twice.
TEST_P(PlatformContract, EscapeIsSeenWhileDownAndOnceAfterATap) {
    if (!GetParam().setEscape) GTEST_SKIP() << "no keys can be pressed on this backend";
    WindowHandle window = makeWindow();
    ASSERT_NE(window, nullptr);
    const auto poll = [&] { return static_cast<std::uint16_t>(platform().getAsyncKeyState(VK_ESCAPE)); };
    poll();
    EXPECT_EQ(poll(), 0);
    GetParam().setEscape(platform(), true);
    EXPECT_NE(poll() & 0x8000, 0);
    EXPECT_NE(poll() & 0x8000, 0);
    GetParam().setEscape(platform(), false);
    EXPECT_EQ(poll() & 0x8000, 0);
    EXPECT_EQ(poll(), 0);
    GetParam().setEscape(platform(), true);  // a tap between two polls
    GetParam().setEscape(platform(), false);
    EXPECT_NE(poll(), 0);
    EXPECT_EQ(poll(), 0);
    EXPECT_EQ(platform().getAsyncKeyState('A'), 0);
}

// ---------------------------------------------------------------------------------------
// The wave device
// ---------------------------------------------------------------------------------------

// A ring of `milliseconds` of 16-bit stereo at 44100 Hz.
struct Ring {
    explicit Ring(int milliseconds, bool looping)
        : bytes(static_cast<std::size_t>(44100) * 4 * static_cast<std::size_t>(milliseconds) / 1000) {
        header.data = bytes.data();
        header.bufferLength = static_cast<std::uint32_t>(bytes.size());
        header.flags = looping ? WHDR_BEGINLOOP | WHDR_ENDLOOP : 0;
        header.loops = looping ? 0xFFFFFFFFu : 0;
    }
    std::vector<std::uint8_t> bytes;
    WaveHeader header;
};

TEST_P(PlatformContract, WaveOpenRefusesADeviceThatDoesNotExist) {
    WaveOut* device = nullptr;
    WaveFormat format;
    EXPECT_EQ(platform().waveOutOpen(&device, 1234, &format), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(device, nullptr);
}

TEST_P(PlatformContract, LoopingRingPlaysFromWriteUntilReset) {
    WaveOut* device = openDefaultDevice();
    if (device == nullptr) GTEST_SKIP() << "no sound device";
    Ring ring(100, true);
    std::uint64_t position = 1;
    ASSERT_EQ(device->getPosition(&position), MMSYSERR_NOERROR);
    EXPECT_EQ(position, 0u);  // nothing plays before write()
    EXPECT_EQ(device->write(&ring.header), WAVERR_UNPREPARED);
    ASSERT_EQ(device->prepareHeader(&ring.header), MMSYSERR_NOERROR);
    EXPECT_NE(ring.header.flags & WHDR_PREPARED, 0u);
    const auto written = std::chrono::steady_clock::now();
    ASSERT_EQ(device->write(&ring.header), MMSYSERR_NOERROR);
    // The position counts every pass of the ring: it goes past the ring's end.
    std::uint64_t previous = 0;
    const auto limit = written + 5s;
    do {
        std::this_thread::sleep_for(10ms);
        ASSERT_EQ(device->getPosition(&position), MMSYSERR_NOERROR);
        ASSERT_GE(position, previous);
        previous = position;
    } while (position <= 2 * ring.bytes.size() && std::chrono::steady_clock::now() < limit);
    EXPECT_GT(position, 2 * ring.bytes.size());
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - written).count();
    EXPECT_LE(static_cast<double>(position), (elapsed + 0.5) * 44100 * 4) << "played faster than real time";

    // Queued, the ring is still playing: it cannot be unprepared before a reset.
    EXPECT_EQ(device->unprepareHeader(&ring.header), WAVERR_STILLPLAYING);
    ASSERT_EQ(device->reset(), MMSYSERR_NOERROR);
    EXPECT_NE(ring.header.flags & WHDR_DONE, 0u);
    ASSERT_EQ(device->getPosition(&position), MMSYSERR_NOERROR);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(device->unprepareHeader(&ring.header), MMSYSERR_NOERROR);
    EXPECT_EQ(ring.header.flags & WHDR_PREPARED, 0u);
    EXPECT_EQ(device->close(), MMSYSERR_NOERROR);
}

TEST_P(PlatformContract, SinglePassBufferPlaysOnceAndIsDone) {
    WaveOut* device = openDefaultDevice();
    if (device == nullptr) GTEST_SKIP() << "no sound device";
    Ring once(50, false);
    ASSERT_EQ(device->prepareHeader(&once.header), MMSYSERR_NOERROR);
    ASSERT_EQ(device->write(&once.header), MMSYSERR_NOERROR);
    std::uint64_t position = 0;
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while ((once.header.flags & WHDR_DONE) == 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(10ms);
        ASSERT_EQ(device->getPosition(&position), MMSYSERR_NOERROR);
    }
    ASSERT_NE(once.header.flags & WHDR_DONE, 0u);
    ASSERT_EQ(device->getPosition(&position), MMSYSERR_NOERROR);
    EXPECT_EQ(position, once.bytes.size());
    EXPECT_EQ(device->unprepareHeader(&once.header), MMSYSERR_NOERROR);
    EXPECT_EQ(device->close(), MMSYSERR_NOERROR);
}

// ---------------------------------------------------------------------------------------
// DirectDraw
// ---------------------------------------------------------------------------------------

// DirectDraw objects of one test, released at its end.
struct DirectDrawObjects {
    ~DirectDrawObjects() {
        for (auto it = surfaces.rbegin(); it != surfaces.rend(); ++it) (*it)->release();
        if (directDraw != nullptr) {
            directDraw->restoreDisplayMode();
            directDraw->setCooperativeLevel(nullptr, DDSCL_NORMAL);
            directDraw->release();
        }
    }
    Surface* keep(Surface* surface) {
        if (surface != nullptr) surfaces.push_back(surface);
        return surface;
    }
    DirectDraw* directDraw = nullptr;
    std::vector<Surface*> surfaces;
};

SurfaceDesc primaryDesc(bool flipping) {
    SurfaceDesc desc;
    desc.flags = DDSD_CAPS | (flipping ? DDSD_BACKBUFFERCOUNT : 0);
    desc.backBufferCount = flipping ? 1 : 0;
    desc.caps.caps = DDSCAPS_PRIMARYSURFACE | (flipping ? DDSCAPS_FLIP | DDSCAPS_COMPLEX : 0);
    return desc;
}

TEST_P(PlatformContract, CooperativeLevelComesBeforeSurfacesAndExclusiveNeedsFullScreenAndAWindow) {
    WindowHandle window = makeWindow();
    ASSERT_NE(window, nullptr);
    DirectDrawObjects dd;
    ASSERT_EQ(platform().directDrawCreate(nullptr, &dd.directDraw), DD_OK);
    SurfaceDesc desc = primaryDesc(false);
    Surface* primary = nullptr;
    EXPECT_EQ(dd.directDraw->createSurface(&desc, &primary, nullptr), DDERR_NOCOOPERATIVELEVELSET);
    EXPECT_EQ(dd.directDraw->setCooperativeLevel(window, DDSCL_EXCLUSIVE), DDERR_INVALIDPARAMS);
    EXPECT_EQ(dd.directDraw->setCooperativeLevel(nullptr, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DDERR_INVALIDPARAMS);
    ASSERT_EQ(dd.directDraw->setCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
    desc = primaryDesc(true);
    EXPECT_EQ(dd.directDraw->createSurface(&desc, &primary, nullptr), DDERR_NOEXCLUSIVEMODE);
}

// The windowed present: a frame surface in the desktop's format, locked, written,
// unlocked and blitted, scaled, into the window's client area on the screen (a window
// that fits any screen: a real blit refuses a rectangle off the screen).
TEST_P(PlatformContract, WindowedFrameSurfaceLocksOnceAndBlitsToTheScreen) {
    WindowHandle window = makeWindow(320, 240 + platform().getSystemMetrics(SM_CYCAPTION));
    ASSERT_NE(window, nullptr);
    platform().showWindow(window, SW_SHOW);
    DirectDrawObjects dd;
    ASSERT_EQ(platform().directDrawCreate(nullptr, &dd.directDraw), DD_OK);
    ASSERT_EQ(dd.directDraw->setCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
    SurfaceDesc desc = primaryDesc(false);
    Surface* primary = nullptr;
    ASSERT_EQ(dd.directDraw->createSurface(&desc, &primary, nullptr), DD_OK);
    dd.keep(primary);
    SurfaceDesc read;
    ASSERT_EQ(primary->getSurfaceDesc(&read), DD_OK);
    const std::uint32_t depth = read.pixelFormat.rgbBitCount;
    EXPECT_TRUE(depth == 16 || depth == 24 || depth == 32) << depth;

    SurfaceDesc offscreen;
    offscreen.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    offscreen.width = 512;
    offscreen.height = 384;
    offscreen.caps.caps = DDSCAPS_OFFSCREENPLAIN;
    Surface* frame = nullptr;
    ASSERT_EQ(dd.directDraw->createSurface(&offscreen, &frame, nullptr), DD_OK);
    dd.keep(frame);
    ASSERT_EQ(frame->getSurfaceDesc(&read), DD_OK);
    EXPECT_EQ(read.pixelFormat.rgbBitCount, depth);  // the display's format

    SurfaceDesc lock;
    ASSERT_EQ(frame->lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DD_OK);
    ASSERT_NE(lock.surface, nullptr);
    EXPECT_GE(lock.pitch, static_cast<std::int32_t>(512 * depth / 8));
    std::memset(lock.surface, 0x5A, static_cast<std::size_t>(lock.pitch) * 384);
    SurfaceDesc again;
    EXPECT_EQ(frame->lock(nullptr, &again, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    ASSERT_EQ(frame->unlock(nullptr), DD_OK);
    EXPECT_EQ(frame->unlock(nullptr), DDERR_NOTLOCKED);

    Point origin;
    Rect client;
    ASSERT_TRUE(platform().clientToScreen(window, &origin));
    ASSERT_TRUE(platform().getClientRect(window, &client));
    offsetRect(&client, origin.x, origin.y);
    Rect source;
    setRect(&source, 0, 0, 512, 384);
    EXPECT_EQ(primary->blt(&client, frame, &source, DDBLT_FLAGS_AS_USED, nullptr), DD_OK);
    EXPECT_EQ(primary->isLost(), DD_OK);
    EXPECT_EQ(primary->restore(), DD_OK);  // nothing to restore
}

// The full-screen present: a 512 x 384 x 16 flipping pair.
TEST_P(PlatformContract, FullScreenChainFlipsTheBackBufferToTheFront) {
    WindowHandle window = makeWindow(512, 384);
    ASSERT_NE(window, nullptr);
    platform().showWindow(window, SW_SHOW);
    DirectDrawObjects dd;
    ASSERT_EQ(platform().directDrawCreate(nullptr, &dd.directDraw), DD_OK);
    ASSERT_EQ(dd.directDraw->setCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
    if (dd.directDraw->setDisplayMode(512, 384, 16, 0, 0) != DD_OK) GTEST_SKIP() << "the display has no 512 x 384 x 16";
    SurfaceDesc desc = primaryDesc(true);
    Surface* primary = nullptr;
    ASSERT_EQ(dd.directDraw->createSurface(&desc, &primary, nullptr), DD_OK);
    dd.keep(primary);
    SurfaceDesc read;
    ASSERT_EQ(primary->getSurfaceDesc(&read), DD_OK);
    EXPECT_EQ(read.pixelFormat.rgbBitCount, 16u);
    SurfaceCaps caps;
    caps.caps = DDSCAPS_BACKBUFFER;
    Surface* back = nullptr;
    ASSERT_EQ(primary->getAttachedSurface(&caps, &back), DD_OK);
    dd.keep(back);

    for (std::uint16_t value : {std::uint16_t{0x1234}, std::uint16_t{0xF800}}) {
        SurfaceDesc lock;
        ASSERT_EQ(back->lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DD_OK);
        EXPECT_GE(lock.pitch, 1024);
        for (int y = 0; y < 384; ++y) {
            auto* row = reinterpret_cast<std::uint16_t*>(static_cast<std::uint8_t*>(lock.surface) + y * lock.pitch);
            std::fill(row, row + 512, value);
        }
        ASSERT_EQ(back->unlock(nullptr), DD_OK);
        EXPECT_EQ(primary->flip(nullptr, DDFLIP_WAIT), DD_OK);
    }
    GammaControl* gamma = nullptr;
    if (primary->queryGammaControl(&gamma) == DD_OK) {
        GammaRamp ramp;
        for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<std::uint16_t>(i * 128);
        EXPECT_EQ(gamma->setGammaRamp(0, &ramp), DD_OK);
        GammaRamp readBack{};
        EXPECT_EQ(gamma->getGammaRamp(0, &readBack), DD_OK);
        EXPECT_EQ(readBack.red[255], ramp.red[255]);
        gamma->release();
    }
}

// A lost surface refuses locks and flips until it is restored; restoring the front of
// the chain restores its back buffer too.
TEST_P(PlatformContract, LostChainRefusesWorkUntilRestored) {
    if (!GetParam().loseSurfaces) GTEST_SKIP() << "surfaces cannot be lost on purpose on this backend";
    WindowHandle window = makeWindow(512, 384);
    ASSERT_NE(window, nullptr);
    DirectDrawObjects dd;
    ASSERT_EQ(platform().directDrawCreate(nullptr, &dd.directDraw), DD_OK);
    ASSERT_EQ(dd.directDraw->setCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
    ASSERT_EQ(dd.directDraw->setDisplayMode(512, 384, 16, 0, 0), DD_OK);
    SurfaceDesc desc = primaryDesc(true);
    Surface* primary = nullptr;
    ASSERT_EQ(dd.directDraw->createSurface(&desc, &primary, nullptr), DD_OK);
    dd.keep(primary);
    SurfaceCaps caps;
    caps.caps = DDSCAPS_BACKBUFFER;
    Surface* back = nullptr;
    ASSERT_EQ(primary->getAttachedSurface(&caps, &back), DD_OK);
    dd.keep(back);

    GetParam().loseSurfaces(platform());
    EXPECT_EQ(primary->isLost(), DDERR_SURFACELOST);
    SurfaceDesc lock;
    EXPECT_EQ(back->lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(primary->flip(nullptr, DDFLIP_WAIT), DDERR_SURFACELOST);
    ASSERT_EQ(primary->restore(), DD_OK);
    EXPECT_EQ(primary->isLost(), DD_OK);
    ASSERT_EQ(back->lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DD_OK);
    back->unlock(nullptr);
    EXPECT_EQ(primary->flip(nullptr, DDFLIP_WAIT), DD_OK);
}

// ---------------------------------------------------------------------------------------
// Kernel
// ---------------------------------------------------------------------------------------

TEST_P(PlatformContract, PerformanceCounterNeverGoesBackwards) {
    std::int64_t frequency = 0;
    ASSERT_TRUE(platform().queryPerformanceFrequency(&frequency));
    EXPECT_GT(frequency, 0);
    std::int64_t previous = 0;
    ASSERT_TRUE(platform().queryPerformanceCounter(&previous));
    for (int i = 0; i < 1000; ++i) {
        std::int64_t now = 0;
        ASSERT_TRUE(platform().queryPerformanceCounter(&now));
        ASSERT_GE(now, previous);
        previous = now;
    }
}

// Raised or not, the thread says what it has and goes on running.
TEST_P(PlatformContract, AThreadAsksForItsPriorityAndRunsOn) {
    char granted[96];
    std::memset(granted, 'x', sizeof granted);
    std::atomic<int> work{0};
    std::thread audio([&] {
        platform().raiseThreadPriority(granted, sizeof granted);
        for (int i = 0; i < 1000; ++i) ++work;
    });
    audio.join();
    EXPECT_EQ(work.load(), 1000);
    ASSERT_NE(std::memchr(granted, '\0', sizeof granted), nullptr);
    EXPECT_GT(std::strlen(granted), 0u);
}

INSTANTIATE_TEST_SUITE_P(Backends, PlatformContract, ::testing::ValuesIn(reachableBackends()),
                         [](const ::testing::TestParamInfo<Backend>& tested) { return tested.param.name; });

}  // namespace
