// The headless platform: display, sound and clock in memory under the shared
// emulations. See headless_platform.h for the clock and the audio lockstep.
#include "platform/headless/headless_platform.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace platform {

// ---------------------------------------------------------------------------------------
// The sound output
// ---------------------------------------------------------------------------------------

// One open sound output, whose position follows the platform's clock. Every field is
// guarded by the platform's audioMutex_.
class HeadlessSink final : public AudioSink {
public:
    HeadlessSink(HeadlessPlatform* platform, const WaveFormat& format) : platform_(platform), format_(format) {}

    ~HeadlessSink() override {
        if (platform_ == nullptr) return;  // the platform has ended first and let go
        std::lock_guard lock(platform_->audioMutex_);
        auto& sinks = platform_->sinks_;
        sinks.erase(std::remove(sinks.begin(), sinks.end(), this), sinks.end());
    }

    void start(const std::uint8_t* ring, std::uint32_t bytes, bool looping) override {
        std::lock_guard lock(platform_->audioMutex_);
        ring_ = ring;
        ringBytes_ = bytes;
        looping_ = looping;
        playing_ = true;
        writeCounter_ = platform_->counterNow();
        played_ = 0;
        generation_ = returned_ = acknowledged_ = 0;
        consumerActive_ = false;
    }

    void stop() override {
        std::lock_guard lock(platform_->audioMutex_);
        stopLocked();
    }

    std::uint64_t playedBytes() override {
        std::lock_guard lock(platform_->audioMutex_);
        return playedLocked();
    }

    // Virtual clock: the first poll after start() makes the calling thread the consumer;
    // each later poll says it has handled the previous one and waits for the next move.
    std::uint64_t polledBytes() override {
        std::unique_lock lock(platform_->audioMutex_);
        if (!platform_->config_.virtualClock || !playing_) return playedLocked();
        if (!consumerActive_) {
            consumerActive_ = true;
            consumer_ = std::this_thread::get_id();
        } else {
            consumerPauseLocked(lock);
        }
        returned_ = generation_;
        return played_;
    }

    // The program has stopped consuming, so advances no longer wait for it.
    void pollingStopped() override {
        std::lock_guard lock(platform_->audioMutex_);
        endConsumerLocked();
    }

    // Moves the play position to the platform counter `counter`, recording what it
    // passes. True when the position moved.
    bool moveLocked(std::int64_t counter) {
        if (!playing_) return false;
        const std::int64_t ticks = std::max<std::int64_t>(0, counter - writeCounter_);
        const auto frames =
            static_cast<std::uint64_t>(static_cast<__int128>(ticks) * format_.samplesPerSec / platform_->frequency());
        std::uint64_t target = frames * format_.blockAlign;
        if (!looping_) target = std::min<std::uint64_t>(target, ringBytes_);
        if (target <= played_) return false;
        recordLocked(played_, target);
        played_ = target;
        ++generation_;
        if (!looping_ && played_ == ringBytes_) {
            playing_ = false;  // a single pass has played out
            endConsumerLocked();
        }
        return true;
    }

    // Stops at once; a real clock first plays what is due.
    void stopLocked() {
        if (!platform_->config_.virtualClock) moveLocked(platform_->counterNow());
        playing_ = false;
        played_ = 0;
        endConsumerLocked();
    }

    // The consumer's pause between two polls (its poll, or sleep on its thread): it has
    // handled what it was last returned, so an advance waiting for it may go on; then it
    // waits for the clock to move the position (or the device to stop), at most
    // consumerPollMs.
    void consumerPauseLocked(std::unique_lock<std::mutex>& lock) {
        acknowledged_ = returned_;
        platform_->consumerBack_.notify_all();
        platform_->positionMoved_.wait_for(lock, std::chrono::milliseconds(platform_->config_.consumerPollMs),
                                           [this] { return !playing_ || !consumerActive_ || generation_ != returned_; });
    }

    // Whether an advance must still wait for this sink's consumer.
    bool waitingForConsumer() const { return playing_ && consumerActive_ && acknowledged_ != generation_; }
    bool isConsumer(std::thread::id id) const { return consumerActive_ && consumer_ == id; }
    void detachLocked() {
        stopLocked();
        platform_ = nullptr;
    }

private:
    std::uint64_t playedLocked() {
        if (!platform_->config_.virtualClock) platform_->moveSinksLocked(platform_->counterNow());
        return played_;
    }

    void endConsumerLocked() {
        consumerActive_ = false;
        platform_->positionMoved_.notify_all();
        platform_->consumerBack_.notify_all();
    }

    // Hands the ring bytes between play positions `from` and `to` to the recording.
    void recordLocked(std::uint64_t from, std::uint64_t to) {
        const bool keep = platform_->config_.recordAudio;
        const AudioHook& hook = platform_->audioHook_;
        if (!keep && !hook) return;
        while (from < to) {
            const std::uint64_t offset = from % ringBytes_;
            const std::uint64_t count = std::min<std::uint64_t>(ringBytes_ - offset, to - from);
            if (keep) platform_->recorded_.insert(platform_->recorded_.end(), ring_ + offset, ring_ + offset + count);
            if (hook) hook(ring_ + offset, static_cast<std::size_t>(count));
            from += count;
        }
    }

    HeadlessPlatform* platform_;
    const WaveFormat format_;
    const std::uint8_t* ring_ = nullptr;
    std::uint64_t ringBytes_ = 0;
    bool looping_ = false;
    bool playing_ = false;
    std::int64_t writeCounter_ = 0;
    std::uint64_t played_ = 0;
    // Lockstep: generation_ counts moves; returned_ is the move the consumer last saw,
    // acknowledged_ the move it has finished handling (it came back after it).
    std::uint64_t generation_ = 0;
    std::uint64_t returned_ = 0;
    std::uint64_t acknowledged_ = 0;
    bool consumerActive_ = false;
    std::thread::id consumer_;
};

// ---------------------------------------------------------------------------------------
// The platform
// ---------------------------------------------------------------------------------------

HeadlessPlatform::HeadlessPlatform(HeadlessConfig config)
    : EmulatedPlatform(WindowMetrics{config.borderHeight, config.captionHeight, config.windowX, config.windowY}),
      config_(config),
      origin_(std::chrono::steady_clock::now()) {
    if (config_.noDisplay) setNoDisplay("No display is available.");
}

// Sinks the program left open stop here; their devices must not be used any more.
HeadlessPlatform::~HeadlessPlatform() {
    std::lock_guard lock(audioMutex_);
    for (HeadlessSink* sink : sinks_) sink->detachLocked();
}

void HeadlessPlatform::setAudioHook(AudioHook hook) {
    std::lock_guard lock(audioMutex_);
    audioHook_ = std::move(hook);
}

std::vector<MessageBoxRecord> HeadlessPlatform::messageBoxes() const {
    std::lock_guard lock(boxesMutex_);
    return boxes_;
}

Rect HeadlessPlatform::lastDestination() const {
    std::lock_guard lock(presentMutex_);
    return lastDestination_;
}

std::vector<std::uint8_t> HeadlessPlatform::recordedAudio() const {
    std::lock_guard lock(audioMutex_);
    return recorded_;
}

int HeadlessPlatform::messageBox(WindowHandle owner, const char* text, const char* caption, std::uint32_t type) {
    std::lock_guard lock(boxesMutex_);
    boxes_.push_back(MessageBoxRecord{text != nullptr ? text : "", caption != nullptr ? caption : "", type});
    return IDOK;
}

bool HeadlessPlatform::raiseThreadPriority(char* granted, std::size_t capacity) {
    std::snprintf(granted, capacity, "kept: the headless wave device has no deadline");
    return false;
}

// ---------------------------------------------------------------------------------------
// The display
// ---------------------------------------------------------------------------------------

int HeadlessPlatform::surfacePitchBytes(int width, int bytesPerPixel) {
    return config_.surfacePitchBytes > 0 ? config_.surfacePitchBytes : width * bytesPerPixel;
}

bool HeadlessPlatform::restoreSucceeds() {
    if (config_.restoreFailures < 0) return false;
    return restoresFailed_.fetch_add(1) >= config_.restoreFailures;
}

HResult HeadlessPlatform::cooperativeLevelSet(WindowHandle window, std::uint32_t flags) {
    if (window != nullptr) lastCooperativeLevel_ = flags;  // not the return to normal at release
    return DD_OK;
}

HResult HeadlessPlatform::displayModeSet(int width, int height, int bitDepth) {
    lastModeBitDepth_ = bitDepth;
    return DD_OK;
}

void HeadlessPlatform::present(const PresentedFrame& frame) {
    ++presentCount_;
    ++(frame.flipped ? flipCount_ : bltCount_);
    {
        std::lock_guard lock(presentMutex_);
        lastDestination_ = frame.destination;
    }
    if (captureHook_) captureHook_(frame.pixels, frame.width, frame.height, frame.pitchPixels, *frame.ramp);
}

// ---------------------------------------------------------------------------------------
// Sound and the clock
// ---------------------------------------------------------------------------------------

MmResult HeadlessPlatform::openAudioSink(const WaveFormat& format, std::unique_ptr<AudioSink>* sink) {
    if (config_.waveOutFails) return MMSYSERR_NODRIVER;
    auto opened = std::make_unique<HeadlessSink>(this, format);
    std::lock_guard lock(audioMutex_);
    sinks_.push_back(opened.get());
    *sink = std::move(opened);
    return MMSYSERR_NOERROR;
}

std::int64_t HeadlessPlatform::frequency() const {
    return config_.virtualClock ? config_.virtualFrequency : std::int64_t{1'000'000'000};
}

std::int64_t HeadlessPlatform::counterNow() const {
    if (config_.virtualClock) return virtualCounter_.load();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin_).count();
}

bool HeadlessPlatform::queryPerformanceFrequency(std::int64_t* frequencyOut) {
    if (frequencyOut == nullptr || config_.performanceCounterFails) return false;
    *frequencyOut = frequency();
    return true;
}

bool HeadlessPlatform::queryPerformanceCounter(std::int64_t* counter) {
    if (counter == nullptr || config_.performanceCounterFails) return false;
    *counter = counterNow();
    return true;
}

void HeadlessPlatform::moveSinksLocked(std::int64_t counter) {
    bool moved = false;
    for (HeadlessSink* sink : sinks_) moved |= sink->moveLocked(counter);
    if (moved) positionMoved_.notify_all();
}

void HeadlessPlatform::setCounter(std::int64_t counter) {
    if (!config_.virtualClock) return;
    std::unique_lock lock(audioMutex_);
    if (counter < virtualCounter_.load()) return;  // the clock never runs backwards
    virtualCounter_ = counter;
    moveSinksLocked(counter);
    const auto settled = [this] {
        return std::none_of(sinks_.begin(), sinks_.end(), [](const HeadlessSink* s) { return s->waitingForConsumer(); });
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(config_.lockstepTimeoutMs);
    if (!consumerBack_.wait_until(lock, deadline, settled)) ++lockstepTimeouts_;
}

void HeadlessPlatform::advanceFrame(int fps) {
    if (fps <= 0) return;
    const std::int64_t index = ++frameIndex_;
    setCounter(static_cast<std::int64_t>(static_cast<__int128>(index) * config_.virtualFrequency / fps));
}

void HeadlessPlatform::sleep(std::uint32_t milliseconds) {
    if (config_.virtualClock) {
        std::unique_lock lock(audioMutex_);
        const auto self = std::this_thread::get_id();
        const auto consumer =
            std::find_if(sinks_.begin(), sinks_.end(), [self](const HeadlessSink* s) { return s->isConsumer(self); });
        if (consumer != sinks_.end()) {
            // The consumer's pace is the virtual clock's, not the wall clock's.
            (*consumer)->consumerPauseLocked(lock);
            return;
        }
    }
    EmulatedPlatform::sleep(milliseconds);
}

}  // namespace platform
