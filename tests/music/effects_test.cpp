// Effect commands: waveforms, the shared steps, and each effect's memory and timing,
// checked tick by tick where the state is rich.
#include <cmath>
#include <vector>

#include "music/xm_effects.h"
#include "music/xm_format.h"
#include "player_fixture.h"

using namespace music;
namespace xf = music::xmformat;
using namespace xmtest;

// Positions run over the whole −32..31 range. Vibrato waveform 0, tremolo waveform 0 and tremolo
// waveform 3 must each match the truncated formula at every position, so the table and the formula
// cannot drift apart.
TEST(Waveforms, SineTableFollowsItsFormula) {
    for (int p = -32; p <= 31; ++p) {
        const int expected = static_cast<int>(std::fabs(std::sin(2 * p * 0.049087375)) * 256);
        EXPECT_EQ(vibratoWaveform(0, p), expected) << p;
        EXPECT_EQ(tremoloWaveform(0, p), expected) << p;
        EXPECT_EQ(tremoloWaveform(3, p), expected) << p;
    }
    // These pin the ends of the formula: the peak at position 16 is 255, not 256, and −32 gives 0.
    EXPECT_EQ(vibratoWaveform(0, 16), 255);
    EXPECT_EQ(vibratoWaveform(0, -32), 0);
}

// The ramp cases fit 8 × position from 0 upward and −8 × position − 1 below 0. For example, 5
// gives 40, −1 gives 7 and −32 gives 255.
TEST(Waveforms, RampAndSquare) {
    struct Case {
        int position, ramp;
    } cases[] = {{0, 0}, {5, 40}, {31, 248}, {-1, 7}, {-32, 255}};
    for (const Case& c : cases) {
        EXPECT_EQ(vibratoWaveform(1, c.position), c.ramp) << c.position;
        EXPECT_EQ(tremoloWaveform(1, c.position), c.ramp) << c.position;
        // Vibrato waveforms 2 and 3 and tremolo waveform 2 are a flat 255 at every position.
        // Tremolo waveform 3 is the sine checked above, not a square.
        EXPECT_EQ(vibratoWaveform(2, c.position), 255);
        EXPECT_EQ(vibratoWaveform(3, c.position), 255);
        EXPECT_EQ(tremoloWaveform(2, c.position), 255);
    }
}

// Each delta is the waveform value times the depth, shifted right by 5, with its two low bits
// cleared and negated at positive positions. Ramp 24 at position 3 with depth 8 gives 192 >> 5 =
// 6, cleared to 4, so −4. Position −16 on the sine gives +60, and position 0 meets sine 0 whatever
// the depth.
TEST(SharedSteps, VibratoDepthAndSign) {
    struct Case {
        std::uint8_t waveform;
        std::int8_t position;
        std::uint8_t depth;
        std::int32_t delta;
    } cases[] = {
        {0, 16, 8, -60},  // (255 x 8) >> 5 = 63, low bits cleared
        {0, -16, 8, 60},
        {0, 0, 15, 0},
        {1, 3, 8, -4},    // ramp 24: 6 -> 4
        {2, -5, 4, 28},   // square 255: 31 -> 28
    };
    for (const Case& c : cases) {
        XmChannel channel;
        channel.waveformControl = c.waveform;
        channel.vibratoPosition = c.position;
        channel.vibratoDepth = c.depth;
        vibratoStep(&channel, showRules());
        EXPECT_EQ(channel.periodDelta, c.delta) << int(c.waveform) << " " << int(c.position);
        EXPECT_EQ(channel.vibratoPosition, c.position);  // the step does not advance
        // The flag is expected in every case, the zero delta included.
        EXPECT_TRUE(channel.updateFlags & kUpdateFrequency);
    }
}

// Unlike vibrato, a positive position raises the volume: position 16 gives +59 and −16 gives −59
// before limiting. The delta is cut so that volume + delta stays within 0..64. Volume 60 allows
// only +4, volume 10 takes 54 since 10 + 54 = 64, and volume 2 allows only −2.
TEST(SharedSteps, TremoloKeepsTheVolumeInRange) {
    struct Case {
        std::int8_t position;
        std::uint8_t depth;
        std::int32_t volume, delta;
        std::int8_t next;
    } cases[] = {
        {16, 15, 60, 4, 24},    // 59 clamped so that volume + delta = 64
        {16, 15, 10, 54, 24},
        {-16, 15, 2, -2, -8},   // -59 clamped to the volume
        {-16, 15, 40, -40, -8},
        {28, 8, 0, 12, -28},    // the position wraps at 31
    };
    for (const Case& c : cases) {
        XmChannel channel;
        channel.tremoloPosition = c.position;
        channel.tremoloDepth = c.depth;
        channel.tremoloSpeed = 8;
        channel.volume = c.volume;
        // Unlike vibratoStep, tremoloStep advances its own position by tremoloSpeed (8 here). So
        // 16 becomes 24, −16 becomes −8, and 28 + 8 = 36 wraps by 64 to −28.
        tremoloStep(&channel);
        EXPECT_EQ(channel.volumeDelta, c.delta) << int(c.position) << " " << c.volume;
        EXPECT_EQ(channel.tremoloPosition, c.next) << int(c.position);
    }
}

// Each call moves the period toward portaTarget by four times portaSpeed and never past it. From
// 1000 toward 1100 at speed 10 the step is 40, giving 1040. Targets only 20 or 10 away are reached
// exactly, and an equal period and target leave the period unchanged.
TEST(SharedSteps, TonePortamentoStopsAtItsTarget) {
    struct Case {
        std::int32_t period, target, speed, expected;
    } cases[] = {{1000, 1100, 10, 1040}, {1000, 1020, 10, 1020}, {1000, 900, 10, 960}, {1000, 990, 10, 990}, {1000, 1000, 10, 1000}};
    for (const Case& c : cases) {
        XmChannel channel;
        channel.period = c.period;
        channel.portaTarget = c.target;
        channel.portaSpeed = static_cast<std::uint8_t>(c.speed);
        tonePortamento(&channel);
        EXPECT_EQ(channel.period, c.expected) << c.period << " to " << c.target;
    }
}

// The three points fall from 64 to 0 over ticks 0..10 and rise to 40 by tick 20. Output is
// interpolated between the points around the tick: tick 5 is halfway from 64 to 0, so 32, and tick
// 15 is halfway from 0 to 40, so 20. point is the index of the next point ahead. A tick past the
// last point holds its value of 40 and marks the envelope finished.
TEST(SharedSteps, EnvelopePosition) {
    XmInstrument instrument;
    instrument.volumePoints = 3;
    instrument.volumeEnvelope[0] = {0, 64};
    instrument.volumeEnvelope[1] = {10, 0};
    instrument.volumeEnvelope[2] = {20, 40};
    struct Case {
        int tick, output, point;
        bool finished;
    } cases[] = {{0, 64, 1, false}, {5, 32, 1, false}, {15, 20, 2, false}, {25, 40, 0, true}};
    for (const Case& c : cases) {
        XmChannel channel;
        setEnvelopePosition(&channel, &instrument, c.tick);
        EXPECT_EQ(channel.volumeEnvelope.output, c.output) << c.tick;
        EXPECT_EQ(channel.volumeEnvelope.finished != 0, c.finished) << c.tick;
        // Once the envelope is finished, its point index is not checked.
        if (!c.finished) {
            EXPECT_EQ(channel.volumeEnvelope.point, c.point) << c.tick;
        }
    }
}

// The volumes show row 1 starting at tick 6: the slide of 2 applies on ticks 7..11 but not on that
// row's first tick. The deltas match a vibrato step at the current position on every tick, with
// the position advancing by 8 only after ticks that are not a row's first. That gives positions 0,
// 0, 8, 16, 24, −32 (wrapped), −24, −24, −16, −8, 0, 8. At the sine peak, depth 4 gives (255 × 4)
// >> 5 = 31, cleared to 28.
TEST_F(PlayerTest, VibratoWithVolumeSlideTickByTick) {
    Module m = basicModule(1);
    m.cell(0, 0, 0) = note(49, 1, 0, xf::kEffectVibrato, 0x84);  // speed 8, depth 4
    m.cell(0, 1, 0) = fx(xf::kEffectVibratoVolumeSlide, 0x02);   // keep vibrating, slide down 2
    load(m);
    std::vector<int> deltas, volumes;
    for (int t = 0; t < 12; ++t) {
        tick();
        deltas.push_back(channel(0).periodDelta);
        volumes.push_back(channel(0).volume);
    }
    EXPECT_EQ(deltas, (std::vector<int>{0, 0, -20, -28, -20, 0, 20, 20, 28, 20, 0, -20}));
    EXPECT_EQ(volumes, (std::vector<int>{64, 64, 64, 64, 64, 64, 64, 62, 60, 58, 56, 54}));
}

// Parameter 0x47 cycles the pitch through the note itself, +4 semitones and +7 semitones on ticks
// 0, 1 and 2, then repeats from tick 3. With linear periods a semitone is 64 units, so the deltas
// are 4 × 64 = 256 and 7 × 64 = 448. With Amiga periods each delta is amigaPeriod at 52 or 55
// minus the base period 1712.
TEST_F(PlayerTest, ArpeggioOffsetsByTick) {
    struct Case {
        bool linear;
        std::vector<int> deltas;
    } cases[] = {
        {true, {0, 256, 448, 0, 256, 448}},
        {false, {0, amigaPeriod(52, 0) - 1712, amigaPeriod(55, 0) - 1712, 0, amigaPeriod(52, 0) - 1712, amigaPeriod(55, 0) - 1712}},
    };
    for (const Case& c : cases) {
        Module m = basicModule(1);
        // flags is assigned outright, so kFlagLinear is set only in the linear case.
        m.flags = c.linear ? kFlagLinear : 0;
        m.cell(0, 0, 0) = note(49, 1, 0, xf::kEffectArpeggio, 0x47);
        load(m);
        std::vector<int> deltas;
        for (int t = 0; t < 6; ++t) {
            tick();
            deltas.push_back(channel(0).periodDelta);
        }
        EXPECT_EQ(deltas, c.deltas) << "linear " << c.linear;
    }
}

// With relative note 48, note 61 starts at period 768, and note 1 starts at 4608. A porta up of
// 0xFF would take 4 × 255 = 1020 units on its first sliding tick, so the period stops at 56 and
// stays there. The porta down of 1 adds 4 units on each of the five ticks after the first, with no
// upper bound.
TEST_F(PlayerTest, PortamentoUpStopsAt56AndDownHasNoCeiling) {
    Module m = basicModule(2);
    m.instruments[0].samples[0].relativeNote = 48;
    m.cell(0, 0, 0) = note(61, 1, 0, xf::kEffectPortaUp, 0xFF);   // period 768
    m.cell(0, 0, 1) = note(1, 1, 0, xf::kEffectPortaDown, 0x01);  // period 4608
    load(m);
    tick();
    EXPECT_EQ(channel(0).period, 768);
    tick();
    EXPECT_EQ(channel(0).period, 56);
    ticks(4);
    EXPECT_EQ(channel(0).period, 56);
    EXPECT_EQ(channel(1).period, 4608 + 5 * 4);
}

// A change of the channel's voice pointer counts as a trigger, and starting from nullptr makes
// tick 0 count. Interval 3 at speed 8 retriggers on ticks 3 and 6. A parameter of 0 gives no
// retrigger after the note itself.
TEST_F(PlayerTest, MultiRetrigInterval) {
    struct Case {
        std::uint8_t parameter;
        std::vector<int> triggerTicks;
    } cases[] = {{0x03, {0, 3, 6}}, {0x00, {0}}};
    for (const Case& c : cases) {
        Module m = basicModule(1, 1, 8);
        m.cell(0, 0, 0) = note(49, 1, 0, xf::kEffectMultiRetrig, c.parameter);
        load(m);
        std::vector<int> triggers;
        Voice* voice = nullptr;
        for (int t = 0; t < 8; ++t) {
            tick();
            if (channel(0).voice != voice) triggers.push_back(t);
            voice = channel(0).voice;
        }
        EXPECT_EQ(triggers, c.triggerTicks) << int(c.parameter);
    }
}

// The volume column 0x10 + 40 starts the note at 40, and action x with interval 2 changes the
// volume on tick 2. Action 1 subtracts 1, 4 subtracts 8, 5 subtracts 16, 6 takes two thirds
// (26.67, truncated to 26), 7 halves, 9 adds 1 and D adds 16. E takes three halves (60), and F
// doubles to 80, which is clamped to 64. Actions 0 and 8 leave 40.
TEST_F(PlayerTest, MultiRetrigVolumeActions) {
    struct Case {
        std::uint8_t action;
        int volume;
    } cases[] = {{0x0, 40}, {0x1, 39}, {0x5, 24}, {0x6, 26}, {0x7, 20}, {0x8, 40}, {0x9, 41},
                 {0xD, 56}, {0xE, 60}, {0xF, 64}, {0x4, 32}};
    for (const Case& c : cases) {
        Module m = basicModule(1, 1, 4);
        m.cell(0, 0, 0) = note(49, 1, 0x10 + 40, xf::kEffectMultiRetrig, static_cast<std::uint8_t>(c.action << 4 | 2));
        load(m);
        ticks(3);  // the retrigger falls on tick 2
        EXPECT_EQ(channel(0).volume, c.volume) << int(c.action);
    }
}

// The high nibble of the E parameter picks the command and the low nibble picks its tick: EC cuts
// at that tick and ED delays the note to it. A cut at tick 0 is expected to change nothing. A
// delay equal to the speed of 3 falls past the row's last tick, so the note never starts.
TEST_F(PlayerTest, NoteCutAndNoteDelay) {
    struct Case {
        const char* what;
        std::uint8_t parameter;  // of effect E
        int speed;
        int soundingFrom;        // tick at which the voice has a sample and volume, -1 never
        bool silentAtEnd;  // channel volume 0 after the row
    } cases[] = {
        {"EC0 does nothing", 0xC0, 3, 0, false},
        {"EC2 cuts on tick 2", 0xC2, 3, 0, true},
        {"ED2 starts on tick 2", 0xD2, 3, 2, false},
        {"ED3 at speed 3 never sounds", 0xD3, 3, -1, true},
    };
    for (const Case& c : cases) {
        Module m = basicModule(1, 1, c.speed);
        m.cell(0, 0, 0) = note(49, 1, 0, xf::kEffectExtended, c.parameter);
        load(m);
        int soundingFrom = -1;
        for (int t = 0; t < c.speed; ++t) {
            tick();
            // A tick counts as sounding when the channel's voice has a sample and a volume above
            // 0; only the first such tick is recorded.
            if (soundingFrom < 0 && channel(0).voice->sample != nullptr && channel(0).voice->volume > 0) soundingFrom = t;
        }
        EXPECT_EQ(soundingFrom, c.soundingFrom) << c.what;
        EXPECT_EQ(channel(0).volume == 0, c.silentAtEnd) << c.what;
    }
}

// E9 with 3 retriggers every 3 ticks. At speed 7 that is ticks 3 and 6 after the note on tick 0,
// counted by voice changes as in MultiRetrigInterval.
TEST_F(PlayerTest, RetriggerEveryYTicks) {
    Module m = basicModule(1, 1, 7);
    m.cell(0, 0, 0) = note(49, 1, 0, xf::kEffectExtended, xf::extended(xf::kExtendedRetrigger, 3));
    load(m);
    std::vector<int> triggers;
    Voice* voice = nullptr;
    for (int t = 0; t < 7; ++t) {
        tick();
        if (channel(0).voice != voice) triggers.push_back(t);
        voice = channel(0).voice;
    }
    EXPECT_EQ(triggers, (std::vector<int>{0, 3, 6}));
}

// The parameter counts 256-frame steps, so 0x01 and 0x03 start at frames 256 and 768. 0x08 means
// frame 2048, past the end of the 1024-frame sample, and the note is expected to start at 0. The
// offset lands in positionInt, and startOffset stays 0.
TEST_F(PlayerTest, SampleOffset) {
    struct Case {
        std::uint8_t parameter;
        std::int32_t position;
    } cases[] = {{0x01, 256}, {0x03, 768}, {0x08, 0}};  // 0x800 is beyond the 1024-frame sample
    for (const Case& c : cases) {
        Module m = basicModule(1);
        m.instruments[0].samples[0] = loopedSample(1024);
        m.cell(0, 0, 0) = note(49, 1, 0, xf::kEffectSampleOffset, c.parameter);
        load(m);
        tick();
        EXPECT_EQ(channel(0).voice->positionInt, c.position) << int(c.parameter);
        EXPECT_EQ(channel(0).voice->startOffset, 0u);
    }
}

// Speed 3 gives two sliding ticks per row. Channel 0 starts at 32 from column 0x30, reaches 36 by
// the row's end, and the zero parameter in row 1 repeats the slide of 2 to reach 40. Channel 1
// slides left 4 twice, from 128 to 120, then E8 with 5 sets 80. Channel 2 sets the global volume
// to 48 and slides it down 2 twice to 44. Channel 3 starts at 16, a fine up of 3 makes 19 at once,
// and a fine down of 0 reuses that 3 to return to 16.
TEST_F(PlayerTest, SlidesAndTheirMemories) {
    Module m = basicModule(4, 1, 3);
    m.cell(0, 0, 0) = note(49, 1, 0x30, xf::kEffectVolumeSlide, 0x20);  // volume slide up 2
    m.cell(0, 1, 0) = fx(xf::kEffectVolumeSlide, 0x00);                 // again from memory
    m.cell(0, 0, 1) = note(49, 1, 0, xf::kEffectPanningSlide, 0x04);    // panning slide left 4
    m.cell(0, 1, 1) = extendedFx(xf::kExtendedSetPanning, 5);           // panning 80
    m.cell(0, 0, 2) = note(49, 1, 0, xf::kEffectGlobalVolume, 0x30);    // global volume 48
    m.cell(0, 1, 2) = fx(xf::kEffectGlobalVolumeSlide, 0x02);           // global slide down 2
    m.cell(0, 0, 3) = note(49, 1, 0x20, xf::kEffectExtended, xf::extended(xf::kExtendedFineVolumeUp, 3));
    m.cell(0, 1, 3) = extendedFx(xf::kExtendedFineVolumeDown, 0);  // fine down from the shared memory
    load(m);
    ticks(3);
    EXPECT_EQ(channel(0).volume, 32 + 2 * 2);
    EXPECT_EQ(channel(1).panning, 128 - 2 * 4);
    EXPECT_EQ(song().globalVolume, 48);
    EXPECT_EQ(channel(3).volume, 19);
    ticks(3);
    EXPECT_EQ(channel(0).volume, 36 + 2 * 2);
    EXPECT_EQ(channel(1).panning, 80);
    EXPECT_EQ(song().globalVolume, 44);
    EXPECT_EQ(channel(3).volume, 16);
}

// Each row lasts 6 ticks. The E1 fine porta of 3 is taken once, on the first tick, as 3 × 4 = 12
// units off 4608. Extra fine portas move by their parameter alone: down 2 on channel 1, and up 5
// in row 1 on channel 0. Tremor 0x12 keeps the note on for 1 + 1 = 2 ticks and off for 2 + 1 = 3,
// so tick 5 sounds again.
TEST_F(PlayerTest, FinePortamentosAndTremor) {
    Module m = basicModule(3, 1, 6);
    m.cell(0, 0, 0) = note(49, 1, 0, xf::kEffectExtended, xf::extended(xf::kExtendedFinePortaUp, 3));  // 12 units
    m.cell(0, 1, 0) = fx(xf::kEffectExtraFinePorta, 0x15);  // extra fine up 5
    m.cell(0, 0, 1) = note(49, 1, 0, xf::kEffectExtraFinePorta, 0x22);  // extra fine down 2
    m.cell(0, 0, 2) = note(49, 1, 0, xf::kEffectTremor, 0x12);  // tremor: 2 ticks on, 3 off
    load(m);
    std::vector<int> silent;
    for (int t = 0; t < 6; ++t) {
        tick();
        // A tick counts as silent when volumeDelta cancels the whole channel volume.
        silent.push_back(channel(2).volumeDelta == -channel(2).volume ? 1 : 0);
    }
    EXPECT_EQ(channel(0).period, 4608 - 12);
    EXPECT_EQ(channel(1).period, 4608 + 2);
    EXPECT_EQ(silent, (std::vector<int>{0, 0, 1, 1, 1, 0}));
    // The seventh tick is the first of row 1, where the extra fine porta up takes its 5 units
    // once.
    tick();
    EXPECT_EQ(channel(0).period, 4608 - 12 - 5);
}
