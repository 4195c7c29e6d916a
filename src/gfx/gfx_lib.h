// GfxLib: the program's graphics library, the one object that gives the demo a window
// and a display for its software-rendered RGB565 frames.
//
// The window thread constructs it, calls init (window, display driver, the four screen
// values) and at the end shutdown. Between the two the demo thread calls blit once per
// frame and gamma for fades. Failures of init show the "Critical Error!" box (results 1,
// 2, 4, 5) with errorText naming the failing step.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "gfx/display_driver.h"
#include "platform/platform.h"

// What init hands initWindow.
struct WindowDescriptor {
    std::int32_t width = 0;                        // outer window width
    std::int32_t height = 0;                       // wanted client height
    platform::WindowClass* windowClass = nullptr;  // the class to register
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    char title[64] = {};
};

// What GfxLib::init reports. Every failure but UnknownInterface also shows the
// "Critical Error!" box.
enum class GfxInitResult : int {
    Ok = 0,
    NoDescriptor = 1,      // the descriptor is null
    BadBitDepth = 2,       // not 16, 24 or 32 bits asked
    UnknownInterface = 3,  // no driver of that graphics interface (tested after the window exists)
    DriverFailed = 4,      // the display driver could not set the display up
    NoWindow = 5,          // the window class or the window could not be made
};

// True while the window is the active window: written by the window procedure on the
// window thread, read by the windowed present on the demo thread.
extern std::atomic<bool> windowActive;

class GfxLib {
public:
    // driver = null, window = null; windowActive = true. `windowProc` is the window
    // procedure of the application, registered with the window class by init.
    explicit GfxLib(platform::WindowProc windowProc);
    ~GfxLib();

    // Creates the window and the driver; publishes the screen size on success.
    GfxInitResult init(InterfaceDescriptor* d);
    // Registers the class, creates and shows the window; null on failure.
    platform::WindowHandle initWindow(WindowDescriptor* wd);
    // Shows one frame through the driver; always 0.
    int blit(const std::uint16_t* frame);
    // Gamma ramp control, passed to the driver unchanged.
    void gamma(GammaKind kind, GammaOp op, std::int32_t percent);
    // Releases the driver; always 0.
    int shutdown();

    DisplayDriver* driver = nullptr;
    platform::WindowHandle window = nullptr;

private:
    platform::WindowProc windowProc_;
    std::unique_ptr<platform::WindowClass> windowClass_;
    char windowFailure_[256] = {};  // the platform's reason for a window that was not made
};

// The process's graphics library: created and destroyed by the window thread (process
// entry), used by the demo thread and the motion blur to present frames.
extern GfxLib* gfx;
