// The win32 platform's window system and kernel calls; see win32_platform.h.
#include "platform/win32/win32_internal.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/win32/win32_platform.h"

namespace platform {

namespace {

// The program's window procedures, by class atom: the real class gets one trampoline,
// which finds the program's procedure for the window's class.
struct ClassEntry {
    // The atom that RegisterClassA returned for the class; procOf matches it against the atom
    // Windows reports for a window.
    ATOM atom;
    WindowProc proc;
};
// Taken by registerClass while it registers and appends, and by procOf for each lookup, so a
// lookup never walks the vector while it grows.
std::mutex classesMutex;
std::vector<ClassEntry> classes;

// Asks Windows for the window's class atom and returns the first entry with that atom, or nullptr
// when the class was not registered through registerClass.
WindowProc procOf(HWND window) {
    const auto atom = static_cast<ATOM>(GetClassLongPtrA(window, GCW_ATOM));
    std::lock_guard lock(classesMutex);
    for (const ClassEntry& entry : classes) {
        if (entry.atom == atom) return entry.proc;
    }
    return nullptr;
}

// Every class registered here has this one procedure. It converts the Windows types to the
// interface's handle and 64-bit parameters and back, and falls back to DefWindowProcA when no
// program procedure is known for the class.
LRESULT CALLBACK windowProcTrampoline(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const WindowProc proc = procOf(window);
    if (proc == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    return static_cast<LRESULT>(proc(reinterpret_cast<WindowHandle>(window), message, static_cast<std::uint64_t>(wParam),
                                     static_cast<std::int64_t>(lParam)));
}

// Instance handles of the interface name the program's module (its resource table),
// not a Windows module: the classes and windows belong to this executable.
HINSTANCE moduleOf(InstanceHandle instance) {
    // Any non-null instance becomes this executable's module. A null instance stays null, so
    // loadCursor with null loads the system's predefined cursors (IDC_ARROW and the like).
    return instance != nullptr ? GetModuleHandleA(nullptr) : nullptr;
}

// The last message getMessage returned on this thread, so that translate and dispatch
// pass Windows the whole record (time, cursor position), not only our four fields.
thread_local MSG lastMessage{};

// Rebuilds a Windows MSG from the interface's four fields.
MSG toWindows(const Message& message) {
    // A message just returned by getMessage on this thread matches in all four fields, so
    // translate and dispatch get the record with its time and cursor point.
    if (reinterpret_cast<WindowHandle>(lastMessage.hwnd) == message.window && lastMessage.message == message.message &&
        static_cast<std::uint64_t>(lastMessage.wParam) == message.wParam &&
        static_cast<std::int64_t>(lastMessage.lParam) == message.lParam) {
        return lastMessage;
    }
    // Any other message, such as one the program built itself, gets zero time and point.
    MSG msg{};
    msg.hwnd = reinterpret_cast<HWND>(message.window);
    msg.message = message.message;
    msg.wParam = static_cast<WPARAM>(message.wParam);
    msg.lParam = static_cast<LPARAM>(message.lParam);
    return msg;
}

// A crash must not leave the desktop dark either.
LONG WINAPI onUnhandledException(EXCEPTION_POINTERS*) {
    // Continuing the search leaves the crash to the next filter or to Windows' default handling;
    // only the gamma is restored here.
    win32::restoreDesktopGamma();
    return EXCEPTION_CONTINUE_SEARCH;
}

class Win32Platform final : public Platform {
public:
    Win32Platform() {
        // Paired with timeEndPeriod(1) in the destructor; the raised timer resolution lasts
        // exactly as long as the platform.
        timeBeginPeriod(1);  // Sleep(5) of the audio thread means 5 ms, not a 15.6 ms tick
        // The filter that was installed before is kept so that the destructor can put it back.
        previousFilter_ = SetUnhandledExceptionFilter(onUnhandledException);
    }

    ~Win32Platform() override {
        // The gamma goes back first, then the exception filter, then the timer period: the reverse
        // of the constructor, with the ramp restored while the crash filter still covers it.
        win32::restoreDesktopGamma();
        SetUnhandledExceptionFilter(previousFilter_);
        timeEndPeriod(1);
    }

    // --- window system ---

    BrushHandle getStockObject(int object) override { return reinterpret_cast<BrushHandle>(GetStockObject(object)); }

    CursorHandle loadCursor(InstanceHandle instance, int cursorId) override {
        return reinterpret_cast<CursorHandle>(LoadCursorA(moduleOf(instance), MAKEINTRESOURCEA(cursorId)));
    }

    bool registerClass(const WindowClass* windowClass) override {
        // The trampoline would have no program procedure to forward to. ERROR_INVALID_PARAMETER is
        // set so that getLastError explains the false result.
        if (windowClass == nullptr || windowClass->windowProc == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        WNDCLASSA real{};
        real.style = windowClass->style;
        // The program's procedure is not given to Windows; it is stored in classes under the atom
        // below.
        real.lpfnWndProc = windowProcTrampoline;
        real.cbClsExtra = windowClass->classExtra;
        real.cbWndExtra = windowClass->windowExtra;
        // The class always belongs to this executable, whatever instance the program's record
        // names.
        real.hInstance = GetModuleHandleA(nullptr);
        // A class without an icon of its own gets the program's (IDI_ICON1, when the
        // program carries it), so that the task bar shows what Explorer shows for the file.
        real.hIcon = windowClass->icon != nullptr ? static_cast<HICON>(windowClass->icon)
                                                  : LoadIconA(real.hInstance, "IDI_ICON1");
        real.hCursor = reinterpret_cast<HCURSOR>(windowClass->cursor);
        real.hbrBackground = reinterpret_cast<HBRUSH>(windowClass->background);
        real.lpszMenuName = windowClass->menuName;
        real.lpszClassName = windowClass->className;
        std::lock_guard lock(classesMutex);
        // A failed registration (for example a class name already taken) adds no entry and leaves
        // Windows' own error for getLastError.
        const ATOM atom = RegisterClassA(&real);
        if (atom == 0) return false;
        classes.push_back(ClassEntry{atom, windowClass->windowProc});
        return true;
    }

    std::uint32_t getLastError() override { return GetLastError(); }

    // Returns the number of characters written, without the trailing line breaks FormatMessageA
    // appends. A message of 40 characters plus "\r\n" returns 40, with the terminator moved over
    // the '\r'. On failure the buffer becomes empty and 0 is returned.
    std::size_t formatMessage(std::uint32_t error, char* buffer, std::size_t capacity) override {
        if (buffer == nullptr || capacity == 0) return 0;
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer,
                                      static_cast<DWORD>(capacity), nullptr);
        if (length == 0) {
            buffer[0] = '\0';
            return 0;
        }
        while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r')) buffer[--length] = '\0';
        return length;
    }

    int getSystemMetrics(int index) override { return GetSystemMetrics(index); }

    WindowHandle createWindow(std::uint32_t exStyle, const char* className, const char* title, std::uint32_t style,
                              int x, int y, int width, int height, WindowHandle parent, void* menu,
                              InstanceHandle instance, void* param) override {
        // The instance argument is not used; the window is created for this executable's module,
        // matching registerClass.
        return reinterpret_cast<WindowHandle>(CreateWindowExA(exStyle, className, title, style, x, y, width, height,
                                                              reinterpret_cast<HWND>(parent), static_cast<HMENU>(menu),
                                                              GetModuleHandleA(nullptr), param));
    }

    bool showWindow(WindowHandle window, int command) override {
        // ShowWindow does not report success, so an invalid handle is detected up front and gives
        // false.
        if (!IsWindow(reinterpret_cast<HWND>(window))) return false;
        ShowWindow(reinterpret_cast<HWND>(window), command);  // the result is the previous visibility
        return true;
    }

    bool destroyWindow(WindowHandle window) override { return DestroyWindow(reinterpret_cast<HWND>(window)) != 0; }

    // Returns -1 for a null message or a GetMessageA error, 0 for WM_QUIT and 1 otherwise, since
    // GetMessageA may return any non-zero value.
    int getMessage(Message* message, WindowHandle window, std::uint32_t filterMin, std::uint32_t filterMax) override {
        if (message == nullptr) return -1;
        MSG msg{};
        const BOOL got = GetMessageA(&msg, reinterpret_cast<HWND>(window), filterMin, filterMax);
        if (got == -1) return -1;
        // Kept before the fields are copied out, so that a following translateMessage or
        // dispatchMessage with the same fields passes Windows the full record.
        lastMessage = msg;
        message->window = reinterpret_cast<WindowHandle>(msg.hwnd);
        message->message = msg.message;
        message->wParam = static_cast<std::uint64_t>(msg.wParam);
        message->lParam = static_cast<std::int64_t>(msg.lParam);
        return got == 0 ? 0 : 1;
    }

    bool translateMessage(const Message* message) override {
        if (message == nullptr) return false;
        const MSG msg = toWindows(*message);
        return TranslateMessage(&msg) != 0;
    }

    std::int64_t dispatchMessage(const Message* message) override {
        if (message == nullptr) return 0;
        const MSG msg = toWindows(*message);
        return static_cast<std::int64_t>(DispatchMessageA(&msg));
    }

    std::int64_t defWindowProc(WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                               std::int64_t lParam) override {
        return static_cast<std::int64_t>(DefWindowProcA(reinterpret_cast<HWND>(window), message,
                                                        static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)));
    }

    void postQuitMessage(int exitCode) override { PostQuitMessage(exitCode); }

    bool postMessage(WindowHandle window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) override {
        return PostMessageA(reinterpret_cast<HWND>(window), message, static_cast<WPARAM>(wParam),
                            static_cast<LPARAM>(lParam)) != 0;
    }

    // The narrowing keeps the sign bit: a negative result means the key is down now.
    std::int16_t getAsyncKeyState(int virtualKey) override { return static_cast<std::int16_t>(GetAsyncKeyState(virtualKey)); }

    bool getClientRect(WindowHandle window, Rect* rect) override {
        if (rect == nullptr) return false;
        RECT real{};
        if (GetClientRect(reinterpret_cast<HWND>(window), &real) == 0) return false;
        setRect(rect, real.left, real.top, real.right, real.bottom);
        return true;
    }

    bool clientToScreen(WindowHandle window, Point* point) override {
        if (point == nullptr) return false;
        // The point is converted in place; on failure it is left as the caller passed it.
        POINT real{point->x, point->y};
        if (ClientToScreen(reinterpret_cast<HWND>(window), &real) == 0) return false;
        point->x = real.x;
        point->y = real.y;
        return true;
    }

    // Returns Windows' display counter after the change; the cursor shows while it is 0 or more.
    int showCursor(bool show) override { return ShowCursor(show ? TRUE : FALSE); }

    // A box is a way out too: the desktop gets its ramp back before anyone reads it.
    int messageBox(WindowHandle owner, const char* text, const char* caption, std::uint32_t type) override {
        win32::restoreDesktopGamma();
        return MessageBoxA(reinterpret_cast<HWND>(owner), text, caption, type);
    }

    // --- DirectDraw ---

    HResult directDrawCreate(const void* guid, DirectDraw** directDraw) override {
        return win32::createDirectDraw(static_cast<const GUID*>(guid), directDraw);
    }

    // --- waveform audio ---

    MmResult waveOutOpen(WaveOut** device, std::uint32_t deviceId, const WaveFormat* format) override {
        // Clearing the output first means a failed open leaves the caller with null rather than a
        // stale pointer.
        if (device == nullptr || format == nullptr) return MMSYSERR_INVALPARAM;
        *device = nullptr;
        return win32::openWaveOut(deviceId, *format, device);
    }

    // --- kernel ---

    bool queryPerformanceFrequency(std::int64_t* frequency) override {
        LARGE_INTEGER value;
        // On any failure the caller's value is left unwritten.
        if (frequency == nullptr || QueryPerformanceFrequency(&value) == 0) return false;
        *frequency = value.QuadPart;
        return true;
    }

    bool queryPerformanceCounter(std::int64_t* counter) override {
        LARGE_INTEGER value;
        if (counter == nullptr || QueryPerformanceCounter(&value) == 0) return false;
        *counter = value.QuadPart;
        return true;
    }

    void sleep(std::uint32_t milliseconds) override { Sleep(milliseconds); }

    // The granted buffer is filled with a readable outcome in both cases; snprintf truncates it to
    // capacity.
    bool raiseThreadPriority(char* granted, std::size_t capacity) override {
        if (SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != 0) {
            std::snprintf(granted, capacity, "time-critical");
            return true;
        }
        std::snprintf(granted, capacity, "kept: SetThreadPriority failed (error %lu)", GetLastError());
        return false;
    }

private:
    LPTOP_LEVEL_EXCEPTION_FILTER previousFilter_ = nullptr;
};

}  // namespace

// Construct on the window thread, as win32_platform.h asks.
std::unique_ptr<Platform> createWin32Platform() { return std::make_unique<Win32Platform>(); }

// Injects one Escape key event into the system input stream: flags 0 press the key,
// KEYEVENTF_KEYUP releases it. The result is true only when SendInput reports that its single
// event was inserted.
bool sendEscapeKey(bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = VK_ESCAPE;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    return SendInput(1, &input, sizeof input) == 1;
}

}  // namespace platform
