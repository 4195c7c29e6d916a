// The headless platform: window system, DirectDraw, wave device and clock in memory.
// See headless_platform.h for the contract, the virtual clock and the audio lockstep.
#include "platform/headless/headless_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/wav_file.h"

namespace platform {

namespace {

constexpr std::uint32_t kErrorClassAlreadyExists = 1410;  // ERROR_CLASS_ALREADY_EXISTS
constexpr std::uint32_t kErrorInvalidWindowHandle = 1400;  // ERROR_INVALID_WINDOW_HANDLE
constexpr std::uint32_t kErrorCannotFindClass = 1407;      // ERROR_CANNOT_FIND_WND_CLASS
constexpr std::uint32_t kErrorNoDisplay = 0x20000001;      // ours (bit 29: application code)

thread_local std::uint32_t lastError = 0;

// Fake GDI objects: distinct non-null handles.
BrushTag* const kGrayBrush = reinterpret_cast<BrushTag*>(static_cast<std::uintptr_t>(0x1000 + GRAY_BRUSH));
CursorTag* const kArrowCursor = reinterpret_cast<CursorTag*>(static_cast<std::uintptr_t>(0x2000));

}  // namespace

struct HeadlessPlatform::Window {
    HeadlessWindowInfo info;
    WindowProc proc = nullptr;
};

// ---------------------------------------------------------------------------------------
// The wave device
// ---------------------------------------------------------------------------------------

// One open device. Every field is guarded by the platform's audioMutex_.
class HeadlessWaveOut final : public WaveOut {
public:
    HeadlessWaveOut(HeadlessPlatform* platform, const WaveFormat& format)
        : platform_(platform), format_(format) {}

    MmResult prepareHeader(WaveHeader* header) override {
        if (header == nullptr || header->data == nullptr || header->bufferLength < format_.blockAlign) {
            return MMSYSERR_INVALPARAM;
        }
        std::lock_guard lock(platform_->audioMutex_);
        header->flags |= WHDR_PREPARED;
        header->flags &= ~WHDR_DONE;
        return MMSYSERR_NOERROR;
    }

    MmResult write(WaveHeader* header) override {
        if (header == nullptr) return MMSYSERR_INVALPARAM;
        std::lock_guard lock(platform_->audioMutex_);
        if ((header->flags & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
        // One buffer at a time: the program queues a single looping ring.
        if (playing_) return MMSYSERR_INVALPARAM;
        header_ = header;
        header_->flags &= ~WHDR_DONE;
        looping_ = (header->flags & (WHDR_BEGINLOOP | WHDR_ENDLOOP)) == (WHDR_BEGINLOOP | WHDR_ENDLOOP);
        ringBytes_ = header->bufferLength - header->bufferLength % format_.blockAlign;
        playing_ = true;
        writeCounter_ = platform_->counterNow();
        played_ = 0;
        generation_ = returned_ = acknowledged_ = 0;
        consumerActive_ = false;
        return MMSYSERR_NOERROR;
    }

    MmResult getPosition(std::uint64_t* bytes) override {
        if (bytes == nullptr) return MMSYSERR_INVALPARAM;
        std::unique_lock lock(platform_->audioMutex_);
        if (!playing_) {
            *bytes = played_;
            return MMSYSERR_NOERROR;
        }
        if (!platform_->config_.virtualClock) {
            platform_->moveDevicesLocked(platform_->counterNow());
            *bytes = played_;
            return MMSYSERR_NOERROR;
        }
        if (!consumerActive_) {
            // First poll after write(): from now on advances wait for this thread.
            consumerActive_ = true;
            consumer_ = std::this_thread::get_id();
        } else {
            // Coming back for the next position: what was returned last has been handled.
            acknowledged_ = returned_;
            platform_->consumerBack_.notify_all();
            platform_->positionMoved_.wait_for(
                lock, std::chrono::milliseconds(platform_->config_.consumerPollMs),
                [this] { return !playing_ || !consumerActive_ || generation_ != returned_; });
        }
        returned_ = generation_;
        *bytes = played_;
        return MMSYSERR_NOERROR;
    }

    MmResult unprepareHeader(WaveHeader* header) override {
        if (header == nullptr) return MMSYSERR_INVALPARAM;
        std::lock_guard lock(platform_->audioMutex_);
        if (playing_ && header == header_) {
            // Still queued (a looping ring plays on until reset): Win32 refuses. The
            // program has stopped consuming, so advances no longer wait for it.
            endConsumerLocked();
            return WAVERR_STILLPLAYING;
        }
        header->flags &= ~WHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }

    MmResult reset() override {
        std::lock_guard lock(platform_->audioMutex_);
        resetLocked();
        return MMSYSERR_NOERROR;
    }

    MmResult close() override {
        {
            std::lock_guard lock(platform_->audioMutex_);
            if (playing_) return WAVERR_STILLPLAYING;
            platform_->waveClosed(this);
        }
        delete this;
        return MMSYSERR_NOERROR;
    }

    // Moves the play position to the platform counter `counter`, recording what it
    // passes. True when the position moved.
    bool moveLocked(std::int64_t counter) {
        if (!playing_) return false;
        const std::int64_t ticks = std::max<std::int64_t>(0, counter - writeCounter_);
        const std::int64_t frequency = platform_->config_.virtualClock ? platform_->config_.virtualFrequency
                                                                      : std::int64_t{1'000'000'000};
        const auto frames = static_cast<std::uint64_t>(static_cast<__int128>(ticks) * format_.samplesPerSec / frequency);
        std::uint64_t target = frames * format_.blockAlign;
        if (!looping_ && target >= ringBytes_) target = ringBytes_;
        if (target <= played_) return false;
        recordLocked(played_, target);
        played_ = target;
        ++generation_;
        if (!looping_ && played_ >= ringBytes_) {
            // A buffer without the loop flags plays once and is done.
            header_->flags |= WHDR_DONE;
            playing_ = false;
            endConsumerLocked();
        }
        return true;
    }

    void resetLocked() {
        if (playing_ && !platform_->config_.virtualClock) moveLocked(platform_->counterNow());
        if (header_ != nullptr) header_->flags |= WHDR_DONE;
        header_ = nullptr;
        playing_ = false;
        played_ = 0;
        endConsumerLocked();
    }

    // The consumer's pause between two polls (sleep on its thread): it has handled what
    // it was last returned, so an advance waiting for it may go on; then it waits for
    // the clock to move the position (or the device to stop), at most consumerPollMs.
    void consumerPauseLocked(std::unique_lock<std::mutex>& lock) {
        acknowledged_ = returned_;
        platform_->consumerBack_.notify_all();
        platform_->positionMoved_.wait_for(lock, std::chrono::milliseconds(platform_->config_.consumerPollMs),
                                           [this] { return !playing_ || !consumerActive_ || generation_ != returned_; });
    }

    // Whether an advance must still wait for this device's consumer.
    bool waitingForConsumer() const { return playing_ && consumerActive_ && acknowledged_ != generation_; }
    bool isConsumer(std::thread::id id) const { return consumerActive_ && consumer_ == id; }
    const WaveFormat& format() const { return format_; }

private:
    friend class HeadlessPlatform;
    ~HeadlessWaveOut() override = default;

    void endConsumerLocked() {
        consumerActive_ = false;
        platform_->positionMoved_.notify_all();
        platform_->consumerBack_.notify_all();
    }

    // Hands the ring bytes between play positions `from` and `to` to the recording.
    void recordLocked(std::uint64_t from, std::uint64_t to) {
        const bool keep = platform_->config_.recordAudio;
        if (!keep && !platform_->audioHook_) return;
        const auto* ring = static_cast<const std::uint8_t*>(header_->data);
        while (from < to) {
            const std::uint64_t offset = from % ringBytes_;
            const std::uint64_t count = std::min<std::uint64_t>(ringBytes_ - offset, to - from);
            if (keep) platform_->recorded_.insert(platform_->recorded_.end(), ring + offset, ring + offset + count);
            if (platform_->audioHook_) platform_->audioHook_(ring + offset, static_cast<std::size_t>(count));
            from += count;
        }
    }

    HeadlessPlatform* platform_;
    WaveFormat format_;
    WaveHeader* header_ = nullptr;
    bool playing_ = false;
    bool looping_ = false;
    std::uint64_t ringBytes_ = 0;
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
// Construction and test controls
// ---------------------------------------------------------------------------------------

HeadlessPlatform::HeadlessPlatform(HeadlessConfig config)
    : config_(config), origin_(std::chrono::steady_clock::now()) {}

HeadlessPlatform::~HeadlessPlatform() {
    // Devices the program left open are stopped and released with the platform.
    std::vector<HeadlessWaveOut*> open;
    {
        std::lock_guard lock(audioMutex_);
        for (HeadlessWaveOut* device : devices_) device->resetLocked();
        open.swap(devices_);
    }
    for (HeadlessWaveOut* device : open) delete device;
}

void HeadlessPlatform::setAudioHook(AudioHook hook) {
    std::lock_guard lock(audioMutex_);
    audioHook_ = std::move(hook);
}

void HeadlessPlatform::setEscapeDown(bool down) {
    if (down) escapePressed_ = true;
    escapeDown_ = down;
}

void HeadlessPlatform::pressEscape() { escapePressed_ = true; }

void HeadlessPlatform::loseSurfaces() { ++lossGeneration_; }

void HeadlessPlatform::moveWindow(WindowHandle handle, int x, int y, int width, int height) {
    std::lock_guard lock(windowsMutex_);
    if (Window* window = findWindow(handle)) {
        window->info.x = x;
        window->info.y = y;
        window->info.width = width;
        window->info.height = height;
    }
}

WindowHandle HeadlessPlatform::mainWindow() const {
    std::lock_guard lock(windowsMutex_);
    return reinterpret_cast<WindowHandle>(lastWindow_);
}

HeadlessWindowInfo HeadlessPlatform::windowInfo(WindowHandle handle) const {
    std::lock_guard lock(windowsMutex_);
    const Window* window = findWindow(handle);
    return window != nullptr ? window->info : HeadlessWindowInfo{};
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

bool HeadlessPlatform::writeWav(const std::string& path, const std::vector<std::uint8_t>& bytes,
                                const WaveFormat& format) {
    return writeWavFile(path, bytes.data(), bytes.size(), format);
}

// ---------------------------------------------------------------------------------------
// Window system
// ---------------------------------------------------------------------------------------

HeadlessPlatform::Window* HeadlessPlatform::findWindow(WindowHandle handle) const {
    for (const auto& window : windows_) {
        if (reinterpret_cast<WindowHandle>(window.get()) == handle) return window.get();
    }
    return nullptr;
}

BrushHandle HeadlessPlatform::getStockObject(int object) {
    return object == GRAY_BRUSH ? kGrayBrush : nullptr;
}

CursorHandle HeadlessPlatform::loadCursor(InstanceHandle instance, int cursorId) {
    return cursorId == IDC_ARROW ? kArrowCursor : nullptr;
}

bool HeadlessPlatform::registerClass(const WindowClass* windowClass) {
    if (windowClass == nullptr || windowClass->className == nullptr || windowClass->windowProc == nullptr) {
        lastError = 87;  // ERROR_INVALID_PARAMETER
        return false;
    }
    std::lock_guard lock(windowsMutex_);
    if (std::find(classes_.begin(), classes_.end(), windowClass->className) != classes_.end()) {
        lastError = kErrorClassAlreadyExists;
        return false;
    }
    classes_.emplace_back(windowClass->className);
    classProcs_.emplace_back(windowClass->windowProc);
    return true;
}

std::uint32_t HeadlessPlatform::getLastError() { return lastError; }

std::size_t HeadlessPlatform::formatMessage(std::uint32_t error, char* buffer, std::size_t capacity) {
    if (buffer == nullptr || capacity == 0) return 0;
    const char* text = "Unknown error.";
    switch (error) {
    case 0: text = "The operation completed successfully."; break;
    case 87: text = "The parameter is incorrect."; break;
    case kErrorInvalidWindowHandle: text = "Invalid window handle."; break;
    case kErrorCannotFindClass: text = "Cannot find window class."; break;
    case kErrorClassAlreadyExists: text = "Class already exists."; break;
    case kErrorNoDisplay: text = "No display is available."; break;
    default: break;
    }
    std::snprintf(buffer, capacity, "%s", text);
    return std::strlen(buffer);
}

int HeadlessPlatform::getSystemMetrics(int index) {
    switch (index) {
    case SM_CYBORDER: return config_.borderHeight;
    case SM_CYCAPTION: return config_.captionHeight;
    default: return 0;
    }
}

WindowHandle HeadlessPlatform::createWindow(std::uint32_t exStyle, const char* className, const char* title,
                                            std::uint32_t style, int x, int y, int width, int height,
                                            WindowHandle parent, void* menu, InstanceHandle instance,
                                            void* param) {
    if (config_.noDisplay) {
        lastError = kErrorNoDisplay;
        return nullptr;
    }
    std::lock_guard lock(windowsMutex_);
    const auto found = className != nullptr ? std::find(classes_.begin(), classes_.end(), className) : classes_.end();
    if (found == classes_.end()) {
        lastError = kErrorCannotFindClass;
        return nullptr;
    }
    auto window = std::make_unique<Window>();
    window->proc = classProcs_[static_cast<std::size_t>(found - classes_.begin())];
    window->info.className = className;
    window->info.title = title != nullptr ? title : "";
    window->info.style = style;
    window->info.exStyle = exStyle;
    window->info.x = x == CW_USEDEFAULT ? config_.windowX : x;
    window->info.y = y == CW_USEDEFAULT ? config_.windowY : y;
    window->info.width = width;
    window->info.height = height;
    lastWindow_ = window.get();
    windows_.push_back(std::move(window));
    return reinterpret_cast<WindowHandle>(lastWindow_);
}

bool HeadlessPlatform::showWindow(WindowHandle handle, int command) {
    std::lock_guard lock(windowsMutex_);
    Window* window = findWindow(handle);
    if (window == nullptr || window->info.destroyed) return false;
    const bool wasVisible = window->info.visible;
    window->info.visible = true;
    return wasVisible;
}

bool HeadlessPlatform::destroyWindow(WindowHandle handle) {
    WindowProc proc = nullptr;
    {
        std::lock_guard lock(windowsMutex_);
        Window* window = findWindow(handle);
        if (window == nullptr || window->info.destroyed) {
            lastError = kErrorInvalidWindowHandle;
            return false;
        }
        window->info.destroyed = true;
        window->info.visible = false;
        proc = window->proc;
    }
    // WM_DESTROY reaches the window procedure at once, on the calling thread.
    proc(handle, WM_DESTROY, 0, 0);
    return true;
}

int HeadlessPlatform::getMessage(Message* message, WindowHandle window, std::uint32_t filterMin,
                                 std::uint32_t filterMax) {
    if (message == nullptr) return -1;
    std::unique_lock lock(queueMutex_);
    queueChanged_.wait(lock, [this] { return !queue_.empty() || quitPosted_; });
    // As in Win32, WM_QUIT comes once every posted message has been retrieved.
    if (!queue_.empty()) {
        *message = queue_.front();
        queue_.erase(queue_.begin());
        return 1;
    }
    quitPosted_ = false;
    *message = Message{nullptr, WM_QUIT, static_cast<std::uint64_t>(quitCode_), 0};
    return 0;
}

bool HeadlessPlatform::translateMessage(const Message* message) { return false; }

std::int64_t HeadlessPlatform::dispatchMessage(const Message* message) {
    if (message == nullptr || message->window == nullptr) return 0;
    WindowProc proc = nullptr;
    {
        std::lock_guard lock(windowsMutex_);
        Window* window = findWindow(message->window);
        if (window == nullptr || window->info.destroyed) return 0;
        proc = window->proc;
    }
    return proc(message->window, message->message, message->wParam, message->lParam);
}

std::int64_t HeadlessPlatform::defWindowProc(WindowHandle window, std::uint32_t message,
                                             std::uint64_t wParam, std::int64_t lParam) {
    if (message == WM_CLOSE) destroyWindow(window);
    return 0;
}

void HeadlessPlatform::postQuitMessage(int exitCode) {
    std::lock_guard lock(queueMutex_);
    quitPosted_ = true;
    quitCode_ = exitCode;
    queueChanged_.notify_all();
}

bool HeadlessPlatform::postMessage(WindowHandle handle, std::uint32_t message, std::uint64_t wParam,
                                   std::int64_t lParam) {
    if (handle != nullptr) {
        std::lock_guard lock(windowsMutex_);
        Window* window = findWindow(handle);
        if (window == nullptr || window->info.destroyed) {
            lastError = kErrorInvalidWindowHandle;
            return false;
        }
    }
    std::lock_guard lock(queueMutex_);
    queue_.push_back(Message{handle, message, wParam, lParam});
    queueChanged_.notify_all();
    return true;
}

std::int16_t HeadlessPlatform::getAsyncKeyState(int virtualKey) {
    if (virtualKey != VK_ESCAPE) return 0;
    const bool pressed = escapePressed_.exchange(false);
    return static_cast<std::int16_t>((escapeDown_ ? 0x8000 : 0) | (pressed ? 1 : 0));
}

bool HeadlessPlatform::getClientRect(WindowHandle handle, Rect* rect) {
    if (rect == nullptr) return false;
    std::lock_guard lock(windowsMutex_);
    const Window* window = findWindow(handle);
    if (window == nullptr || window->info.destroyed) return false;
    // The caption takes the top of the outer rectangle; no side frame.
    setRect(rect, 0, 0, window->info.width, std::max(0, window->info.height - config_.captionHeight));
    return true;
}

bool HeadlessPlatform::clientToScreen(WindowHandle handle, Point* point) {
    if (point == nullptr) return false;
    std::lock_guard lock(windowsMutex_);
    const Window* window = findWindow(handle);
    if (window == nullptr || window->info.destroyed) return false;
    point->x += window->info.x;
    point->y += window->info.y + config_.captionHeight;
    return true;
}

int HeadlessPlatform::showCursor(bool show) { return show ? ++cursorCount_ : --cursorCount_; }

int HeadlessPlatform::messageBox(WindowHandle owner, const char* text, const char* caption, std::uint32_t type) {
    std::lock_guard lock(boxesMutex_);
    boxes_.push_back(MessageBoxRecord{text != nullptr ? text : "", caption != nullptr ? caption : "", type});
    return IDOK;
}

// ---------------------------------------------------------------------------------------
// DirectDraw
// ---------------------------------------------------------------------------------------

HResult HeadlessPlatform::directDrawCreate(const void* guid, DirectDraw** directDraw) {
    if (directDraw == nullptr) return DDERR_INVALIDPARAMS;
    *directDraw = nullptr;
    if (config_.noDisplay) return DDERR_NODIRECTDRAWHW;
    if (guid != nullptr) return DDERR_INVALIDDIRECTDRAWGUID;
    return createEmulatedDirectDraw(this, directDraw);
}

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
    if (frame.flipped) {
        ++flipCount_;
    } else {
        ++bltCount_;
    }
    {
        std::lock_guard lock(presentMutex_);
        lastDestination_ = frame.destination;
    }
    if (captureHook_) captureHook_(frame.pixels, frame.width, frame.height, frame.pitchPixels, *frame.ramp);
}

// ---------------------------------------------------------------------------------------
// Wave device and clock
// ---------------------------------------------------------------------------------------

MmResult HeadlessPlatform::waveOutOpen(WaveOut** device, std::uint32_t deviceId, const WaveFormat* format) {
    if (device == nullptr || format == nullptr) return MMSYSERR_INVALPARAM;
    *device = nullptr;
    if (config_.waveOutFails) return MMSYSERR_NODRIVER;
    if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
    const bool pcm = format->formatTag == WAVE_FORMAT_PCM && (format->bitsPerSample == 8 || format->bitsPerSample == 16) &&
                     format->channels >= 1 && format->channels <= 2 && format->samplesPerSec >= 1000 &&
                     format->samplesPerSec <= 192000 &&
                     format->blockAlign == format->channels * format->bitsPerSample / 8;
    if (!pcm) return WAVERR_BADFORMAT;
    std::lock_guard lock(audioMutex_);
    auto* opened = new HeadlessWaveOut(this, *format);
    devices_.push_back(opened);
    *device = opened;
    return MMSYSERR_NOERROR;
}

void HeadlessPlatform::waveClosed(HeadlessWaveOut* device) {
    devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
}

std::int64_t HeadlessPlatform::counterNow() const {
    if (config_.virtualClock) return virtualCounter_.load();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin_).count();
}

bool HeadlessPlatform::queryPerformanceFrequency(std::int64_t* frequency) {
    if (frequency == nullptr || config_.performanceCounterFails) return false;
    *frequency = config_.virtualClock ? config_.virtualFrequency : std::int64_t{1'000'000'000};
    return true;
}

bool HeadlessPlatform::queryPerformanceCounter(std::int64_t* counter) {
    if (counter == nullptr || config_.performanceCounterFails) return false;
    *counter = counterNow();
    return true;
}

void HeadlessPlatform::moveDevicesLocked(std::int64_t counter) {
    bool moved = false;
    for (HeadlessWaveOut* device : devices_) moved |= device->moveLocked(counter);
    if (moved) positionMoved_.notify_all();
}

void HeadlessPlatform::setCounter(std::int64_t counter) {
    if (!config_.virtualClock) return;
    std::unique_lock lock(audioMutex_);
    if (counter < virtualCounter_.load()) return;  // the clock never runs backwards
    virtualCounter_ = counter;
    moveDevicesLocked(counter);
    const auto settled = [this] {
        return std::none_of(devices_.begin(), devices_.end(),
                            [](const HeadlessWaveOut* d) { return d->waitingForConsumer(); });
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
        const auto consumer = std::find_if(devices_.begin(), devices_.end(),
                                           [self](const HeadlessWaveOut* d) { return d->isConsumer(self); });
        if (consumer != devices_.end()) {
            // The consumer's pace is the virtual clock's, not the wall clock's.
            (*consumer)->consumerPauseLocked(lock);
            return;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
