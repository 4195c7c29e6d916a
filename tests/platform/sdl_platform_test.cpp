// The SDL backend under SDL's dummy video and audio drivers: the frame hand-over to the
// window thread and SDL's keys as messages (what it shares with every backend is in
// platform_contract_test.cpp).
#ifdef MIRAL_HAVE_SDL

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/sdl/sdl_platform.h"
#include "platform/system_calls.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

std::int64_t plainProc(WindowHandle, std::uint32_t, std::uint64_t, std::int64_t) { return 0; }

class SdlBackend : public ::testing::Test {
protected:
    void SetUp() override {
        setEnvironment("SDL_VIDEODRIVER", "dummy");
        setEnvironment("SDL_AUDIODRIVER", "dummy");
        platform = createSdlPlatform();
        WindowClass windowClass;
        windowClass.windowProc = plainProc;
        windowClass.className = "sdl-test";
        ASSERT_TRUE(platform->registerClass(&windowClass));
        window = platform->createWindow(0, "sdl-test", "MIRAL", 0, CW_USEDEFAULT, CW_USEDEFAULT, 512, 384, nullptr,
                                        nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }

    std::unique_ptr<Platform> platform;
    WindowHandle window = nullptr;
};

}  // namespace

TEST_F(SdlBackend, FlipsFromAnotherThreadAreShownByTheWindowThread) {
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
    SurfaceCaps caps;
    caps.caps = DDSCAPS_BACKBUFFER;
    Surface* back = nullptr;
    ASSERT_EQ(primary->getAttachedSurface(&caps, &back), DD_OK);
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
    back->release();
    primary->release();
    directDraw->restoreDisplayMode();
    directDraw->setCooperativeLevel(nullptr, DDSCL_NORMAL);
    directDraw->release();
}

// The key's messages go to the window; its state is kept for any thread's poll.
TEST_F(SdlBackend, EscapeBecomesKeyMessagesForTheWindow) {
    queueSdlEscapeKey(true);
    queueSdlEscapeKey(false);
    for (std::uint32_t expected : {WM_KEYDOWN, WM_KEYUP}) {
        Message message;
        ASSERT_EQ(platform->getMessage(&message, nullptr, 0, 0), 1);
        EXPECT_EQ(message.window, window);
        EXPECT_EQ(message.message, expected);
        EXPECT_EQ(message.wParam, static_cast<std::uint64_t>(VK_ESCAPE));
    }
    EXPECT_EQ(platform->getAsyncKeyState(VK_ESCAPE), 1);  // pressed since the last poll, up now
}

#endif  // MIRAL_HAVE_SDL
