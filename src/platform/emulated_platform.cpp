// The emulated window system, and the platform calls it shares with the backends'
// seams; see emulated_platform.h.
#include "platform/emulated_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/system_calls.h"

namespace platform {

namespace {

// Codes stored through setLastError; formatMessage maps each one to a fixed text.
constexpr std::uint32_t kErrorInvalidParameter = 87;       // ERROR_INVALID_PARAMETER
constexpr std::uint32_t kErrorInvalidWindowHandle = 1400;  // ERROR_INVALID_WINDOW_HANDLE
constexpr std::uint32_t kErrorCannotFindClass = 1407;      // ERROR_CANNOT_FIND_WND_CLASS
constexpr std::uint32_t kErrorClassAlreadyExists = 1410;   // ERROR_CLASS_ALREADY_EXISTS

// Per thread, as in Win32: an error set on one thread is not seen by getLastError on another.
thread_local std::uint32_t lastError = 0;
thread_local std::string lastErrorText;

// Stock objects: distinct handles that are never followed.
BrushTag* const kGrayBrush = reinterpret_cast<BrushTag*>(static_cast<std::uintptr_t>(0x1000 + GRAY_BRUSH));
// Like the gray brush, a fixed integer cast to a pointer; only its identity is compared.
CursorTag* const kArrowCursor = reinterpret_cast<CursorTag*>(static_cast<std::uintptr_t>(0x2000));

}  // namespace

EmulatedPlatform::EmulatedPlatform(const WindowMetrics& metrics) : metrics_(metrics) {}

EmulatedPlatform::~EmulatedPlatform() = default;

// ---------------------------------------------------------------------------------------
// Classes, windows and errors
// ---------------------------------------------------------------------------------------

EmulatedPlatform::Window* EmulatedPlatform::findLocked(WindowHandle handle) const {
    // Destroyed windows stay in the list, so their handles are never reused, but they match as
    // null; every caller here holds windowsMutex_.
    for (const auto& window : windows_) {
        if (reinterpret_cast<WindowHandle>(window.get()) == handle) {
            return window->info.destroyed ? nullptr : window.get();
        }
    }
    return nullptr;
}

// Only GRAY_BRUSH is known; any other stock object gives null.
BrushHandle EmulatedPlatform::getStockObject(int object) { return object == GRAY_BRUSH ? kGrayBrush : nullptr; }

CursorHandle EmulatedPlatform::loadCursor(InstanceHandle instance, int cursorId) {
    return cursorId == IDC_ARROW ? kArrowCursor : nullptr;
}

// Class names must be unique: a second registration fails with kErrorClassAlreadyExists and keeps
// the first procedure.
bool EmulatedPlatform::registerClass(const WindowClass* windowClass) {
    if (windowClass == nullptr || windowClass->className == nullptr || windowClass->windowProc == nullptr) {
        setLastError(kErrorInvalidParameter);
        return false;
    }
    std::lock_guard lock(windowsMutex_);
    for (const auto& [name, proc] : classes_) {
        if (name == windowClass->className) {
            setLastError(kErrorClassAlreadyExists);
            return false;
        }
    }
    classes_.emplace_back(windowClass->className, windowClass->windowProc);
    return true;
}

// Text left empty makes formatMessage fall back to its fixed message for the code.
void EmulatedPlatform::setLastError(std::uint32_t code, std::string text) {
    lastError = code;
    lastErrorText = std::move(text);
}

std::uint32_t EmulatedPlatform::getLastError() { return lastError; }

// The thread's own text for its last error where the backend gave one, else Win32's.
std::size_t EmulatedPlatform::formatMessage(std::uint32_t error, char* buffer, std::size_t capacity) {
    // Returns the length written without the terminator; snprintf truncates long text, so capacity
    // 6 with "Class already exists." gives "Class" and 5.
    if (buffer == nullptr || capacity == 0) return 0;
    const char* text = "Unknown error.";
    switch (error) {
    case 0: text = "The operation completed successfully."; break;
    case kErrorInvalidParameter: text = "The parameter is incorrect."; break;
    case kErrorInvalidWindowHandle: text = "Invalid window handle."; break;
    case kErrorCannotFindClass: text = "Cannot find window class."; break;
    case kErrorClassAlreadyExists: text = "Class already exists."; break;
    case kErrorNoDisplay: text = "No display is available."; break;
    case kErrorSystem: text = "The window system failed."; break;
    default: break;
    }
    // The thread's text replaces the fixed one only when the code asked about is still this
    // thread's last error.
    if (error == lastError && !lastErrorText.empty()) text = lastErrorText.c_str();
    std::snprintf(buffer, capacity, "%s", text);
    return std::strlen(buffer);
}

// Only border and caption heights are known; every other index gives 0.
int EmulatedPlatform::getSystemMetrics(int index) {
    switch (index) {
    case SM_CYBORDER: return metrics_.borderHeight;
    case SM_CYCAPTION: return metrics_.captionHeight;
    default: return 0;
    }
}

// While the reason is non-empty, every createWindow and directDrawCreate fails, and the reason
// becomes createWindow's error text.
void EmulatedPlatform::setNoDisplay(std::string reason) { noDisplay_ = std::move(reason); }

WindowHandle EmulatedPlatform::createWindow(std::uint32_t exStyle, const char* className, const char* title,
                                            std::uint32_t style, int x, int y, int width, int height,
                                            WindowHandle parent, void* menu, InstanceHandle instance,
                                            void* param) {
    if (!noDisplay_.empty()) {
        setLastError(kErrorNoDisplay, noDisplay_);
        return nullptr;
    }
    auto window = std::make_unique<Window>();
    {
        std::lock_guard lock(windowsMutex_);
        // A null className never matches; with no match, proc stays null and creation fails.
        for (const auto& [name, proc] : classes_) {
            if (className != nullptr && name == className) window->proc = proc;
        }
    }
    if (window->proc == nullptr) {
        setLastError(kErrorCannotFindClass);
        return nullptr;
    }
    WindowInfo& info = window->info;
    info.className = className;
    info.title = title != nullptr ? title : "";
    info.style = style;
    info.exStyle = exStyle;
    info.x = x;
    info.y = y;
    info.width = width;
    info.height = height;
    // The handle is the address of the heap-allocated Window, which stays put when the vector
    // grows because only the unique_ptr moves.
    const auto handle = reinterpret_cast<WindowHandle>(window.get());
    // When the system window fails, the Window is freed here and its handle is never published.
    if (!createSystemWindow(handle, info)) return nullptr;
    // Defaults replace CW_USEDEFAULT only after the system window was created with the values as
    // passed.
    if (info.x == CW_USEDEFAULT) info.x = metrics_.defaultX;
    if (info.y == CW_USEDEFAULT) info.y = metrics_.defaultY;
    // Until this push, findLocked cannot find the handle.
    std::lock_guard lock(windowsMutex_);
    windows_.push_back(std::move(window));
    return handle;
}

// True when the window was visible before.
bool EmulatedPlatform::showWindow(WindowHandle handle, int command) {
    {
        std::lock_guard lock(windowsMutex_);
        Window* window = findLocked(handle);
        if (window == nullptr) return false;
        // exchange marks the window visible and returns the old state, so only the first show
        // reaches showSystemWindow, which runs outside the mutex.
        if (std::exchange(window->info.visible, true)) return true;
    }
    showSystemWindow(handle);
    return false;
}

// WM_DESTROY reaches the window procedure at once, on the calling thread.
bool EmulatedPlatform::destroyWindow(WindowHandle handle) {
    WindowProc proc = nullptr;
    {
        std::lock_guard lock(windowsMutex_);
        Window* window = findLocked(handle);
        if (window == nullptr) {
            setLastError(kErrorInvalidWindowHandle);
            return false;
        }
        // The window is marked destroyed under the lock and the procedure runs after it is
        // released, so WM_DESTROY handling may call back into the platform; a second destroy fails
        // with kErrorInvalidWindowHandle.
        window->info.destroyed = true;
        window->info.visible = false;
        proc = window->proc;
    }
    destroySystemWindow(handle);
    proc(handle, WM_DESTROY, 0, 0);
    return true;
}

WindowHandle EmulatedPlatform::mainWindow() const {
    std::lock_guard lock(windowsMutex_);
    // The most recently created window, even one already destroyed.
    return windows_.empty() ? nullptr : reinterpret_cast<WindowHandle>(windows_.back().get());
}

WindowInfo EmulatedPlatform::windowInfo(WindowHandle handle) const {
    std::lock_guard lock(windowsMutex_);
    // Unlike findLocked, this also returns the info of destroyed windows; an unknown handle gives
    // a default WindowInfo.
    for (const auto& window : windows_) {
        if (reinterpret_cast<WindowHandle>(window.get()) == handle) return window->info;
    }
    return WindowInfo{};
}

void EmulatedPlatform::setWindowFrame(WindowHandle handle, int x, int y, int width, int height) {
    std::lock_guard lock(windowsMutex_);
    if (Window* window = findLocked(handle)) {
        window->info.x = x;
        window->info.y = y;
        window->info.width = width;
        window->info.height = height;
    }
}

// The caption takes the top of the frame; there is no side frame.
bool EmulatedPlatform::getClientRect(WindowHandle handle, Rect* rect) {
    if (rect == nullptr) return false;
    std::lock_guard lock(windowsMutex_);
    const Window* window = findLocked(handle);
    if (window == nullptr) return false;
    // Worked example: an 800 by 600 frame with a 23-pixel caption gives an 800 by 577 client area;
    // max keeps the height from going negative.
    setRect(rect, 0, 0, window->info.width, std::max(0, window->info.height - metrics_.captionHeight));
    return true;
}

bool EmulatedPlatform::clientToScreen(WindowHandle handle, Point* point) {
    if (point == nullptr) return false;
    std::lock_guard lock(windowsMutex_);
    const Window* window = findLocked(handle);
    if (window == nullptr) return false;
    point->x += window->info.x;
    point->y += window->info.y + metrics_.captionHeight;
    return true;
}

// Each call moves the counter by one and returns the new value, which may go below zero.
int EmulatedPlatform::showCursor(bool show) { return show ? ++cursorCount_ : --cursorCount_; }

// ---------------------------------------------------------------------------------------
// Messages and the Escape key
// ---------------------------------------------------------------------------------------

// The next posted message, else WM_QUIT once it was asked for.
bool EmulatedPlatform::takeMessage(Message* message) {
    std::lock_guard lock(queueMutex_);
    // Posted messages come before the quit, which is delivered once and then cleared.
    if (!queue_.empty()) {
        *message = queue_.front();
        queue_.pop_front();
        return true;
    }
    if (!quitPosted_) return false;
    quitPosted_ = false;
    *message = Message{nullptr, WM_QUIT, static_cast<std::uint64_t>(quitCode_), 0};
    return true;
}

int EmulatedPlatform::getMessage(Message* message, WindowHandle window, std::uint32_t filterMin,
                                 std::uint32_t filterMax) {
    if (message == nullptr) return -1;
    // The window and filter arguments are not consulted; the call blocks until a message or the
    // quit is ready.
    while (!takeMessage(message)) {
        if (!waitForEvents(std::chrono::steady_clock::time_point::max())) return -1;
    }
    return message->message == WM_QUIT ? 0 : 1;
}

bool EmulatedPlatform::waitForEvents(std::chrono::steady_clock::time_point deadline) {
    // With the max deadline the wait has no timeout; otherwise it may time out with nothing ready,
    // yet it returns true either way and callers check again through takeMessage.
    std::unique_lock lock(queueMutex_);
    const auto ready = [this] { return !queue_.empty() || quitPosted_; };
    if (deadline == std::chrono::steady_clock::time_point::max()) {
        queueChanged_.wait(lock, ready);
    } else {
        queueChanged_.wait_until(lock, deadline, ready);
    }
    return true;
}

// Nothing is ever translated.
bool EmulatedPlatform::translateMessage(const Message* message) { return false; }

std::int64_t EmulatedPlatform::dispatchMessage(const Message* message) {
    if (message == nullptr) return 0;
    WindowProc proc = nullptr;
    {
        std::lock_guard lock(windowsMutex_);
        const Window* window = findLocked(message->window);
        if (window == nullptr) return 0;
        proc = window->proc;
    }
    // The procedure runs outside the lock, so a handler may create, destroy or post; messages for
    // null or destroyed windows are dropped, returning 0.
    return proc(message->window, message->message, message->wParam, message->lParam);
}

std::int64_t EmulatedPlatform::defWindowProc(WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                                             std::int64_t lParam) {
    // WM_CLOSE destroys the window by default; every message returns 0.
    if (message == WM_CLOSE) destroyWindow(window);
    return 0;
}

void EmulatedPlatform::postQuitMessage(int exitCode) {
    {
        std::lock_guard lock(queueMutex_);
        // A flag rather than a queue entry, so repeated calls give one WM_QUIT carrying the last
        // code.
        quitPosted_ = true;
        quitCode_ = exitCode;
    }
    // Notified after the lock is released; wakeEventWait also wakes the backend's own event wait.
    queueChanged_.notify_all();
    wakeEventWait();
}

void EmulatedPlatform::post(const Message& message) {
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(message);
    }
    queueChanged_.notify_all();
    wakeEventWait();
}

bool EmulatedPlatform::postMessage(WindowHandle handle, std::uint32_t message, std::uint64_t wParam,
                                   std::int64_t lParam) {
    // A null handle posts a message with no window, which dispatchMessage drops.
    if (handle != nullptr) {
        std::lock_guard lock(windowsMutex_);
        if (findLocked(handle) == nullptr) {
            setLastError(kErrorInvalidWindowHandle);
            return false;
        }
    }
    post(Message{handle, message, wParam, lParam});
    return true;
}

void EmulatedPlatform::requestClose(WindowHandle window) {
    if (window == nullptr) window = mainWindow();
    // Without a window, or when the post fails, the platform quits directly.
    if (window == nullptr || !postMessage(window, WM_CLOSE, 0, 0)) postQuitMessage(0);
}

void EmulatedPlatform::setEscapeState(bool down) {
    // The press is recorded only on an up-to-down change, so repeated downs while held do not arm
    // it again.
    if (down && !escapeDown_) escapePressed_ = true;
    escapeDown_ = down;
}

void EmulatedPlatform::escapeKey(bool down, WindowHandle window) {
    setEscapeState(down);
    if (window == nullptr) window = mainWindow();
    if (window != nullptr) postMessage(window, down ? WM_KEYDOWN : WM_KEYUP, VK_ESCAPE, 0);
}

// Bit 15 while the key is down; bit 0 when it was pressed since the previous call.
std::int16_t EmulatedPlatform::getAsyncKeyState(int virtualKey) {
    // Only Escape is tracked; exchange clears the pressed bit, so each press is reported once:
    // press and release between two calls gives 1 on the second.
    if (virtualKey != VK_ESCAPE) return 0;
    const bool pressed = escapePressed_.exchange(false);
    return static_cast<std::int16_t>((escapeDown_ ? 0x8000 : 0) | (pressed ? 1 : 0));
}

// ---------------------------------------------------------------------------------------
// DirectDraw, waveform audio and the kernel
// ---------------------------------------------------------------------------------------

HResult EmulatedPlatform::directDrawCreate(const void* guid, DirectDraw** directDraw) {
    if (directDraw == nullptr) return DDERR_INVALIDPARAMS;
    *directDraw = nullptr;
    // The missing display is checked before the guid; any non-null guid is refused, and this
    // platform itself serves as the backend.
    if (!noDisplay_.empty()) return DDERR_NODIRECTDRAWHW;
    if (guid != nullptr) return DDERR_INVALIDDIRECTDRAWGUID;
    return createEmulatedDirectDraw(this, directDraw);
}

MmResult EmulatedPlatform::waveOutOpen(WaveOut** device, std::uint32_t deviceId, const WaveFormat* format) {
    if (device == nullptr || format == nullptr) return MMSYSERR_INVALPARAM;
    *device = nullptr;
    // Only the wave mapper or device 0 is accepted.
    if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
    if (!isPlayablePcm(*format)) return WAVERR_BADFORMAT;
    std::unique_ptr<AudioSink> sink;
    const MmResult result = openAudioSink(*format, &sink);
    if (result != MMSYSERR_NOERROR) return result;
    *device = createEmulatedWaveOut(std::move(sink), *format);
    return MMSYSERR_NOERROR;
}

bool EmulatedPlatform::queryPerformanceFrequency(std::int64_t* frequency) {
    if (frequency == nullptr) return false;
    *frequency = 1'000'000'000;
    return true;
}

bool EmulatedPlatform::queryPerformanceCounter(std::int64_t* counter) {
    if (counter == nullptr) return false;
    *counter = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                   .count();
    return true;
}

void EmulatedPlatform::sleep(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool EmulatedPlatform::raiseThreadPriority(char* granted, std::size_t capacity) {
    return raiseThreadPriorityWithinLimits(granted, capacity);
}

}  // namespace platform
