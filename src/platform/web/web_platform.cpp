// The web platform; see web_platform.h for the threads, the display, the sound and the
// still picture.
#include "platform/web/web_platform.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/emulated_platform.h"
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

enum HostState : int { kWaiting = 0, kRunning = 1, kEnded = 2, kFailed = 3 };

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

// The sound output: publishes the ring to the AudioWorklet and reads its play count.
// Only one is open at a time (the page has one audio output).
class WebAudioSink final : public AudioSink {
public:
    // Demo thread: the worklet plays the ring from its start.
    void start(const std::uint8_t* ring, std::uint32_t bytes, bool looping) override {
        WebAudioBlock& block = host().audio;
        block.ringAddress = 0;  // silence while the new ring is described
        block.ringBytes = bytes;
        block.looping = looping ? 1 : 0;
        block.ringAddress = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(ring));
        generation_ = block.generation.fetch_add(1) + 1;
    }

    // Silences the worklet at once.
    void stop() override {
        WebAudioBlock& block = host().audio;
        block.ringAddress = 0;
        block.ringBytes = 0;
        generation_ = block.generation.fetch_add(1) + 1;
    }

    // Until the worklet has taken up this ring, nothing of it has been played.
    std::uint64_t playedBytes() override {
        const WebAudioBlock& block = host().audio;
        if (block.acknowledged.load() != generation_.load()) return 0;
        return static_cast<std::uint64_t>(block.framesPlayed.load()) * 4;
    }

private:
    std::atomic<std::uint32_t> generation_{0};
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

class WebPlatform final : public EmulatedPlatform {
public:
    // The canvas is the window: no caption, no border.
    explicit WebPlatform(const WebShowRequest& request)
        : EmulatedPlatform(WindowMetrics{}),
          request_(request),
          still_(request.stillAt >= 0.0),
          stillFrame_(still_ ? firstStillFrame(request.stillAt) : 0) {}

    // --- the page's input (browser main thread, through the host) ---

    // Escape went down or up: the key state, and a key message for the window.
    void escape(bool down) { escapeKey(down, nullptr); }

    // The tab closes (or the still picture is drawn): the window is asked to close.
    void closeRequested() { requestClose(nullptr); }

    // The page shows the text once the show has ended (miral_web_error).
    int messageBox(WindowHandle owner, const char* text, const char* caption, std::uint32_t type) override {
        std::lock_guard lock(host().mutex);
        host().error = std::string(caption != nullptr ? caption : "") + " " + (text != nullptr ? text : "");
        return IDOK;
    }

    bool queryPerformanceFrequency(std::int64_t* frequency) override {
        if (!still_) return EmulatedPlatform::queryPerformanceFrequency(frequency);
        if (frequency == nullptr) return false;
        *frequency = kStillFrequency;
        return true;
    }

    // The steady clock, or the still picture's virtual counter.
    bool queryPerformanceCounter(std::int64_t* counter) override {
        if (!still_) return EmulatedPlatform::queryPerformanceCounter(counter);
        if (counter == nullptr) return false;
        *counter = stillCounter_.load();
        return true;
    }

    bool raiseThreadPriority(char* granted, std::size_t capacity) override {
        std::snprintf(granted, capacity, "kept: the page's AudioWorklet plays the sound");
        return false;
    }

private:
    // The one window: the canvas.
    bool createSystemWindow(WindowHandle window, WindowInfo& info) override {
        if (mainWindow() != nullptr) {
            setLastError(kErrorSystem, "The page has room for one window.");
            return false;
        }
        info.x = 0;
        info.y = 0;
        info.width = kCanvasWidth;
        info.height = kCanvasHeight;
        return true;
    }

    // The worklet, when the page started one (not for the still picture), plays 16-bit
    // stereo at the audio output's own rate.
    MmResult openAudioSink(const WaveFormat& format, std::unique_ptr<AudioSink>* sink) override {
        if (request_.soundRate == 0 || still_) return MMSYSERR_NODRIVER;
        if (format.bitsPerSample != 16 || format.channels != 2 || format.samplesPerSec != request_.soundRate) {
            return WAVERR_BADFORMAT;
        }
        *sink = std::make_unique<WebAudioSink>();
        return MMSYSERR_NOERROR;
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
