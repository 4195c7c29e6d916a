// Wave output: the platform's waveform-audio device and the audio output thread.
//
// The device is opened for 16-bit stereo PCM and keeps one looping ring of 100 chunks
// (about 2 s) queued for the whole playback. startPlayback renders the whole ring on
// the calling thread, queues it, and starts the output thread, which polls the play
// position every 5 ms and re-renders each chunk as soon as the device has left it, with
// the tick-and-mix routine of render.h. The ring is thus always about 2 s ahead of what
// is heard.
//
// Threads: the caller of open/start/stop/close (the demo thread) and the output thread.
// They hand the player over through three atomic flags (stopRequested, rendering,
// threadExited), without locks: while the thread exists only it runs the player and the
// mixer. The output thread never allocates and never blocks except in the device's
// position query and the 5 ms sleep.
#pragma once

#include <cstdint>

#include "music/xm_module.h"

namespace music {

// Opens the default device at `rate` (closing a previous one first) and makes the
// output state ready. False when the file callbacks are not all installed (the device
// is then not touched), or the device cannot be opened.
bool openWaveDevice(std::int32_t rate);

// Stops any playback, then resets and closes the device; harmless when none is open.
void closeWaveDevice();

// Restarts `player` from its beginning: renders the whole ring, queues it on the
// device, starts the output thread. False for no player or no open device.
bool startPlayback(XmPlayer* player);

// Stops the output thread and releases the mix buffer; the ring keeps looping on the
// device until closeWaveDevice. False for no player; a second call does nothing more.
bool stopPlayback(XmPlayer* player);

// Renders the chunk at the chunk index into the ring and advances the index.
void renderChunk();

// The player being played, or null.
XmPlayer* currentPlayer();

// The next chunk to render (for tests).
std::int32_t nextChunkIndex();

// The chunk the device is playing for a play position in bytes (frames of 4 bytes).
std::int32_t playingChunk(std::uint64_t bytes, std::int32_t ringFrames, std::int32_t chunkFrames);

}  // namespace music
