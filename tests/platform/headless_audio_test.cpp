// The headless clock and wave device: exact virtual time, what the device plays and
// records, and the lockstep that keeps an output thread in step with a virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/headless/headless_platform.h"

using namespace platform;

namespace {

HeadlessConfig virtualConfig() {
    HeadlessConfig config;
    config.virtualClock = true;
    config.recordAudio = true;
    config.lockstepTimeoutMs = 500;
    return config;
}

// A looping ring of `frames` stereo 16-bit frames, each frame holding its index.
struct Ring {
    explicit Ring(std::uint32_t frames) : data(frames) {
        for (std::uint32_t i = 0; i < frames; ++i) data[i] = i;
        header.data = data.data();
        header.bufferLength = frames * 4;
        header.flags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
        header.loops = 0xFFFFFFFFu;
    }
    std::vector<std::uint32_t> data;
    WaveHeader header;
};

std::vector<std::uint32_t> asFrames(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint32_t> frames(bytes.size() / 4);
    std::memcpy(frames.data(), bytes.data(), frames.size() * 4);
    return frames;
}

}  // namespace

TEST(HeadlessClock, VirtualCounterIsExactPerFrame) {
    HeadlessPlatform platform(virtualConfig());
    std::int64_t frequency = 0;
    std::int64_t counter = -1;
    ASSERT_TRUE(platform.queryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency, 44'100'000);
    ASSERT_TRUE(platform.queryPerformanceCounter(&counter));
    EXPECT_EQ(counter, 0);
    // 64 fps: 689062.5 ticks a frame. Frame n is at floor(n * f / fps), never an
    // accumulation of rounded steps (which would lose half a tick a frame).
    for (int frame = 1; frame <= 701; ++frame) {
        platform.advanceFrame(64);
        ASSERT_TRUE(platform.queryPerformanceCounter(&counter));
        ASSERT_EQ(counter, static_cast<std::int64_t>(frame) * 44'100'000 / 64);
    }
    EXPECT_EQ(counter, 483'032'812);
}

TEST(HeadlessWave, OpenRefusesWithoutADeviceAndFormatsItCannotPlay) {
    HeadlessConfig failing;
    failing.waveOutFails = true;
    HeadlessPlatform noDevice(failing);
    WaveOut* device = nullptr;
    WaveFormat format;
    EXPECT_EQ(noDevice.waveOutOpen(&device, WAVE_MAPPER, &format), MMSYSERR_NODRIVER);
    EXPECT_EQ(device, nullptr);

    HeadlessPlatform platform;
    WaveFormat bad = format;
    bad.blockAlign = 3;
    EXPECT_EQ(platform.waveOutOpen(&device, WAVE_MAPPER, &bad), WAVERR_BADFORMAT);
    EXPECT_EQ(device, nullptr);
}

// Exactly the bytes the device passed, in order, from write() to reset() and not after.
TEST(HeadlessWave, RecordsWhatTheLoopingRingPlayedFromWriteUntilReset) {
    HeadlessPlatform platform(virtualConfig());
    WaveOut* device = nullptr;
    WaveFormat format;
    ASSERT_EQ(platform.waveOutOpen(&device, WAVE_MAPPER, &format), MMSYSERR_NOERROR);
    Ring ring(1000);
    ASSERT_EQ(device->prepareHeader(&ring.header), MMSYSERR_NOERROR);
    platform.setCounter(44'100'000);  // nothing is played before write()
    EXPECT_TRUE(platform.recordedAudio().empty());
    ASSERT_EQ(device->write(&ring.header), MMSYSERR_NOERROR);
    std::uint64_t position = 1;
    platform.setCounter(44'100'000 + 2'205'000);  // 50 ms: 2205 frames, two passes of the ring and a bit
    ASSERT_EQ(device->getPosition(&position), MMSYSERR_NOERROR);
    EXPECT_EQ(position, 2205u * 4);
    const std::vector<std::uint32_t> played = asFrames(platform.recordedAudio());
    ASSERT_EQ(played.size(), 2205u);
    for (std::size_t i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], i % 1000) << i;
    EXPECT_EQ(device->close(), WAVERR_STILLPLAYING);  // reset first, as with waveOut
    ASSERT_EQ(device->reset(), MMSYSERR_NOERROR);
    platform.setCounter(88'200'000);
    EXPECT_EQ(platform.recordedAudio().size(), 2205u * 4);
    EXPECT_EQ(device->unprepareHeader(&ring.header), MMSYSERR_NOERROR);
    EXPECT_EQ(device->close(), MMSYSERR_NOERROR);
}

// A small stand-in for the music's output thread: the ring holds `chunks` chunks, each
// chunk is rewritten as soon as the device has passed it with the number of the chunk
// it will be when it plays next (absolute chunk numbers), so an underrun shows as a
// chunk number out of order in the recording.
TEST(HeadlessWave, VirtualLockstepKeepsTheOutputThreadAheadOfTheClock) {
    constexpr std::uint32_t kChunkFrames = 441;  // 10 ms
    constexpr std::uint32_t kChunks = 10;        // a 100 ms ring: 6 frames of 60 fps
    HeadlessPlatform platform(virtualConfig());
    WaveOut* device = nullptr;
    WaveFormat format;
    ASSERT_EQ(platform.waveOutOpen(&device, WAVE_MAPPER, &format), MMSYSERR_NOERROR);
    std::vector<std::uint32_t> ring(kChunks * kChunkFrames);
    auto render = [&](std::uint32_t slot, std::uint32_t absolute) {
        std::fill(ring.begin() + slot * kChunkFrames, ring.begin() + (slot + 1) * kChunkFrames, absolute);
    };
    for (std::uint32_t c = 0; c < kChunks; ++c) render(c, c);
    WaveHeader header;
    header.data = ring.data();
    header.bufferLength = static_cast<std::uint32_t>(ring.size() * 4);
    header.flags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    ASSERT_EQ(device->prepareHeader(&header), MMSYSERR_NOERROR);
    ASSERT_EQ(device->write(&header), MMSYSERR_NOERROR);

    std::atomic<bool> stop{false};
    std::atomic<bool> polled{false};
    std::thread consumer([&] {
        std::uint32_t next = 0;      // next slot to render
        std::uint32_t absolute = kChunks;
        while (!stop) {
            std::uint64_t bytes = 0;
            device->getPosition(&bytes);
            polled = true;
            const auto playing = static_cast<std::uint32_t>((bytes / 4) % ring.size() / kChunkFrames);
            while (next != playing) {
                render(next, absolute++);
                next = (next + 1) % kChunks;
            }
            platform.sleep(5);  // no wall time on the consumer thread
        }
    });
    while (!polled) std::this_thread::yield();
    for (int frame = 0; frame < 300; ++frame) platform.advanceFrame(60);  // 5 s of show
    stop = true;
    consumer.join();
    EXPECT_EQ(platform.lockstepTimeouts(), 0);

    const std::vector<std::uint32_t> played = asFrames(platform.recordedAudio());
    ASSERT_EQ(played.size(), 5u * 44100);
    for (std::size_t i = 0; i < played.size(); ++i) {
        ASSERT_EQ(played[i], i / kChunkFrames) << "frame " << i;
    }
    ASSERT_EQ(device->reset(), MMSYSERR_NOERROR);
    ASSERT_EQ(device->close(), MMSYSERR_NOERROR);
}

TEST(HeadlessWave, AdvanceStopsWaitingOnceTheConsumerUnprepares) {
    HeadlessConfig config = virtualConfig();
    config.lockstepTimeoutMs = 5000;  // a wait that should not happen would be obvious
    HeadlessPlatform platform(config);
    WaveOut* device = nullptr;
    WaveFormat format;
    ASSERT_EQ(platform.waveOutOpen(&device, WAVE_MAPPER, &format), MMSYSERR_NOERROR);
    Ring ring(44100);
    ASSERT_EQ(device->prepareHeader(&ring.header), MMSYSERR_NOERROR);
    ASSERT_EQ(device->write(&ring.header), MMSYSERR_NOERROR);
    std::uint64_t position = 0;
    std::thread([&] { device->getPosition(&position); }).join();  // a consumer polled once, then left
    // Stopping: the looping ring stays queued, so Win32 refuses to unprepare it, but the
    // device no longer waits for a consumer.
    EXPECT_EQ(device->unprepareHeader(&ring.header), WAVERR_STILLPLAYING);
    // A frame that waited for the consumer would end only by the timeout, and count it.
    for (int frame = 0; frame < 10; ++frame) platform.advanceFrame(60);
    EXPECT_EQ(platform.lockstepTimeouts(), 0);
    EXPECT_EQ(platform.recordedAudio().size(), 10u * 735 * 4);  // the ring played on
    device->reset();
    device->close();
}

// The consumer's sleep blocks on the clock instead of returning at once (a consumer
// looping on it would spin): it lasts until the clock moves the position, and at most
// consumerPollMs while nothing moves.
TEST(HeadlessWave, ConsumerSleepWaitsForTheClock) {
    using Clock = std::chrono::steady_clock;
    struct Case {
        int pollMs;
        bool advance;  // the clock moves 100 ms after the sleep starts
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
    };
    const Case cases[] = {
        {300, false, std::chrono::milliseconds(250), std::chrono::milliseconds(3000)},
        {20000, true, std::chrono::milliseconds(80), std::chrono::milliseconds(10000)},
    };
    for (const Case& c : cases) {
        HeadlessConfig config = virtualConfig();
        config.consumerPollMs = c.pollMs;
        HeadlessPlatform platform(config);
        WaveOut* device = nullptr;
        WaveFormat format;
        ASSERT_EQ(platform.waveOutOpen(&device, WAVE_MAPPER, &format), MMSYSERR_NOERROR);
        Ring ring(44100);
        ASSERT_EQ(device->prepareHeader(&ring.header), MMSYSERR_NOERROR);
        ASSERT_EQ(device->write(&ring.header), MMSYSERR_NOERROR);
        std::atomic<bool> sleeping{false};
        Clock::duration slept{};
        std::thread consumer([&] {
            std::uint64_t position = 0;
            device->getPosition(&position);
            sleeping = true;
            const auto start = Clock::now();
            platform.sleep(5);
            slept = Clock::now() - start;
            device->getPosition(&position);
            platform.sleep(5);  // came back: the advance may return; ends at the reset below
        });
        while (!sleeping) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (c.advance) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            platform.advanceFrame(60);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(c.advance ? 0 : c.pollMs + 50));
        device->reset();
        consumer.join();
        EXPECT_GE(slept, c.atLeast) << c.pollMs;
        EXPECT_LT(slept, c.below) << c.pollMs;
        EXPECT_EQ(platform.lockstepTimeouts(), 0);
        device->close();
    }
}
