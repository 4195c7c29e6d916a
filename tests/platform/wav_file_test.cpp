// WAV files: the header a file gets, with its sizes known or streamed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/wav_file.h"

using namespace platform;

namespace {

// Reads the whole file in chunks of 256 bytes; a file that cannot be opened gives an empty vector,
// which the size assertions after it then catch.
std::vector<std::uint8_t> readAll(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        std::uint8_t buffer[256];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(file);
    }
    return bytes;
}

// Little-endian 32-bit value at byte `at`; the top byte is cast first because a promoted int
// shifted left by 24 could reach the sign bit.
std::uint32_t word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

TEST(WavFile, HeaderNamesTheFormatAndTheDataThatFollows) {
    const std::vector<std::uint8_t> pcm = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::string path = ::testing::TempDir() + "wav_file_test.wav";
    std::string error;
    ASSERT_TRUE(writeWavFile(path, pcm.data(), pcm.size(), stereo16Format(44100), &error)) << error;
    const std::vector<std::uint8_t> file = readAll(path);
    // Removed before any assertion, so a failing check does not leave the file behind.
    std::remove(path.c_str());
    ASSERT_EQ(file.size(), kWavHeaderBytes + pcm.size());
    EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
    // The RIFF size counts everything after its own eight bytes: the other 36 header bytes plus
    // the 8 data bytes.
    EXPECT_EQ(word(file, 4), 36u + 8u);
    EXPECT_EQ(std::memcmp(file.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(word(file, 24), 44100u);
    // Byte rate: 44100 frames a second times 4 bytes per stereo 16-bit frame.
    EXPECT_EQ(word(file, 28), 44100u * 4);
    EXPECT_EQ(std::memcmp(file.data() + 36, "data", 4), 0);
    // The data chunk's size is exactly the 8 PCM bytes written.
    EXPECT_EQ(word(file, 40), 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + kWavHeaderBytes, file.end()), pcm);
}

// A stream that cannot be patched at the end says "up to the end of the stream".
TEST(WavFile, UnseekableStreamGetsTheStreamingSizes) {
    const std::string path = ::testing::TempDir() + "wav_file_stream.wav";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    WavWriter writer;
    const std::uint8_t pcm[4] = {9, 9, 9, 9};
    // With false as the last argument the header is not patched at finish, so both size fields
    // keep kWavUnknownSize although 4 bytes follow.
    ASSERT_TRUE(writer.begin(file, stereo16Format(22050), false));
    ASSERT_TRUE(writer.write(pcm, sizeof pcm));
    ASSERT_TRUE(writer.finish());
    std::fclose(file);
    const std::vector<std::uint8_t> bytes = readAll(path);
    std::remove(path.c_str());
    // The data still follows the header in full: the header plus the 4 bytes.
    ASSERT_EQ(bytes.size(), kWavHeaderBytes + 4);
    EXPECT_EQ(word(bytes, 4), kWavUnknownSize);
    EXPECT_EQ(word(bytes, 40), kWavUnknownSize);
    EXPECT_EQ(word(bytes, 24), 22050u);
}
