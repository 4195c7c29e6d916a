// WAV files: the one writer of 16-bit PCM WAV files, used by the headless platform's
// recording, miral-render's sound and xmrender.
//
// A WAV file is a 44-byte header (RIFF, "fmt " and "data" chunks) and the PCM bytes.
// The header names the data size, so a writer that does not know it up front either
// patches the header at the end (a file it can seek in) or, on a pipe or a device,
// writes the streaming convention: both sizes 0xFFFFFFFF, which readers take as "up to
// the end of the stream". Any thread; no state beyond the writer object.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace platform {

constexpr std::size_t kWavHeaderBytes = 44;
// The size both chunk fields hold when the length is not known (streaming).
constexpr std::uint32_t kWavUnknownSize = 0xFFFFFFFFu;
// The most PCM bytes a WAV file can hold (its RIFF size is 32 bits).
constexpr std::uint64_t kWavMaxDataBytes = 0xFFFFFFFFull - (kWavHeaderBytes - 8);

// The header of a PCM WAV file of `format` holding `dataBytes` bytes of PCM
// (kWavUnknownSize: the streaming convention).
void makeWavHeader(std::uint8_t* header, const WaveFormat& format, std::uint32_t dataBytes);

// The format of 16-bit stereo PCM at `rate` frames per second.
WaveFormat stereo16Format(std::uint32_t rate);

// Writes one WAV file to an open stream, piece by piece.
class WavWriter {
public:
    // Writes the header. `seekable`: the header can be patched at the end. `dataBytes`:
    // the size when known up front, else kWavUnknownSize. False (errno set) on failure.
    bool begin(std::FILE* file, const WaveFormat& format, bool seekable, std::uint32_t dataBytes = kWavUnknownSize);
    // Appends PCM bytes. False (errno set) on failure.
    bool write(const void* bytes, std::size_t count);
    // Patches the header with the size written (seekable streams) and flushes. False
    // (errno set) on failure; the caller still closes the stream.
    bool finish();
    std::uint64_t dataBytes() const { return written_; }

private:
    std::FILE* file_ = nullptr;
    WaveFormat format_{};
    bool seekable_ = false;
    std::uint32_t announced_ = kWavUnknownSize;
    std::uint64_t written_ = 0;
};

// Writes `count` PCM bytes as a complete WAV file at `path` through an OutputFile (a
// temporary name renamed at the end, or straight into a pipe or device). False with
// the reason in `error` (when given); nothing is left under `path` then.
bool writeWavFile(const std::string& path, const std::uint8_t* bytes, std::size_t count, const WaveFormat& format,
                  std::string* error = nullptr);

// The same into a file already prepared by the caller (the temporary of an
// OutputFile, or a pipe): opened, written, closed.
bool writeWavTo(const std::string& path, bool seekable, const std::uint8_t* bytes, std::size_t count,
                const WaveFormat& format, std::string* error = nullptr);

}  // namespace platform
