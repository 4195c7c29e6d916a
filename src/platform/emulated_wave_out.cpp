// The wave output device over a backend's sound output; see emulated_wave_out.h.
#include "platform/emulated_wave_out.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace platform {

namespace {

constexpr std::uint32_t kLoopFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;

class EmulatedWaveOut final : public WaveOut {
public:
    EmulatedWaveOut(std::unique_ptr<AudioSink> sink, const WaveFormat& format)
        : sink_(std::move(sink)), blockAlign_(format.blockAlign) {}

    // Marks the header prepared; nothing is copied.
    MmResult prepareHeader(WaveHeader* header) override {
        if (header == nullptr || header->data == nullptr || header->bufferLength < blockAlign_) {
            return MMSYSERR_INVALPARAM;
        }
        std::lock_guard lock(mutex_);
        header->flags = (header->flags | WHDR_PREPARED) & ~WHDR_DONE;
        return MMSYSERR_NOERROR;
    }

    // Hands the buffer to the sink, which plays it from its start.
    MmResult write(WaveHeader* header) override {
        if (header == nullptr) return MMSYSERR_INVALPARAM;
        std::lock_guard lock(mutex_);
        if ((header->flags & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
        if (playingLocked()) return MMSYSERR_INVALPARAM;  // one buffer at a time
        queued_ = header;
        header->flags &= ~WHDR_DONE;
        ringBytes_ = header->bufferLength - header->bufferLength % blockAlign_;
        looping_ = (header->flags & kLoopFlags) == kLoopFlags;
        finalBytes_ = 0;
        sink_->start(static_cast<const std::uint8_t*>(header->data), ringBytes_, looping_);
        return MMSYSERR_NOERROR;
    }

    // The sink's count, asked without the lock: a sink may wait for its clock here, and
    // a reset from the demo thread must not wait behind it.
    MmResult getPosition(std::uint64_t* bytes) override {
        if (bytes == nullptr) return MMSYSERR_INVALPARAM;
        {
            std::lock_guard lock(mutex_);
            if (queued_ == nullptr) {
                *bytes = finalBytes_;
                return MMSYSERR_NOERROR;
            }
        }
        const std::uint64_t played = sink_->polledBytes();
        std::lock_guard lock(mutex_);
        if (!playingLocked()) {
            *bytes = finalBytes_;  // reset meanwhile, or a single pass has played out
        } else {
            *bytes = looping_ ? played : std::min<std::uint64_t>(played, ringBytes_);
        }
        return MMSYSERR_NOERROR;
    }

    MmResult unprepareHeader(WaveHeader* header) override {
        if (header == nullptr) return MMSYSERR_INVALPARAM;
        std::lock_guard lock(mutex_);
        if (header == queued_ && playingLocked()) {
            sink_->pollingStopped();
            return WAVERR_STILLPLAYING;  // a looping ring plays until reset()
        }
        header->flags &= ~WHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }

    // Silences the sink at once and forgets the buffer; the position returns to 0.
    MmResult reset() override {
        std::lock_guard lock(mutex_);
        sink_->stop();
        if (queued_ != nullptr) queued_->flags |= WHDR_DONE;
        queued_ = nullptr;
        finalBytes_ = 0;
        return MMSYSERR_NOERROR;
    }

    MmResult close() override {
        {
            std::lock_guard lock(mutex_);
            if (playingLocked()) return WAVERR_STILLPLAYING;
        }
        delete this;
        return MMSYSERR_NOERROR;
    }

private:
    ~EmulatedWaveOut() override = default;

    // Whether a buffer is queued and playing; a single pass that has played out is done
    // here (marked WHDR_DONE, its position held at its end).
    bool playingLocked() {
        if (queued_ == nullptr) return false;
        if (looping_ || sink_->playedBytes() < ringBytes_) return true;
        queued_->flags |= WHDR_DONE;
        queued_ = nullptr;
        finalBytes_ = ringBytes_;
        return false;
    }

    const std::unique_ptr<AudioSink> sink_;
    const std::uint32_t blockAlign_;
    std::mutex mutex_;
    WaveHeader* queued_ = nullptr;
    std::uint32_t ringBytes_ = 0;
    bool looping_ = false;
    std::uint64_t finalBytes_ = 0;  // the position while nothing is queued
};

}  // namespace

bool isPlayablePcm(const WaveFormat& format) {
    return format.formatTag == WAVE_FORMAT_PCM && (format.bitsPerSample == 8 || format.bitsPerSample == 16) &&
           format.channels >= 1 && format.channels <= 2 && format.samplesPerSec >= 1000 &&
           format.samplesPerSec <= 192000 && format.blockAlign == format.channels * format.bitsPerSample / 8;
}

WaveOut* createEmulatedWaveOut(std::unique_ptr<AudioSink> sink, const WaveFormat& format) {
    return new EmulatedWaveOut(std::move(sink), format);
}

}  // namespace platform
