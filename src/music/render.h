// Rendering: the one tick-and-mix routine that both the wave output thread and offline
// rendering into memory use, and the output state it renders for.
//
// A tick lasts samplesPerTick frames. The routine runs the player's tickHandler
// whenever the frames of the current tick are used up, mixes the voices between ticks
// into a float buffer, and rounds the buffer to 16-bit PCM. Ticks thus fall exactly
// every samplesPerTick frames of output, independent of how the output is cut into
// chunks. The output is always produced in chunks of chunkFrames frames (884 at
// 44100 Hz): the wave output fills its ring with them, and OfflineRenderer renders the
// same chunks into memory, so a render from the start of a song gives exactly the
// samples the device plays.
//
// The output state (rate, ramp length), the voices and the channels are the engine's
// (engine.h): each Engine renders one song at a time, and engines never share state.
// Offline rendering needs no device.
#pragma once

#include <cstdint>
#include <vector>

#include "music/xm_module.h"

namespace music {

struct Engine;

constexpr std::int32_t kMinRate = 1000;
constexpr std::int32_t kMaxRate = 384000;

// Frames per chunk at the engine's rate: (rate x 20 / 1000 + 3) rounded down to a
// multiple of 4.
std::int32_t chunkFrames(const Engine& engine);
// Frames of the ring: 50 chunks of 20 ms, twice: 100 chunks, about 2 s.
std::int32_t ringFrames(const Engine& engine);
// ringFrames / chunkFrames.
std::int32_t chunkCount(const Engine& engine);

// Makes the engine's output state ready for `rate` without a device: the rate, the
// mixer's ramp length, and cleared voices. openWaveDevice does the same once the device
// is open. Rates outside kMinRate..kMaxRate are refused (false, nothing changed).
bool prepareOutput(Engine& engine, std::int32_t rate);

// Called after every tick with the frame (counted from the song start) at which the
// tick began and whether it was a row tick; the player's playingOrder / playingRow name
// the row a row tick read.
struct TickObserver {
    void (*onTick)(void* context, const XmPlayer& player, std::int64_t frame, bool rowTick) = nullptr;
    void* context = nullptr;
};

// Renders `frames` frames of `player` on `engine`: clears `mix` (2 x frames floats),
// runs ticks and mixes between them, converts to `pcm` (2 x frames int16). `firstFrame`
// is the frame number of the first frame, passed to the observer.
void renderFrames(Engine& engine, XmPlayer* player, float* mix, std::int16_t* pcm, std::int32_t frames,
                  const TickObserver* observer = nullptr, std::int64_t firstFrame = 0);

// Renders a song into memory from its start, chunk by chunk as the wave output does.
// Allocates only in start.
class OfflineRenderer {
public:
    // Resets the song to its start on `engine` and the buffered output; the voices are
    // those left by the engine's last prepareOutput or open device (as after
    // openWaveDevice). The engine must outlive the render. False for no player.
    bool start(Engine& engine, XmPlayer* player, const TickObserver* observer = nullptr);
    // Renders the next `frames` stereo frames into `pcm` (2 x frames int16).
    void render(std::int16_t* pcm, std::int64_t frames);
    // Frames handed out so far.
    std::int64_t framesRendered() const { return handedOut_; }

private:
    Engine* engine_ = nullptr;
    XmPlayer* player_ = nullptr;
    TickObserver observer_;
    bool observed_ = false;
    std::vector<float> mix_;
    std::vector<std::int16_t> chunk_;
    std::int32_t chunkUsed_ = 0;      // frames of chunk_ already handed out
    std::int32_t chunkSize_ = 0;
    std::int64_t chunksRendered_ = 0;
    std::int64_t handedOut_ = 0;
};

}  // namespace music
