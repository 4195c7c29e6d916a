// Rendering and the wave output: chunk geometry, ticks that fall on exact frames, the
// offline render against what the device plays, start and stop, and the Music facade.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "assets/resource_store.h"
#include "music/engine.h"
#include "music/mixer.h"
#include "music/music.h"
#include "music/render.h"
#include "music/song_pass.h"
#include "music/wave_output.h"
#include "music/xm_format.h"
#include "music/xm_loader.h"
#include "music/xm_player.h"
#include "platform/headless/headless_platform.h"
#include "support/xm_builder.h"

using namespace music;
namespace xf = music::xmformat;

namespace {

// A short song with notes, slides and a tempo change: enough state to tell renders apart.
xmtest::Module songModule() {
    xmtest::Module m;
    m.channels = 3;
    m.tempo = 3;
    m.bpm = 140;
    m.orders = {0, 1};
    m.patterns = {xmtest::Pattern{}, xmtest::Pattern{}};
    m.patterns[1].rows = 16;
    xmtest::Sample pad = xmtest::loopedSample(200, 9000);
    pad.type = 2;
    m.instruments = {xmtest::simpleInstrument(xmtest::loopedSample(64)), xmtest::simpleInstrument(pad)};
    // Channel 0 plays a note every 4 rows: note 37 + row % 24, which cycles through notes 37 to
    // 57.
    for (int row = 0; row < 64; row += 4) m.cell(0, row, 0) = xmtest::note(static_cast<std::uint8_t>(37 + row % 24), 1);
    m.cell(0, 0, 1) = xmtest::note(49, 2, 0, xf::kEffectVibrato, 0x46);
    // Volume column 0x38 sets volume 0x28 = 40, and tone portamento at speed 8 slides towards note
    // 56.
    m.cell(0, 16, 1) = xmtest::note(56, 2, 0x38, xf::kEffectTonePorta, 0x08);
    m.cell(0, 32, 2) = xmtest::note(61, 1, 0x20, xf::kEffectVolumeSlide, 0x02);
    // An Fxx parameter of 0x20 or more sets the BPM, so 0x60 switches to 96 BPM from row 40.
    m.cell(0, 40, 2) = xmtest::fx(xf::kEffectSpeed, 0x60);
    // Pattern 1 opens with a key off on channel 0.
    m.cell(1, 0, 0) = xmtest::note(kNoteKeyOff, 0);
    return m;
}
// Each call builds fresh bytes, so each load yields its own module.
std::vector<std::uint8_t> songBytes() { return xmtest::build(songModule()); }

using ModulePtr = std::shared_ptr<const XmModule>;

// The module of `bytes`, which must load.
ModulePtr loaded(const std::vector<std::uint8_t>& bytes) {
    LoadReason reason;
    ModulePtr module = loadXm(bytes, &reason);
    // EXPECT rather than ASSERT: a failed load is reported, and the caller receives nullptr.
    EXPECT_NE(module, nullptr) << reason.text;
    return module;
}

// `frames` frames of `module` rendered offline from the start, in blocks of `block`.
std::vector<std::int16_t> renderOffline(const ModulePtr& module, std::int64_t frames, std::int64_t block = 1000,
                                        const PlaybackRules& rules = showRules()) {
    // Each call uses a new engine, so no state carries over between renders.
    Engine engine;
    engine.rules = rules;
    OfflineRenderer renderer;
    renderer.start(engine, module);
    std::vector<std::int16_t> pcm(2 * static_cast<std::size_t>(frames));
    // The last block is cut to what is left. For example, 100000 frames in blocks of 777 are 128
    // full blocks plus one of 544 frames.
    for (std::int64_t done = 0; done < frames; done += block) {
        // Frames are stereo, so frame `done` starts at index 2 * done.
        renderer.render(pcm.data() + 2 * done, std::min(block, frames - done));
    }
    return pcm;
}

// `frames` frames of two songs rendered from their starts on two engines, interleaved
// 1000 frames at a time.
std::pair<std::vector<std::int16_t>, std::vector<std::int16_t>> renderInterleaved(Engine& a, const ModulePtr& first,
                                                                                  Engine& b, const ModulePtr& second,
                                                                                  std::int64_t frames) {
    // The engines come from the caller, so they can be given their own rate or rules beforehand.
    // The two renderers alternate 1000-frame blocks.
    OfflineRenderer ra, rb;
    ra.start(a, first);
    rb.start(b, second);
    std::vector<std::int16_t> pa(2 * static_cast<std::size_t>(frames)), pb(pa.size());
    for (std::int64_t done = 0; done < frames; done += 1000) {
        ra.render(pa.data() + 2 * done, std::min<std::int64_t>(1000, frames - done));
        rb.render(pb.data() + 2 * done, std::min<std::int64_t>(1000, frames - done));
    }
    return {pa, pb};
}

// Installs a headless platform and an engine for the duration of a test.
struct HeadlessScope {
    platform::HeadlessPlatform platform;
    Engine engine;
    // The platform is built before it is made current, so all wave calls during the test reach it.
    explicit HeadlessScope(platform::HeadlessConfig config) : platform(config) { platform::setCurrent(&platform); }
    ~HeadlessScope() {
        // The device is closed while the platform is still current, and only then is it unset.
        closeWaveDevice(engine);
        platform::setCurrent(nullptr);
    }
};

}  // namespace

TEST(Output, ChunkAndRingSizes) {
    struct Case {
        std::int32_t rate, chunk, ring, ramp;
    } cases[] = {{44100, 884, 88400, 128}, {48000, 960, 96000, 139}, {22050, 444, 44400, 64}, {8000, 160, 16000, 23}};
    Engine engine;
    for (const Case& c : cases) {
        ASSERT_TRUE(prepareOutput(engine, c.rate));
        EXPECT_EQ(chunkFrames(engine), c.chunk) << c.rate;
        EXPECT_EQ(ringFrames(engine), c.ring) << c.rate;
        EXPECT_EQ(chunkCount(engine), 100) << c.rate;
        EXPECT_EQ(gainRamps(showRules(), engine.rate).rise, c.ramp) << c.rate;
    }
    // A rate of 0 is refused and leaves the engine at the last rate it accepted.
    EXPECT_FALSE(prepareOutput(engine, 0));
    EXPECT_EQ(engine.rate, 8000);  // a refused rate changes nothing
    EXPECT_TRUE(prepareOutput(engine, 44100));
    // The numbers fit a byte position of 4 bytes per frame. 176400 bytes are frame 44100, which is
    // chunk 44100 / 884 = 49. 353608 bytes are frame 88402, which wraps to frame 2 of the ring,
    // chunk 0.
    EXPECT_EQ(playingChunk(176400, 88400, 884), 49);
    EXPECT_EQ(playingChunk(353600 + 8, 88400, 884), 0);  // the ring loops
    EXPECT_EQ(playingChunk(353600 - 4, 88400, 884), 99);
}

TEST(Render, TicksFallEveryTickOfFramesWhateverTheBlocks) {
    const ModulePtr song = loaded(songBytes());
    struct Log {
        std::vector<std::int64_t> frames;
        std::vector<std::int32_t> lengths;
    } log;
    // The observer gets the frame at which each tick starts and records the tick length the engine
    // holds at that moment.
    TickObserver observer{[](void* context, const Engine& engine, std::int64_t frame, bool) {
                              auto* l = static_cast<Log*>(context);
                              l->frames.push_back(frame);
                              l->lengths.push_back(engine.song.samplesPerTick);
                          },
                          &log};
    Engine engine;
    OfflineRenderer renderer;
    renderer.start(engine, song, &observer);
    std::vector<std::int16_t> pcm(2 * 44100);
    renderer.render(pcm.data(), 44100);
    ASSERT_GT(log.frames.size(), 50u);
    for (std::size_t i = 1; i < log.frames.size(); ++i) {
        // Each tick must start exactly one previous tick length after the one before it, with no
        // frames lost or added at block edges.
        ASSERT_EQ(log.frames[i] - log.frames[i - 1], log.lengths[i - 1]) << i;
    }
    // 44100 * 2.5 / 140 = 787.5, truncated to 787.
    EXPECT_EQ(log.lengths.front(), 787);  // 140 BPM
}

TEST(Render, OfflineOutputDoesNotDependOnTheBlockSize) {
    const ModulePtr song = loaded(songBytes());
    const std::vector<std::int16_t> a = renderOffline(song, 100000, 100000);
    const std::vector<std::int16_t> b = renderOffline(song, 100000, 777);
    // A block size of 1 makes every frame a block edge, which is the hardest case to match.
    const std::vector<std::int16_t> c = renderOffline(song, 100000, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    std::int32_t peak = 0;
    for (std::int16_t v : a) peak = std::max(peak, std::abs(static_cast<std::int32_t>(v)));
    // The peak check shows the song renders real sound, so the equal renders are not just equal
    // silence.
    EXPECT_GT(peak, 2000);
}

TEST(Render, EnginesRenderingSideBySideDoNotDisturbEachOther) {
    // Two songs interleaved block by block on two engines sound exactly as each does
    // alone: nothing of one engine's channels, voices or rate leaks into the other.
    xmtest::Module other;
    other.channels = 2;
    other.tempo = 4;
    other.instruments = {xmtest::simpleInstrument(xmtest::loopedSample(90))};
    for (int row = 0; row < 64; row += 3) {
        other.cell(0, row, row % 2) = xmtest::note(static_cast<std::uint8_t>(30 + row), 1, 0, xf::kEffectVibrato, 0x37);
    }
    const ModulePtr first = loaded(songBytes());
    const ModulePtr second = loaded(xmtest::build(other));
    const std::vector<std::int16_t> firstAlone = renderOffline(first, 60000);
    const std::vector<std::int16_t> secondAlone = renderOffline(second, 60000);
    Engine a;
    Engine b;
    // Engine b is prepared at 22050 and then at 44100. Its result must still match a fresh engine
    // at the default rate, and a's rate must be untouched.
    ASSERT_TRUE(prepareOutput(b, 22050));  // a different rate must stay b's own
    ASSERT_TRUE(prepareOutput(b, 44100));
    const auto [pa, pb] = renderInterleaved(a, first, b, second, 60000);
    EXPECT_EQ(pa, firstAlone);
    EXPECT_EQ(pb, secondAlone);
}

TEST(Render, OneModulePlaysOnTwoEnginesAtOnce) {
    // The module is only read: two engines play it interleaved, by different rules, each
    // exactly as it plays alone. E5 and a sample offset are in it: the first once wrote
    // into the sample, the second into the voice that played it.
    xmtest::Module m = songModule();
    // E5C sets the finetune on row 4, and the sample offset 0x01 on row 8 starts channel 1's note
    // 256 frames in.
    m.cell(0, 4, 0) = xmtest::note(37, 1, 0, xf::kEffectExtended, xf::extended(xf::kExtendedSetFinetune, 0xC));
    m.cell(0, 8, 1) = xmtest::note(49, 2, 0, xf::kEffectSampleOffset, 0x01);
    const ModulePtr song = loaded(xmtest::build(m));
    const std::vector<std::int16_t> showAlone = renderOffline(song, 60000);
    const std::vector<std::int16_t> trackerAlone = renderOffline(song, 60000, 1000, trackerRules());
    // If both rules sounded the same on this song, the side-by-side check below would prove
    // nothing.
    ASSERT_NE(showAlone, trackerAlone);  // the rules differ on this song
    Engine a;
    Engine b;
    b.rules = trackerRules();
    const auto [pa, pb] = renderInterleaved(a, song, b, song, 60000);
    EXPECT_EQ(pa, showAlone);
    EXPECT_EQ(pb, trackerAlone);
    // A fourth render, after all the others, must still match the first.
    EXPECT_EQ(renderOffline(song, 60000), showAlone) << "the renders before left something in the module";
}

TEST(WaveOutput, OpeningNeedsADevice) {
    {
        platform::HeadlessConfig config;
        HeadlessScope scope(config);
        EXPECT_TRUE(openWaveDevice(scope.engine, 44100));
        // Opening again while a device is open must still succeed.
        EXPECT_TRUE(openWaveDevice(scope.engine, 44100));  // again: the first one is closed
        EXPECT_FALSE(openWaveDevice(scope.engine, 100));   // a rate no device plays
    }
    {
        platform::HeadlessConfig config;
        config.waveOutFails = true;
        HeadlessScope scope(config);
        EXPECT_FALSE(openWaveDevice(scope.engine, 44100));
        const ModulePtr song = loaded(songBytes());
        // With no device, playback refuses to start and no module is kept.
        EXPECT_FALSE(startPlayback(scope.engine, song));  // no device
        EXPECT_EQ(playingModule(scope.engine), nullptr);
    }
}

TEST(WaveOutput, StartRendersTheWholeRingAndStopIsHarmlessTwice) {
    platform::HeadlessConfig config;
    config.virtualClock = true;
    HeadlessScope scope(config);
    ASSERT_TRUE(openWaveDevice(scope.engine, 44100));
    // The default speed 6 at 125 BPM gives 44100 * 2.5 / 125 = 882 frames a tick.
    xmtest::Module m;  // speed 6 at 125 BPM: 882 frames a tick
    m.channels = 1;
    m.instruments = {xmtest::simpleInstrument(xmtest::loopedSample(64))};
    ModulePtr song = loaded(xmtest::build(m));
    Engine& engine = scope.engine;
    // A null module is refused.
    EXPECT_FALSE(startPlayback(engine, nullptr));
    ASSERT_TRUE(startPlayback(engine, song));
    EXPECT_EQ(playingModule(engine), song.get());
    // 100 chunks of 884 frames took 101 ticks: rows 0..16.
    EXPECT_EQ(nextChunkIndex(engine), 0);
    EXPECT_EQ(engine.song.row, 16);
    // The ring holds 100 * 884 = 88400 frames, which fills 101 ticks of 882 frames. That leaves
    // 101 * 882 - 88400 = 682 frames of the last tick. Tick 100 belongs to row 100 / 6 = 16.
    EXPECT_EQ(engine.song.samplesLeftInTick, 101 * 882 - 88400);
    stopPlayback(engine);
    stopPlayback(engine);
    EXPECT_EQ(playingModule(engine), nullptr);
    // A restart plays the song from its start again.
    ASSERT_TRUE(startPlayback(engine, song));
    // The restart renders the whole ring from the song's start again, so it ends on the same row.
    EXPECT_EQ(engine.song.row, 16);
    // The engine keeps the module it plays: the caller may let go of it.
    const std::weak_ptr<const XmModule> watch = song;
    song = nullptr;
    EXPECT_FALSE(watch.expired());
    EXPECT_NE(playingModule(engine), nullptr);
    stopPlayback(engine);
}

TEST(WaveOutput, StartAndStopNeverMissTheOutputThread) {
    // The start waits for the thread's first poll and the stop for its end; a lost
    // wake-up would hang here. The real clock: the thread sleeps between polls.
    platform::HeadlessConfig config;
    HeadlessScope scope(config);
    ASSERT_TRUE(openWaveDevice(scope.engine, 22050));
    const ModulePtr song = loaded(songBytes());
    // Twenty rounds give a lost wake-up many chances to show as a hang.
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(startPlayback(scope.engine, song)) << round;
        // A started thread must not have exited yet, and a stopped one must have exited and
        // stopped rendering.
        EXPECT_FALSE(scope.engine.output.threadExited) << round;
        stopPlayback(scope.engine);
        EXPECT_TRUE(scope.engine.output.threadExited) << round;
        EXPECT_FALSE(scope.engine.output.rendering) << round;
    }
}

TEST(WaveOutput, TheDevicePlaysExactlyTheOfflineRender) {
    std::vector<std::uint8_t> played;
    {
        platform::HeadlessConfig config;
        config.virtualClock = true;
        config.recordAudio = true;
        HeadlessScope scope(config);
        ASSERT_TRUE(openWaveDevice(scope.engine, 44100));
        const ModulePtr song = loaded(songBytes());
        ASSERT_TRUE(startPlayback(scope.engine, song));
        // 250 steps of 50 are counted as 5 s, the length the recorded audio is checked against.
        for (int frame = 0; frame < 5 * 50; ++frame) scope.platform.advanceFrame(50);  // 5 s
        stopPlayback(scope.engine);
        played = scope.platform.recordedAudio();
        // No lockstep wait between the clock and the output thread timed out.
        EXPECT_EQ(scope.platform.lockstepTimeouts(), 0);
    }
    // The recording is 16-bit stereo: 4 bytes a frame for 5 * 44100 frames.
    ASSERT_EQ(played.size(), 5u * 44100 * 4);
    const ModulePtr song = loaded(songBytes());
    const std::vector<std::int16_t> offline = renderOffline(song, 5 * 44100);
    std::vector<std::int16_t> device(played.size() / 2);
    for (std::size_t k = 0; k < device.size(); ++k) {
        // Each sample is rebuilt from two bytes, low byte first.
        device[k] = static_cast<std::int16_t>(played[2 * k] | played[2 * k + 1] << 8);
    }
    std::size_t firstDifference = 0;
    while (firstDifference < device.size() && device[firstDifference] == offline[firstDifference]) ++firstDifference;
    EXPECT_EQ(firstDifference, device.size()) << "first difference at frame " << firstDifference / 2;

}

TEST(MusicFacade, PlaysTheTuneFromItsResourceAndCleansUp) {
    const std::filesystem::path previous = std::filesystem::current_path();
    // The folder name carries the process id, so tests running at the same time do not share it.
    // Working in it shows whether loading leaves a file behind.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("miral_music_facade_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    {
        platform::HeadlessConfig config;
        config.virtualClock = true;
        HeadlessScope scope(config);
        Music music;
        ASSERT_TRUE(music.openDevice());
        EXPECT_TRUE(music.loadFromResource("IDR_MUSIC", programInstance()));
        EXPECT_NE(music.module(), nullptr);
        // Loading from the resource must leave no file named IDR_MUSIC in the working folder.
        EXPECT_FALSE(std::filesystem::exists("IDR_MUSIC"));
        music.start();
        for (int frame = 0; frame < 10; ++frame) scope.platform.advanceFrame(50);
        music.stop();
        // A second stop after the first must do nothing.
        music.stop();
        // A second load replaces the tune; the voices of the first, which still point
        // into its samples, must not outlive it.
        EXPECT_TRUE(music.loadFromResource("IDR_MUSIC", programInstance()));
        music.start();
        for (int frame = 0; frame < 10; ++frame) scope.platform.advanceFrame(50);
        music.stop();
        music.closeDevice();
        // A resource name that does not exist makes the load fail.
        EXPECT_FALSE(music.loadFromResource("IDR_NO_SUCH_TUNE", programInstance()));
    }
    {
        platform::HeadlessConfig config;
        config.waveOutFails = true;
        HeadlessScope scope(config);
        Music silent;
        EXPECT_FALSE(silent.openDevice());
        // Without a device the load still reports success, yet no module is kept.
        EXPECT_TRUE(silent.loadFromResource("IDR_MUSIC", programInstance()));
        EXPECT_EQ(silent.module(), nullptr);
        EXPECT_FALSE(std::filesystem::exists("IDR_MUSIC"));
        // Start, stop and close are called on a Music without a device, and the test expects them
        // to return normally.
        silent.start();
        silent.stop();
        silent.closeDevice();
    }
    // The working folder is restored before the temporary folder is removed.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}

TEST(SongPass, EndsWhereTheSongComesBackNotWhereALoopReplays) {
    struct Case {
        const char* what;
        void (*change)(xmtest::Module& m);
        int rows;  // rows of one pass, at speed 1 and 125 BPM (882 frames a row)
    } cases[] = {
        {"to the end and round to the start", [](xmtest::Module&) {}, 64 + 16},
        {"the restart position", [](xmtest::Module& m) { m.restart = 1; }, 64 + 16},
        {"a jump back", [](xmtest::Module& m) { m.cell(1, 7, 0) = xmtest::fx(xf::kEffectPositionJump, 0x00); }, 64 + 8},
        {"a pattern loop replays rows on purpose",
         [](xmtest::Module& m) {
             m.cell(1, 2, 0) = xmtest::extendedFx(xf::kExtendedPatternLoop, 0);
             m.cell(1, 5, 0) = xmtest::extendedFx(xf::kExtendedPatternLoop, 2);
         },
         64 + 16 + 2 * 4},
        {"a break into a row already played",
         [](xmtest::Module& m) { m.cell(1, 3, 0) = xmtest::fx(xf::kEffectPatternBreak, 0x10); }, 64 + 4},
    };
    for (const Case& c : cases) {
        xmtest::Module m;
        m.channels = 1;
        m.tempo = 1;
        m.orders = {0, 1};
        m.patterns = {xmtest::Pattern{}, xmtest::Pattern{}};
        m.patterns[1].rows = 16;
        c.change(m);
        const ModulePtr song = loaded(xmtest::build(m));
        Engine engine;
        SongPass pass;
        TickObserver observer = pass.observer();
        OfflineRenderer renderer;
        renderer.start(engine, song, &observer);
        std::vector<std::int16_t> pcm(2 * 882);
        // Each render is one row of 882 frames at speed 1, and at most 400 rows are rendered while
        // looking for the end.
        for (int i = 0; i < 400 && !pass.ended(); ++i) renderer.render(pcm.data(), 882);
        EXPECT_TRUE(pass.ended()) << c.what;
        // At speed 1 the pass ends exactly at a row start, so the end frame is the row count times
        // 882.
        EXPECT_EQ(pass.endFrame(), std::int64_t{c.rows} * 882) << c.what;
        // The walk without mixing finds the same pass, row by row.
        WalkRequest request;
        request.limit = 400 * 882;
        request.keepRows = true;
        const SongWalk walk = walkSong(song, request);
        EXPECT_TRUE(walk.passEnded) << c.what;
        EXPECT_EQ(walk.frames, pass.endFrame()) << c.what;
        ASSERT_EQ(walk.rows.size(), static_cast<std::size_t>(c.rows)) << c.what;
        // Row 64 is the first row of order 1 and starts 64 rows of 882 frames in.
        EXPECT_EQ(walk.rows[64].frame, 64 * 882) << c.what;
        EXPECT_EQ(walk.rows[64].order, 1) << c.what;
        EXPECT_EQ(walk.rows[64].row, 0) << c.what;
    }
}

// The renderer stops halfway. A walk of the same module runs in between, and the rest must match
// an undisturbed render.
TEST(SongPass, AWalkStopsAtItsLimitAndLeavesOtherEnginesAlone) {
    const ModulePtr song = loaded(songBytes());
    const std::vector<std::int16_t> alone = renderOffline(song, 30000);
    Engine engine;
    OfflineRenderer renderer;
    renderer.start(engine, song);
    std::vector<std::int16_t> pcm(2 * 30000);
    renderer.render(pcm.data(), 15000);
    WalkRequest request;
    request.limit = 10000;
    request.onePass = false;
    // With onePass off, the walk stops at its frame limit, and no pass end is reported.
    const SongWalk walk = walkSong(song, request);
    EXPECT_FALSE(walk.passEnded);
    EXPECT_EQ(walk.frames, 10000);
    EXPECT_TRUE(walk.rows.empty());
    // The second half continues from frame 15000, so the whole buffer can be compared with the
    // render made alone.
    renderer.render(pcm.data() + 2 * 15000, 15000);
    EXPECT_EQ(pcm, alone);
}
