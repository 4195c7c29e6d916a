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
                                             &PlaybackRules::finetuneStaysOnChannel, &PlaybackRules::globalVolumeAtOnce,
                                             &PlaybackRules::instrumentAloneKeepsNote, &PlaybackRules::keyOffZeroesVolume,
                                             &PlaybackRules::vibratoKeepsLowBits, &PlaybackRules::multiRetrigCountsTicks,
                                             &PlaybackRules::preciseGains, &PlaybackRules::gainsGlideOverTheTick,
                                             &PlaybackRules::delayedNoteStepsEnvelopes};
    for (const bool PlaybackRules::*s : switches) {
        EXPECT_FALSE(show.*s);
        EXPECT_TRUE(tracker.*s);
    }
    EXPECT_EQ(show.keyOffInstrument, KeyOffInstrument::kRestartsNote);
    EXPECT_EQ(tracker.keyOffInstrument, KeyOffInstrument::kResetsVolume);
    EXPECT_EQ(show.panningLaw, PanningLaw::kLinear);
    EXPECT_EQ(tracker.panningLaw, PanningLaw::kSquareRoot);
    EXPECT_EQ(show.gainRamp, GainRamp::kShow);
    EXPECT_EQ(tracker.gainRamp, GainRamp::kFiveMilliseconds);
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

TEST_F(PlayerTest, GlobalVolumeReachesEveryChannel) {
    // Speed 3, two notes at full volume; channel 1 sets G20 on row 1 and slides H04 on
    // row 2. Channel 0, left of the G and without effects of its own, takes them on the
    // tick they happen, or only when its own volume is next worked out.
    Module m = basicModule(2, 1, 3);
    m.cell(0, 0, 0) = note(49, 1);
    m.cell(0, 0, 1) = note(49, 1);
    m.cell(0, 1, 1) = fx(xf::kEffectGlobalVolume, 0x20);
    m.cell(0, 2, 1) = fx(xf::kEffectGlobalVolumeSlide, 0x04);
    for (const BothRules& both : kBoth) {
        engine.rules = both.rules;
        load(m);
        ticks(3);
        std::vector<int> volumes;  // channel 0's voice after each tick of rows 1 and 2
        for (int t = 0; t < 6; ++t) {
            tick();
            volumes.push_back(channel(0).voice->volume);
        }
        const std::vector<int> expected = both.rules.globalVolumeAtOnce ? std::vector<int>{63, 63, 63, 63, 55, 47}
                                                                        : std::vector<int>{127, 127, 127, 63, 63, 63};
        EXPECT_EQ(volumes, expected) << both.name;
    }
}

TEST_F(PlayerTest, ADelayedNoteStartsOnItsEnvelopes) {
    // Speed 3, a note delayed to tick 1 (ED1) of an instrument whose volume envelope holds
    // 16 and whose panning envelope holds full left: on the tick it starts it sounds by
    // its envelopes, or at full volume and centred for a while.
    Module m = basicModule(1, 1, 3);
    m.instruments[0].volume.points = {{0, 16}, {10, 16}};
    m.instruments[0].volume.type = kEnvelopeOn;
    m.instruments[0].panning.points = {{0, 0}, {10, 0}};
    m.instruments[0].panning.type = kEnvelopeOn;
    m.cell(0, 0, 0) = note(49, 1, 0, xf::kEffectExtended, xf::extended(xf::kExtendedNoteDelay, 1));
    for (const BothRules& both : kBoth) {
        SCOPED_TRACE(both.name);
        engine.rules = both.rules;
        load(m);
        ticks(2);
        ASSERT_NE(channel(0).voice, nullptr);
        const bool stepped = both.rules.delayedNoteStepsEnvelopes;
        EXPECT_EQ(channel(0).voice->volume, stepped ? 31 : 127);  // 64 x 16 / 64 of 127.5, or all of it
        EXPECT_EQ(channel(0).voice->panning, stepped ? 0 : 128);
        ticks(2);
        EXPECT_EQ(channel(0).voice->volume, 31);  // a row later both ways
        EXPECT_EQ(channel(0).voice->panning, 0);
    }
}

TEST_F(PlayerTest, AnInstrumentWithoutANoteActsOnTheNotePlaying) {
    // Row 0 plays instrument 1 at volume 16; row 1 names instrument 2 (sample volume 20,
    // a volume envelope at 32) without a note; row 2 has a note without an instrument.
    Module m = basicModule(1);
    Sample quiet = loopedSample(128);
    quiet.volume = 20;
    Instrument second = simpleInstrument(quiet);
    second.volume.points = {{0, 32}, {100, 32}};
    second.volume.type = kEnvelopeOn;
    m.instruments.push_back(second);
    m.cell(0, 0, 0) = note(49, 1, 0x20);
    m.cell(0, 1, 0) = note(0, 2);
    m.cell(0, 2, 0) = note(49, 0);
    for (const BothRules& both : kBoth) {
        engine.rules = both.rules;
        load(m);
        ticks(12);
        const bool keeps = both.rules.instrumentAloneKeepsNote;
        SCOPED_TRACE(both.name);
        // The note playing: instrument 1's sample with its volume again, or instrument 2's
        // volume and envelope on instrument 1's sample.
        EXPECT_EQ(channel(0).instrument, keeps ? 0 : 1);
        EXPECT_EQ(channel(0).volume, keeps ? 64 : 20);
        EXPECT_EQ(channel(0).volumeEnvelope.output, keeps ? 64 : 32);
        EXPECT_EQ(channel(0).voice->sample, &module->instruments[0].samples[0]);
        tick();  // row 2: the next note plays the instrument named, both ways
        EXPECT_EQ(channel(0).instrument, 1);
        EXPECT_EQ(channel(0).voice->sample, &module->instruments[1].samples[0]);
    }
}

TEST_F(PlayerTest, AKeyOffWithoutEnvelope) {
    // A note without a volume envelope, a key off on row 1, volume 32 on row 2.
    Module m = basicModule(1, 1, 3);
    m.cell(0, 0, 0) = note(49, 1);
    m.cell(0, 1, 0) = note(kNoteKeyOff, 0);
    m.cell(0, 2, 0) = note(0, 0, 0x30);
    for (const BothRules& both : kBoth) {
        engine.rules = both.rules;
        load(m);
        ticks(4);
        EXPECT_EQ(channel(0).voice->volume, 0) << both.name;  // silent either way
        EXPECT_EQ(channel(0).volume, both.rules.keyOffZeroesVolume ? 0 : 64) << both.name;
        ticks(3);
        // Volume 32 brings the note back, or the note stays silent for good.
        EXPECT_EQ(channel(0).voice->volume, both.rules.keyOffZeroesVolume ? 63 : 0) << both.name;
    }
}

TEST_F(PlayerTest, AKeyOffWithAnInstrumentNumber) {
    // Instrument 1 holds its envelope at 48 (sustain point 1, tick 4) until the key off
    // with its number on row 2; the note plays at volume 16 until then.
    struct Case {
        const char* what;
        KeyOffInstrument rule;
        std::int32_t volume, envelope, envelopeTick;
    } cases[] = {
        {"restarts the note", KeyOffInstrument::kRestartsNote, 64, 64, 1},  // the envelope from its start
        {"resets the volume", KeyOffInstrument::kResetsVolume, 64, 48, 5},  // on from the sustain point
        {"is ignored", KeyOffInstrument::kIgnored, 16, 48, 5},
    };
    Module m = basicModule(1, 1, 3);
    m.instruments[0].volume.points = {{0, 64}, {4, 48}, {200, 0}};
    m.instruments[0].volume.sustain = 1;
    m.instruments[0].volume.type = kEnvelopeOn | kEnvelopeSustain;
    m.instruments[0].fadeout = 100;
    m.cell(0, 0, 0) = note(49, 1, 0x20);
    m.cell(0, 2, 0) = note(kNoteKeyOff, 1);
    for (const Case& c : cases) {
        engine.rules = trackerRules();
        engine.rules.keyOffInstrument = c.rule;
        load(m);
        ticks(7);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(channel(0).keyReleased, 1);
        EXPECT_EQ(channel(0).volume, c.volume);
        EXPECT_EQ(channel(0).volumeEnvelope.output, c.envelope);
        EXPECT_EQ(channel(0).volumeEnvelope.tick, c.envelopeTick);
        EXPECT_EQ(channel(0).fadeout, kFadeoutFull - module->instruments[0].fadeout);  // fading from the key off on
    }
}

TEST_F(PlayerTest, VibratoOfDepthOne) {
    // 481: speed 8, depth 1 at speed 6. Its period offsets on ticks 1..5 swing by up to 7
    // units, or in whole steps of 4.
    Module m = basicModule(1);
    m.cell(0, 0, 0) = note(49, 1, 0, xf::kEffectVibrato, 0x81);
    for (const BothRules& both : kBoth) {
        engine.rules = both.rules;
        load(m);
        tick();
        std::vector<int> offsets;
        for (int t = 1; t < 6; ++t) {
            tick();
            offsets.push_back(channel(0).periodDelta);
        }
        const std::vector<int> expected =
            both.rules.vibratoKeepsLowBits ? std::vector<int>{0, -5, -7, -5, 0} : std::vector<int>{0, -4, -4, -4, 0};
        EXPECT_EQ(offsets, expected) << both.name;
    }
}

TEST_F(PlayerTest, MultiRetrigCountsTheRowsTicks) {
    // R02 under a note on row 0, R02 alone on row 1, at speed 6: the ticks on which the
    // note starts again (each start moves it to the partner voice).
    Module m = basicModule(1);
    m.cell(0, 0, 0) = note(49, 1, 0, xf::kEffectMultiRetrig, 0x02);
    m.cell(0, 1, 0) = fx(xf::kEffectMultiRetrig, 0x02);
    for (const BothRules& both : kBoth) {
        engine.rules = both.rules;
        load(m);
        tick();
        std::vector<int> retriggers;
        for (int t = 1; t < 12; ++t) {
            const Voice* before = channel(0).voice;
            tick();
            if (channel(0).voice != before) retriggers.push_back(t);
        }
        const std::vector<int> expected =
            both.rules.multiRetrigCountsTicks ? std::vector<int>{1, 3, 5, 7, 9, 11} : std::vector<int>{2, 4, 8, 10};
        EXPECT_EQ(retriggers, expected) << both.name;
    }
}

TEST_F(PlayerTest, PreciseGainsOfAQuietNote) {
    // Volume 3 of 64 at the centre: 5.98 of the voice's 127 steps. The show takes 5, and
    // 2 of 255 for each side; the precise gains keep the fraction (in 1/(255 x 256)).
    Module m = basicModule(1);
    m.cell(0, 0, 0) = note(49, 1, 0x13, xf::kEffectSetPanning, 0x80);
    PlaybackRules precise = showRules();
    precise.preciseGains = true;
    const BothRules ways[] = {{"show", showRules()}, {"precise", precise}};
    for (const BothRules& way : ways) {
        engine.rules = way.rules;
        load(m);
        tick();
        EXPECT_EQ(channel(0).voice->volume, 5) << way.name;
        EXPECT_EQ(channel(0).voice->targetLeft, way.rules.preciseGains ? 762 : 2 * kGainStep) << way.name;
        EXPECT_EQ(channel(0).voice->targetRight, way.rules.preciseGains ? 768 : 2 * kGainStep) << way.name;
    }
}

TEST_F(PlayerTest, PanningLaws) {
    // A note at full volume panned by 8xx: each side's share of the full gain.
    struct Case {
        PanningLaw law;
        std::uint8_t panning;
        double left, right;
    } cases[] = {
        {PanningLaw::kLinear, 0, 1.0, 0.0},          {PanningLaw::kLinear, 64, 0.749, 0.251},
        {PanningLaw::kLinear, 128, 0.498, 0.502},    {PanningLaw::kLinear, 255, 0.0, 1.0},
        {PanningLaw::kSquareRoot, 0, 1.0, 0.0},      {PanningLaw::kSquareRoot, 64, 0.866, 0.5},
        {PanningLaw::kSquareRoot, 128, 0.707, 0.707}, {PanningLaw::kSquareRoot, 255, 0.0625, 0.998},
        {PanningLaw::kNearSideFull, 0, 1.0, 0.0},    {PanningLaw::kNearSideFull, 64, 1.0, 0.5},
        {PanningLaw::kNearSideFull, 128, 1.0, 1.0},  {PanningLaw::kNearSideFull, 255, 0.0078, 1.0},
    };
    for (const Case& c : cases) {
        engine.rules = trackerRules();
        engine.rules.panningLaw = c.law;
        Module m = basicModule(1);
        m.cell(0, 0, 0) = note(49, 1, 0, xf::kEffectSetPanning, c.panning);
        load(m);
        tick();
        const double full = 255.0 / 2 * kGainStep;  // volume 64, envelope 64, fade-out and global volume full
        EXPECT_NEAR(channel(0).voice->targetLeft / full, c.left, 0.002) << int(c.law) << " " << int(c.panning);
        EXPECT_NEAR(channel(0).voice->targetRight / full, c.right, 0.002) << int(c.law) << " " << int(c.panning);
    }
}

TEST(GainRamps, FramesByRuleAndRate) {
    struct Case {
        GainRamp ramp;
        std::int32_t rate, rise, fall;
    } cases[] = {
        {GainRamp::kShow, 44100, 128, 128},          {GainRamp::kShow, 48000, 139, 139},
        {GainRamp::kFiveMilliseconds, 44100, 220, 220}, {GainRamp::kFiveMilliseconds, 8000, 40, 40},
        {GainRamp::kShortRise, 44100, 16, 42},       {GainRamp::kShortRise, 48000, 17, 45},
        {GainRamp::kShortRise, 1000, 1, 1},
    };
    for (const Case& c : cases) {
        PlaybackRules rules;
        rules.gainRamp = c.ramp;
        const GainRamps frames = gainRamps(rules, c.rate);
        EXPECT_EQ(frames.rise, c.rise) << int(c.ramp) << " " << c.rate;
        EXPECT_EQ(frames.fall, c.fall) << int(c.ramp) << " " << c.rate;
        EXPECT_FLOAT_EQ(frames.riseInverse * static_cast<float>(c.rise), 1.0f);
    }
}

TEST(GainRamps, ANoteRisesAndACutFallsOverTheRulesRamp) {
    // A constant sample: the output follows the gain. A note on row 0, volume 0 on row 1
    // (at 5292 frames): the frames each change takes.
    Module m = basicModule(1);
    m.instruments[0].samples[0].pcm.assign(256, 16000);
    m.cell(0, 0, 0) = note(49, 1);
    m.cell(0, 1, 0) = fx(xf::kEffectSetVolume, 0x00);
    const std::vector<std::uint8_t> bytes = build(m);
    const std::shared_ptr<const XmModule> module = loadXm(bytes);
    ASSERT_NE(module, nullptr);
    struct Case {
        GainRamp ramp;
        bool precise;
        int rise, fall;
    } cases[] = {{GainRamp::kShow, false, 128, 128},
                 {GainRamp::kFiveMilliseconds, false, 220, 220},
                 {GainRamp::kShortRise, false, 16, 42},
                 {GainRamp::kShortRise, true, 16, 42}};
    for (const Case& c : cases) {
        Engine engine;
        engine.rules.gainRamp = c.ramp;
        engine.rules.preciseGains = c.precise;
        OfflineRenderer renderer;
        renderer.start(engine, module);
        std::vector<std::int16_t> pcm(2 * 6000);
        renderer.render(pcm.data(), 6000);
        const std::int16_t full = pcm[2 * 1000];
        int rise = 0, fall = 0;
        while (pcm[2 * rise] != full) ++rise;
        while (pcm[2 * (5292 + fall)] != 0) ++fall;
        EXPECT_EQ(rise, c.rise) << int(c.ramp);
        EXPECT_EQ(fall, c.fall) << int(c.ramp);
        // Settled, the gain holds until the cut, over every tick and chunk boundary.
        for (int k = rise; k < 5292; ++k) ASSERT_EQ(pcm[2 * k], full) << k << ", ramp " << int(c.ramp);
    }
}

TEST(GainRamps, APreciseQuietNoteHoldsItsLevel) {
    // Volume 1 of 64 on a constant sample: its gain is no whole step of 1/255, and a ramp
    // measured from whole steps would start again on every tick, overshooting by a step.
    Module m = basicModule(1);
    m.instruments[0].samples[0].pcm.assign(256, 32000);
    m.cell(0, 0, 0) = note(49, 1, 0x11);
    const std::vector<std::uint8_t> bytes = build(m);
    const std::shared_ptr<const XmModule> module = loadXm(bytes);
    ASSERT_NE(module, nullptr);
    Engine engine;
    engine.rules = trackerRules();
    engine.rules.panningLaw = PanningLaw::kLinear;
    OfflineRenderer renderer;
    renderer.start(engine, module);
    std::vector<std::int16_t> pcm(2 * 5000);
    renderer.render(pcm.data(), 5000);
    // Volume 1 is 1.99 of the voice's 127.5 steps (510 / 256); its left share at the
    // centre 254 / (255 x 256): 32000 x 254 / 65280 = 124.5.
    for (int k = 300; k < 5000; ++k) ASSERT_EQ(pcm[2 * k], 125) << k;
}

TEST(GainRamps, SlidesGlideOverTheTickAndSetVolumesTakeTheRamp) {
    // A constant sample at speed 6 (882 frames a tick): row 1 slides the volume down by 8
    // a tick (A08, first at 6174), row 2 sets it to 16 (C10, at 10584). The slide's step
    // spreads over its tick or lands within the 5 ms ramp (220 frames); the set volume
    // lands within the ramp either way.
    Module m = basicModule(1);
    m.instruments[0].samples[0].pcm.assign(256, 16000);
    m.cell(0, 0, 0) = note(49, 1);
    m.cell(0, 1, 0) = fx(xf::kEffectVolumeSlide, 0x08);
    m.cell(0, 2, 0) = fx(xf::kEffectSetVolume, 0x10);
    const std::vector<std::uint8_t> bytes = build(m);
    const std::shared_ptr<const XmModule> module = loadXm(bytes);
    ASSERT_NE(module, nullptr);
    for (const bool glides : {false, true}) {
        SCOPED_TRACE(glides ? "glides" : "ramps");
        Engine engine;
        engine.rules = trackerRules();
        engine.rules.panningLaw = PanningLaw::kLinear;
        engine.rules.gainsGlideOverTheTick = glides;
        OfflineRenderer renderer;
        renderer.start(engine, module);
        std::vector<std::int16_t> pcm(2 * 12000);
        renderer.render(pcm.data(), 12000);
        const auto left = [&pcm](int frame) { return static_cast<int>(pcm[2 * frame]); };
        const int full = left(6000);
        const int step = full * 56 / 64;  // volume 56 after the first slide
        EXPECT_EQ(left(6174), full);
        if (glides) {
            EXPECT_NEAR(left(6174 + 441), (full + step) / 2, 2);  // half way at half the tick
            EXPECT_GT(left(6174 + 800), step);
        } else {
            for (int k = 6174 + 220; k < 6174 + 882; ++k) ASSERT_NEAR(left(k), step, 1) << k;
        }
        EXPECT_NEAR(left(6174 + 881), step, 1);
        // The set volume: settled 220 frames after its row starts, until the sample ends.
        const int quiet = left(11500);
        EXPECT_NEAR(quiet, full / 4, 1);
        for (int k = 10584 + 220; k < 12000; ++k) ASSERT_EQ(left(k), quiet) << k;
    }
}

TEST(TrackerRules, TheHeaderAndTheTailChooseTheSet) {
    // ModPlug's song block with mix mode `mode`: "STPM", then fields of a four-byte name,
    // a 16-bit size and the value.
    auto songBlock = [](std::uint8_t mode) {
        return std::vector<std::uint8_t>{'S', 'T', 'P', 'M', '.', '.', 'T', 'D', 4, 0, 125, 0, 0, 0, '.', 'M', 'M', 'P', 1, 0, mode};
    };
    struct Case {
        const char* tracker;
        std::uint16_t version;
        std::vector<std::uint8_t> tail;  // bytes after the samples
        const char* set;
        bool arpeggioCountsDown, loopRowCarriesOver;
        KeyOffInstrument keyOff;
        PanningLaw panning;
        GainRamp ramp;
    } cases[] = {
        {"FastTracker v2.00", 0x0104, {}, "FastTracker 2", true, true, KeyOffInstrument::kResetsVolume, PanningLaw::kSquareRoot,
         GainRamp::kFiveMilliseconds},
        {"FastTracker v2.00", 0x0102, {}, "early FastTracker 2", true, true, KeyOffInstrument::kResetsVolume,
         PanningLaw::kLinear, GainRamp::kShortRise},
        {"MilkyTracker 1.03.00", 0x0104, {}, "FastTracker 2", true, true, KeyOffInstrument::kResetsVolume,
         PanningLaw::kSquareRoot, GainRamp::kFiveMilliseconds},
        {"FastTracker v2.00", 0x0104, {'t', 'e', 'x', 't', 0, 0, 0, 0}, "ModPlug Tracker / OpenMPT", false, false,
         KeyOffInstrument::kIgnored, PanningLaw::kLinear, GainRamp::kShortRise},
        {"FastTracker v2.00", 0x0104, songBlock(0), "ModPlug Tracker / OpenMPT", false, false, KeyOffInstrument::kIgnored,
         PanningLaw::kLinear, GainRamp::kShortRise},
        {"FastTracker v2.00", 0x0104, songBlock(3), "ModPlug Tracker / OpenMPT", false, false, KeyOffInstrument::kIgnored,
         PanningLaw::kNearSideFull, GainRamp::kShortRise},
        {"MadTracker 2.0", 0x0104, {}, "MadTracker 2", false, true, KeyOffInstrument::kResetsVolume, PanningLaw::kLinear,
         GainRamp::kShortRise},
        {"XMLiTE", 0x0104, {}, "generic tracker", true, true, KeyOffInstrument::kResetsVolume, PanningLaw::kLinear,
         GainRamp::kShortRise},
        {"", 0x0104, {}, "generic tracker", true, true, KeyOffInstrument::kResetsVolume, PanningLaw::kLinear,
         GainRamp::kShortRise},
    };
    for (const Case& c : cases) {
        Module m = basicModule(1);
        m.tracker = c.tracker;
        m.version = c.version;
        std::vector<std::uint8_t> bytes = build(m);
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        const std::shared_ptr<const XmModule> module = loadXm(bytes);
        ASSERT_NE(module, nullptr);
        const TrackerRules chosen = rulesForModule(*module);
        SCOPED_TRACE(std::string(c.tracker) + ", " + std::to_string(c.tail.size()) + " bytes after the samples");
        EXPECT_STREQ(chosen.tracker, c.set);
        EXPECT_EQ(chosen.rules.arpeggioCountsDown, c.arpeggioCountsDown);
        EXPECT_EQ(chosen.rules.patternLoopRowCarriesOver, c.loopRowCarriesOver);
        EXPECT_EQ(chosen.rules.keyOffInstrument, c.keyOff);
        EXPECT_EQ(chosen.rules.panningLaw, c.panning);
        EXPECT_EQ(chosen.rules.gainRamp, c.ramp);
        EXPECT_EQ(chosen.rules.gainsGlideOverTheTick, std::string(c.set) != "ModPlug Tracker / OpenMPT");
        EXPECT_TRUE(chosen.rules.preciseGains && chosen.rules.multiRetrigCountsTicks);  // every tracker's
        EXPECT_NE(chosen.reason.find(*c.tracker != '\0' ? c.tracker : "no tracker"), std::string::npos) << chosen.reason;
    }
}
