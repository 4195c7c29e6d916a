// Wave output (see wave_output.h).
#include "music/wave_output.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "music/render.h"
#include "music/xm_file.h"
#include "music/xm_player.h"
#include "platform/platform.h"

namespace music {

namespace {

constexpr std::uint32_t kPollMilliseconds = 5;   // the output thread's polling period
constexpr std::uint32_t kStopPollMilliseconds = 50;
constexpr std::uint32_t kBytesPerFrame = 4;      // 16-bit stereo
constexpr std::uint32_t kLoopForever = 0xFFFFFFFFu;

// The process-wide output state: one device, one playing player.
platform::WaveOut* device = nullptr;
platform::WaveHeader header;
std::int16_t* ring = nullptr;        // the PCM ring, ringBytes long
std::uint32_t ringBytes = 0;
bool ringQueued = false;             // the device holds the ring (written, not yet reset)
bool headerPrepared = false;
void* mixAllocation = nullptr;
float* mixBuffer = nullptr;          // ring frames x 2 floats, 16-byte aligned
std::int32_t playChunkFrames = 0;    // sizes of the ring being played
std::int32_t playRingFrames = 0;
std::int32_t playChunkCount = 0;
std::int32_t chunkIndex = 0;
XmPlayer* current = nullptr;
std::thread outputThreadHandle;
std::atomic<bool> stopRequested{false};
std::atomic<bool> rendering{false};
std::atomic<bool> threadExited{true};
std::atomic<bool> threadPolled{false};  // the output thread has asked for the position once

// The output thread: re-renders every chunk the device has left, then sleeps 5 ms.
void outputThread() {
    threadExited = false;
    while (!stopRequested) {
        std::uint64_t bytes = 0;
        const platform::MmResult result = device->getPosition(&bytes);
        if (!threadPolled) {
            threadPolled = true;
            threadPolled.notify_all();
        }
        if (result == platform::MMSYSERR_NOERROR) {
            const std::int32_t playing = playingChunk(bytes, playRingFrames, playChunkFrames);
            while (chunkIndex != playing) {
                rendering = true;
                renderChunk();
                rendering = false;
            }
        }
        platform::current().sleep(kPollMilliseconds);
    }
    threadExited = true;
}

// Releases the mix buffer.
void releaseMixBuffer() {
    std::free(mixAllocation);
    mixAllocation = nullptr;
    mixBuffer = nullptr;
}

}  // namespace

// The chunk under a play position.
std::int32_t playingChunk(std::uint64_t bytes, std::int32_t ringFramesCount, std::int32_t chunkFramesCount) {
    if (ringFramesCount <= 0 || chunkFramesCount <= 0) return 0;
    const std::uint64_t frames = bytes / kBytesPerFrame;
    return static_cast<std::int32_t>((frames % static_cast<std::uint64_t>(ringFramesCount)) /
                                     static_cast<std::uint64_t>(chunkFramesCount));
}

// Opens the device and prepares the output state.
bool openWaveDevice(std::int32_t rate) {
    if (!fileCallbacksInstalled()) return false;
    closeWaveDevice();
    if (rate < 1000 || rate > 384000) return false;
    platform::WaveFormat format;
    format.formatTag = platform::WAVE_FORMAT_PCM;
    format.channels = 2;
    format.samplesPerSec = static_cast<std::uint32_t>(rate);
    format.avgBytesPerSec = static_cast<std::uint32_t>(rate) * kBytesPerFrame;
    format.blockAlign = kBytesPerFrame;
    format.bitsPerSample = 16;
    format.extraSize = 0;
    platform::WaveOut* opened = nullptr;
    if (platform::current().waveOutOpen(&opened, platform::WAVE_MAPPER, &format) != platform::MMSYSERR_NOERROR ||
        opened == nullptr) {
        return false;
    }
    device = opened;
    prepareOutput(rate);
    return true;
}

// Stops playback, then silences and closes the device.
void closeWaveDevice() {
    // The output thread polls the device: it must be gone before the device is.
    if (current != nullptr) stopPlayback(current);
    if (device != nullptr) {
        device->reset();
        device->close();
        device = nullptr;
    }
    // Only now that the device is closed can nothing read the ring any more.
    std::free(ring);
    ring = nullptr;
    ringBytes = 0;
    ringQueued = false;
    headerPrepared = false;
    header = platform::WaveHeader{};
}

// Renders the ring from the song's start, queues it and starts the output thread.
bool startPlayback(XmPlayer* player) {
    if (player == nullptr) return false;
    stopPlayback(player);
    if (device == nullptr) return false;
    resetSong(player);
    current = player;

    playChunkFrames = chunkFrames();
    playRingFrames = ringFrames();
    playChunkCount = chunkCount();
    const std::uint32_t bytes = static_cast<std::uint32_t>(playRingFrames) * kBytesPerFrame;
    // A ring still queued from an earlier playback would keep the device busy for ever
    // (it loops without end): reset the device so the new ring is the one heard.
    if (ringQueued) {
        device->reset();
        ringQueued = false;
    }
    if (ring == nullptr || ringBytes != bytes) {
        std::free(ring);
        ring = static_cast<std::int16_t*>(std::calloc(bytes, 1));
        ringBytes = ring != nullptr ? bytes : 0;
    } else {
        std::memset(ring, 0, bytes);
    }
    const std::size_t mixBytes = static_cast<std::size_t>(playRingFrames) * 2 * sizeof(float) + 256;
    mixAllocation = std::malloc(mixBytes);
    if (ring == nullptr || mixAllocation == nullptr) {
        releaseMixBuffer();
        current = nullptr;
        return false;
    }
    mixBuffer = reinterpret_cast<float*>((reinterpret_cast<std::uintptr_t>(mixAllocation) + 15) & ~std::uintptr_t{15});

    header = platform::WaveHeader{};
    header.data = ring;
    header.bufferLength = bytes;
    header.flags = platform::WHDR_BEGINLOOP | platform::WHDR_ENDLOOP;
    header.loops = kLoopForever;
    device->prepareHeader(&header);
    headerPrepared = true;

    chunkIndex = 0;
    do {
        renderChunk();
    } while (chunkIndex != 0);

    device->write(&header);
    ringQueued = true;
    stopRequested = false;
    // Marked before the thread exists, so that a stop right after this start waits for it.
    threadExited = false;
    threadPolled = false;
    outputThreadHandle = std::thread(outputThread);
    // Returns once the thread has taken the first play position: from then on it follows
    // the device. (A device on a virtual clock keeps in step only with a thread that
    // polls; a clock moved before the first poll would play chunks nobody re-rendered.)
    threadPolled.wait(false);
    return true;
}

// Renders the next chunk of the ring.
void renderChunk() {
    if (current == nullptr || mixBuffer == nullptr || ring == nullptr || playChunkCount <= 0) return;
    const std::int32_t c = chunkIndex;
    const std::size_t offset = static_cast<std::size_t>(c) * playChunkFrames * 2;
    renderFrames(current, mixBuffer + offset, ring + offset, playChunkFrames);
    chunkIndex = c + 1 == playChunkCount ? 0 : c + 1;
}

// Stops the output thread and takes the player back.
bool stopPlayback(XmPlayer* player) {
    if (player == nullptr) return false;
    stopRequested = true;
    while (rendering) platform::current().sleep(1);
    if (outputThreadHandle.joinable()) {
        while (!threadExited) platform::current().sleep(kStopPollMilliseconds);
        outputThreadHandle.join();
    }
    releaseMixBuffer();
    if (header.data != nullptr && headerPrepared && device != nullptr) {
        device->unprepareHeader(&header);
        header.flags &= ~platform::WHDR_PREPARED;
        headerPrepared = false;
    }
    current = nullptr;
    return true;
}

// The player being played.
XmPlayer* currentPlayer() { return current; }

// The next chunk the output will render.
std::int32_t nextChunkIndex() { return chunkIndex; }

}  // namespace music
