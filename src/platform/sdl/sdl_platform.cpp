// The SDL platform; see sdl_platform.h for the threads, the display and the audio.
#include "platform/sdl/sdl_platform.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/emulated_direct_draw.h"
#include "platform/screen_convert.h"

namespace platform {

namespace {

constexpr int kDefaultRefreshRate = 60;  // Hz, when the display does not say
// Longest a presented frame waits for the window thread to show it.
constexpr std::chrono::milliseconds kDisplayWaitLimit{100};
constexpr std::uint32_t kErrorInvalidParameter = 87;       // ERROR_INVALID_PARAMETER
constexpr std::uint32_t kErrorInvalidWindowHandle = 1400;  // ERROR_INVALID_WINDOW_HANDLE
constexpr std::uint32_t kErrorCannotFindClass = 1407;      // ERROR_CANNOT_FIND_WND_CLASS
constexpr std::uint32_t kErrorClassAlreadyExists = 1410;   // ERROR_CLASS_ALREADY_EXISTS
constexpr std::uint32_t kErrorNoDisplay = 0x20000001;      // ours (bit 29: application code)
constexpr std::uint32_t kErrorSdl = 0x20000002;            // an SDL call failed; text from SDL

thread_local std::uint32_t lastError = 0;
thread_local std::string lastErrorText;

void setLastError(std::uint32_t code, std::string text = {}) {
    lastError = code;
    lastErrorText = std::move(text);
}

BrushTag* const kGrayBrush = reinterpret_cast<BrushTag*>(static_cast<std::uintptr_t>(0x1000 + GRAY_BRUSH));
CursorTag* const kArrowCursor = reinterpret_cast<CursorTag*>(static_cast<std::uintptr_t>(0x2000));

// ---------------------------------------------------------------------------------------
// Wave output
// ---------------------------------------------------------------------------------------

// One open SDL audio device playing the program's looping ring. The ring fields are
// guarded by the device lock (SDL_LockAudioDevice); the byte count is atomic so that
// getPosition never takes the lock the callback needs.
class SdlWaveOut final : public WaveOut {
public:
    static MmResult open(const WaveFormat& format, WaveOut** device) {
        auto* wave = new SdlWaveOut(format);
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(format.samplesPerSec);
        want.format = format.bitsPerSample == 16 ? AUDIO_S16LSB : AUDIO_U8;
        want.channels = static_cast<Uint8>(format.channels);
        want.samples = 512;  // 11.6 ms at 44100 Hz: well inside the program's 20 ms chunks
        want.callback = &SdlWaveOut::callback;
        want.userdata = wave;
        SDL_AudioSpec have{};
        wave->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (wave->device_ == 0) {
            std::fprintf(stderr, "miral: no sound: %s\n", SDL_GetError());
            delete wave;
            return MMSYSERR_NODRIVER;
        }
        SDL_PauseAudioDevice(wave->device_, 0);  // silence until write()
        *device = wave;
        return MMSYSERR_NOERROR;
    }

    MmResult prepareHeader(WaveHeader* header) override {
        if (header == nullptr || header->data == nullptr || header->bufferLength < format_.blockAlign) {
            return MMSYSERR_INVALPARAM;
        }
        header->flags |= WHDR_PREPARED;
        header->flags &= ~WHDR_DONE;
        return MMSYSERR_NOERROR;
    }

    MmResult write(WaveHeader* header) override {
        if (header == nullptr) return MMSYSERR_INVALPARAM;
        if ((header->flags & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
        SDL_LockAudioDevice(device_);
        const bool busy = header_ != nullptr;
        if (!busy) {
            header_ = header;
            header->flags &= ~WHDR_DONE;
            ring_ = static_cast<const std::uint8_t*>(header->data);
            ringBytes_ = header->bufferLength - header->bufferLength % format_.blockAlign;
            looping_ = (header->flags & (WHDR_BEGINLOOP | WHDR_ENDLOOP)) == (WHDR_BEGINLOOP | WHDR_ENDLOOP);
            offset_ = 0;
            played_ = 0;
        }
        SDL_UnlockAudioDevice(device_);
        return busy ? MMSYSERR_INVALPARAM : MMSYSERR_NOERROR;
    }

    MmResult getPosition(std::uint64_t* bytes) override {
        if (bytes == nullptr) return MMSYSERR_INVALPARAM;
        *bytes = played_.load(std::memory_order_acquire);
        return MMSYSERR_NOERROR;
    }

    MmResult unprepareHeader(WaveHeader* header) override {
        if (header == nullptr) return MMSYSERR_INVALPARAM;
        SDL_LockAudioDevice(device_);
        const bool queued = header == header_;
        SDL_UnlockAudioDevice(device_);
        if (queued) return WAVERR_STILLPLAYING;  // a looping ring plays until reset()
        header->flags &= ~WHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }

    MmResult reset() override {
        SDL_LockAudioDevice(device_);
        if (header_ != nullptr) header_->flags |= WHDR_DONE;
        header_ = nullptr;
        ring_ = nullptr;
        played_ = 0;
        SDL_UnlockAudioDevice(device_);
        return MMSYSERR_NOERROR;
    }

    MmResult close() override {
        SDL_LockAudioDevice(device_);
        const bool queued = header_ != nullptr;
        SDL_UnlockAudioDevice(device_);
        if (queued) return WAVERR_STILLPLAYING;
        SDL_CloseAudioDevice(device_);
        delete this;
        return MMSYSERR_NOERROR;
    }

private:
    explicit SdlWaveOut(const WaveFormat& format) : format_(format) {}
    ~SdlWaveOut() override = default;

    // The audio thread: the ring from the play position on, or silence.
    static void callback(void* user, Uint8* stream, int length) {
        auto* self = static_cast<SdlWaveOut*>(user);
        auto wanted = static_cast<std::uint32_t>(length);
        std::uint32_t done = 0;
        if (self->ring_ != nullptr) {
            while (done < wanted) {
                const std::uint32_t count = std::min(self->ringBytes_ - self->offset_, wanted - done);
                std::memcpy(stream + done, self->ring_ + self->offset_, count);
                done += count;
                self->offset_ += count;
                if (self->offset_ == self->ringBytes_) {
                    self->offset_ = 0;
                    if (!self->looping_) {
                        // A buffer without the loop flags plays once.
                        self->header_->flags |= WHDR_DONE;
                        self->header_ = nullptr;
                        self->ring_ = nullptr;
                        break;
                    }
                }
            }
            self->played_.fetch_add(done, std::memory_order_release);
        }
        if (done < wanted) std::memset(stream + done, self->format_.bitsPerSample == 16 ? 0 : 0x80, wanted - done);
    }

    WaveFormat format_;
    SDL_AudioDeviceID device_ = 0;
    WaveHeader* header_ = nullptr;
    const std::uint8_t* ring_ = nullptr;
    std::uint32_t ringBytes_ = 0;
    std::uint32_t offset_ = 0;
    bool looping_ = false;
    std::atomic<std::uint64_t> played_{0};
};

// ---------------------------------------------------------------------------------------
// The platform
// ---------------------------------------------------------------------------------------

class SdlPlatform final : public Platform, private DisplayBackend {
public:
    SdlPlatform() : windowThread_(std::this_thread::get_id()) {
        if (SDL_Init(SDL_INIT_EVENTS) != 0) {
            videoError_ = std::string("SDL could not start: ") + SDL_GetError();
            return;
        }
        eventsReady_ = true;
        const Uint32 first = SDL_RegisterEvents(2);
        frameEvent_ = first;
        wakeEvent_ = first + 1;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            videoError_ = std::string("SDL found no display: ") + SDL_GetError();
        } else {
            const char* driver = SDL_GetCurrentVideoDriver();
            const char* asked = std::getenv("SDL_VIDEODRIVER");
            if (driver != nullptr && std::strcmp(driver, "offscreen") == 0 && (asked == nullptr || *asked == '\0')) {
                // SDL's quiet fall-back when neither X nor Wayland answers: the show would
                // run unseen.
                SDL_QuitSubSystem(SDL_INIT_VIDEO);
                const char* x11 = std::getenv("DISPLAY");
                const char* wayland = std::getenv("WAYLAND_DISPLAY");
                if (x11 != nullptr && *x11 != '\0') {
                    videoError_ = std::string("the X11 display ") + x11 + " (DISPLAY) could not be opened";
                } else if (wayland != nullptr && *wayland != '\0') {
                    videoError_ = std::string("the Wayland display ") + wayland + " (WAYLAND_DISPLAY) could not be opened";
                } else {
                    videoError_ = "no X11 or Wayland display could be opened (is DISPLAY or WAYLAND_DISPLAY set?)";
                }
            } else {
                videoReady_ = true;
            }
        }
        audioReady_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        converter_ = std::make_unique<ScreenConverter>();
    }

    ~SdlPlatform() override {
        for (auto& window : windows_) destroySdlWindow(*window);
        if (eventsReady_) SDL_Quit();
    }

    // --- window system ---

    BrushHandle getStockObject(int object) override { return object == GRAY_BRUSH ? kGrayBrush : nullptr; }

    CursorHandle loadCursor(InstanceHandle instance, int cursorId) override {
        return cursorId == IDC_ARROW ? kArrowCursor : nullptr;
    }

    bool registerClass(const WindowClass* windowClass) override {
        if (windowClass == nullptr || windowClass->className == nullptr || windowClass->windowProc == nullptr) {
            setLastError(kErrorInvalidParameter);
            return false;
        }
        for (const auto& known : classes_) {
            if (known.name == windowClass->className) {
                setLastError(kErrorClassAlreadyExists);
                return false;
            }
        }
        classes_.push_back(ClassEntry{windowClass->className, windowClass->windowProc});
        return true;
    }

    std::uint32_t getLastError() override { return lastError; }

    std::size_t formatMessage(std::uint32_t error, char* buffer, std::size_t capacity) override {
        if (buffer == nullptr || capacity == 0) return 0;
        std::string text;
        switch (error) {
        case 0: text = "The operation completed successfully."; break;
        case kErrorInvalidParameter: text = "The parameter is incorrect."; break;
        case kErrorInvalidWindowHandle: text = "Invalid window handle."; break;
        case kErrorCannotFindClass: text = "Cannot find window class."; break;
        case kErrorClassAlreadyExists: text = "Class already exists."; break;
        case kErrorNoDisplay:
        case kErrorSdl: text = error == lastError && !lastErrorText.empty() ? lastErrorText : "SDL error."; break;
        default: text = "Unknown error."; break;
        }
        std::snprintf(buffer, capacity, "%s", text.c_str());
        return std::strlen(buffer);
    }

    // The window manager adds the decorations: the client area is exactly the size asked.
    int getSystemMetrics(int index) override { return 0; }

    WindowHandle createWindow(std::uint32_t exStyle, const char* className, const char* title, std::uint32_t style,
                              int x, int y, int width, int height, WindowHandle parent, void* menu,
                              InstanceHandle instance, void* param) override {
        if (!videoReady_) {
            setLastError(kErrorNoDisplay, "no display: " + videoError_);
            return nullptr;
        }
        const ClassEntry* entry = nullptr;
        for (const auto& known : classes_) {
            if (className != nullptr && known.name == className) entry = &known;
        }
        if (entry == nullptr) {
            setLastError(kErrorCannotFindClass);
            return nullptr;
        }
        const int px = x == CW_USEDEFAULT ? SDL_WINDOWPOS_UNDEFINED : x;
        const int py = y == CW_USEDEFAULT ? SDL_WINDOWPOS_UNDEFINED : y;
        SDL_Window* sdlWindow = SDL_CreateWindow(title != nullptr ? title : "", px, py, std::max(1, width),
                                                 std::max(1, height), SDL_WINDOW_HIDDEN);
        if (sdlWindow == nullptr) {
            setLastError(kErrorSdl, std::string("SDL could not create the window: ") + SDL_GetError());
            return nullptr;
        }
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        SDL_Renderer* renderer = SDL_CreateRenderer(sdlWindow, -1, SDL_RENDERER_PRESENTVSYNC);
        if (renderer == nullptr) renderer = SDL_CreateRenderer(sdlWindow, -1, SDL_RENDERER_SOFTWARE);
        if (renderer == nullptr) {
            setLastError(kErrorSdl, std::string("SDL could not create a renderer: ") + SDL_GetError());
            SDL_DestroyWindow(sdlWindow);
            return nullptr;
        }
        auto window = std::make_unique<SdlWindow>();
        window->window = sdlWindow;
        window->renderer = renderer;
        window->proc = entry->proc;
        window->id = SDL_GetWindowID(sdlWindow);
        updateGeometry(*window);
        windows_.push_back(std::move(window));
        return reinterpret_cast<WindowHandle>(windows_.back().get());
    }

    bool showWindow(WindowHandle handle, int command) override {
        SdlWindow* window = find(handle);
        if (window == nullptr) return false;
        const bool wasVisible = (SDL_GetWindowFlags(window->window) & SDL_WINDOW_SHOWN) != 0;
        SDL_ShowWindow(window->window);
        SDL_RaiseWindow(window->window);
        updateGeometry(*window);
        return wasVisible;
    }

    bool destroyWindow(WindowHandle handle) override {
        SdlWindow* window = find(handle);
        if (window == nullptr) {
            setLastError(kErrorInvalidWindowHandle);
            return false;
        }
        if (window == displayWindow_) displayWindow_ = nullptr;
        destroySdlWindow(*window);
        window->proc(handle, WM_DESTROY, 0, 0);
        return true;
    }

    int getMessage(Message* message, WindowHandle window, std::uint32_t filterMin, std::uint32_t filterMax) override {
        if (message == nullptr || !eventsReady_) return -1;
        for (;;) {
            if (!pending_.empty()) {
                *message = pending_.front();
                pending_.pop_front();
                return 1;
            }
            {
                std::lock_guard lock(queueMutex_);
                if (!posted_.empty()) {
                    *message = posted_.front();
                    posted_.pop_front();
                    return 1;
                }
                if (quitPosted_) {
                    quitPosted_ = false;
                    *message = Message{nullptr, WM_QUIT, static_cast<std::uint64_t>(quitCode_), 0};
                    return 0;
                }
            }
            SDL_Event event;
            if (SDL_WaitEvent(&event) == 0) return -1;
            handleEvent(event);
        }
    }

    bool translateMessage(const Message* message) override { return false; }

    std::int64_t dispatchMessage(const Message* message) override {
        if (message == nullptr) return 0;
        SdlWindow* window = find(message->window);
        if (window == nullptr) return 0;
        return window->proc(message->window, message->message, message->wParam, message->lParam);
    }

    std::int64_t defWindowProc(WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                               std::int64_t lParam) override {
        if (message == WM_CLOSE) destroyWindow(window);
        return 0;
    }

    void postQuitMessage(int exitCode) override {
        std::lock_guard lock(queueMutex_);
        quitPosted_ = true;
        quitCode_ = exitCode;
    }

    // Any thread: the message waits in the queue; an SDL user event wakes the window thread.
    bool postMessage(WindowHandle handle, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) override {
        if (!eventsReady_) return false;
        if (handle != nullptr && !alive(handle)) {
            setLastError(kErrorInvalidWindowHandle);
            return false;
        }
        {
            std::lock_guard lock(queueMutex_);
            posted_.push_back(Message{handle, message, wParam, lParam});
        }
        SDL_Event event{};
        event.type = wakeEvent_;
        SDL_PushEvent(&event);
        return true;
    }

    std::int16_t getAsyncKeyState(int virtualKey) override {
        if (virtualKey != VK_ESCAPE) return 0;
        const bool pressed = escapePressed_.exchange(false);
        return static_cast<std::int16_t>((escapeDown_ ? 0x8000 : 0) | (pressed ? 1 : 0));
    }

    // Any thread (the demo thread's windowed present): from the geometry the window
    // thread keeps up to date.
    bool getClientRect(WindowHandle handle, Rect* rect) override {
        if (rect == nullptr || !alive(handle)) return false;
        auto* window = reinterpret_cast<SdlWindow*>(handle);
        setRect(rect, 0, 0, window->width.load(), window->height.load());
        return true;
    }

    bool clientToScreen(WindowHandle handle, Point* point) override {
        if (point == nullptr || !alive(handle)) return false;
        auto* window = reinterpret_cast<SdlWindow*>(handle);
        point->x += window->x.load();
        point->y += window->y.load();
        return true;
    }

    int showCursor(bool show) override {
        const int count = show ? ++cursorCount_ : --cursorCount_;
        if (videoReady_) SDL_ShowCursor(count >= 0 ? SDL_ENABLE : SDL_DISABLE);
        return count;
    }

    // The box needs a display; without one the caller's report on standard error stands.
    int messageBox(WindowHandle owner, const char* text, const char* caption, std::uint32_t type) override {
        if (videoReady_) {
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption != nullptr ? caption : "",
                                     text != nullptr ? text : "", nullptr);
        }
        return IDOK;
    }

    // --- DirectDraw ---

    HResult directDrawCreate(const void* guid, DirectDraw** directDraw) override {
        if (directDraw == nullptr) return DDERR_INVALIDPARAMS;
        *directDraw = nullptr;
        if (!videoReady_) return DDERR_NODIRECTDRAWHW;
        if (guid != nullptr) return DDERR_INVALIDDIRECTDRAWGUID;
        return createEmulatedDirectDraw(this, directDraw);
    }

    // --- waveform audio ---

    MmResult waveOutOpen(WaveOut** device, std::uint32_t deviceId, const WaveFormat* format) override {
        if (device == nullptr || format == nullptr) return MMSYSERR_INVALPARAM;
        *device = nullptr;
        if (!audioReady_) return MMSYSERR_NODRIVER;
        if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
        const bool pcm = format->formatTag == WAVE_FORMAT_PCM &&
                         (format->bitsPerSample == 8 || format->bitsPerSample == 16) && format->channels >= 1 &&
                         format->channels <= 2 && format->samplesPerSec >= 1000 && format->samplesPerSec <= 192000 &&
                         format->blockAlign == format->channels * format->bitsPerSample / 8;
        if (!pcm) return WAVERR_BADFORMAT;
        return SdlWaveOut::open(*format, device);
    }

    // --- kernel ---

    bool queryPerformanceFrequency(std::int64_t* frequency) override {
        if (frequency == nullptr) return false;
        *frequency = 1'000'000'000;
        return true;
    }

    bool queryPerformanceCounter(std::int64_t* counter) override {
        if (counter == nullptr) return false;
        *counter = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
        return true;
    }

    // On the window thread the pause keeps handling events: frames are presented as they
    // arrive, input is translated and kept for the next getMessage.
    void sleep(std::uint32_t milliseconds) override {
        if (std::this_thread::get_id() != windowThread_ || !eventsReady_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, static_cast<int>(left.count())) != 0) handleEvent(event);
        }
    }

private:
    struct ClassEntry {
        std::string name;
        WindowProc proc;
    };

    struct SdlWindow {
        SDL_Window* window = nullptr;
        SDL_Renderer* renderer = nullptr;
        SDL_Texture* texture = nullptr;
        int textureWidth = 0;
        int textureHeight = 0;
        Uint32 id = 0;
        WindowProc proc = nullptr;
        std::atomic<bool> destroyed{false};
        // Client area on the screen, kept by the window thread for any thread to read.
        std::atomic<int> x{0};
        std::atomic<int> y{0};
        std::atomic<int> width{0};
        std::atomic<int> height{0};
    };

    // --- DisplayBackend (the emulated DirectDraw) ---

    int desktopBitDepth() override {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || SDL_BYTESPERPIXEL(mode.format) == 0) return 32;
        return SDL_BYTESPERPIXEL(mode.format) * 8;
    }

    int desktopWidth() override {
        SDL_DisplayMode mode;
        return SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 ? mode.w : 1920;
    }

    int desktopHeight() override {
        SDL_DisplayMode mode;
        return SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.h > 0 ? mode.h : 1080;
    }

    // Window thread (GfxLib::init and the driver's free).
    HResult cooperativeLevelSet(WindowHandle handle, std::uint32_t flags) override {
        if (handle == nullptr) return DD_OK;  // back to normal at release: the window may be gone
        SdlWindow* window = find(handle);
        if (window == nullptr) return DDERR_INVALIDPARAMS;
        displayWindow_ = window;
        fullscreen_ = (flags & DDSCL_EXCLUSIVE) != 0;
        if (fullscreen_) {
            // Cover the desktop first: without a window manager nobody acts on the
            // full-screen request, while SDL already renders for the desktop's size.
            SDL_DisplayMode desktop;
            const int display = SDL_GetWindowDisplayIndex(window->window);
            if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &desktop) == 0) {
                SDL_Rect bounds;
                SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds);
                SDL_SetWindowBordered(window->window, SDL_FALSE);
                SDL_SetWindowPosition(window->window, bounds.x, bounds.y);
                SDL_SetWindowSize(window->window, desktop.w, desktop.h);
            }
            SDL_SetWindowFullscreen(window->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        } else {
            SDL_SetWindowFullscreen(window->window, 0);
            SDL_SetWindowResizable(window->window, SDL_TRUE);
        }
        window->textureWidth = 0;  // the texture and the scaling are set up again
        updateGeometry(*window);
        SDL_DisplayMode mode;
        const int display = SDL_GetWindowDisplayIndex(window->window);
        const int hertz = SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0
                              ? mode.refresh_rate
                              : kDefaultRefreshRate;
        refreshInterval_ = std::chrono::nanoseconds(1'000'000'000LL / hertz);
        return DD_OK;
    }

    // Demo thread: the frame goes into the mailbox, the window thread is woken once.
    void present(const PresentedFrame& frame) override {
        std::uint64_t sequence = 0;
        {
            std::lock_guard lock(mailboxMutex_);
            const std::size_t size = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
            if (mailbox_.size() != size) mailbox_.resize(size);  // the first frame only
            for (int y = 0; y < frame.height; ++y) {
                std::memcpy(mailbox_.data() + static_cast<std::size_t>(y) * frame.width,
                            frame.pixels + static_cast<std::ptrdiff_t>(y) * frame.pitchPixels,
                            static_cast<std::size_t>(frame.width) * 2);
            }
            mailboxWidth_ = frame.width;
            mailboxHeight_ = frame.height;
            mailboxRamp_ = *frame.ramp;
            sequence = ++mailboxSequence_;
        }
        if (!frameWakePending_.exchange(true)) {
            SDL_Event event{};
            event.type = frameEvent_;
            // A full event queue must not stop the pictures for good: the next frame tries again.
            if (SDL_PushEvent(&event) <= 0) frameWakePending_ = false;
        }
        waitForDisplay(sequence);
    }

    // Demo thread: returns once the display has taken the frame, as a flip that waits
    // for the vertical blank does. The effects that step once per frame (the tunnel's
    // and the floor's scrolling, the motion blur) were made for the display's pace; a
    // frame loop that ran free would smear them into streaks at thousands of frames a
    // second. The window thread shows the frame with vsync; where vsync is missing
    // (some drivers, Xvfb) frames are kept at least nine tenths of a refresh apart. The
    // wait is bounded, so a window thread that is busy (or shutting down and joining
    // this thread) holds a frame back by at most kDisplayWaitLimit.
    void waitForDisplay(std::uint64_t sequence) {
        {
            std::unique_lock lock(mailboxMutex_);
            displayedCondition_.wait_for(lock, kDisplayWaitLimit, [&] { return displayedSequence_ >= sequence; });
        }
        const auto now = std::chrono::steady_clock::now();
        const auto earliest = lastFrameDone_ + refreshInterval_ * 9 / 10;
        if (now < earliest) std::this_thread::sleep_until(earliest);
        lastFrameDone_ = std::max(now, earliest);
    }

    // --- window thread ---

    SdlWindow* find(WindowHandle handle) {
        for (auto& window : windows_) {
            if (reinterpret_cast<WindowHandle>(window.get()) == handle && !window->destroyed) return window.get();
        }
        return nullptr;
    }

    // Any thread: a window handle that has not been destroyed. Windows are never freed
    // before the platform, so the handle stays readable.
    bool alive(WindowHandle handle) const {
        return handle != nullptr && !reinterpret_cast<const SdlWindow*>(handle)->destroyed.load();
    }

    SdlWindow* findById(Uint32 id) {
        for (auto& window : windows_) {
            if (window->id == id && !window->destroyed) return window.get();
        }
        return nullptr;
    }

    void updateGeometry(SdlWindow& window) {
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(window.window, &x, &y);
        SDL_GetWindowSize(window.window, &w, &h);
        window.x = x;
        window.y = y;
        window.width = w;
        window.height = h;
    }

    void destroySdlWindow(SdlWindow& window) {
        if (window.destroyed.exchange(true)) return;
        if (window.texture != nullptr) SDL_DestroyTexture(window.texture);
        if (window.renderer != nullptr) SDL_DestroyRenderer(window.renderer);
        if (window.window != nullptr) SDL_DestroyWindow(window.window);
        window.texture = nullptr;
        window.renderer = nullptr;
        window.window = nullptr;
    }

    WindowHandle handleOf(SdlWindow* window) { return reinterpret_cast<WindowHandle>(window); }

    // The window that a close request from outside (SDL_QUIT) is for.
    SdlWindow* mainWindow() {
        if (displayWindow_ != nullptr) return displayWindow_;
        for (auto& window : windows_) {
            if (!window->destroyed) return window.get();
        }
        return nullptr;
    }

    void handleEvent(const SDL_Event& event) {
        if (event.type == frameEvent_) {
            frameWakePending_ = false;
            presentMailbox(false);
            return;
        }
        if (event.type == wakeEvent_) return;  // a posted message waits in the queue
        switch (event.type) {
        case SDL_QUIT: {
            SdlWindow* window = mainWindow();
            if (window != nullptr) {
                pending_.push_back(Message{handleOf(window), WM_CLOSE, 0, 0});
            } else {
                postQuitMessage(0);
            }
            break;
        }
        case SDL_WINDOWEVENT: {
            SdlWindow* window = findById(event.window.windowID);
            if (window == nullptr) break;
            switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE: pending_.push_back(Message{handleOf(window), WM_CLOSE, 0, 0}); break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                pending_.push_back(Message{handleOf(window), WM_ACTIVATE, WA_ACTIVE, 0});
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                pending_.push_back(Message{handleOf(window), WM_ACTIVATE, WA_INACTIVE, 0});
                break;
            case SDL_WINDOWEVENT_MOVED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_EXPOSED:
                updateGeometry(*window);
                if (window == displayWindow_) presentMailbox(true);
                break;
            default: break;
            }
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (event.key.keysym.sym != SDLK_ESCAPE) break;
            const bool down = event.type == SDL_KEYDOWN;
            if (down && event.key.repeat == 0) escapePressed_ = true;
            escapeDown_ = down;
            SdlWindow* window = findById(event.key.windowID);
            if (window == nullptr) window = mainWindow();
            if (window != nullptr) {
                pending_.push_back(Message{handleOf(window), down ? WM_KEYDOWN : WM_KEYUP,
                                           static_cast<std::uint64_t>(VK_ESCAPE), 0});
            }
            break;
        }
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            if (displayWindow_ != nullptr) {
                if (displayWindow_->texture != nullptr) SDL_DestroyTexture(displayWindow_->texture);
                displayWindow_->texture = nullptr;
                displayWindow_->textureWidth = 0;
                presentMailbox(true);
            }
            break;
        default: break;
        }
    }

    // Converts the newest frame (or, with `again`, the last one) and shows it.
    void presentMailbox(bool again) {
        SdlWindow* window = displayWindow_;
        if (window == nullptr || window->destroyed || window->renderer == nullptr) return;
        GammaRamp ramp;
        {
            std::lock_guard lock(mailboxMutex_);
            if (mailboxSequence_ == 0) return;  // nothing presented yet
            if (mailboxSequence_ != shownSequence_) {
                // Take the frame by swapping buffers: the demo thread writes the other one.
                presenting_.swap(mailbox_);
                presentingWidth_ = mailboxWidth_;
                presentingHeight_ = mailboxHeight_;
                shownSequence_ = mailboxSequence_;
            } else if (!again) {
                return;
            }
            ramp = mailboxRamp_;
        }
        const int width = presentingWidth_;
        const int height = presentingHeight_;
        if (window->texture == nullptr || window->textureWidth != width || window->textureHeight != height) {
            if (window->texture != nullptr) SDL_DestroyTexture(window->texture);
            window->texture = SDL_CreateTexture(window->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                                width, height);
            if (window->texture == nullptr) return;
            window->textureWidth = width;
            window->textureHeight = height;
            // Full screen keeps the picture's shape with black borders; a window stretches
            // it over the whole client area.
            if (fullscreen_) {
                SDL_RenderSetLogicalSize(window->renderer, width, height);
            } else {
                SDL_RenderSetLogicalSize(window->renderer, 0, 0);
            }
        }
        converter_->setRamp(ramp);
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(window->texture, nullptr, &pixels, &pitch) != 0) return;
        converter_->convert(presenting_.data(), width, height, width, static_cast<std::uint32_t*>(pixels), pitch / 4);
        SDL_UnlockTexture(window->texture);
        SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 255);
        SDL_RenderClear(window->renderer);
        SDL_RenderCopy(window->renderer, window->texture, nullptr, nullptr);
        SDL_RenderPresent(window->renderer);
        {
            std::lock_guard lock(mailboxMutex_);
            displayedSequence_ = shownSequence_;
        }
        displayedCondition_.notify_all();
    }

    const std::thread::id windowThread_;
    bool eventsReady_ = false;
    bool videoReady_ = false;
    bool audioReady_ = false;
    std::string videoError_;
    Uint32 frameEvent_ = 0;
    Uint32 wakeEvent_ = 0;

    // Window thread only.
    std::vector<ClassEntry> classes_;
    std::vector<std::unique_ptr<SdlWindow>> windows_;
    std::deque<Message> pending_;  // translated input, before the posted messages
    SdlWindow* displayWindow_ = nullptr;
    bool fullscreen_ = false;
    std::unique_ptr<ScreenConverter> converter_;
    std::vector<std::uint16_t> presenting_;
    int presentingWidth_ = 0;
    int presentingHeight_ = 0;
    std::uint64_t shownSequence_ = 0;

    // Posted messages, from any thread.
    std::mutex queueMutex_;
    std::deque<Message> posted_;
    bool quitPosted_ = false;
    int quitCode_ = 0;

    // The mailbox: the newest frame from the demo thread.
    std::mutex mailboxMutex_;
    std::vector<std::uint16_t> mailbox_;
    int mailboxWidth_ = 0;
    int mailboxHeight_ = 0;
    GammaRamp mailboxRamp_{};
    std::uint64_t mailboxSequence_ = 0;
    std::uint64_t displayedSequence_ = 0;  // the newest frame the window thread has shown
    std::condition_variable displayedCondition_;
    std::atomic<bool> frameWakePending_{false};

    // Demo thread: display pacing (waitForDisplay).
    std::chrono::steady_clock::time_point lastFrameDone_{};
    std::chrono::nanoseconds refreshInterval_{1'000'000'000LL / kDefaultRefreshRate};

    std::atomic<bool> escapeDown_{false};
    std::atomic<bool> escapePressed_{false};
    int cursorCount_ = 0;
};

}  // namespace

std::unique_ptr<Platform> createSdlPlatform() { return std::make_unique<SdlPlatform>(); }

}  // namespace platform
