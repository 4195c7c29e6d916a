// Wave output (see wave_output.h).
#include "music/wave_output.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "gfx/logger.h"
#include "music/engine.h"
#include "music/render.h"
#include "music/xm_player.h"
#include "platform/platform.h"

namespace music {

namespace {

constexpr std::uint32_t kPollMilliseconds = 5;   // the output thread's polling period
constexpr std::uint32_t kBytesPerFrame = 4;      // 16-bit stereo
constexpr std::uint32_t kLoopForever = 0xFFFFFFFFu;

// Tells the starter that the first play position has been taken.
void markFirstPoll(WaveOutputState& out) {
    {
        std::lock_guard lock(out.pollMutex);
        if (out.firstPollDone) return;
        out.firstPollDone = true;
    }
    out.pollSeen.notify_all();
}

// The output thread: re-renders every chunk the device has left, then sleeps 5 ms. It
// runs at the highest priority the platform grants, so that a loaded machine does not
// leave the ring unrendered while the device plays on.
void outputThread(Engine* engine) {
    WaveOutputState& out = engine->output;
    out.threadExited = false;
    char priority[96];
    platform::current().raiseThreadPriority(priority, sizeof priority);
    logPrint(logFile, "music: output thread priority: %s", priority);
    while (!out.stopRequested) {
        std::uint64_t bytes = 0;
        const platform::MmResult result = out.device->getPosition(&bytes);
        markFirstPoll(out);
        if (result == platform::MMSYSERR_NOERROR) {
            const std::int32_t playing = playingChunk(bytes, out.ringFrames, out.chunkFrames);
            while (out.chunkIndex != playing) {
                out.rendering = true;
                renderChunk(*engine);
                out.rendering = false;
            }
        }
        platform::current().sleep(kPollMilliseconds);
    }
    out.threadExited = true;
    // A thread that never polled (stopped at once) must not leave its starter waiting.
    markFirstPoll(out);
}

// Releases the mix buffer.
void releaseMixBuffer(WaveOutputState& out) {
    std::free(out.mixAllocation);
    out.mixAllocation = nullptr;
    out.mixBuffer = nullptr;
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
bool openWaveDevice(Engine& engine, std::int32_t rate) {
    closeWaveDevice(engine);
    if (rate < kMinRate || rate > kMaxRate) return false;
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
    engine.output.device = opened;
    prepareOutput(engine, rate);
    return true;
}

// Stops playback, then silences and closes the device.
void closeWaveDevice(Engine& engine) {
    WaveOutputState& out = engine.output;
    // The output thread polls the device: it must be gone before the device is.
    if (out.playing) stopPlayback(engine);
    if (out.device != nullptr) {
        out.device->reset();
        out.device->close();
        out.device = nullptr;
    }
    // Only now that the device is closed can nothing read the ring any more.
    std::free(out.ring);
    out.ring = nullptr;
    out.ringBytes = 0;
    out.ringQueued = false;
    out.headerPrepared = false;
    out.header = platform::WaveHeader{};
}

// Renders the ring from the song's start, queues it and starts the output thread.
bool startPlayback(Engine& engine, std::shared_ptr<const XmModule> module) {
    if (module == nullptr) return false;
    stopPlayback(engine);
    WaveOutputState& out = engine.output;
    if (out.device == nullptr) return false;
    startSong(engine, std::move(module));
    out.playing = true;

    out.chunkFrames = chunkFrames(engine);
    out.ringFrames = ringFrames(engine);
    out.chunkCount = chunkCount(engine);
    const std::uint32_t bytes = static_cast<std::uint32_t>(out.ringFrames) * kBytesPerFrame;
    // A ring still queued from an earlier playback would keep the device busy for ever
    // (it loops without end): reset the device so the new ring is the one heard.
    if (out.ringQueued) {
        out.device->reset();
        out.ringQueued = false;
    }
    if (out.ring == nullptr || out.ringBytes != bytes) {
        std::free(out.ring);
        out.ring = static_cast<std::int16_t*>(std::calloc(bytes, 1));
        out.ringBytes = out.ring != nullptr ? bytes : 0;
    } else {
        std::memset(out.ring, 0, bytes);
    }
    const std::size_t mixBytes = static_cast<std::size_t>(out.ringFrames) * 2 * sizeof(float) + 256;
    out.mixAllocation = std::malloc(mixBytes);
    if (out.ring == nullptr || out.mixAllocation == nullptr) {
        releaseMixBuffer(out);
        out.playing = false;
        return false;
    }
    out.mixBuffer = reinterpret_cast<float*>((reinterpret_cast<std::uintptr_t>(out.mixAllocation) + 15) & ~std::uintptr_t{15});

    out.header = platform::WaveHeader{};
    out.header.data = out.ring;
    out.header.bufferLength = bytes;
    out.header.flags = platform::WHDR_BEGINLOOP | platform::WHDR_ENDLOOP;
    out.header.loops = kLoopForever;
    out.device->prepareHeader(&out.header);
    out.headerPrepared = true;

    out.chunkIndex = 0;
    do {
        renderChunk(engine);
    } while (out.chunkIndex != 0);

    out.device->write(&out.header);
    out.ringQueued = true;
    out.stopRequested = false;
    // Marked before the thread exists, so that a stop right after this start waits for it.
    out.threadExited = false;
    {
        std::lock_guard lock(out.pollMutex);
        out.firstPollDone = false;
    }
    out.thread = std::thread(outputThread, &engine);
    // Returns once the thread has taken the first play position: from then on it follows
    // the device. (A device on a virtual clock keeps in step only with a thread that
    // polls; a clock moved before the first poll would play chunks nobody re-rendered.)
    std::unique_lock lock(out.pollMutex);
    out.pollSeen.wait(lock, [&out] { return out.firstPollDone; });
    return true;
}

// Renders the next chunk of the ring.
void renderChunk(Engine& engine) {
    WaveOutputState& out = engine.output;
    if (!out.playing || out.mixBuffer == nullptr || out.ring == nullptr || out.chunkCount <= 0) return;
    const std::int32_t c = out.chunkIndex;
    const std::size_t offset = static_cast<std::size_t>(c) * out.chunkFrames * 2;
    renderFrames(engine, out.mixBuffer + offset, out.ring + offset, out.chunkFrames);
    out.chunkIndex = c + 1 == out.chunkCount ? 0 : c + 1;
}

// Stops the output thread and takes the song back.
void stopPlayback(Engine& engine) {
    WaveOutputState& out = engine.output;
    out.stopRequested = true;
    // The thread sees the request at its next poll, after the chunk it may be
    // rendering; joining waits for exactly that.
    if (out.thread.joinable()) out.thread.join();
    releaseMixBuffer(out);
    if (out.header.data != nullptr && out.headerPrepared && out.device != nullptr) {
        out.device->unprepareHeader(&out.header);
        out.header.flags &= ~platform::WHDR_PREPARED;
        out.headerPrepared = false;
    }
    out.playing = false;
}

// The module being played.
const XmModule* playingModule(const Engine& engine) { return engine.output.playing ? engine.module.get() : nullptr; }

// The next chunk the output will render.
std::int32_t nextChunkIndex(const Engine& engine) { return engine.output.chunkIndex; }

}  // namespace music
