// The web platform; see web_platform.h for the threads, the display, the sound and the
// still picture.
#include "platform/web/web_platform.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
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

constexpr int kCanvasWidth = 512;
constexpr int kCanvasHeight = 384;
constexpr int kCanvasPixels = kCanvasWidth * kCanvasHeight;
// Longest a presented frame waits for the page to take it (a hidden tab takes none).
constexpr std::chrono::milliseconds kDisplayWaitLimit{100};
// The still picture's clock: that of the offline renderer (60 frames a second on a
// 44.1 MHz counter, so a frame is a whole number of ticks).
constexpr int kStillFps = 60;
constexpr std::int64_t kStillFrequency = 44'100'000;
constexpr std::uint32_t kErrorInvalidParameter = 87;       // ERROR_INVALID_PARAMETER
constexpr std::uint32_t kErrorInvalidWindowHandle = 1400;  // ERROR_INVALID_WINDOW_HANDLE
constexpr std::uint32_t kErrorCannotFindClass = 1407;      // ERROR_CANNOT_FIND_WND_CLASS
constexpr std::uint32_t kErrorClassAlreadyExists = 1410;   // ERROR_CLASS_ALREADY_EXISTS

enum HostState : int { kWaiting = 0, kRunning = 1, kEnded = 2, kFailed = 3 };

BrushTag* const kGrayBrush = reinterpret_cast<BrushTag*>(static_cast<std::uintptr_t>(0x1000 + GRAY_BRUSH));
CursorTag* const kArrowCursor = reinterpret_cast<CursorTag*>(static_cast<std::uintptr_t>(0x2000));

thread_local std::uint32_t lastError = 0;

class WebPlatform;

// What lives as long as the page: the start request, the show's state, the mailbox and
// the audio block. The page's calls reach the running show only through here.
struct Host {
    std::mutex mutex;                  // request, state text, running
    std::condition_variable requested; // a start request arrived
    bool hasRequest = false;
    WebShowRequest request;
    std::atomic<int> state{kWaiting};
    std::string error;
    WebPlatform* running = nullptr;

    // The mailbox: the newest frame from the demo thread, in the canvas's RGBA.
    std::mutex mailboxMutex;
    std::condition_variable displayed;
    std::vector<std::uint32_t> mailbox = std::vector<std::uint32_t>(kCanvasPixels);
    std::uint64_t mailboxSequence = 0;
    std::uint64_t displayedSequence = 0;

    // The page's side (browser main thread only): the frame it took last.
    std::vector<std::uint32_t> presenting = std::vector<std::uint32_t>(kCanvasPixels);
    std::uint64_t shownSequence = 0;

    WebAudioBlock audio;
};

// Built before main() by the runtime's start-up, on the browser's main thread.
Host theHost;

Host& host() { return theHost; }

// ---------------------------------------------------------------------------------------
// Wave output
// ---------------------------------------------------------------------------------------

// The wave device: publishes the ring to the AudioWorklet and reads its play count.
// Only one device is open at a time (the page has one audio output).
class WebWaveOut final : public WaveOut {
public:
    explicit WebWaveOut(const WaveFormat& format) : format_(format) {}

    // Marks the buffer prepared; nothing is copied.
    MmResult prepareHeader(WaveHeader* header) override {
        if (header == nullptr || header->data == nullptr || header->bufferLength < format_.blockAlign) {
            return MMSYSERR_INVALPARAM;
        }
        header->flags |= WHDR_PREPARED;
        header->flags &= ~WHDR_DONE;
        return MMSYSERR_NOERROR;
    }

    // Demo thread: publishes the ring to the worklet, which plays it from its start.
    MmResult write(WaveHeader* header) override {
        if (header == nullptr) return MMSYSERR_INVALPARAM;
        if ((header->flags & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
        std::lock_guard lock(mutex_);
        if (header_ != nullptr) return MMSYSERR_INVALPARAM;  // one buffer at a time
        header_ = header;
        header->flags &= ~WHDR_DONE;
        WebAudioBlock& block = host().audio;
        block.ringAddress = 0;  // silence while the new ring is described
        block.ringBytes = header->bufferLength - header->bufferLength % format_.blockAlign;
        block.looping = (header->flags & (WHDR_BEGINLOOP | WHDR_ENDLOOP)) == (WHDR_BEGINLOOP | WHDR_ENDLOOP) ? 1 : 0;
        block.ringAddress = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(header->data));
        generation_ = block.generation.fetch_add(1) + 1;
        return MMSYSERR_NOERROR;
    }

    // Audio output thread: bytes the worklet has played of the queued buffer.
    MmResult getPosition(std::uint64_t* bytes) override {
        if (bytes == nullptr) return MMSYSERR_INVALPARAM;
        std::lock_guard lock(mutex_);
        *bytes = 0;
        if (header_ == nullptr) return MMSYSERR_NOERROR;
        WebAudioBlock& block = host().audio;
        // Until the worklet has taken up this ring, nothing of it has been played.
        if (block.acknowledged.load() == generation_) {
            *bytes = static_cast<std::uint64_t>(block.framesPlayed.load()) * format_.blockAlign;
        }
        if (block.finished.load() == generation_) {
            header_->flags |= WHDR_DONE;  // a one-shot buffer has played out
        }
        return MMSYSERR_NOERROR;
    }

    // Clears the prepared flag of a buffer that is no longer queued.
    MmResult unprepareHeader(WaveHeader* header) override {
        if (header == nullptr) return MMSYSERR_INVALPARAM;
        std::lock_guard lock(mutex_);
        if (header == header_) return WAVERR_STILLPLAYING;  // a queued ring plays until reset()
        header->flags &= ~WHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }

    // Silences the worklet at once and forgets the buffer; the position returns to 0.
    MmResult reset() override {
        std::lock_guard lock(mutex_);
        stopLocked();
        return MMSYSERR_NOERROR;
    }

    // Releases the device once nothing is queued.
    MmResult close() override {
        {
            std::lock_guard lock(mutex_);
            if (header_ != nullptr) return WAVERR_STILLPLAYING;
        }
        delete this;
        return MMSYSERR_NOERROR;
    }

private:
    ~WebWaveOut() override = default;

    // Takes the ring away from the worklet (mutex_ held).
    void stopLocked() {
        WebAudioBlock& block = host().audio;
        block.ringAddress = 0;
        block.ringBytes = 0;
        block.generation.fetch_add(1);
        if (header_ != nullptr) header_->flags |= WHDR_DONE;
        header_ = nullptr;
        generation_ = 0;
    }

    const WaveFormat format_;
    std::mutex mutex_;
    WaveHeader* header_ = nullptr;
    std::uint32_t generation_ = 0;
};

// ---------------------------------------------------------------------------------------
// The platform
// ---------------------------------------------------------------------------------------

// The first frame whose clock (frame * frequency / fps ticks) is at or after `seconds`,
// settled with the clock itself, as the offline renderer picks its --frames.
std::int64_t firstStillFrame(double seconds) {
    const auto clock = [](std::int64_t frame) {
        return static_cast<double>(frame * kStillFrequency / kStillFps) / static_cast<double>(kStillFrequency);
    };
    std::int64_t frame = std::max<std::int64_t>(0, static_cast<std::int64_t>(seconds * kStillFps) - 2);
    while (frame > 0 && clock(frame - 1) >= seconds) --frame;
    while (clock(frame) < seconds) ++frame;
    return frame;
}

class WebPlatform final : public Platform, private DisplayBackend {
public:
    explicit WebPlatform(const WebShowRequest& request)
        : request_(request),
          still_(request.stillAt >= 0.0),
          stillFrame_(still_ ? firstStillFrame(request.stillAt) : 0) {}

    ~WebPlatform() override = default;

    // --- the page's input (browser main thread, through the host) ---

    // Escape went down or up: kept for getAsyncKeyState, and a key message for the window.
    void escape(bool down) {
        if (down && !escapeDown_) escapePressed_ = true;
        escapeDown_ = down;
        post(Message{window(), down ? WM_KEYDOWN : WM_KEYUP, static_cast<std::uint64_t>(VK_ESCAPE), 0});
    }

    // The tab closes (or the still picture is drawn): the window is asked to close.
    void closeRequested() { post(Message{window(), WM_CLOSE, 0, 0}); }

    // --- window system ---

    BrushHandle getStockObject(int object) override { return object == GRAY_BRUSH ? kGrayBrush : nullptr; }

    CursorHandle loadCursor(InstanceHandle instance, int cursorId) override {
        return cursorId == IDC_ARROW ? kArrowCursor : nullptr;
    }

    // True once for the one class; a second registration fails as on Win32.
    bool registerClass(const WindowClass* windowClass) override {
        if (windowClass == nullptr || windowClass->className == nullptr || windowClass->windowProc == nullptr) {
            lastError = kErrorInvalidParameter;
            return false;
        }
        if (!className_.empty()) {
            lastError = className_ == windowClass->className ? kErrorClassAlreadyExists : kErrorInvalidParameter;
            return false;  // the page has room for one class and one window
        }
        className_ = windowClass->className;
        classProc_ = windowClass->windowProc;
        return true;
    }

    std::uint32_t getLastError() override { return lastError; }

    std::size_t formatMessage(std::uint32_t error, char* buffer, std::size_t capacity) override {
        if (buffer == nullptr || capacity == 0) return 0;
        const char* text = "Unknown error.";
        switch (error) {
        case 0: text = "The operation completed successfully."; break;
        case kErrorInvalidParameter: text = "The parameter is incorrect."; break;
        case kErrorInvalidWindowHandle: text = "Invalid window handle."; break;
        case kErrorCannotFindClass: text = "Cannot find window class."; break;
        case kErrorClassAlreadyExists: text = "Class already exists."; break;
        default: break;
        }
        std::snprintf(buffer, capacity, "%s", text);
        return std::strlen(buffer);
    }

    // The page is the window: no caption, no border.
    int getSystemMetrics(int index) override { return 0; }

    // The one window: the canvas, with the platform object as its handle.
    WindowHandle createWindow(std::uint32_t exStyle, const char* className, const char* title, std::uint32_t style,
                              int x, int y, int width, int height, WindowHandle parent, void* menu,
                              InstanceHandle instance, void* param) override {
        if (className == nullptr || className_ != className) {
            lastError = kErrorCannotFindClass;
            return nullptr;
        }
        if (windowCreated_) {
            lastError = kErrorInvalidParameter;
            return nullptr;
        }
        windowCreated_ = true;
        windowAlive_ = true;
        return window();
    }

    bool showWindow(WindowHandle handle, int command) override { return false; }

    // Sends WM_DESTROY to the window procedure, once.
    bool destroyWindow(WindowHandle handle) override {
        if (handle != window() || !windowAlive_) {
            lastError = kErrorInvalidWindowHandle;
            return false;
        }
        windowAlive_ = false;
        classProc_(handle, WM_DESTROY, 0, 0);
        return true;
    }

    // Window thread: waits for a message; 0 for WM_QUIT.
    int getMessage(Message* message, WindowHandle window, std::uint32_t filterMin, std::uint32_t filterMax) override {
        if (message == nullptr) return -1;
        std::unique_lock lock(queueMutex_);
        queueChanged_.wait(lock, [&] { return !queue_.empty() || quitPosted_; });
        if (!queue_.empty()) {
            *message = queue_.front();
            queue_.pop_front();
            return 1;
        }
        quitPosted_ = false;
        *message = Message{nullptr, WM_QUIT, static_cast<std::uint64_t>(quitCode_), 0};
        return 0;
    }

    bool translateMessage(const Message* message) override { return false; }

    // Runs the window procedure for a message of the living window.
    std::int64_t dispatchMessage(const Message* message) override {
        if (message == nullptr || message->window != window() || !windowAlive_) return 0;
        return classProc_(message->window, message->message, message->wParam, message->lParam);
    }

    std::int64_t defWindowProc(WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                               std::int64_t lParam) override {
        if (message == WM_CLOSE) destroyWindow(window);
        return 0;
    }

    // getMessage answers WM_QUIT once the queue is empty.
    void postQuitMessage(int exitCode) override {
        {
            std::lock_guard lock(queueMutex_);
            quitPosted_ = true;
            quitCode_ = exitCode;
        }
        queueChanged_.notify_all();
    }

    // Any thread: queues a message and wakes the window thread.
    bool postMessage(WindowHandle handle, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) override {
        if (handle != nullptr && handle != window()) {
            lastError = kErrorInvalidWindowHandle;
            return false;
        }
        post(Message{handle, message, wParam, lParam});
        return true;
    }

    // Any thread: Escape down (bit 15) and pressed since the last call (bit 0).
    std::int16_t getAsyncKeyState(int virtualKey) override {
        if (virtualKey != VK_ESCAPE) return 0;
        const bool pressed = escapePressed_.exchange(false);
        return static_cast<std::int16_t>((escapeDown_ ? 0x8000 : 0) | (pressed ? 1 : 0));
    }

    // The canvas is the client area, at the page's origin.
    bool getClientRect(WindowHandle handle, Rect* rect) override {
        if (rect == nullptr || handle != window()) return false;
        setRect(rect, 0, 0, kCanvasWidth, kCanvasHeight);
        return true;
    }

    bool clientToScreen(WindowHandle handle, Point* point) override { return point != nullptr && handle == window(); }

    int showCursor(bool show) override { return show ? ++cursorCount_ : --cursorCount_; }

    // The page shows the text once the show has ended (miral_web_error).
    int messageBox(WindowHandle owner, const char* text, const char* caption, std::uint32_t type) override {
        std::lock_guard lock(host().mutex);
        host().error = std::string(caption != nullptr ? caption : "") + " " + (text != nullptr ? text : "");
        return IDOK;
    }

    // --- DirectDraw ---

    HResult directDrawCreate(const void* guid, DirectDraw** directDraw) override {
        if (directDraw == nullptr) return DDERR_INVALIDPARAMS;
        *directDraw = nullptr;
        if (guid != nullptr) return DDERR_INVALIDDIRECTDRAWGUID;
        return createEmulatedDirectDraw(this, directDraw);
    }

    // --- waveform audio ---

    // The worklet on the page, when the page started one (not for the still picture).
    MmResult waveOutOpen(WaveOut** device, std::uint32_t deviceId, const WaveFormat* format) override {
        if (device == nullptr || format == nullptr) return MMSYSERR_INVALPARAM;
        *device = nullptr;
        if (request_.soundRate == 0 || still_) return MMSYSERR_NODRIVER;
        if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
        // The worklet plays 16-bit stereo at the audio output's own rate.
        if (format->formatTag != WAVE_FORMAT_PCM || format->bitsPerSample != 16 || format->channels != 2 ||
            format->blockAlign != 4 || format->samplesPerSec != request_.soundRate) {
            return WAVERR_BADFORMAT;
        }
        *device = new WebWaveOut(*format);
        return MMSYSERR_NOERROR;
    }

    // --- kernel ---

    bool queryPerformanceFrequency(std::int64_t* frequency) override {
        if (frequency == nullptr) return false;
        *frequency = still_ ? kStillFrequency : 1'000'000'000;
        return true;
    }

    // Nanoseconds of the steady clock, or the still picture's virtual counter.
    bool queryPerformanceCounter(std::int64_t* counter) override {
        if (counter == nullptr) return false;
        if (still_) {
            *counter = stillCounter_.load();
        } else {
            *counter = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
        }
        return true;
    }

    void sleep(std::uint32_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }

private:
    WindowHandle window() { return reinterpret_cast<WindowHandle>(this); }

    // Queues a message and wakes the window thread.
    void post(const Message& message) {
        {
            std::lock_guard lock(queueMutex_);
            queue_.push_back(message);
        }
        queueChanged_.notify_all();
    }

    // --- DisplayBackend ---

    int desktopBitDepth() override { return 32; }
    int desktopWidth() override { return kCanvasWidth; }
    int desktopHeight() override { return kCanvasHeight; }

    // Demo thread: one frame reaches the screen (the mailbox), or the still picture's clock moves on.
    void present(const PresentedFrame& frame) override {
        if (frame.width != kCanvasWidth || frame.height != kCanvasHeight) return;
        if (still_) {
            // Only the wanted frame is shown; every frame moves the clock one frame on.
            const std::int64_t index = stillIndex_++;
            stillCounter_ = stillIndex_ * kStillFrequency / kStillFps;
            if (index == stillFrame_) {
                toMailbox(frame, false);
                closeRequested();  // the show ends after this frame
            }
            return;
        }
        toMailbox(frame, true);
    }

    // Demo thread: converts the frame for the canvas (the ramp in force applied) into a
    // buffer of its own, then swaps it into the mailbox. With `paced`, the swap first
    // waits until the page has taken the frame before it, as a flip waits for the
    // previous flip to reach the screen: the per-frame effects (scrolling, motion blur)
    // were made for the display's pace, and the next frame is drawn while this one waits
    // for its animation frame. A page that takes none (a hidden tab) holds the demo
    // thread back by kDisplayWaitLimit at most; the newest frame then replaces the one
    // not taken.
    void toMailbox(const PresentedFrame& frame, bool paced) {
        converter_.setRamp(*frame.ramp);
        converter_.convertToRgba(frame.pixels, kCanvasWidth, kCanvasHeight, frame.pitchPixels, converted_.data(),
                                 kCanvasWidth);
        Host& h = host();
        std::unique_lock lock(h.mailboxMutex);
        if (paced) {
            h.displayed.wait_for(lock, kDisplayWaitLimit, [&] { return h.displayedSequence >= h.mailboxSequence; });
        }
        h.mailbox.swap(converted_);
        ++h.mailboxSequence;
    }

    const WebShowRequest request_;
    const bool still_;
    const std::int64_t stillFrame_;
    std::int64_t stillIndex_ = 0;               // demo thread
    std::atomic<std::int64_t> stillCounter_{0};

    // Demo thread: the conversion for the canvas and the frame it fills.
    ScreenConverter converter_;
    std::vector<std::uint32_t> converted_ = std::vector<std::uint32_t>(kCanvasPixels);

    // Window thread.
    std::string className_;
    WindowProc classProc_ = nullptr;
    bool windowCreated_ = false;
    std::atomic<bool> windowAlive_{false};
    int cursorCount_ = 0;

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<Message> queue_;
    bool quitPosted_ = false;
    int quitCode_ = 0;

    std::atomic<bool> escapeDown_{false};
    std::atomic<bool> escapePressed_{false};
};

}  // namespace

// Makes the show's platform and routes the page's input to it.
std::unique_ptr<Platform> createWebPlatform(const WebShowRequest& request) {
    auto platform = std::make_unique<WebPlatform>(request);
    Host& h = host();
    std::lock_guard lock(h.mutex);
    h.running = platform.get();
    return platform;
}

// Waits on the host's condition for miral_web_start.
WebShowRequest waitForWebShowRequest() {
    Host& h = host();
    std::unique_lock lock(h.mutex);
    h.requested.wait(lock, [&] { return h.hasRequest; });
    h.hasRequest = false;
    return h.request;
}

// The page's input no longer reaches the platform; the state tells the page.
void reportWebShowEnded(int status, const char* error) {
    Host& h = host();
    std::lock_guard lock(h.mutex);
    h.running = nullptr;
    if (error != nullptr && *error != '\0') h.error = error;
    h.state = status == 0 ? kEnded : kFailed;
}

}  // namespace platform

using platform::host;

extern "C" {

// Queues the request for the window thread; refused while a show runs.
EMSCRIPTEN_KEEPALIVE int miral_web_start(double stillAt, int soundRate) {
    auto& h = host();
    {
        std::lock_guard lock(h.mutex);
        if (h.hasRequest || h.state == platform::kRunning) return 0;
        h.request = platform::WebShowRequest{stillAt, soundRate > 0 ? static_cast<std::uint32_t>(soundRate) : 0};
        h.hasRequest = true;
        h.state = platform::kRunning;
        h.error.clear();
    }
    h.requested.notify_all();
    return 1;
}

// The host's state for the page's animation frame.
EMSCRIPTEN_KEEPALIVE int miral_web_state() { return host().state.load(); }

// A copy of the text, valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* miral_web_error() {
    static std::string copy;  // browser main thread only
    std::lock_guard lock(host().mutex);
    copy = host().error;
    return copy.c_str();
}

// To the running show, if any.
EMSCRIPTEN_KEEPALIVE void miral_web_escape(int down) {
    std::lock_guard lock(host().mutex);
    if (host().running != nullptr) host().running->escape(down != 0);
}

// To the running show, if any.
EMSCRIPTEN_KEEPALIVE void miral_web_close() {
    std::lock_guard lock(host().mutex);
    if (host().running != nullptr) host().running->closeRequested();
}

// Where the worklet finds its block.
EMSCRIPTEN_KEEPALIVE std::uint32_t miral_web_audio_block() {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&host().audio));
}

// Browser main thread, once per animation frame: takes the newest frame, already in
// the canvas's RGBA (swapping buffers: the demo thread never waits for the page's copy),
// and lets the waiting demo thread go on.
EMSCRIPTEN_KEEPALIVE std::uint32_t miral_web_take_frame() {
    auto& h = host();
    {
        std::lock_guard lock(h.mailboxMutex);
        if (h.mailboxSequence == h.shownSequence) return 0;
        h.presenting.swap(h.mailbox);
        h.shownSequence = h.mailboxSequence;
        h.displayedSequence = h.shownSequence;
    }
    h.displayed.notify_all();
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h.presenting.data()));
}

}  // extern "C"
