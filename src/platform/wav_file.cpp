// WAV files; see wav_file.h.
#include "platform/wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/output_file.h"

namespace platform {

namespace {

// Writes the low 16 bits little-endian, as RIFF requires.
void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// A failed fwrite need not set errno, so 0 gets a generic text.
std::string reasonOf(int error) { return error != 0 ? std::strerror(error) : "write error"; }

}  // namespace

void makeWavHeader(std::uint8_t* header, const WaveFormat& format, std::uint32_t dataBytes) {
    // The RIFF size counts everything after its own field; a streaming size stays unknown.
    const std::uint32_t riffBytes =
        dataBytes >= kWavMaxDataBytes ? kWavUnknownSize : static_cast<std::uint32_t>(kWavHeaderBytes - 8 + dataBytes);
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, riffBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    // The "fmt " chunk of plain PCM is 16 bytes.
    put32(header + 16, 16);
    put16(header + 20, format.formatTag);
    put16(header + 22, format.channels);
    put32(header + 24, format.samplesPerSec);
    put32(header + 28, format.avgBytesPerSec);
    put16(header + 32, format.blockAlign);
    put16(header + 34, format.bitsPerSample);
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, dataBytes);
}

WaveFormat stereo16Format(std::uint32_t rate) {
    WaveFormat format;
    format.samplesPerSec = rate;
    // Four bytes per frame, two channels of two bytes each: 44100 frames a second give 176400
    // bytes.
    format.avgBytesPerSec = rate * 4;
    return format;
}

// Every field is reset, so one writer can write several files in turn.
bool WavWriter::begin(std::FILE* file, const WaveFormat& format, bool seekable, std::uint32_t dataBytes) {
    file_ = file;
    format_ = format;
    seekable_ = seekable;
    announced_ = dataBytes;
    written_ = 0;
    std::uint8_t header[kWavHeaderBytes];
    makeWavHeader(header, format, dataBytes);
    return std::fwrite(header, 1, sizeof header, file) == sizeof header;
}

bool WavWriter::write(const void* bytes, std::size_t count) {
    if (count == 0) return true;
    if (std::fwrite(bytes, 1, count, file_) != count) return false;
    written_ += count;
    return true;
}

bool WavWriter::finish() {
    // More than 4 GiB written clamps to 0xFFFFFFFF, the streaming size.
    const std::uint32_t size = static_cast<std::uint32_t>(std::min<std::uint64_t>(written_, kWavUnknownSize));
    // The header is rewritten only when the size differs from the one announced in begin: 1000
    // announced and 1000 written need no seek, and a stream that cannot seek keeps its first
    // header.
    if (seekable_ && size != announced_) {
        std::uint8_t header[kWavHeaderBytes];
        makeWavHeader(header, format_, size);
        if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, file_) != sizeof header) {
            return false;
        }
    }
    return std::fflush(file_) == 0;
}

bool writeWavTo(const std::string& path, bool seekable, const std::uint8_t* bytes, std::size_t count,
                const WaveFormat& format, std::string* error) {
    std::string ignored;
    if (error == nullptr) error = &ignored;
    // Checked before the file is opened, so an oversized sound creates nothing.
    if (count > kWavMaxDataBytes) {
        *error = "the sound does not fit in a WAV file (4 GiB at most)";
        return false;
    }
    // Cleared so that a failure that sets no errno reads as the generic text.
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        *error = reasonOf(errno);
        return false;
    }
    WavWriter writer;
    bool ok = writer.begin(file, format, seekable, static_cast<std::uint32_t>(count)) && writer.write(bytes, count) &&
              writer.finish();
    // errno is saved before fclose can change it; a failed close replaces the reason only when the
    // writes themselves succeeded, so the first failure is the one reported.
    int saved = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) *error = reasonOf(saved);
    return ok;
}

bool writeWavFile(const std::string& path, const std::uint8_t* bytes, std::size_t count, const WaveFormat& format,
                  std::string* error) {
    std::string ignored;
    if (error == nullptr) error = &ignored;
    OutputFile file;
    // A direct output (pipe or device) cannot be sought in, so the header cannot be patched there.
    // The OutputFile is committed only after the whole WAV was written.
    return file.create(path, error) && writeWavTo(file.path(), !file.direct(), bytes, count, format, error) &&
           file.commit(error);
}

}  // namespace platform
