// The whole show against its references: played once on the headless platform with
// the virtual clock at 60 frames a second, as miral-render plays it by default, so every
// frame and every sample is the same on every run. tests/golden/show_pictures.txt holds
// one hash per second of show over the frames as the screen shows them (after the gamma
// ramp in force); tests/golden/show_sound.txt one hash per 10 s of the sound the device
// played. One changed pixel or sample changes its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/entry.h"
#include "platform/headless/headless_platform.h"
#include "platform/screen_convert.h"
#include "support/golden_file.h"

namespace {

constexpr int kFps = 60;
constexpr std::size_t kSoundBlockSeconds = 10;
constexpr std::size_t kSoundBlockBytes = kSoundBlockSeconds * 44100 * 4;  // 16-bit stereo at 44100 Hz

// One step of the 64-bit hashes. For a fixed input word it is a bijection of the state
// (xor, odd multiplier, xor-shift), and the later steps are too, so one changed word
// always gives another result, not merely very likely.
inline std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
    h = (h ^ word) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

// The hash of one frame as the screen shows it: each RGB565 pixel through the ramp's
// table (the one conversion the backends use), two pixels per word, four independent
// lanes so the multiplies overlap.
std::uint64_t hashPicture(const platform::ScreenConverter& screen, const std::uint16_t* pixels, int width,
                          int height, int pitchPixels) {
    std::uint64_t lane[4] = {1, 2, 3, 4};
    auto pair = [&screen](const std::uint16_t* p) {
        return screen.pixel(p[0]) | (std::uint64_t{screen.pixel(p[1])} << 32);
    };
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* row = pixels + static_cast<std::ptrdiff_t>(y) * pitchPixels;
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            lane[0] = mix(lane[0], pair(row + x));
            lane[1] = mix(lane[1], pair(row + x + 2));
            lane[2] = mix(lane[2], pair(row + x + 4));
            lane[3] = mix(lane[3], pair(row + x + 6));
        }
        for (; x < width; ++x) lane[0] = mix(lane[0], screen.pixel(row[x]));
    }
    std::uint64_t h = mix(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
    for (std::uint64_t l : lane) h = mix(h, l);
    return h;
}

// What one run of the show produced, reduced to its hashes.
struct ShowRecord {
    struct Second {
        int frames = 0;
        std::uint64_t hash = 0;
    };
    std::vector<Second> seconds;
    std::vector<std::uint64_t> soundBlocks;  // FNV-1a of each 10 s of bytes
    std::uint64_t soundBytes = 0;
    std::int64_t frames = 0;
    int status = -1;
    int lockstepTimeouts = 0;

    // The text of show_pictures.txt.
    std::string picturesText() const {
        std::string text =
            "# The show at 60 frames a second on the virtual clock: per second of show, the\n"
            "# frames drawn in it and a hash of them as the screen shows them (after the gamma\n"
            "# ramp in force). Regenerate on purpose only: ./run.sh golden\n";
        char line[96];
        std::snprintf(line, sizeof line, "frames %lld\n", static_cast<long long>(frames));
        text += line;
        for (std::size_t s = 0; s < seconds.size(); ++s) {
            std::snprintf(line, sizeof line, "second %zu frames %d %016" PRIx64 "\n", s, seconds[s].frames,
                          seconds[s].hash);
            text += line;
        }
        return text;
    }

    // The text of show_sound.txt.
    std::string soundText() const {
        std::string text =
            "# The sound the show played at 60 frames a second on the virtual clock (44100 Hz,\n"
            "# 16-bit stereo): per 10 s block, a hash of its bytes. Regenerate on purpose only:\n"
            "# ./run.sh golden\n";
        char line[96];
        std::snprintf(line, sizeof line, "bytes %" PRIu64 "\n", soundBytes);
        text += line;
        for (std::size_t b = 0; b < soundBlocks.size(); ++b) {
            std::snprintf(line, sizeof line, "block %zu-%zus %016" PRIx64 "\n", b * kSoundBlockSeconds,
                          (b + 1) * kSoundBlockSeconds, soundBlocks[b]);
            text += line;
        }
        return text;
    }
};

// Plays the whole show once, hashing each frame in the capture hook (on the demo
// thread, then moving the clock one frame on) and the sound as the device plays it.
ShowRecord playShow() {
    ShowRecord record;
    platform::HeadlessConfig config;
    config.virtualClock = true;
    // A loaded machine (or a sanitizer) may keep the audio thread from its turn for
    // seconds; a lockstep timeout would leave a gap in the sound, not a slower test.
    config.lockstepTimeoutMs = 60000;
    platform::HeadlessPlatform headless(config);
    auto screen = std::make_unique<platform::ScreenConverter>();

    headless.setCaptureHook([&](const std::uint16_t* pixels, int width, int height, int pitchPixels,
                                const platform::GammaRamp& ramp) {
        const std::size_t second = static_cast<std::size_t>(headless.frameIndex() / kFps);
        if (record.seconds.size() <= second) record.seconds.resize(second + 1);
        screen->setRamp(ramp);
        ShowRecord::Second& s = record.seconds[second];
        s.hash = mix(s.hash, hashPicture(*screen, pixels, width, height, pitchPixels));
        ++s.frames;
        ++record.frames;
        headless.advanceFrame(kFps);
    });
    headless.setAudioHook([&](const std::uint8_t* bytes, std::size_t count) {
        while (count > 0) {
            const std::size_t block = static_cast<std::size_t>(record.soundBytes / kSoundBlockBytes);
            const std::size_t n = std::min<std::size_t>(count, kSoundBlockBytes - record.soundBytes % kSoundBlockBytes);
            if (record.soundBlocks.size() <= block) record.soundBlocks.push_back(14695981039346656037ull);
            std::uint64_t h = record.soundBlocks[block];
            for (std::size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
            record.soundBlocks[block] = h;
            record.soundBytes += n;
            bytes += n;
            count -= n;
        }
    });
    record.status = runDemo(headless, DemoOptions{});
    record.lockstepTimeouts = headless.lockstepTimeouts();
    platform::setCurrent(nullptr);
    return record;
}

}  // namespace

TEST(ShowReference, PicturesAndSoundOfTheWholeShow) {
    const ShowRecord record = playShow();
    ASSERT_EQ(record.status, 0) << "the show failed to run";
    ASSERT_EQ(record.lockstepTimeouts, 0) << "the music fell behind the virtual clock: the sound has gaps";
    ASSERT_GT(record.frames, 0) << "the show presented no frame";
    EXPECT_TRUE(golden::matchesReference("show_pictures.txt", record.picturesText()));
    EXPECT_TRUE(golden::matchesReference("show_sound.txt", record.soundText()));
}
