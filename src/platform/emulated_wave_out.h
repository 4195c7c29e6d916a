// The wave output device emulated once, for the sdl, headless and web backends.
//
// The emulation keeps the waveOut rules the program relies on: prepared headers, one
// buffer queued at a time, a queued buffer still playing (unprepareHeader and close()
// refused) until reset(), WHDR_DONE when a buffer has played or been reset, and the
// play position in bytes, 0 before write() and after reset(). What really plays the
// sound stays with the backend (AudioSink): the sdl backend's audio callback, the web
// page's AudioWorklet, the headless backend's clock.
//
// Threads: the demo thread opens, writes, resets and closes; the audio output thread
// polls the position. No call holds the device's lock while the sink may wait.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace platform {

// One open sound output of the backend, playing at the format it was opened with.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    // Plays the `bytes` bytes at `ring` (whole sample frames) from their start: over and
    // over when `looping`, else once and then silence. The ring stays valid until stop().
    virtual void start(const std::uint8_t* ring, std::uint32_t bytes, bool looping) = 0;
    // Silence at once; the ring is not read once this returns, and the count is 0.
    virtual void stop() = 0;
    // Bytes played since start(), every pass of a looping ring counted (a single pass
    // stops counting at its end). Any thread; never blocks.
    virtual std::uint64_t playedBytes() = 0;
    // The position as the program's poll (getPosition) sees it. A sink on a virtual
    // clock may first wait here for the clock to move (see HeadlessPlatform).
    virtual std::uint64_t polledBytes() { return playedBytes(); }
    // The program tried to unprepare the queued ring: it no longer follows the position.
    virtual void pollingStopped() {}
};

// Whether waveOutOpen takes `format`: PCM of 8 or 16 bits, mono or stereo, 1000 to
// 192000 frames a second, a block of one sample frame.
bool isPlayablePcm(const WaveFormat& format);

// A WaveOut over `sink`, which it owns: close() releases both.
WaveOut* createEmulatedWaveOut(std::unique_ptr<AudioSink> sink, const WaveFormat& format);

}  // namespace platform
