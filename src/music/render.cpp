// Rendering (see render.h).
#include "music/render.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "music/engine.h"
#include "music/mixer.h"
#include "music/xm_player.h"

namespace music {

namespace {
constexpr std::int32_t kChunkMilliseconds = 20;
}  // namespace

// Chunk of about 20 ms, a multiple of 4 frames.
std::int32_t chunkFrames(const Engine& engine) { return (engine.rate * kChunkMilliseconds / 1000 + 3) & ~3; }

// Frames of the ring: two seconds' worth of 20 ms chunks.
std::int32_t ringFrames(const Engine& engine) { return (1000 / kChunkMilliseconds) * chunkFrames(engine) * 2; }

// Chunks in the ring.
std::int32_t chunkCount(const Engine& engine) { return ringFrames(engine) / chunkFrames(engine); }

// Output state for a rate, with no device.
bool prepareOutput(Engine& engine, std::int32_t rate) {
    if (rate < kMinRate || rate > kMaxRate) return false;
    engine.rate = rate;
    clearVoices(engine);
    return true;
}

// The tick-and-mix routine.
void renderFrames(Engine& engine, float* mix, std::int16_t* pcm, std::int32_t frames,
                  const TickObserver* observer, std::int64_t firstFrame) {
    if (engine.module == nullptr || frames <= 0) return;
    std::fill(mix, mix + 2 * static_cast<std::size_t>(frames), 0.0f);
    SongState& song = engine.song;
    std::int32_t left = song.samplesLeftInTick;
    std::int32_t done = 0;
    while (done < frames) {
        if (left <= 0) {
            const bool rowTick = song.tick == 0;
            processTick(engine);
            left = song.samplesPerTick;
            if (observer != nullptr && observer->onTick != nullptr) {
                observer->onTick(observer->context, engine, firstFrame + done, rowTick);
            }
        }
        const std::int32_t n = std::min(left, frames - done);
        mixVoices(engine, mix + 2 * static_cast<std::size_t>(done), n);
        done += n;
        left -= n;
    }
    song.samplesLeftInTick = left;
    convertToPcm(pcm, mix, frames);
}

// Resets the song and the buffered chunk.
bool OfflineRenderer::start(Engine& engine, std::shared_ptr<const XmModule> module, const TickObserver* observer) {
    if (module == nullptr) return false;
    engine_ = &engine;
    observed_ = observer != nullptr;
    if (observer != nullptr) observer_ = *observer;
    chunkSize_ = chunkFrames(engine);
    mix_.assign(2 * static_cast<std::size_t>(chunkSize_), 0.0f);
    chunk_.assign(2 * static_cast<std::size_t>(chunkSize_), 0);
    chunkUsed_ = chunkSize_;  // nothing buffered
    chunksRendered_ = 0;
    handedOut_ = 0;
    startSong(engine, std::move(module));
    return true;
}

// Hands out frames, rendering a new chunk whenever the buffered one is used up.
void OfflineRenderer::render(std::int16_t* pcm, std::int64_t frames) {
    if (engine_ == nullptr) return;
    while (frames > 0) {
        if (chunkUsed_ == chunkSize_) {
            renderFrames(*engine_, mix_.data(), chunk_.data(), chunkSize_, observed_ ? &observer_ : nullptr,
                         chunksRendered_ * chunkSize_);
            ++chunksRendered_;
            chunkUsed_ = 0;
        }
        const std::int32_t n = static_cast<std::int32_t>(std::min<std::int64_t>(frames, chunkSize_ - chunkUsed_));
        std::memcpy(pcm, chunk_.data() + 2 * static_cast<std::size_t>(chunkUsed_), 4 * static_cast<std::size_t>(n));
        pcm += 2 * static_cast<std::size_t>(n);
        chunkUsed_ += n;
        frames -= n;
        handedOut_ += n;
    }
}

}  // namespace music
