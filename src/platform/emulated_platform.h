// The platform of the backends that have no Win32 under them (sdl, headless, web): the
// window system emulated here, DirectDraw (emulated_direct_draw) and the wave device
// (emulated_wave_out) emulated over the backend's seams, and the kernel's real calls.
//
// The window system keeps the Win32 semantics the program relies on: a class name
// registers once; a window record per window, whose address is its handle and which is
// kept until the platform ends (so a stale handle is refused, never followed); one
// message queue, filled from any thread, where WM_QUIT comes after every posted
// message; WM_CLOSE through defWindowProc destroys the window, which sends WM_DESTROY
// at once; the calling thread's last error with its text; the Escape key's state for
// getAsyncKeyState (down, and pressed since the last poll); a cursor display count.
//
// A backend derives from EmulatedPlatform and supplies:
//   - the display (DisplayBackend, emulated_direct_draw.h): present a frame;
//   - the sound (openAudioSink, emulated_wave_out.h): play a ring, count what played;
//   - its windows and events, where it has a system under it (sdl): make, show and
//     destroy the system's window; wait for the system's events until a deadline and
//     turn them into messages (post, requestClose, escapeKey); wake such a wait;
//   - messageBox, and any kernel call it keeps differently (a virtual clock).
//
// Threads: as platform.h says. The window table and the queue have a lock each, so
// postMessage, getAsyncKeyState, getClientRect and clientToScreen may come from any
// thread; no lock is held while a window procedure or a backend's seam runs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/emulated_direct_draw.h"
#include "platform/emulated_wave_out.h"
#include "platform/platform.h"

namespace platform {

// Error codes of our own beside Win32's (bit 29 marks an application's code).
constexpr std::uint32_t kErrorNoDisplay = 0x20000001;  // no window can be made
constexpr std::uint32_t kErrorSystem = 0x20000002;     // the system under the backend failed

// A window as the window system keeps it.
struct WindowInfo {
    std::string className;
    std::string title;
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    int x = 0;  // the outer frame on the screen; the client area is below the caption
    int y = 0;
    int width = 0;
    int height = 0;
    bool visible = false;
    bool destroyed = false;
};

// The window system's measures.
struct WindowMetrics {
    int borderHeight = 0;   // SM_CYBORDER
    int captionHeight = 0;  // SM_CYCAPTION: the top of a window's frame
    int defaultX = 0;       // where a CW_USEDEFAULT window goes
    int defaultY = 0;
};

class EmulatedPlatform : public Platform, protected DisplayBackend {
public:
    ~EmulatedPlatform() override;
    EmulatedPlatform(const EmulatedPlatform&) = delete;
    EmulatedPlatform& operator=(const EmulatedPlatform&) = delete;

    // --- window system ---
    BrushHandle getStockObject(int object) override;
    CursorHandle loadCursor(InstanceHandle instance, int cursorId) override;
    bool registerClass(const WindowClass* windowClass) override;
    std::uint32_t getLastError() override;
    std::size_t formatMessage(std::uint32_t error, char* buffer, std::size_t capacity) override;
    int getSystemMetrics(int index) override;
    WindowHandle createWindow(std::uint32_t exStyle, const char* className, const char* title,
                              std::uint32_t style, int x, int y, int width, int height,
                              WindowHandle parent, void* menu, InstanceHandle instance,
                              void* param) override;
    bool showWindow(WindowHandle window, int command) override;
    bool destroyWindow(WindowHandle window) override;
    int getMessage(Message* message, WindowHandle window, std::uint32_t filterMin,
                   std::uint32_t filterMax) override;
    bool translateMessage(const Message* message) override;
    std::int64_t dispatchMessage(const Message* message) override;
    std::int64_t defWindowProc(WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                               std::int64_t lParam) override;
    void postQuitMessage(int exitCode) override;
    bool postMessage(WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                     std::int64_t lParam) override;
    std::int16_t getAsyncKeyState(int virtualKey) override;
    bool getClientRect(WindowHandle window, Rect* rect) override;
    bool clientToScreen(WindowHandle window, Point* point) override;
    int showCursor(bool show) override;

    // --- DirectDraw and waveform audio, over the backend's seams ---
    HResult directDrawCreate(const void* guid, DirectDraw** directDraw) override;
    MmResult waveOutOpen(WaveOut** device, std::uint32_t deviceId, const WaveFormat* format) override;

    // --- kernel: the steady clock in nanoseconds, a plain sleep, the system's priorities ---
    bool queryPerformanceFrequency(std::int64_t* frequency) override;
    bool queryPerformanceCounter(std::int64_t* counter) override;
    void sleep(std::uint32_t milliseconds) override;
    bool raiseThreadPriority(char* granted, std::size_t capacity) override;

    // --- what tests observe ---
    WindowHandle mainWindow() const;  // the window made last, destroyed or not
    WindowInfo windowInfo(WindowHandle window) const;
    int cursorCount() const { return cursorCount_.load(); }

protected:
    explicit EmulatedPlatform(const WindowMetrics& metrics);

    // --- the backend's seams ---
    // Window thread: makes the system's window for a new record (its frame may hold
    // CW_USEDEFAULT; the backend writes where the window really is). False, with
    // setLastError, when it cannot.
    virtual bool createSystemWindow(WindowHandle window, WindowInfo& info) { return true; }
    virtual void showSystemWindow(WindowHandle window) {}
    virtual void destroySystemWindow(WindowHandle window) {}
    // Window thread: waits until `deadline` (max: no limit) for an event of the system
    // and handles it, or until wakeEventWait. False when the system cannot wait
    // (getMessage then fails), true otherwise, also at the deadline. The default waits
    // for a posted message.
    virtual bool waitForEvents(std::chrono::steady_clock::time_point deadline);
    // Any thread: a message was posted; a waitForEvents in progress must return.
    virtual void wakeEventWait() {}
    // Opens the sound output for `format` (isPlayablePcm); MMSYSERR_NODRIVER when there
    // is none, WAVERR_BADFORMAT when it plays other formats only.
    virtual MmResult openAudioSink(const WaveFormat& format, std::unique_ptr<AudioSink>* sink) = 0;

    // --- for the backend ---
    // Constructor only: no window and no DirectDraw object can be made; `reason` is the
    // text of the error createWindow then reports.
    void setNoDisplay(std::string reason);
    // The calling thread's last error; `text` (when given) is what formatMessage says.
    static void setLastError(std::uint32_t code, std::string text = {});
    // Any thread: the window's frame moved or changed size.
    void setWindowFrame(WindowHandle window, int x, int y, int width, int height);
    // Any thread: queues a message and wakes the window thread.
    void post(const Message& message);
    // Any thread: the user asks to close `window` (null: the main window). With no
    // window left the quit message is posted instead.
    void requestClose(WindowHandle window);
    // Any thread: Escape went down or up (the key state), and the key message for
    // `window` (null: the main window).
    void escapeKey(bool down, WindowHandle window);
    // Any thread: Escape went down or up, the key state alone (no message).
    void setEscapeState(bool down);
    // Any thread: Escape went down and up again since the last poll (no message).
    void pressEscape() { escapePressed_ = true; }

private:
    struct Window {
        WindowInfo info;
        WindowProc proc = nullptr;
    };

    Window* findLocked(WindowHandle handle) const;  // windowsMutex_ held; live windows only
    bool takeMessage(Message* message);

    const WindowMetrics metrics_;
    std::string noDisplay_;  // empty: windows can be made

    mutable std::mutex windowsMutex_;
    std::vector<std::pair<std::string, WindowProc>> classes_;
    std::vector<std::unique_ptr<Window>> windows_;

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<Message> queue_;
    bool quitPosted_ = false;
    int quitCode_ = 0;

    std::atomic<bool> escapeDown_{false};
    std::atomic<bool> escapePressed_{false};
    std::atomic<int> cursorCount_{0};
};

}  // namespace platform
