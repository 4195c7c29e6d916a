// Process entry, window procedure and demo thread. runDemo runs on the window thread
// (the process's main thread); demoThread on a thread of its own.
#include "app/entry.h"

#include <cstdio>
#include <thread>

#include "app/demo.h"
#include "assets/resource_store.h"
#include "gfx/logger.h"
#include "music/music.h"
#include "music/xm_loader.h"

// The show's only process-wide variables (entry.h): the run flag the window thread and
// the demo thread share, and the program's instance. Everything else a show has belongs to
// its demo thread.
std::atomic<bool> demoRunning{false};
platform::InstanceHandle appInstance = nullptr;

namespace {
constexpr std::uint32_t kMessagePause = 50;  // ms after every dispatched message
}

std::int64_t windowProc(platform::WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                        std::int64_t lParam) {
    platform::Platform& p = platform::current();
    switch (message) {
    case platform::WM_CLOSE:
    case platform::WM_DESTROY:
        p.postQuitMessage(static_cast<int>(wParam));
        demoRunning = false;
        break;
    case platform::WM_ACTIVATE:
        // Any activation counts, a click included (WA_CLICKACTIVE): a windowed picture
        // must not freeze because the window was activated with the mouse.
        windowActive = (wParam & 0xFFFF) != platform::WA_INACTIVE;
        break;
    default: break;
    }
    return p.defWindowProc(window, message, wParam, lParam);
}

void demoCleanup(Music& music) {
    music.closeDevice();
}

void demoThread() {
    {
        Music music;
        const std::unique_ptr<const show::ShowAssets> assets = demoStartup(music);
        demoMain(*assets, music);
        demoCleanup(music);
    }
    // Wake the window thread: with no message it would wait for the next one (a mouse
    // move) before noticing that the show has ended.
    platform::current().postMessage(gfx->window, platform::WM_NULL, 0, 0);
}

InterfaceDescriptor demoDescriptor(const DemoOptions& options) {
    InterfaceDescriptor d;
    d.graphicsInterface = GraphicsInterface::DirectDraw;
    d.width = 512;
    d.height = 384;
    d.bitdepth = 16;
    d.backbuffers = 2;
    d.deviceGuid = nullptr;
    d.screenmode = options.windowed ? ScreenMode::Windowed : ScreenMode::FullScreen;
    d.instance = programInstance();
    d.window = nullptr;
    return d;
}

int runDemo(platform::Platform& p, const DemoOptions& options) {
    platform::setCurrent(&p);
    appInstance = programInstance();
    gfx = new GfxLib(windowProc);

    InterfaceDescriptor d = demoDescriptor(options);
    if (gfx->init(&d) != GfxInitResult::Ok) {
        // A failed start is reported for real: the box (when there is a display to show
        // it on) and standard error, and a failing exit status.
        // The library is left as the failed init left it; the process ends next.
        std::fprintf(stderr, "miral: %s\n", errorText[0] != '\0' ? errorText : "the display could not be set up");
        return 1;
    }

    demoRunning = true;
    std::thread demo(demoThread);

    platform::Message message;
    while (demoRunning) {
        const int got = p.getMessage(&message, nullptr, 0, 0);
        if (got <= 0) break;  // WM_QUIT, or an error
        p.translateMessage(&message);
        p.dispatchMessage(&message);
        p.sleep(kMessagePause);
    }

    // The demo thread finishes its frame and its clean-up; it is never cut off.
    demoRunning = false;
    demo.join();
    gfx->shutdown();
    delete gfx;
    gfx = nullptr;
    return 0;
}
