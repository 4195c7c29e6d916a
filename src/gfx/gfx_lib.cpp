// GfxLib: window creation, driver set-up, frame and gamma hand-over. Window thread
// (init, initWindow, shutdown) and demo thread (blit, gamma).
#include "gfx/gfx_lib.h"

#include <cstdio>
#include <cstring>

#include "gfx/direct_draw_driver.h"
#include "gfx/logger.h"
#include "gfx/screen.h"

std::atomic<bool> windowActive{true};
GfxLib* gfx = nullptr;

namespace {
constexpr const char* kWindowClassName = "miral2k03";
constexpr const char* kWindowTitle = "MIRAL";
constexpr std::uint32_t kClassRedrawOnResize = 3;  // CS_HREDRAW | CS_VREDRAW
}  // namespace

GfxLib::GfxLib(platform::WindowProc windowProc) : windowProc_(windowProc) { windowActive = true; }

// A library that was shut down has no driver left; one whose init failed may still hold
// the failed driver, which has already released its display objects.
GfxLib::~GfxLib() { delete driver; }

GfxInitResult GfxLib::init(InterfaceDescriptor* d) {
    logPrint(logFile, "initializing graphics library ...");
    if (d == nullptr) {
        logPrint(logFile, "gfxlib: init() - invalid interfacedescriptor - address = %X", 0u);
        setErrorText("gfxlib: init() - invalid interfacedescriptor - address = %X", 0u);
        criticalError();
        return GfxInitResult::NoDescriptor;
    }
    if (d->bitdepth != 16 && d->bitdepth != 24 && d->bitdepth != 32) {
        logPrint(logFile, "gfxlib: init() - invalid bitdepth: %d", d->bitdepth);
        setErrorText("gfxlib: init() - invalid bitdepth: %d", d->bitdepth);
        criticalError();
        return GfxInitResult::BadBitDepth;
    }

    platform::Platform& p = platform::current();
    windowClass_ = std::make_unique<platform::WindowClass>();
    platform::WindowClass& wc = *windowClass_;
    wc.style = kClassRedrawOnResize;
    wc.windowProc = windowProc_;
    wc.instance = d->instance;
    wc.background = p.getStockObject(platform::GRAY_BRUSH);
    wc.cursor = p.loadCursor(nullptr, platform::IDC_ARROW);
    wc.className = kWindowClassName;

    WindowDescriptor wd;
    wd.width = d->width;
    wd.height = d->height;
    wd.windowClass = &wc;
    std::snprintf(wd.title, sizeof wd.title, "%s", kWindowTitle);

    window = initWindow(&wd);
    if (window == nullptr) {
        logPrint(logFile, "gfxlib: init() - window could not be created.");
        if (windowFailure_[0] != '\0') {
            setErrorText("gfxlib: init() - window could not be created. (%s)", windowFailure_);
        } else {
            setErrorText("gfxlib: init() - window could not be created.");
        }
        criticalError();
        return GfxInitResult::NoWindow;
    }
    d->window = window;

    if (d->graphicsInterface != GraphicsInterface::DirectDraw) {
        // The old numbers 2 and 3 passed the first check, but no driver exists for them:
        // they fail here too, instead of publishing a screen size from no driver.
        logPrint(logFile, "gfxlib: init() - invalid graphics interface.");
        setErrorText("gfxlib: init() - invalid graphics interface.");
        return GfxInitResult::UnknownInterface;
    }
    driver = new DirectDrawDriver();
    if (driver->init(d) != 0) {
        logPrint(logFile, "gfxlib: init() - error while initializing DirectDraw interface.");
        if (driver->failure()[0] != '\0') {
            setErrorText("gfxlib: init() - error while initializing DirectDraw interface. (%s)",
                         driver->failure());
        } else {
            setErrorText("gfxlib: init() - error while initializing DirectDraw interface.");
        }
        criticalError();
        return GfxInitResult::DriverFailed;
    }

    publishScreenSize(driver->frameWidth(), driver->frameHeight());
    logPrint(logFile, "gfxlib: initialization successful.");
    return GfxInitResult::Ok;
}

platform::WindowHandle GfxLib::initWindow(WindowDescriptor* wd) {
    windowFailure_[0] = '\0';
    if (wd == nullptr) {
        logPrint(logFile, "gfxlib: init Window - invalid windowdescriptor.");
        return nullptr;
    }
    platform::Platform& p = platform::current();
    if (!p.registerClass(wd->windowClass)) {
        char text[192];
        p.formatMessage(p.getLastError(), text, sizeof text);
        logPrint(logFile, "gfxlib: debug: last_error: %s", text);
        logPrint(logFile, "gfxlib: init Window - registering of window class failed.");
        std::snprintf(windowFailure_, sizeof windowFailure_, "registering of window class failed: %s", text);
        return nullptr;
    }
    // The height asks for a client area of wd->height under the caption; the width is
    // the outer width, so the client area is a little narrower and the present scales.
    const int border = p.getSystemMetrics(platform::SM_CYBORDER);
    const int caption = p.getSystemMetrics(platform::SM_CYCAPTION);
    platform::WindowHandle created = p.createWindow(
        wd->exStyle, wd->windowClass->className, wd->title, wd->style, platform::CW_USEDEFAULT,
        platform::CW_USEDEFAULT, wd->width, wd->height - border + caption, nullptr, nullptr,
        wd->windowClass->instance, nullptr);
    if (created == nullptr) {
        char text[192];
        p.formatMessage(p.getLastError(), text, sizeof text);
        logPrint(logFile, "gfxlib: init Window - window creation failed.");
        std::snprintf(windowFailure_, sizeof windowFailure_, "%s", text);
        return nullptr;
    }
    p.showWindow(created, platform::SW_SHOW);
    return created;
}

int GfxLib::blit(const std::uint16_t* frame) {
    if (driver != nullptr) driver->blit(frame);
    return 0;
}

void GfxLib::gamma(GammaKind kind, GammaOp op, std::int32_t percent) {
    if (driver != nullptr) driver->gamma(kind, op, percent);
}

int GfxLib::shutdown() {
    logPrint(logFile, "shutting down graphics library ...");
    // The driver is reset so that a second shutdown (or the destructor) releases nothing twice.
    delete driver;
    driver = nullptr;
    return 0;
}
