// Playback rules: every switch where FastTracker 2's rules differ from the show's,
// each played both ways on a module built for it.
#include <utility>
#include <vector>

#include "music/engine.h"
#include "music/rules.h"
#include "music/xm_format.h"
#include "player_fixture.h"

using namespace music;
using namespace xmtest;
namespace xf = music::xmformat;

namespace {

// A module whose one instrument is 600 frames long, looped forward over frames 0..299,
// so that offsets can fall inside the loop, between its end and the sample's end, or
// past the sample.
Module offsetModule() {
    Module m = basicModule(1);
    Sample s = loopedSample(600);
    s.loopLength = 300;
    m.instruments = {simpleInstrument(s)};
    return m;
}

struct BothRules {
    const char* name;
    PlaybackRules rules;
};
const BothRules kBoth[] = {{"show", showRules()}, {"tracker", trackerRules()}};

}  // namespace

TEST(PlaybackRules, TheSetsDifferInEverySwitch) {
    const PlaybackRules show = showRules();
    const PlaybackRules tracker = trackerRules();
    const bool PlaybackRules::*switches[] = {&PlaybackRules::sampleOffsetPastEndCuts, &PlaybackRules::sampleOffsetNeedsNote,
                                             &PlaybackRules::patternLoopRowCarriesOver, &PlaybackRules::speedZeroIgnored,
                                             &PlaybackRules::arpeggioCountsDown, &PlaybackRules::volumeColumnSlidesSkipRowTick,
                                             &PlaybackRules::finetuneStaysOnChannel};
    for (const bool PlaybackRules::*s : switches) {
        EXPECT_FALSE(show.*s);
        EXPECT_TRUE(tracker.*s);
    }
    EXPECT_FALSE(Engine().rules.sampleOffsetPastEndCuts);  // an engine starts with the show's rules
}

TEST_F(PlayerTest, SampleOffsetOnANoteRow) {
    // Row 0 starts a note; row 1 has a new note with 9xx.
    struct Case {
        const char* what;
        std::uint8_t parameter;
        // Show, then tracker: whether the note moved to a fresh voice, whether that voice
        // sounds, and its position.
        bool handedOver[2];
        bool sounding[2];
        std::int32_t position[2];
    } cases[] = {
        {"inside the loop", 0x01, {true, true}, {true, true}, {256, 256}},
        {"past the loop, inside the sample", 0x02, {false, true}, {true, true}, {0, 512}},
        {"past the sample", 0x03, {false, true}, {true, false}, {0, 0}},
    };
    for (const Case& c : cases) {
        for (int r = 0; r < 2; ++r) {
            engine.rules = kBoth[r].rules;
            Module m = offsetModule();
            m.cell(0, 0, 0) = note(49, 1);
            m.cell(0, 1, 0) = note(49, 1, 0, xf::kEffectSampleOffset, c.parameter);
            load(m);
            ticks(6);
            Voice* before = channel(0).voice;
            before->positionInt = 77;  // as if it had played a while
            tick();
            Voice* after = channel(0).voice;
            SCOPED_TRACE(std::string(c.what) + ", " + kBoth[r].name + " rules");
            EXPECT_EQ(after != before, c.handedOver[r]);
            EXPECT_EQ(after->sample != nullptr, c.sounding[r]);
            if (c.sounding[r]) {
                EXPECT_EQ(after->positionInt, c.position[r]);
            }
        }
    }
}

TEST_F(PlayerTest, SampleOffsetWithoutANote) {
    for (const BothRules& both : kBoth) {
        engine.rules = both.rules;
        Module m = offsetModule();
        m.cell(0, 0, 0) = note(49, 1);
        m.cell(0, 1, 0) = fx(xf::kEffectSampleOffset, 0x01);      // an offset for the voice's next trigger...
        m.cell(0, 2, 0) = extendedFx(xf::kExtendedRetrigger, 1);  // ...which the retrigger of row 2 takes
        m.cell(0, 3, 0) = fx(xf::kEffectSampleOffset, 0x03);      // past the sample: the show restarts the note
        load(m);
        ticks(7);
        const bool tracker = both.rules.sampleOffsetNeedsNote;
        SCOPED_TRACE(both.name);
        EXPECT_EQ(channel(0).sampleOffsetMemory, tracker ? 0 : 1);
        EXPECT_EQ(channel(0).voice->startOffset, tracker ? 0u : 256u);
        ticks(7);  // the rest of row 1, then row 2 up to its first retrigger on tick 1
        EXPECT_EQ(channel(0).voice->positionInt, tracker ? 0 : 256);
        ticks(4);
        channel(0).voice->positionInt = 77;
        tick();  // row 3
        EXPECT_EQ(channel(0).voice->positionInt, tracker ? 77 : 0);
        EXPECT_NE(channel(0).voice->sample, nullptr);
    }
}

TEST_F(PlayerTest, PatternLoopRowCarriesIntoTheNextPattern) {
    using Rows = std::vector<std::pair<int, int>>;
    for (const BothRules& both : kBoth) {
        engine.rules = both.rules;
        Module m = basicModule(2, 2, 1);
        m.patterns[0].rows = 6;
        m.patterns[1].rows = 6;
        m.cell(0, 2, 1) = extendedFx(xf::kExtendedPatternLoop, 0);
        m.cell(0, 3, 1) = extendedFx(xf::kExtendedPatternLoop, 1);
        load(m);
        const int start = both.rules.patternLoopRowCarriesOver ? 2 : 0;
        Rows expected = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 2}, {0, 3}, {0, 4}, {0, 5}};
        for (int row = start; row < 6; ++row) expected.emplace_back(1, row);
        expected.emplace_back(0, 0);  // the song's own loop starts afresh
        EXPECT_EQ(rows(static_cast<int>(expected.size())), expected) << both.name;
    }
}

TEST_F(PlayerTest, ABreakOverridesTheCarriedLoopRow) {
    // A pattern break names the next pattern's row itself, whatever a loop left.
    engine.rules = trackerRules();
    Module m = basicModule(1, 3, 1);
    for (Pattern& p : m.patterns) p.rows = 4;
    m.cell(0, 1, 0) = extendedFx(xf::kExtendedPatternLoop, 0);
    m.cell(0, 2, 0) = extendedFx(xf::kExtendedPatternLoop, 1);
    m.cell(0, 3, 0) = fx(xf::kEffectPatternBreak, 0x03);
    load(m);
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 0}};
    EXPECT_EQ(rows(8), expected);
}

TEST_F(PlayerTest, SpeedZero) {
    for (const BothRules& both : kBoth) {
        engine.rules = both.rules;
        Module m = basicModule(1, 1, 3);
        m.cell(0, 1, 0) = fx(xf::kEffectSpeed, 0x00);
        load(m);
        std::vector<int> rowTicks;
        for (int t = 0; t < 9; ++t) {
            if (tick()) rowTicks.push_back(t);
        }
        const std::vector<int> expected =
            both.rules.speedZeroIgnored ? std::vector<int>{0, 3, 6} : std::vector<int>{0, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(rowTicks, expected) << both.name;
        EXPECT_EQ(song().speed, both.rules.speedZeroIgnored ? 3 : 0) << both.name;
    }
}

TEST_F(PlayerTest, ArpeggioOrder) {
    // Arpeggio 0C7 (an octave and a fifth), semitone offsets on ticks 1.. of one row,
    // as a peer tracker plays them at each speed.
    struct Case {
        int speed;
        std::vector<int> show, tracker;
    } cases[] = {
        {3, {12, 7}, {7, 12}},
        {4, {12, 7, 0}, {0, 7, 12}},
        {5, {12, 7, 0, 12}, {12, 0, 7, 12}},
        {6, {12, 7, 0, 12, 7}, {7, 12, 0, 7, 12}},
        {8, {12, 7, 0, 12, 7, 0, 12}, {12, 0, 7, 12, 0, 7, 12}},
    };
    for (const Case& c : cases) {
        for (const BothRules& both : kBoth) {
            engine.rules = both.rules;
            Module m = basicModule(1, 1, c.speed);
            m.cell(0, 0, 0) = note(49, 1, 0, xf::kEffectArpeggio, 0xC7);
            load(m);
            tick();
            std::vector<int> semitones;
            for (int t = 1; t < c.speed; ++t) {
                tick();
                semitones.push_back(channel(0).periodDelta / 64);
            }
            EXPECT_EQ(semitones, both.rules.arpeggioCountsDown ? c.tracker : c.show) << "speed " << c.speed << ", " << both.name;
        }
    }
}

TEST_F(PlayerTest, VolumeColumnSlidesOnTheRowTick) {
    // Speed 3: rows 1 and 2 slide the volume down 4 (0x64) and the panning right 8 (0xE8).
    struct Case {
        std::uint8_t column;
        int XmChannel::*field;
        std::vector<int> show, tracker;  // after each tick of rows 1 and 2
    } cases[] = {
        {0x64, &XmChannel::volume, {60, 56, 52, 48, 44, 40}, {64, 60, 56, 56, 52, 48}},
        {0xE8, &XmChannel::panning, {136, 144, 152, 160, 168, 176}, {128, 136, 144, 144, 152, 160}},
    };
    for (const Case& c : cases) {
        for (const BothRules& both : kBoth) {
            engine.rules = both.rules;
            Module m = basicModule(1, 1, 3);
            m.cell(0, 0, 0) = note(49, 1, 0x50);
            m.cell(0, 1, 0) = note(0, 0, c.column);
            m.cell(0, 2, 0) = note(0, 0, c.column);
            load(m);
            ticks(3);
            std::vector<int> values;
            for (int t = 0; t < 6; ++t) {
                tick();
                values.push_back(channel(0).*c.field);
            }
            EXPECT_EQ(values, both.rules.volumeColumnSlidesSkipRowTick ? c.tracker : c.show)
                << std::hex << int(c.column) << ", " << both.name;
        }
    }
}

TEST_F(PlayerTest, SetFinetuneStaysOnItsChannelOrWithItsSample) {
    // Channel 0 sets finetune 15 with E5F on row 0; both channels then play the sample,
    // and channel 0 once more after a note of another instrument. A linear period is
    // 7680 - 64 x note - finetune / 2: C-4 is 4608, and 4601 with finetune 15.
    struct Case {
        const char* what;
        int row, channel;
        std::int32_t show, tracker;  // the note's period by each rule set
    } cases[] = {
        {"the same channel's next note", 1, 0, 4601, 4601},
        {"another channel's note", 1, 1, 4601, 4608},
        {"after a note of another instrument", 3, 0, 4601, 4601},
        {"the other instrument itself", 2, 0, 4608, 4608},
    };
    Module m = basicModule(2);
    m.instruments.push_back(simpleInstrument(loopedSample(128)));
    m.cell(0, 0, 0) = note(49, 1, 0, xf::kEffectExtended, xf::extended(xf::kExtendedSetFinetune, 0xF));
    m.cell(0, 1, 0) = note(49, 1);
    m.cell(0, 1, 1) = note(49, 1);
    m.cell(0, 2, 0) = note(49, 2);
    m.cell(0, 3, 0) = note(49, 1);
    for (const BothRules& both : kBoth) {
        engine.rules = both.rules;
        load(m);
        std::vector<std::vector<std::int32_t>> periods(4);  // by row, then channel
        for (int row = 0; row < 4; ++row) {
            ticks(6);
            periods[row] = {channel(0).period, channel(1).period};
        }
        for (const Case& c : cases) {
            const std::int32_t expected = both.rules.finetuneStaysOnChannel ? c.tracker : c.show;
            EXPECT_EQ(periods[c.row][c.channel], expected) << c.what << ", " << both.name;
        }
        // The module is never written: the sample keeps the file's finetune, and the
        // song played again from its start takes that one again.
        EXPECT_EQ(module->instruments[0].samples[0].finetune, 0);
        resetSong(engine);
        tick();
        EXPECT_EQ(channel(0).period, 4608) << "the first note again, " << both.name;
    }
}
