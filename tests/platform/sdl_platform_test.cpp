// The SDL backend under SDL's dummy video and audio drivers: the same window-system
// semantics as the headless backend, the frame hand-over to the window thread, and an
// audio device whose play position follows real time.
#ifdef MIRAL_HAVE_SDL

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/sdl/sdl_platform.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

std::vector<std::uint32_t> seen;
Platform* procPlatform = nullptr;

std::int64_t recordingProc(WindowHandle window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    seen.push_back(message);
    return procPlatform->defWindowProc(window, message, wParam, lParam);
}

class SdlBackend : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        platform = createSdlPlatform();
        procPlatform = platform.get();
        seen.clear();
        windowClass.windowProc = recordingProc;
        windowClass.className = "sdl-test";
    }
    void TearDown() override { platform.reset(); }

    std::unique_ptr<Platform> platform;
    WindowClass windowClass;
};

}  // namespace

TEST_F(SdlBackend, WindowSemanticsMatchWin32) {
    ASSERT_TRUE(platform->registerClass(&windowClass));
    EXPECT_FALSE(platform->registerClass(&windowClass));
    EXPECT_EQ(platform->getSystemMetrics(SM_CYBORDER), 0);
    EXPECT_EQ(platform->getSystemMetrics(SM_CYCAPTION), 0);
    WindowHandle window = platform->createWindow(0, "sdl-test", "MIRAL", 0, CW_USEDEFAULT, CW_USEDEFAULT, 512, 384,
                                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    platform->showWindow(window, SW_SHOW);
    Rect client;
    ASSERT_TRUE(platform->getClientRect(window, &client));
    EXPECT_EQ(client.right, 512);
    EXPECT_EQ(client.bottom, 384);

    // A message posted from another thread wakes the window thread's wait.
    std::thread poster([&] {
        std::this_thread::sleep_for(20ms);
        platform->postMessage(window, WM_CLOSE, 0, 0);
    });
    Message message;
    do {
        ASSERT_GT(platform->getMessage(&message, nullptr, 0, 0), 0);
    } while (message.message != WM_CLOSE);
    poster.join();
    platform->dispatchMessage(&message);
    EXPECT_EQ(seen.back(), WM_DESTROY);
    EXPECT_FALSE(platform->postMessage(window, WM_CLOSE, 0, 0));
    platform->postQuitMessage(3);
    ASSERT_EQ(platform->getMessage(&message, nullptr, 0, 0), 0);
    EXPECT_EQ(message.wParam, 3u);
}

TEST_F(SdlBackend, FlipsFromAnotherThreadAreShownByTheWindowThread) {
    ASSERT_TRUE(platform->registerClass(&windowClass));
    WindowHandle window = platform->createWindow(0, "sdl-test", "MIRAL", 0, CW_USEDEFAULT, CW_USEDEFAULT, 512, 384,
                                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    DirectDraw* directDraw = nullptr;
    ASSERT_EQ(platform->directDrawCreate(nullptr, &directDraw), DD_OK);
    ASSERT_EQ(directDraw->setCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
    ASSERT_EQ(directDraw->setDisplayMode(512, 384, 16, 0, 0), DD_OK);
    SurfaceDesc desc;
    desc.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.backBufferCount = 1;
    desc.caps.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    Surface* primary = nullptr;
    ASSERT_EQ(directDraw->createSurface(&desc, &primary, nullptr), DD_OK);
    SurfaceDesc read;
    ASSERT_EQ(primary->getSurfaceDesc(&read), DD_OK);
    EXPECT_EQ(read.pixelFormat.rgbBitCount, 16u);  // the mode the program set
    SurfaceCaps caps;
    caps.caps = DDSCAPS_BACKBUFFER;
    Surface* back = nullptr;
    ASSERT_EQ(primary->getAttachedSurface(&caps, &back), DD_OK);
    GammaControl* gamma = nullptr;
    ASSERT_EQ(primary->queryGammaControl(&gamma), DD_OK);
    // Flips from another thread; the window thread presents them while it sleeps.
    std::thread demo([&] {
        for (int i = 0; i < 20; ++i) {
            SurfaceDesc lock;
            if (back->lock(nullptr, &lock, DDLOCK_WAIT, nullptr) == DD_OK) {
                static_cast<std::uint16_t*>(lock.surface)[0] = static_cast<std::uint16_t>(i);
                back->unlock(nullptr);
            }
            EXPECT_EQ(primary->flip(nullptr, DDFLIP_WAIT), DD_OK);
            std::this_thread::sleep_for(2ms);
        }
    });
    platform->sleep(60);
    demo.join();
    platform->sleep(10);
    gamma->release();
    back->release();
    primary->release();
    directDraw->restoreDisplayMode();
    directDraw->setCooperativeLevel(nullptr, DDSCL_NORMAL);
    directDraw->release();
}

TEST_F(SdlBackend, AudioPositionFollowsRealTimeUntilReset) {
    WaveOut* device = nullptr;
    WaveFormat format;
    ASSERT_EQ(platform->waveOutOpen(&device, WAVE_MAPPER, &format), MMSYSERR_NOERROR);
    std::vector<std::uint8_t> ring(44100 * 4 / 10);  // 100 ms, looping
    WaveHeader header;
    header.data = ring.data();
    header.bufferLength = static_cast<std::uint32_t>(ring.size());
    header.flags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    header.loops = 0xFFFFFFFFu;
    std::uint64_t position = 1;
    ASSERT_EQ(device->getPosition(&position), MMSYSERR_NOERROR);
    EXPECT_EQ(position, 0u);  // nothing plays before write()
    ASSERT_EQ(device->prepareHeader(&header), MMSYSERR_NOERROR);
    ASSERT_EQ(device->write(&header), MMSYSERR_NOERROR);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(device->getPosition(&position), MMSYSERR_NOERROR);
    // About 300 ms of 176400 bytes a second, past the end of the ring (it loops); a
    // loaded machine may lag, so only the order of magnitude is checked.
    EXPECT_GT(position, ring.size());
    EXPECT_LT(position, 44100u * 4 * 2);
    EXPECT_EQ(device->unprepareHeader(&header), WAVERR_STILLPLAYING);
    EXPECT_EQ(device->close(), WAVERR_STILLPLAYING);
    ASSERT_EQ(device->reset(), MMSYSERR_NOERROR);
    ASSERT_EQ(device->getPosition(&position), MMSYSERR_NOERROR);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(device->unprepareHeader(&header), MMSYSERR_NOERROR);
    EXPECT_EQ(device->close(), MMSYSERR_NOERROR);
}

#endif  // MIRAL_HAVE_SDL
