// The headless platform: no screen, no sound card, everything in memory.
//
// Tests and the offline renderer run the whole program on it. The window system,
// DirectDraw and the wave device are the shared emulations (EmulatedPlatform); this
// backend is what sits under them. Every presented frame (a full-screen flip, or a
// windowed blit to the primary) goes, with the gamma ramp in force, to an optional
// capture hook. Configurable: display depth, surface pitch, surface loss and restore,
// gamma support, window metrics, a wave device that fails to open, no display.
//
// The clock. Real: the performance counter follows the steady clock (1 ns ticks).
// Virtual: the counter moves only when the owner calls advanceFrame/setCounter; the
// offline renderer advances it by exactly 1/fps per presented frame from inside its
// capture hook, counter = frameIndex * frequency / fps computed exactly each time, so
// two renders are identical bit for bit.
//
// The wave device plays the one ring the program queued with write(): its play
// position follows the platform clock (bytes = frames since write x block size, frames =
// ticks x rate / frequency, exact), it plays nothing before write() and stops at
// reset(). Every byte it passes can be recorded (recordedAudio, and/or an audio hook),
// exactly the bytes the device played, in order. A thread priority is never raised:
// the device has no deadline to meet.
//
// Virtual lockstep. With the virtual clock the device keeps the program's audio output
// thread (the "consumer": the thread that polls getPosition every 5 ms and re-renders the
// chunks behind the position) in step with the clock instead of the wall clock, so a
// render 20x faster than real time still records the tune with no underrun:
//   - an advance of the clock moves the position, records the ring bytes passed, and
//     does not return until the consumer has polled the new position and come back for
//     the next one (its next getPosition), i.e. has re-rendered what it had to;
//   - getPosition waits (at most config.consumerPollMs of wall time, 20 ms) until the
//     position has moved, so a thread being stopped is never stuck;
//   - sleep() on a consumer thread does not sleep wall time: it counts as coming back
//     (an advance waiting for it goes on) and blocks until the clock moves the position
//     or the device stops, at most config.consumerPollMs;
//   - the advance waits only while a consumer polls: from the first getPosition after
//     write() until unprepareHeader, reset or close; and never longer than
//     config.lockstepTimeoutMs (counted in lockstepTimeouts()).
// The capture hook runs on the presenting (demo) thread, so advancing the clock from it
// is safe: the consumer never waits for the demo thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/emulated_platform.h"

namespace platform {

struct HeadlessConfig {
    // --- display ---
    int desktopBitDepth = 32;       // what a windowed primary reports (8, 16, 24, 32)
    int desktopWidth = 1920;
    int desktopHeight = 1080;
    int forcedDisplayBitDepth = 0;  // full screen shows this depth whatever mode is set (0: the mode's)
    int surfacePitchBytes = 0;      // row pitch of back and off-screen surfaces (0: packed)
    bool gammaSupported = true;     // false: the primary has no gamma control
    int restoreFailures = 0;        // restores of a lost surface that fail first (-1: all fail)
    bool noDisplay = false;         // no window can be created, no DirectDraw object
    // --- window ---
    int borderHeight = 1;           // SM_CYBORDER
    int captionHeight = 18;         // SM_CYCAPTION; the client area is below the caption
    int windowX = 100;              // where a CW_USEDEFAULT window is placed
    int windowY = 100;
    // --- audio ---
    bool waveOutFails = false;      // waveOutOpen reports MMSYSERR_NODRIVER
    bool recordAudio = false;       // keep every played byte (recordedAudio)
    // --- clock ---
    bool virtualClock = false;
    // Ticks per second of the virtual counter: 44.1 MHz makes a frame at 24, 25, 30, 50
    // or 60 fps a whole number of ticks and of 44100 Hz samples.
    std::int64_t virtualFrequency = 44'100'000;
    bool performanceCounterFails = false;        // both counter queries fail
    int consumerPollMs = 20;        // virtual: longest wait of getPosition for a move
    int lockstepTimeoutMs = 2000;   // virtual: longest wait of an advance for the consumer
};

// A presented frame: RGB565 pixels, valid only during the call, and the ramp in force.
using CaptureHook = std::function<void(const std::uint16_t* pixels, int width, int height,
                                       int pitchPixels, const GammaRamp& ramp)>;
// Bytes the wave device has just played, in order, on the thread that moved the clock
// (virtual) or polled the position (real). It runs while the device is locked: it must
// not call back into the platform.
using AudioHook = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

struct MessageBoxRecord {
    std::string text;
    std::string caption;
    std::uint32_t type = 0;
};

using HeadlessWindowInfo = WindowInfo;

class HeadlessSink;

class HeadlessPlatform final : public EmulatedPlatform {
public:
    explicit HeadlessPlatform(HeadlessConfig config = {});
    ~HeadlessPlatform() override;

    const HeadlessConfig& config() const { return config_; }

    // --- what tests and the offline renderer set (before the program runs) ---
    void setCaptureHook(CaptureHook hook) { captureHook_ = std::move(hook); }
    void setAudioHook(AudioHook hook);
    // The Escape key: held down (also counts as pressed), or one press and release
    // between two polls. No key message is sent: only the key state changes.
    void setEscapeDown(bool down) { setEscapeState(down); }
    using EmulatedPlatform::pressEscape;
    // Every surface made so far is lost (as after a mode switch by another program).
    void loseSurfaces() { ++lossGeneration_; }
    // Moves or resizes a window (its client area follows).
    void moveWindow(WindowHandle window, int x, int y, int width, int height) {
        setWindowFrame(window, x, y, width, height);
    }

    // --- the virtual clock (any thread; typically the capture hook) ---
    // Sets the counter; the wave device moves with it (see the banner). Virtual mode only.
    void setCounter(std::int64_t counter);
    // Advances to the next frame at `fps`: counter = frameIndex * frequency / fps.
    void advanceFrame(int fps);
    std::int64_t frameIndex() const { return frameIndex_; }

    // --- what tests observe (and mainWindow, windowInfo, cursorCount) ---
    std::vector<MessageBoxRecord> messageBoxes() const;
    int presentCount() const { return presentCount_.load(); }
    int flipCount() const { return flipCount_.load(); }
    int bltCount() const { return bltCount_.load(); }
    Rect lastDestination() const;
    int lastDisplayModeBitDepth() const { return lastModeBitDepth_.load(); }
    // The cooperative level last set for a window.
    std::uint32_t lastCooperativeLevel() const { return lastCooperativeLevel_.load(); }
    std::vector<std::uint8_t> recordedAudio() const;
    int lockstepTimeouts() const { return lockstepTimeouts_.load(); }

    // --- Platform calls of this backend's own ---
    int messageBox(WindowHandle owner, const char* text, const char* caption,
                   std::uint32_t type) override;
    bool queryPerformanceFrequency(std::int64_t* frequency) override;
    bool queryPerformanceCounter(std::int64_t* counter) override;
    void sleep(std::uint32_t milliseconds) override;
    bool raiseThreadPriority(char* granted, std::size_t capacity) override;

private:
    friend class HeadlessSink;

    // --- DisplayBackend ---
    int desktopBitDepth() override { return config_.desktopBitDepth; }
    int desktopWidth() override { return config_.desktopWidth; }
    int desktopHeight() override { return config_.desktopHeight; }
    int forcedBitDepth() override { return config_.forcedDisplayBitDepth; }
    int surfacePitchBytes(int width, int bytesPerPixel) override;
    bool gammaSupported() override { return config_.gammaSupported; }
    std::uint32_t lossGeneration() override { return lossGeneration_.load(); }
    bool restoreSucceeds() override;
    HResult cooperativeLevelSet(WindowHandle window, std::uint32_t flags) override;
    HResult displayModeSet(int width, int height, int bitDepth) override;
    void present(const PresentedFrame& frame) override;

    MmResult openAudioSink(const WaveFormat& format, std::unique_ptr<AudioSink>* sink) override;

    std::int64_t counterNow() const;
    std::int64_t frequency() const;
    // Moves every playing sink to `counter` and records what it passed (audioMutex_ held).
    void moveSinksLocked(std::int64_t counter);

    const HeadlessConfig config_;
    const std::chrono::steady_clock::time_point origin_;

    mutable std::mutex boxesMutex_;
    std::vector<MessageBoxRecord> boxes_;

    CaptureHook captureHook_;
    std::atomic<std::uint32_t> lossGeneration_{0};
    std::atomic<int> restoresFailed_{0};
    std::atomic<int> presentCount_{0};
    std::atomic<int> flipCount_{0};
    std::atomic<int> bltCount_{0};
    std::atomic<int> lastModeBitDepth_{0};
    std::atomic<std::uint32_t> lastCooperativeLevel_{0};
    mutable std::mutex presentMutex_;
    Rect lastDestination_;

    // Audio and the virtual clock.
    mutable std::mutex audioMutex_;
    std::condition_variable positionMoved_;  // a sink's position moved, or it stopped
    std::condition_variable consumerBack_;   // a consumer came back for the next position
    std::vector<HeadlessSink*> sinks_;
    std::vector<std::uint8_t> recorded_;
    AudioHook audioHook_;
    std::atomic<std::int64_t> virtualCounter_{0};
    std::atomic<std::int64_t> frameIndex_{0};
    std::atomic<int> lockstepTimeouts_{0};
};

}  // namespace platform
