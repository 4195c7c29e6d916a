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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/emulated_platform.h"
#include "platform/screen_convert.h"

namespace platform {

namespace {

constexpr int kDefaultRefreshRate = 60;  // Hz, when the display does not say
// Longest a presented frame waits for the window thread to show it.
constexpr std::chrono::milliseconds kDisplayWaitLimit{100};

// ---------------------------------------------------------------------------------------
// Sound
// ---------------------------------------------------------------------------------------

// One open SDL audio device playing the program's ring. The ring fields are guarded by
// the device lock (SDL_LockAudioDevice); the byte count is atomic so that playedBytes
// never takes the lock the callback needs.
class SdlAudioSink final : public AudioSink {
public:
    static MmResult open(const WaveFormat& format, std::unique_ptr<AudioSink>* sink) {
        auto opened = std::unique_ptr<SdlAudioSink>(new SdlAudioSink(format));
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(format.samplesPerSec);
        want.format = format.bitsPerSample == 16 ? AUDIO_S16LSB : AUDIO_U8;
        want.channels = static_cast<Uint8>(format.channels);
        want.samples = 512;  // 11.6 ms at 44100 Hz: well inside the program's 20 ms chunks
        want.callback = &SdlAudioSink::callback;
        want.userdata = opened.get();
        SDL_AudioSpec have{};
        opened->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (opened->device_ == 0) {
            std::fprintf(stderr, "miral: no sound: %s\n", SDL_GetError());
            return MMSYSERR_NODRIVER;
        }
        SDL_PauseAudioDevice(opened->device_, 0);  // silence until start()
        *sink = std::move(opened);
        return MMSYSERR_NOERROR;
    }

    ~SdlAudioSink() override {
        if (device_ != 0) SDL_CloseAudioDevice(device_);
    }

    void start(const std::uint8_t* ring, std::uint32_t bytes, bool looping) override {
        SDL_LockAudioDevice(device_);
        ring_ = ring;
        ringBytes_ = bytes;
        looping_ = looping;
        offset_ = 0;
        played_ = 0;
        SDL_UnlockAudioDevice(device_);
    }

    void stop() override {
        SDL_LockAudioDevice(device_);
        ring_ = nullptr;
        played_ = 0;
        SDL_UnlockAudioDevice(device_);
    }

    std::uint64_t playedBytes() override { return played_.load(std::memory_order_acquire); }

private:
    explicit SdlAudioSink(const WaveFormat& format) : silence_(format.bitsPerSample == 16 ? 0 : 0x80) {}

    // The audio thread: the ring from the play position on, or silence.
    static void callback(void* user, Uint8* stream, int length) {
        auto* self = static_cast<SdlAudioSink*>(user);
        const auto wanted = static_cast<std::uint32_t>(length);
        std::uint32_t done = 0;
        while (self->ring_ != nullptr && done < wanted) {
            const std::uint32_t count = std::min(self->ringBytes_ - self->offset_, wanted - done);
            std::memcpy(stream + done, self->ring_ + self->offset_, count);
            done += count;
            self->offset_ += count;
            if (self->offset_ == self->ringBytes_) {
                self->offset_ = 0;
                if (!self->looping_) self->ring_ = nullptr;  // a single pass has played out
            }
        }
        self->played_.fetch_add(done, std::memory_order_release);
        std::memset(stream + done, self->silence_, wanted - done);
    }

    const int silence_;
    SDL_AudioDeviceID device_ = 0;
    const std::uint8_t* ring_ = nullptr;
    std::uint32_t ringBytes_ = 0;
    std::uint32_t offset_ = 0;
    bool looping_ = false;
    std::atomic<std::uint64_t> played_{0};
};

// Why no window can be made, or empty when SDL has a display. SDL's quiet fall-back to
// its invisible "offscreen" driver, when neither X nor Wayland answers, counts as none
// unless SDL_VIDEODRIVER asked for a driver on purpose: the show would run unseen.
std::string startVideo() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::string("SDL found no display: ") + SDL_GetError();
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (driver == nullptr || std::strcmp(driver, "offscreen") != 0 || (asked != nullptr && *asked != '\0')) return {};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (x11 != nullptr && *x11 != '\0') return std::string("the X11 display ") + x11 + " (DISPLAY) could not be opened";
    if (wayland != nullptr && *wayland != '\0') {
        return std::string("the Wayland display ") + wayland + " (WAYLAND_DISPLAY) could not be opened";
    }
    return "no X11 or Wayland display could be opened (is DISPLAY or WAYLAND_DISPLAY set?)";
}

// ---------------------------------------------------------------------------------------
// The platform
// ---------------------------------------------------------------------------------------

class SdlPlatform final : public EmulatedPlatform {
public:
    // No caption or border: the window manager adds the decorations, so the client area
    // is the size asked.
    SdlPlatform() : EmulatedPlatform(WindowMetrics{}), windowThread_(std::this_thread::get_id()) {
        if (SDL_Init(SDL_INIT_EVENTS) != 0) {
            setNoDisplay(std::string("no display: SDL could not start: ") + SDL_GetError());
            return;
        }
        eventsReady_ = true;
        const Uint32 first = SDL_RegisterEvents(2);
        frameEvent_ = first;
        wakeEvent_ = first + 1;
        const std::string noVideo = startVideo();
        videoReady_ = noVideo.empty();
        if (!videoReady_) setNoDisplay("no display: " + noVideo);
        audioReady_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }

    ~SdlPlatform() override {
        for (auto& window : windows_) destroySdlWindow(*window);
        if (eventsReady_) SDL_Quit();
    }

    int showCursor(bool show) override {
        const int count = EmulatedPlatform::showCursor(show);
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

    // On the window thread the pause keeps handling events: frames are presented as they
    // arrive, input becomes messages for the next getMessage.
    void sleep(std::uint32_t milliseconds) override {
        if (std::this_thread::get_id() != windowThread_ || !eventsReady_) return EmulatedPlatform::sleep(milliseconds);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < deadline) waitForEvents(deadline);
    }

private:
    struct SdlWindow {
        WindowHandle handle = nullptr;
        SDL_Window* window = nullptr;
        SDL_Renderer* renderer = nullptr;
        SDL_Texture* texture = nullptr;
        int textureWidth = 0;
        int textureHeight = 0;
        Uint32 id = 0;
    };

    // --- the window system's seams (window thread) ---

    bool createSystemWindow(WindowHandle handle, WindowInfo& info) override {
        const int x = info.x == CW_USEDEFAULT ? SDL_WINDOWPOS_UNDEFINED : info.x;
        const int y = info.y == CW_USEDEFAULT ? SDL_WINDOWPOS_UNDEFINED : info.y;
        SDL_Window* sdlWindow = SDL_CreateWindow(info.title.c_str(), x, y, std::max(1, info.width),
                                                 std::max(1, info.height), SDL_WINDOW_HIDDEN);
        if (sdlWindow == nullptr) {
            setLastError(kErrorSystem, std::string("SDL could not create the window: ") + SDL_GetError());
            return false;
        }
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        SDL_Renderer* renderer = SDL_CreateRenderer(sdlWindow, -1, SDL_RENDERER_PRESENTVSYNC);
        if (renderer == nullptr) renderer = SDL_CreateRenderer(sdlWindow, -1, SDL_RENDERER_SOFTWARE);
        if (renderer == nullptr) {
            setLastError(kErrorSystem, std::string("SDL could not create a renderer: ") + SDL_GetError());
            SDL_DestroyWindow(sdlWindow);
            return false;
        }
        windows_.push_back(std::make_unique<SdlWindow>(
            SdlWindow{handle, sdlWindow, renderer, nullptr, 0, 0, SDL_GetWindowID(sdlWindow)}));
        SDL_GetWindowPosition(sdlWindow, &info.x, &info.y);
        SDL_GetWindowSize(sdlWindow, &info.width, &info.height);
        return true;
    }

    void showSystemWindow(WindowHandle handle) override {
        if (SdlWindow* window = find(handle)) {
            SDL_ShowWindow(window->window);
            SDL_RaiseWindow(window->window);
            updateGeometry(*window);
        }
    }

    void destroySystemWindow(WindowHandle handle) override {
        if (SdlWindow* window = find(handle)) {
            if (window == displayWindow_) displayWindow_ = nullptr;
            destroySdlWindow(*window);
        }
    }

    bool waitForEvents(std::chrono::steady_clock::time_point deadline) override {
        if (!eventsReady_) return false;
        SDL_Event event;
        if (deadline == std::chrono::steady_clock::time_point::max()) {
            if (SDL_WaitEvent(&event) == 0) return false;
            handleEvent(event);
            return true;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (SDL_WaitEventTimeout(&event, static_cast<int>(std::max<std::int64_t>(0, left.count()))) != 0) {
            handleEvent(event);
        }
        return true;
    }

    // Another thread posted a message: an SDL user event ends the window thread's wait.
    void wakeEventWait() override {
        if (!eventsReady_ || std::this_thread::get_id() == windowThread_) return;
        SDL_Event event{};
        event.type = wakeEvent_;
        SDL_PushEvent(&event);
    }

    MmResult openAudioSink(const WaveFormat& format, std::unique_ptr<AudioSink>* sink) override {
        return audioReady_ ? SdlAudioSink::open(format, sink) : MMSYSERR_NODRIVER;
    }

    SdlWindow* find(WindowHandle handle) {
        for (auto& window : windows_) {
            if (window->handle == handle && window->window != nullptr) return window.get();
        }
        return nullptr;
    }

    SdlWindow* findById(Uint32 id) {
        for (auto& window : windows_) {
            if (window->id == id && window->window != nullptr) return window.get();
        }
        return nullptr;
    }

    void updateGeometry(const SdlWindow& window) {
        int x = 0, y = 0, width = 0, height = 0;
        SDL_GetWindowPosition(window.window, &x, &y);
        SDL_GetWindowSize(window.window, &width, &height);
        setWindowFrame(window.handle, x, y, width, height);
    }

    void destroySdlWindow(SdlWindow& window) {
        if (window.texture != nullptr) SDL_DestroyTexture(window.texture);
        if (window.renderer != nullptr) SDL_DestroyRenderer(window.renderer);
        if (window.window != nullptr) SDL_DestroyWindow(window.window);
        window.texture = nullptr;
        window.renderer = nullptr;
        window.window = nullptr;
    }

    // Only what the program handles becomes a message.
    void handleEvent(const SDL_Event& event) {
        if (event.type == frameEvent_) {
            frameWakePending_ = false;
            presentMailbox(false);
            return;
        }
        if (event.type == wakeEvent_) return;  // a posted message waits in the queue
        switch (event.type) {
        case SDL_QUIT: requestClose(displayWindow_ != nullptr ? displayWindow_->handle : nullptr); break;
        case SDL_WINDOWEVENT: {
            SdlWindow* window = findById(event.window.windowID);
            if (window == nullptr) break;
            switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE: requestClose(window->handle); break;
            case SDL_WINDOWEVENT_FOCUS_GAINED: post(Message{window->handle, WM_ACTIVATE, WA_ACTIVE, 0}); break;
            case SDL_WINDOWEVENT_FOCUS_LOST: post(Message{window->handle, WM_ACTIVATE, WA_INACTIVE, 0}); break;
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
        case SDL_KEYUP:
            if (event.key.keysym.sym == SDLK_ESCAPE) {
                const SdlWindow* window = findById(event.key.windowID);
                escapeKey(event.type == SDL_KEYDOWN, window != nullptr ? window->handle : nullptr);
            }
            break;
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

    // Converts the newest frame (or, with `again`, the last one) and shows it.
    void presentMailbox(bool again) {
        SdlWindow* window = displayWindow_;
        if (window == nullptr || window->renderer == nullptr) return;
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
        converter_.setRamp(ramp);
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(window->texture, nullptr, &pixels, &pitch) != 0) return;
        converter_.convert(presenting_.data(), width, height, width, static_cast<std::uint32_t*>(pixels), pitch / 4);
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
    Uint32 frameEvent_ = 0;
    Uint32 wakeEvent_ = 0;

    // Window thread only.
    std::vector<std::unique_ptr<SdlWindow>> windows_;
    SdlWindow* displayWindow_ = nullptr;
    bool fullscreen_ = false;
    ScreenConverter converter_;
    std::vector<std::uint16_t> presenting_;
    int presentingWidth_ = 0;
    int presentingHeight_ = 0;
    std::uint64_t shownSequence_ = 0;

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
};

}  // namespace

std::unique_ptr<Platform> createSdlPlatform() { return std::make_unique<SdlPlatform>(); }

void queueSdlEscapeKey(bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = SDLK_ESCAPE;
    event.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    SDL_PushEvent(&event);
}

}  // namespace platform
