// waveOut for the win32 backend: one device, one looping WAVEHDR of our own that
// mirrors the program's WaveHeader (the Windows header is 48 bytes on 64-bit Windows,
// so it is never the program's record itself).
#include <cstdio>

#include "platform/win32/win32_internal.h"

namespace platform::win32 {

namespace {

class Win32WaveOut final : public WaveOut {
public:
    Win32WaveOut(HWAVEOUT device, std::uint32_t blockAlign) : device_(device), blockAlign_(blockAlign) {}

    MmResult prepareHeader(WaveHeader* header) override {
        if (header == nullptr) return MMSYSERR_INVALPARAM;
        real_ = WAVEHDR{};
        real_.lpData = static_cast<LPSTR>(header->data);
        real_.dwBufferLength = header->bufferLength;
        real_.dwFlags = header->flags & (WHDR_BEGINLOOP | WHDR_ENDLOOP);
        real_.dwLoops = header->loops;
        const MMRESULT result = waveOutPrepareHeader(device_, &real_, sizeof real_);
        header_ = header;
        mirrorFlags();
        return result;
    }

    // Only the header prepared last is known to the device: any other is unprepared.
    MmResult write(WaveHeader* header) override {
        if (header == nullptr) return MMSYSERR_INVALPARAM;
        if (header != header_) return WAVERR_UNPREPARED;
        lastPosition_ = 0;
        wraps_ = 0;
        const MMRESULT result = waveOutWrite(device_, &real_, sizeof real_);
        mirrorFlags();
        return result;
    }

    // The 32-bit byte position widened to 64 bits across its wrap-around.
    MmResult getPosition(std::uint64_t* bytes) override {
        if (bytes == nullptr) return MMSYSERR_INVALPARAM;
        MMTIME time{};
        time.wType = TIME_BYTES;
        const MMRESULT result = waveOutGetPosition(device_, &time, sizeof time);
        if (result != MMSYSERR_NOERROR) return result;
        std::uint32_t position = time.u.cb;
        if (time.wType == TIME_SAMPLES) position = time.u.sample * blockAlign_;  // a driver may answer in samples
        if (position < lastPosition_) ++wraps_;
        lastPosition_ = position;
        *bytes = (wraps_ << 32) | position;
        mirrorFlags();  // a buffer that has played out shows WHDR_DONE from here on
        return MMSYSERR_NOERROR;
    }

    MmResult unprepareHeader(WaveHeader* header) override {
        if (header == nullptr || header != header_) return MMSYSERR_INVALPARAM;
        const MMRESULT result = waveOutUnprepareHeader(device_, &real_, sizeof real_);
        mirrorFlags();
        return result;
    }

    MmResult reset() override {
        const MMRESULT result = waveOutReset(device_);
        lastPosition_ = 0;
        wraps_ = 0;
        mirrorFlags();
        return result;
    }

    MmResult close() override {
        const MMRESULT result = waveOutClose(device_);
        if (result == MMSYSERR_NOERROR) delete this;
        return result;
    }

private:
    ~Win32WaveOut() override = default;

    // The device's flags (prepared, done) as the program's header shows them.
    void mirrorFlags() {
        if (header_ != nullptr) header_->flags = real_.dwFlags;
    }

    HWAVEOUT device_;
    std::uint32_t blockAlign_;
    WAVEHDR real_{};
    WaveHeader* header_ = nullptr;
    std::uint32_t lastPosition_ = 0;
    std::uint64_t wraps_ = 0;
};

}  // namespace

MmResult openWaveOut(std::uint32_t deviceId, const WaveFormat& format, WaveOut** device) {
    WAVEFORMATEX real{};
    real.wFormatTag = format.formatTag;
    real.nChannels = format.channels;
    real.nSamplesPerSec = format.samplesPerSec;
    real.nAvgBytesPerSec = format.avgBytesPerSec;
    real.nBlockAlign = format.blockAlign;
    real.wBitsPerSample = format.bitsPerSample;
    real.cbSize = format.extraSize;
    HWAVEOUT opened = nullptr;
    const MMRESULT result = waveOutOpen(&opened, deviceId, &real, 0, 0, CALLBACK_NULL);
    if (result != MMSYSERR_NOERROR) {
        std::fprintf(stderr, "miral: no sound device (waveOutOpen: error %u); the show runs silent\n",
                     static_cast<unsigned>(result));
        return result;
    }
    *device = new Win32WaveOut(opened, format.blockAlign);
    return MMSYSERR_NOERROR;
}

}  // namespace platform::win32
