// Wave output: the platform's waveform-audio device and the audio output thread.
//
// The device is opened for 16-bit stereo PCM and keeps one looping ring of 100 chunks
// (about 2 s) queued for the whole playback. startPlayback renders the whole ring on
// the calling thread, queues it, and starts the output thread, which polls the play
// position every 5 ms and re-renders each chunk as soon as the device has left it, with
// the tick-and-mix routine of render.h. The ring is thus always about 2 s ahead of what
// is heard. Each Engine has its own device, ring and thread (WaveOutputState).
//
// Threads: the caller of open/start/stop/close (the demo thread) and the output thread.
// They hand the engine's song over through three atomic flags (stopRequested, rendering,
// threadExited), without locks: while the thread exists only it runs the player and the
// mixer. The caller waits for the thread only on a condition variable (its first poll)
// and by joining it (stop), never by spinning. The output thread never allocates and
// never blocks except in the device's position query and the 5 ms sleep.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "music/xm_module.h"
#include "platform/platform.h"

namespace music {

struct Engine;

// The device, the ring and the output thread of one engine.
struct WaveOutputState {
    platform::WaveOut* device = nullptr;
    platform::WaveHeader header;
    std::int16_t* ring = nullptr;       // the PCM ring, ringBytes long
    std::uint32_t ringBytes = 0;
    bool ringQueued = false;            // the device holds the ring (written, not yet reset)
    bool headerPrepared = false;
    void* mixAllocation = nullptr;
    float* mixBuffer = nullptr;         // ring frames x 2 floats, 16-byte aligned
    std::int32_t chunkFrames = 0;       // sizes of the ring being played
    std::int32_t ringFrames = 0;
    std::int32_t chunkCount = 0;
    std::int32_t chunkIndex = 0;        // the next chunk to render
    bool playing = false;               // the output thread plays the engine's song
    std::thread thread;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> rendering{false};
    std::atomic<bool> threadExited{true};
    // Set (under pollMutex) once the output thread has taken the first play position.
    std::mutex pollMutex;
    std::condition_variable pollSeen;
    bool firstPollDone = false;
};

// Opens the default device at `rate` for `engine` (closing its previous one first) and
// makes the engine's output state ready. False when the device cannot be opened.
bool openWaveDevice(Engine& engine, std::int32_t rate);

// Stops any playback, then resets and closes the engine's device; harmless when none
// is open.
void closeWaveDevice(Engine& engine);

// Plays `module` from its beginning on `engine` (its song from then on): renders the
// whole ring, queues it on the device, starts the output thread. False for no module or
// no open device.
bool startPlayback(Engine& engine, std::shared_ptr<const XmModule> module);

// Stops the engine's output thread and releases the mix buffer; the ring keeps looping
// on the device until closeWaveDevice. A second call does nothing more.
void stopPlayback(Engine& engine);

// Renders the chunk at the engine's chunk index into the ring and advances the index.
void renderChunk(Engine& engine);

// The module the engine is playing, or null.
const XmModule* playingModule(const Engine& engine);

// The next chunk the engine will render (for tests).
std::int32_t nextChunkIndex(const Engine& engine);

// The chunk the device is playing for a play position in bytes (frames of 4 bytes).
std::int32_t playingChunk(std::uint64_t bytes, std::int32_t ringFrames, std::int32_t chunkFrames);

}  // namespace music
