// Rendering: the one tick-and-mix routine that both the wave output thread and offline
// rendering into memory use, and the output state it renders for.
//
// A tick lasts samplesPerTick frames. The routine runs the player's processTick
// whenever the frames of the current tick are used up, mixes the voices between ticks
// into a float buffer, and rounds the buffer to 16-bit PCM. Ticks thus fall exactly
// every samplesPerTick frames of output, independent of how the output is cut into
// chunks. The output is always produced in chunks of chunkFrames frames (884 at
// 44100 Hz): the wave output fills its ring with them, and OfflineRenderer renders the
// same chunks into memory, so a render from the start of a song gives exactly the
// samples the device plays.
//
// The song, the output state (the rate), the voices and the channels are the
// engine's (engine.h): each Engine renders one song at a time, and engines never share
// state. Offline rendering needs no device.
#pragma once

#include <cstdint>
#include <memory>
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

// Makes the engine's output state ready for `rate` without a device: the rate and
// cleared voices. openWaveDevice does the same once the device
// is open. Rates outside kMinRate..kMaxRate are refused (false, nothing changed).
bool prepareOutput(Engine& engine, std::int32_t rate);

// Called after every tick with the engine, the frame (counted from the song start) at
// which the tick began and whether it was a row tick; the song's playingOrder /
// playingRow name the row a row tick read.
struct TickObserver {
    void (*onTick)(void* context, const Engine& engine, std::int64_t frame, bool rowTick) = nullptr;
    void* context = nullptr;
};

// Renders `frames` frames of the engine's song: clears `mix` (2 x frames floats), runs
// ticks and mixes between them, converts to `pcm` (2 x frames int16). `firstFrame` is
// the frame number of the first frame, passed to the observer. Nothing without a song.
void renderFrames(Engine& engine, float* mix, std::int16_t* pcm, std::int32_t frames,
                  const TickObserver* observer = nullptr, std::int64_t firstFrame = 0);

// Renders a song into memory from its start, chunk by chunk as the wave output does.
// Allocates only in start.
class OfflineRenderer {
public:
    // Makes `module` the engine's song from its start (startSong) and empties the
    // buffered output; the voices are those left by the engine's last prepareOutput or
    // open device (as after openWaveDevice), or cleared for a module new to the engine.
    // The engine must outlive the render. False for no module.
    bool start(Engine& engine, std::shared_ptr<const XmModule> module, const TickObserver* observer = nullptr);
    // Renders the next `frames` stereo frames into `pcm` (2 x frames int16).
    void render(std::int16_t* pcm, std::int64_t frames);
    // Frames handed out so far.
    std::int64_t framesRendered() const { return handedOut_; }

private:
    Engine* engine_ = nullptr;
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
