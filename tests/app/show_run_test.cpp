// The whole show on the headless platform with a virtual clock: its first seconds, a
// window closed during loading, and the run to its natural end, twice, frame for frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/demo.h"
#include "app/entry.h"
#include "app/scenes.h"
#include "app/show.h"
#include "app/startup.h"
#include "assets/bmp.h"
#include "assets/resource_store.h"
#include "fx/colour_tables.h"
#include "gfx/logger.h"
#include "music/music.h"
#include "music/wave_output.h"
#include "platform/headless/headless_platform.h"
#include "show_fixture.h"
#include "support/captured_log.h"

using namespace platform;

namespace {

// One presented frame, reduced: its clock, a hash of its pixels and the ramp's top.
struct FrameRecord {
    double t;
    std::uint64_t hash;
    int rampTop;
    bool grey;        // every pixel a grey
    bool endLogo;     // the end logo at level 30, pixel for pixel
};

// The top of the ramp the display applies for `percent` of the stored identity ramp.
int scaledTop(int percent) { return static_cast<int>(static_cast<double>(65535u * percent) * 0.01); }

std::uint64_t fnv1a(const std::uint16_t* pixels, int width, int height, int pitch, const GammaRamp& ramp) {
    std::uint64_t h = 1469598103934665603ull;
    auto add = [&h](std::uint16_t v) {
        h = (h ^ (v & 0xFF)) * 1099511628211ull;
        h = (h ^ (v >> 8)) * 1099511628211ull;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) add(pixels[y * pitch + x]);
    }
    for (int i = 0; i < 256; ++i) add(ramp.red[i]);
    return h;
}

class ShowRun : public ::testing::Test {
protected:
    void TearDown() override { setCurrent(nullptr); }
    std::string log() const { return capturedLog.text(); }
    CapturedLog capturedLog;

    // Runs the show at `fps` frames a second of virtual clock; `onFrame` sees each
    // record and may end the show early by returning false (Escape).
    int run(HeadlessPlatform& platform, int fps, std::vector<FrameRecord>* frames,
            const std::function<bool(const FrameRecord&)>& onFrame = nullptr) {
        // The end logo as the show draws it: level 30 of its shades. The show's own copy
        // belongs to its demo thread.
        setCurrent(&platform);
        BmpImage endLogo;
        loadBmp("IDB_ENDLOGO", &endLogo, programInstance());
        std::vector<std::uint16_t> endShades(kShadeTableSize);
        buildShadeTable(endLogo, endShades.data());
        platform.setCaptureHook([&](const std::uint16_t* pixels, int width, int height, int pitch,
                                    const GammaRamp& ramp) {
            FrameRecord r{};
            r.t = static_cast<double>(platform.frameIndex()) / fps;
            r.hash = fnv1a(pixels, width, height, pitch, ramp);
            r.rampTop = ramp.red[255];
            r.grey = true;
            r.endLogo = endLogo.pixels != nullptr;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const std::uint16_t c = pixels[y * pitch + x];
                    if (!isGrey(c)) r.grey = false;
                    if (r.endLogo && c != endShades[30 * 256 + endLogo.pixels[y * width + x]]) r.endLogo = false;
                }
            }
            frames->push_back(r);
            if (onFrame && !onFrame(r)) platform.pressEscape();
            platform.advanceFrame(fps);
        });
        const int status = runDemo(platform, DemoOptions{});
        freeBmp(&endLogo);
        return status;
    }
    static std::size_t at(const std::string& text, const char* line) { return text.find(std::string(line) + "\n"); }
};

}  // namespace

TEST_F(ShowRun, FirstSecondsShowOnlySparksAndScratchesOnBlack) {
    HeadlessConfig config;
    config.virtualClock = true;
    config.waveOutFails = true;
    HeadlessPlatform platform(config);
    std::vector<FrameRecord> frames;
    EXPECT_EQ(run(platform, 10, &frames, [](const FrameRecord& r) { return r.t < 17.9; }), 0);
    ASSERT_GE(frames.size(), 180u);
    for (const FrameRecord& r : frames) {
        EXPECT_TRUE(r.grey) << "t = " << r.t;
        EXPECT_EQ(r.rampTop, 65535) << "t = " << r.t;
    }
    EXPECT_EQ(frames[0].t, 0.0);
    EXPECT_NE(log().find("main: user pressed esc. terminating ...\n"), std::string::npos);
}

TEST_F(ShowRun, WindowClosedDuringLoadingDrawsNoFrame) {
    HeadlessConfig config;
    config.virtualClock = true;
    config.recordAudio = true;
    HeadlessPlatform platform(config);
    setCurrent(&platform);
    GfxLib library(windowProc);
    InterfaceDescriptor d = demoDescriptor({});
    ASSERT_EQ(library.init(&d), GfxInitResult::Ok);
    gfx = &library;

    // The window procedure saw the close while the demo thread was loading.
    demoRunning = true;
    Music tune;
    const std::unique_ptr<const show::ShowAssets> assets = demoStartup(tune);
    windowProc(library.window, WM_CLOSE, 0, 0);
    ASSERT_FALSE(demoRunning);
    demoMain(*assets, tune);

    EXPECT_EQ(platform.presentCount(), 0);
    const std::string text = log();
    EXPECT_LT(at(text, "demo runlevel: 2"), at(text, "demo runlevel: switch to 0"));
    EXPECT_EQ(at(text, "main: user pressed esc. terminating ..."), std::string::npos);
    // The tune was started: its ring is on the device, which plays it as the clock
    // moves. And stopped: no player is playing, nothing re-renders the ring.
    ASSERT_NE(tune.module(), nullptr);
    EXPECT_EQ(music::playingModule(tune.engine()), nullptr);
    const std::int32_t chunk = music::nextChunkIndex(tune.engine());
    platform.setCounter(config.virtualFrequency);
    EXPECT_FALSE(platform.recordedAudio().empty());
    EXPECT_EQ(music::nextChunkIndex(tune.engine()), chunk);
    EXPECT_EQ(platform.lockstepTimeouts(), 0);

    demoCleanup(tune);
    gfx = nullptr;
    library.shutdown();
}

// Each frame of a run to the natural end as the timeline has it: one frame per step of
// the clock up to the first one past 158 s, the ramp of each scene, the end logo only at
// the end, and a log of a show that ended by itself.
void expectWholeShow(const std::vector<FrameRecord>& frames, int fps, const std::string& log) {
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(158 * fps + 2));
    EXPECT_EQ(frames.back().t, static_cast<double>(158 * fps + 1) / fps);
    // A frame's clock decides the switch after the frame is drawn, so the scene of a
    // frame follows from the clock of the one before.
    const double fadeStart = static_cast<double>(142.7f);
    const double starEnd = static_cast<double>(146.7f);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const FrameRecord& r = frames[i];
        const double before = frames[i - 1].t;
        SCOPED_TRACE("t = " + std::to_string(r.t));
        if (before <= 73.0) {
            EXPECT_EQ(r.rampTop, 65535);
            if (r.t < 18.0) {
                EXPECT_TRUE(r.grey);
            }
        } else if (before <= 128.0) {
            EXPECT_GE(r.rampTop, scaledTop(90));
            EXPECT_LE(r.rampTop, scaledTop(99));
        } else if (before <= starEnd) {
            EXPECT_EQ(r.rampTop, scaledTop(r.t > fadeStart ? show::fadeOutPercent(r.t) : 100));
            EXPECT_FALSE(r.endLogo);
        } else {
            EXPECT_EQ(r.rampTop, scaledTop(show::fadeInPercent(r.t)));
            EXPECT_TRUE(r.endLogo);
        }
    }
    const auto at = [&log](const char* line) { return log.find(std::string(line) + "\n"); };
    EXPECT_LT(at("demo runlevel: 1"), at("demo runlevel: 2"));
    EXPECT_LT(at("demo runlevel: 2"), at("demo runlevel: switch to 0"));
    EXPECT_LT(at("demo runlevel: switch to 0"), at("shutting down graphics library ..."));
    EXPECT_EQ(at("main: user pressed esc. terminating ..."), std::string::npos);
}

TEST_F(ShowRun, RunsToItsNaturalEndTwiceWithIdenticalFrames) {
    constexpr int kFps = 5;
    std::vector<FrameRecord> first;
    std::vector<FrameRecord> second;
    for (std::vector<FrameRecord>* frames : {&first, &second}) {
        HeadlessConfig config;
        config.virtualClock = true;
        HeadlessPlatform platform(config);
        ASSERT_EQ(run(platform, kFps, frames), 0);
        EXPECT_EQ(platform.lockstepTimeouts(), 0);
    }
    expectWholeShow(first, kFps, log());
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(first[i].hash, second[i].hash) << "frame " << i << " at t = " << first[i].t;
    }
}

// The whole show with all its threads (the window thread, the demo thread, the tune's
// audio thread in step with the clock) at one frame a second of virtual clock: the run
// the ThreadSanitizer part makes, so every hand-over of a full show is checked in a
// fraction of the frames. The start, the tune handed to the audio thread and back at
// each stop, every scene switch, the end logo stopping the music and ending the show by
// itself, and the window thread woken at the end.
TEST_F(ShowRun, WholeShowOnItsThreadsAtOneFrameASecond) {
    constexpr int kFps = 1;
    HeadlessConfig config;
    config.virtualClock = true;
    config.recordAudio = true;
    // Each step of the clock waits for the audio thread to render what the step played.
    // Under a sanitizer on a busy machine that thread can be kept waiting for seconds:
    // the limit is generous, so only a thread that never comes back counts.
    config.lockstepTimeoutMs = 120'000;
    HeadlessPlatform platform(config);
    std::vector<FrameRecord> frames;
    ASSERT_EQ(run(platform, kFps, &frames), 0);
    EXPECT_EQ(platform.lockstepTimeouts(), 0);
    expectWholeShow(frames, kFps, log());

    // The device played the tune for the whole clock: 44100 frames of 4 bytes a second
    // from the first frame to the last step, and it was not silence.
    const std::vector<std::uint8_t>& sound = platform.recordedAudio();
    EXPECT_GE(sound.size(), static_cast<std::size_t>(158) * 44100 * 4);
    EXPECT_TRUE(std::any_of(sound.begin(), sound.end(), [](std::uint8_t b) { return b != 0; }));
}
