// The pattern player: tempo, periods and frequencies, note triggers and the partner
// voices, the volume column, key off, and the order of rows (breaks, jumps, loops,
// delays) including rows and positions that do not exist.
#include <cmath>
#include <utility>
#include <vector>

#include "music/engine.h"
#include "music/render.h"
#include "music/xm_format.h"
#include "player_fixture.h"

using namespace music;
namespace xf = music::xmformat;
using namespace xmtest;

using Rows = std::vector<std::pair<int, int>>;

// The expected counts follow rate * 5 / 2 / bpm, truncated: 44100 * 2.5 / 125 = 882 and 44100 *
// 2.5 / 32 = 3445.3 gives 3445. A BPM of 0 expects 110250, the same count that 1 BPM gives.
TEST_F(PlayerTest, SetBpmGivesFramesPerTick) {
    load(basicModule());
    struct Case {
        int bpm, frames;
    } cases[] = {{105, 1050}, {32, 3445}, {255, 432}, {125, 882}, {0, 110250}};
    for (const Case& c : cases) {
        setBpm(engine, c.bpm);
        EXPECT_EQ(song().samplesPerTick, c.frames) << c.bpm;
    }
}

// Loading resets the song state. The module's tempo becomes the speed, and 105 BPM gives 1050
// frames a tick by the rule checked above.
TEST_F(PlayerTest, ResetSongStartsAtTheBeginning) {
    Module m = basicModule(3);
    m.tempo = 3;
    m.bpm = 105;
    load(m);
    EXPECT_EQ(song().speed, 3);
    EXPECT_EQ(song().samplesPerTick, 1050);
    EXPECT_EQ(song().globalVolume, 64);
    // After the reset no position is pending, so nextOrder reads -1.
    EXPECT_EQ(song().nextOrder, -1);
    // Channel i starts bound to voice i of the engine.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(channel(i).voice, &engine.voices[i]);
    // The first tick after a reset is a row tick, and it plays order 0, row 0.
    EXPECT_TRUE(tick());
    EXPECT_EQ(song().playingOrder, 0);
    EXPECT_EQ(song().playingRow, 0);
}

// Note 48 with finetune 0 is the base period 1712. Note 0 lies 48 notes, four octaves, lower, so
// its period is 1712 * 16 = 27392. Finetune 64 lands between note 48 (1712) and note 49 (1615).
TEST(AmigaPeriod, Values) {
    struct Case {
        int note, finetune, period;
    } cases[] = {
        {48, 0, 1712}, {0, 0, 27392}, {49, 0, 1615}, {48, 64, 1664}, {48, -64, 1762},
        {0, -64, 28161},  // note 0 always interpolates towards note 1, whatever the sign
    };
    for (const Case& c : cases) EXPECT_EQ(amigaPeriod(c.note, c.finetune), c.period) << c.note << " " << c.finetune;
}

// In linear mode each semitone is 64 period units and each octave 768. Note 49 gives 4608 and note
// 61 gives 4608 - 12 * 64 = 3840, and the frequency doubles from 8363 to 16726.
TEST_F(PlayerTest, NotePeriodsAndFrequencies) {
    struct Case {
        bool linear;
        std::uint8_t note;
        std::int8_t relativeNote, finetune;
        std::int32_t period, frequency;
    } cases[] = {
        {true, 49, 0, 0, 4608, 8363},      // C-4
        {true, 61, 0, 0, 3840, 16726},     // C-5
        {true, 37, 12, 0, 4608, 8363},     // relative note
        {true, 49, 0, -128, 4672, 7893},   // a semitone down
        {true, 49, 0, 127, 4545, 8852},
        {false, 49, 0, 0, 1712, 8362},     // Amiga C-4
        {false, 61, 0, 0, 856, 16725},
    };
    // Each case builds and loads a fresh module, and load() resets the engine's song each time.
    for (const Case& c : cases) {
        Module m = basicModule(1);
        m.flags = c.linear ? kFlagLinear : 0;
        m.instruments[0].samples[0].relativeNote = c.relativeNote;
        m.instruments[0].samples[0].finetune = c.finetune;
        // Relative note 12 on note 37 plays as note 49, so it expects the same period as the first
        // case.
        m.cell(0, 0, 0) = note(c.note);
        load(m);
        tick();
        EXPECT_EQ(channel(0).period, c.period) << int(c.note) << " linear " << c.linear;
        EXPECT_EQ(channel(0).voice->frequency, c.frequency) << int(c.note) << " linear " << c.linear;
        // The voice steps through the sample in 32.32 fixed point, with the integer part in
        // stepInt and the fraction in stepFrac. For 8363 Hz at 44100 Hz that is about 0.19 sample
        // frames per output frame.
        const std::int64_t step = std::int64_t{channel(0).voice->stepInt} << 32 | channel(0).voice->stepFrac;
        EXPECT_EQ(step, (std::int64_t{c.frequency} << 32) / 44100) << int(c.note);
    }
}

TEST_F(PlayerTest, FrequenciesBelow100HzAreSteppedAs100) {
    Module m = basicModule(1);
    // Effect parameter 0xFF slides 0xFF * 4 = 1020 period units on each non-row tick.
    m.cell(0, 0, 0) = note(49, 1, 0, xf::kEffectPortaDown, 0xFF);  // portamento down, 1020 per tick
    load(m);
    // Six ticks at speed 6 are one row tick plus five slide ticks, so the period is 4608 + 5 *
    // 1020 = 9708.
    ticks(6);
    EXPECT_EQ(channel(0).period, 4608 + 5 * 1020);
    EXPECT_LT(channel(0).voice->frequency, 100);
    EXPECT_GT(channel(0).voice->frequency, 0);
    // The frequency is still below 100 Hz, but the step is worked out as if it were 100 Hz: 0
    // whole frames, with the fraction (100 << 32) / 44100.
    EXPECT_EQ(channel(0).voice->stepInt, 0);
    EXPECT_EQ(channel(0).voice->stepFrac, static_cast<std::uint32_t>((std::uint64_t{100} << 32) / 44100));
}

// At tempo 1 every tick is a row tick, so the three notes on channel 3 trigger on three ticks in a
// row.
TEST_F(PlayerTest, ANewNoteMovesToThePartnerVoiceWhileTheOldOneFadesOut) {
    Module m = basicModule(4);
    for (int row = 0; row < 3; ++row) m.cell(0, row, 3) = note(49);
    m.tempo = 1;
    load(m);
    tick();
    Voice* first = channel(3).voice;
    EXPECT_EQ(first, &engine.voices[3]);
    EXPECT_NE(first->sample, nullptr);
    EXPECT_GT(first->targetLeft, 0);
    tick();
    // The second note moves to voice 35, which is 32 above the channel's own voice 3.
    EXPECT_EQ(channel(3).voice, &engine.voices[35]);
    EXPECT_EQ(engine.voices[35].index, 35);
    EXPECT_NE(engine.voices[3].sample, nullptr);  // still running on its sample...
    EXPECT_EQ(engine.voices[3].targetLeft, 0);   // ...towards silence
    EXPECT_EQ(engine.voices[3].targetRight, 0);
    EXPECT_EQ(engine.voices[3].volume, 0);
    EXPECT_GT(engine.voices[35].targetLeft, 0);
    // The new voice starts at the sample's first frame with a current gain of 0 and ramps up
    // towards its target.
    EXPECT_EQ(engine.voices[35].currentLeft, 0);  // fades in
    EXPECT_EQ(engine.voices[35].positionInt, 0);
    tick();
    // The third note moves back to voice 3, so the channel alternates between the pair.
    EXPECT_EQ(channel(3).voice, &engine.voices[3]);
}

// Panning 0 puts the full gain of 127 on the left, 255 puts it on the right, and 128 splits it to
// 63 on each side. All targets are in units of kGainStep.
TEST_F(PlayerTest, PanningSetsTheGainsOfEachSide) {
    struct Case {
        std::uint8_t panning;
        std::int32_t left, right;
    } cases[] = {{0, 127, 0}, {255, 0, 127}, {128, 63, 63}};
    for (const Case& c : cases) {
        Module m = basicModule(1);
        m.cell(0, 0, 0) = note(49, 1, 0, xf::kEffectSetPanning, c.panning);
        load(m);
        tick();
        // The default channel volume of 64 shows up as a voice volume of 127 in every case.
        EXPECT_EQ(channel(0).voice->volume, 127) << int(c.panning);
        EXPECT_EQ(channel(0).voice->targetLeft, c.left * kGainStep) << int(c.panning);
        EXPECT_EQ(channel(0).voice->targetRight, c.right * kGainStep) << int(c.panning);
    }
}

TEST_F(PlayerTest, VolumeColumnSlidesOnEveryTickRowTickIncluded) {
    Module m = basicModule(1);
    // Volume column 0x62 slides the volume down by 2. It starts from the sample's 64 and the row
    // tick slides too, so the first tick leaves 62.
    m.cell(0, 0, 0) = note(49, 1, 0x62);
    m.cell(0, 1, 0) = note(0, 0, 0x92);  // fine slide up: the row tick only
    load(m);
    tick();
    EXPECT_EQ(channel(0).volume, 62);
    tick();
    EXPECT_EQ(channel(0).volume, 60);
    // After six ticks at speed 6 the volume is 64 - 6 * 2 = 52.
    ticks(4);
    EXPECT_EQ(channel(0).volume, 52);
    // The fine slide up adds 2 only on the row tick of row 1, so the next two ticks keep the
    // volume at 54.
    ticks(3);
    EXPECT_EQ(channel(0).volume, 54);
}

TEST_F(PlayerTest, VolumeColumnTonePortamentoTakesTheNewPeriodWithoutRetrigger) {
    Module m = basicModule(1);
    m.cell(0, 0, 0) = note(49);
    // 0xF4 in the volume column is tone portamento with speed 4, kept as 4 * 16 = 64.
    m.cell(0, 1, 0) = note(61, 0, 0xF4);
    load(m);
    // Six ticks finish row 0, so the next tick is the row tick of row 1.
    ticks(6);
    Voice* voice = channel(0).voice;
    tick();
    EXPECT_EQ(channel(0).voice, voice);  // no trigger
    EXPECT_EQ(channel(0).period, 3840);
    EXPECT_EQ(channel(0).portaTarget, 3840);
    EXPECT_EQ(channel(0).portaSpeed, 64);
}

TEST_F(PlayerTest, TonePortamentoWithAnInstrumentKeepsTheNoteAndResetsTheVolume) {
    Module m = basicModule(1);
    m.instruments.push_back(simpleInstrument(loopedSample(64)));
    m.instruments[1].samples[0].volume = 40;
    // Instrument 1's sample keeps the default volume 64, while instrument 2's sample gets volume
    // 40. The volume column 0x20 on row 0 sets the channel below 64.
    m.cell(0, 0, 0) = note(49, 1, 0x20);
    // Speed 0x10 moves the period by 0x10 * 4 = 64 on each non-row tick.
    m.cell(0, 1, 0) = note(61, 2, 0, xf::kEffectTonePorta, 0x10);
    load(m);
    ticks(6);
    Voice* voice = channel(0).voice;
    tick();
    // The key stays 48, the zero-based form of note 49, so the portamento note did not replace it.
    EXPECT_EQ(channel(0).key, 48);
    EXPECT_EQ(channel(0).instrument, 0);  // portamento keeps the instrument too
    EXPECT_EQ(channel(0).period, 4608);
    EXPECT_EQ(channel(0).portaTarget, 3840);
    EXPECT_EQ(channel(0).volume, 64);  // from the current sample
    EXPECT_EQ(channel(0).voice, voice);
    tick();
    // The first slide tick moves the period 64 towards the target 3840.
    EXPECT_EQ(channel(0).period, 4608 - 64);
}

TEST_F(PlayerTest, KeyOffWithoutEnvelopeSilencesAndWithEnvelopeLeavesTheSustain) {
    Module m = basicModule(2);
    Instrument enveloped = simpleInstrument(loopedSample(64));
    // Point 1 (tick 4, value 32) is the sustain point, and the envelope falls to 0 at tick 8.
    enveloped.volume.points = {{0, 64}, {4, 32}, {8, 0}};
    enveloped.volume.type = kEnvelopeOn | kEnvelopeSustain;
    enveloped.volume.sustain = 1;
    enveloped.fadeout = 1024;
    m.instruments.push_back(enveloped);
    m.cell(0, 0, 0) = note(49, 1);
    m.cell(0, 0, 1) = note(49, 2);
    m.cell(0, 2, 0) = note(kNoteKeyOff, 0);
    m.cell(0, 2, 1) = note(kNoteKeyOff, 0);
    load(m);
    // Twelve ticks at speed 6 play rows 0 and 1, so the next tick is the key-off row.
    ticks(12);
    EXPECT_EQ(channel(1).volumeEnvelope.output, 32);  // held at the sustain point
    // The tick count is taken while the envelope is held, so the advance after release can be
    // counted from it.
    const std::int32_t heldTick = channel(1).volumeEnvelope.tick;
    tick();  // key off
    EXPECT_EQ(channel(0).volumeEnvelope.output, 0);
    EXPECT_EQ(channel(0).voice->targetLeft + channel(0).voice->targetRight, 0);
    EXPECT_EQ(channel(1).keyReleased, 1);
    // With fadeout 1024, each released tick takes 2048 off the full 65536. One tick has passed
    // since the release.
    EXPECT_EQ(channel(1).fadeout, 65536 - 2048);
    ticks(2);
    // The key-off row tick leaves the sustain point, then two more ticks.
    EXPECT_EQ(channel(1).volumeEnvelope.tick, heldTick + 3);
    EXPECT_LT(channel(1).volumeEnvelope.output, 32);
    // After three released ticks the fadeout is 65536 - 3 * 2048.
    EXPECT_EQ(channel(1).fadeout, 65536 - 3 * 2048);
}

TEST_F(PlayerTest, EnvelopeLoopsAndFinishes) {
    Module m = basicModule(1);
    Instrument in = simpleInstrument(loopedSample(64));
    in.volume.points = {{0, 0}, {2, 64}, {4, 0}, {6, 32}};
    in.volume.type = kEnvelopeOn | kEnvelopeLoop;
    in.volume.loopStart = 0;
    in.volume.loopEnd = 2;
    m.instruments = {in};
    m.cell(0, 0, 0) = note(49);
    load(m);
    std::vector<int> outputs;
    // The output is read after each tick, so the first value belongs to envelope tick 0.
    for (int t = 0; t < 9; ++t) {
        tick();
        outputs.push_back(channel(0).volumeEnvelope.output);
    }
    // Point 2 (tick 4) loops back to point 0: 0, 32, 64, 32, then 0 again.
    EXPECT_EQ(outputs, (std::vector<int>{0, 32, 64, 32, 0, 32, 64, 32, 0}));
}

// Each case builds its module in a capture-less lambda. At tempo 1 every tick is a row tick, so
// rows() records one row per tick.
TEST_F(PlayerTest, RowOrder) {
    struct Case {
        const char* what;
        Module (*make)();
        int rowCount;
        Rows expected;
    } cases[] = {
        {"D32 after B05 in an earlier channel",
         [] {
             // Channel 0 jumps to position 5. The break in channel 1 is read as the decimal row 32
             // and keeps the jump's position.
             Module m = basicModule(2, 6, 1);
             m.cell(0, 0, 0) = fx(xf::kEffectPositionJump, 5);
             m.cell(0, 0, 1) = fx(xf::kEffectPatternBreak, 0x32);
             return m;
         },
         2, {{0, 0}, {5, 32}}},
        {"B05 after D32",
         [] {
             Module m = basicModule(2, 6, 1);
             // Here the break comes first, and the later position jump sets the row back to 0.
             m.cell(0, 0, 0) = fx(xf::kEffectPatternBreak, 0x32);
             m.cell(0, 0, 1) = fx(xf::kEffectPositionJump, 5);
             return m;
         },
         2, {{0, 0}, {5, 0}}},
        {"D64 is row 0 of the next position",
         [] {
             Module m = basicModule(1, 2, 1);
             // Parameter 0x64 means row 64, one past the last row of a 64-row pattern, so play
             // goes to row 0 of the next position.
             m.cell(0, 0, 0) = fx(xf::kEffectPatternBreak, 0x64);
             return m;
         },
         2, {{0, 0}, {1, 0}}},
        {"a jump beyond the song goes to position 0",
         [] {
             Module m = basicModule(1, 2, 1);
             // The song has only two orders, so a jump to order 9 falls back to position 0.
             m.cell(0, 1, 0) = fx(xf::kEffectPositionJump, 9);
             return m;
         },
         3, {{0, 0}, {0, 1}, {0, 0}}},
        {"E60 at row 4 and E62 at row 10 play rows 4..10 three times",
         [] {
             Module m = basicModule(1, 1, 1);
             // E60 marks row 4 as the loop start. E62 at row 10 jumps back twice, so rows 4 to 10
             // play three times and then row 11 follows.
             m.cell(0, 4, 0) = extendedFx(xf::kExtendedPatternLoop, 0);
             m.cell(0, 10, 0) = extendedFx(xf::kExtendedPatternLoop, 2);
             return m;
         },
         27, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}, {0, 10},
              {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}, {0, 10},
              {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}, {0, 10}, {0, 11}, {0, 12}}},
        {"a break to a row the next pattern lacks is row 0",
         [] {
             Module m = basicModule(1, 2, 1);
             m.patterns[1].rows = 32;
             // Parameter 0x40 means row 40 of the next pattern. That pattern has 32 rows, so play
             // starts at its row 0.
             m.cell(0, 0, 0) = fx(xf::kEffectPatternBreak, 0x40);
             return m;
         },
         3, {{0, 0}, {1, 0}, {1, 1}}},
        {"a restart position beyond the song is position 0",
         [] {
             Module m = basicModule(1, 2, 1);
             // There are only two orders, so restart position 7 is treated as position 0 when the
             // song wraps.
             m.restart = 7;
             m.patterns[0].rows = 1;
             m.patterns[1].rows = 1;
             return m;
         },
         4, {{0, 0}, {1, 0}, {0, 0}, {1, 0}}},
        {"the restart position",
         [] {
             Module m = basicModule(1, 3, 1);
             // With restart 1, play goes 0, 1, 2 and then loops over orders 1 and 2.
             m.restart = 1;
             for (auto& p : m.patterns) p.rows = 1;
             return m;
         },
         5, {{0, 0}, {1, 0}, {2, 0}, {1, 0}, {2, 0}}},
        {"a pattern of 0 rows passes in one row",
         [] {
             Module m = basicModule(1, 2, 1);
             // Position 0 plays pattern 1, which has no rows. It still takes one row tick before
             // position 1 (pattern 0) starts.
             m.orders = {1, 0};
             m.patterns[1].rows = 0;
             m.patterns[1].storeEmpty = true;
             return m;
         },
         3, {{0, 0}, {1, 0}, {1, 1}}},
        {"a loop back from row 0 replays row 0",
         [] {
             Module m = basicModule(1, 1, 1);
             // With no loop start marked, the loop goes back to row 0, so E61 there plays row 0
             // twice.
             m.cell(0, 0, 0) = extendedFx(xf::kExtendedPatternLoop, 1);
             return m;
         },
         3, {{0, 0}, {0, 0}, {0, 1}}},
        {"a song of length 0 plays position 0",
         [] {
             Module m = basicModule(1, 1, 1);
             // A song length of 0 still plays position 0 and wraps back to its row 0.
             m.songLength = 0;
             m.patterns[0].rows = 2;
             return m;
         },
         3, {{0, 0}, {0, 1}, {0, 0}}},
    };
    for (const Case& c : cases) {
        // The same fixture engine serves every case, and load() restarts it each time.
        load(c.make());
        EXPECT_EQ(rows(c.rowCount), c.expected) << c.what;
    }
}

TEST_F(PlayerTest, PatternDelayAndSpeedZero) {
    Module m = basicModule(1, 1, 3);
    // Row 0 lasts 3 + 6 ticks.
    m.cell(0, 0, 0) = note(49, 1, 0, xf::kEffectExtended, xf::extended(xf::kExtendedPatternDelay, 2));
    m.cell(0, 2, 0) = fx(xf::kEffectSpeed, 0x00);  // from row 2 every tick is a row tick
    load(m);
    std::vector<int> rowTicks;
    for (int t = 0; t < 16; ++t) {
        if (tick()) rowTicks.push_back(t);
    }
    EXPECT_EQ(rowTicks, (std::vector<int>{0, 9, 12, 13, 14, 15}));
}

TEST_F(PlayerTest, EffectTicksAfterAPatternLoopReadTheRowThatWasPlayed) {
    // Row 3 slides channel 1 down hard; the loop at row 10 sends `row` to 3 during its
    // row tick. The ticks of row 10 must not run row 3's slide.
    Module m = basicModule(2, 1, 4);
    // Volume column 0x50 sets channel 1's volume to 64.
    m.cell(0, 0, 1) = note(49, 1, 0x50);
    m.cell(0, 2, 0) = extendedFx(xf::kExtendedPatternLoop, 0);
    // A01 slides down by 1 on each of the three non-row ticks at speed 4, from 64 to 61.
    m.cell(0, 3, 1) = fx(xf::kEffectVolumeSlide, 0x01);
    m.cell(0, 10, 0) = extendedFx(xf::kExtendedPatternLoop, 1);
    load(m);
    // Forty ticks at speed 4 are exactly rows 0 to 9.
    ticks(4 * 10);  // rows 0..9: row 3 slid the volume from 64 to 61
    EXPECT_EQ(channel(1).volume, 61);
    ticks(4);  // row 10
    // Row 10 has no slide of its own, so its effect ticks leave the volume unchanged.
    EXPECT_EQ(channel(1).volume, 61);
    EXPECT_EQ(song().playingRow, 10);
}

TEST_F(PlayerTest, ANoteOnASampleWithoutDataPlaysSilence) {
    // A sample header of length 0 that still announces a loop (real files carry such
    // leftovers): a note on it, with and without a sample offset, renders silence.
    struct Case {
        std::uint8_t type;
        std::uint32_t loopStart, loopLength;
    } cases[] = {{1, 0, 100}, {2, 0, 100}, {2, 0x80000000u, 100}, {2, 0xC0000000u, 0x3FFFFFFFu}, {1, 0xFFFFFFF0u, 0x20}};
    for (const Case& c : cases) {
        Module m = basicModule(2);
        Sample empty;
        empty.sixteenBit = false;  // the loop fields are written as given
        empty.type = c.type;
        empty.loopStart = c.loopStart;
        empty.loopLength = c.loopLength;
        m.instruments.push_back(simpleInstrument(empty));
        m.cell(0, 0, 0) = note(49, 2);
        // Sample offset 0x10 asks for a start at 0x1000 frames into a sample that has none.
        m.cell(0, 1, 1) = note(49, 2, 0, xf::kEffectSampleOffset, 0x10);
        m.cell(0, 2, 0) = note(61, 2);
        load(m);
        OfflineRenderer renderer;
        renderer.start(engine, module);
        // The buffer holds interleaved stereo, two samples per frame, so 20000 frames need 40000
        // values.
        std::vector<std::int16_t> pcm(2 * 20000);
        renderer.render(pcm.data(), 20000);
        // ASSERT stops the case at the first sample that is not zero.
        for (std::int16_t v : pcm) ASSERT_EQ(v, 0) << int(c.type) << " " << c.loopStart << " " << c.loopLength;
    }
}
