// The music engine against per-tick reference traces (music_trace.h): small modules
// built in code that together play every effect command, the volume column, envelopes
// with sustain and loop, fade-out, auto-vibrato and both loop kinds, each traced through
// its song; and the first rows of each real module of the shared corpus, under both rule
// sets.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "music/rules.h"
#include "music/xm_loader.h"
#include "music_trace.h"
#include "support/corpus.h"
#include "support/golden_file.h"
#include "support/xm_builder.h"

using music::XmCell;
using xmtest::extendedFx;
using xmtest::fx;
using xmtest::note;
namespace xf = music::xmformat;

namespace {

constexpr int kBuiltMaxTicks = 400;
constexpr int kCorpusRows = 64;
constexpr int kCorpusMaxTicks = 256;

// A cell with only a volume-column byte; a key-off cell.
XmCell column(std::uint8_t volume) { return XmCell{0, 0, volume, 0, 0}; }
XmCell keyOff() { return XmCell{music::kNoteKeyOff, 0, 0, 0, 0}; }

// `length` frames of a saw wave, without loop.
xmtest::Sample sawSample(std::uint32_t length, bool sixteenBit = true) {
    xmtest::Sample s;
    for (std::uint32_t i = 0; i < length; ++i) s.pcm.push_back(static_cast<std::int16_t>((i * 977) % 32000 - 16000));
    s.sixteenBit = sixteenBit;
    return s;
}

// A saw sample with the given loop type (0 none, 1 forward, 2 ping-pong) and loop.
xmtest::Sample loopSample(std::uint32_t length, std::uint8_t type, std::uint32_t loopStart, std::uint32_t loopLength,
                          bool sixteenBit = true) {
    xmtest::Sample s = sawSample(length, sixteenBit);
    s.type = type;
    s.loopStart = loopStart;
    s.loopLength = loopLength;
    return s;
}

// A module of empty `rows`-row patterns played in order; instruments are the caller's.
xmtest::Module emptyModule(int channels, int rows, int patterns = 1) {
    xmtest::Module m;
    m.channels = channels;
    m.patterns.clear();
    m.orders.clear();
    for (int p = 0; p < patterns; ++p) {
        xmtest::Pattern pattern;
        pattern.rows = rows;
        m.patterns.push_back(pattern);
        m.orders.push_back(static_cast<std::uint8_t>(p));
    }
    return m;
}

// Pitch: arpeggio, portamento up and down with their memories, fine and extra-fine
// portamento, tone portamento (also with volume slide), vibrato with every waveform
// (also with volume slide), finetune, slides to both ends of the period range.
xmtest::Module pitchModule(bool linear) {
    xmtest::Module m = emptyModule(4, 32);
    m.flags = linear ? music::kFlagLinear : 0;
    m.instruments.push_back(xmtest::simpleInstrument(xmtest::loopedSample(256)));
    xmtest::Sample high = xmtest::loopedSample(128);
    high.relativeNote = 12;
    high.finetune = -64;
    m.instruments.push_back(xmtest::simpleInstrument(high));

    const std::vector<XmCell> ch0 = {
        note(49), fx(xf::kEffectArpeggio, 0x37), fx(xf::kEffectArpeggio, 0x47), XmCell{}, fx(xf::kEffectPortaUp, 0x08),
        fx(xf::kEffectPortaUp, 0x00), fx(xf::kEffectPortaDown, 0x10), fx(xf::kEffectPortaDown, 0x00),
        extendedFx(xf::kExtendedFinePortaUp, 3), extendedFx(xf::kExtendedFinePortaUp, 0),
        extendedFx(xf::kExtendedFinePortaDown, 4), extendedFx(xf::kExtendedFinePortaDown, 0),
        fx(xf::kEffectExtraFinePorta, 0x12), fx(xf::kEffectExtraFinePorta, 0x10), fx(xf::kEffectExtraFinePorta, 0x23),
        fx(xf::kEffectExtraFinePorta, 0x20), note(53, 1, 0, xf::kEffectTonePorta, 0x08), fx(xf::kEffectTonePorta, 0x00),
        fx(xf::kEffectTonePorta, 0x00), note(44, 1, 0, xf::kEffectTonePorta, 0x20), fx(xf::kEffectTonePorta, 0x00),
        extendedFx(xf::kExtendedSetFinetune, 8), note(49), extendedFx(xf::kExtendedSetFinetune, 15), note(49),
        fx(xf::kEffectArpeggio, 0xC0), fx(xf::kEffectArpeggio, 0x0C), fx(xf::kEffectArpeggio, 0x0C), keyOff(), XmCell{},
        note(61, 1, 0, xf::kEffectArpeggio, 0x37), XmCell{}};
    const std::vector<XmCell> ch1 = {
        note(49), fx(xf::kEffectVibrato, 0x48), fx(xf::kEffectVibrato, 0x00), fx(xf::kEffectVibrato, 0x0C),
        extendedFx(xf::kExtendedVibratoWaveform, 1), fx(xf::kEffectVibrato, 0x66), fx(xf::kEffectVibrato, 0x00),
        extendedFx(xf::kExtendedVibratoWaveform, 2), fx(xf::kEffectVibrato, 0x38),
        extendedFx(xf::kExtendedVibratoWaveform, 4), note(49, 1, 0, xf::kEffectVibrato, 0x48),
        extendedFx(xf::kExtendedVibratoWaveform, 3), note(61), note(56, 1, 0, xf::kEffectTonePorta, 0x10),
        fx(xf::kEffectTonePortaVolumeSlide, 0x04), fx(xf::kEffectTonePortaVolumeSlide, 0x40),
        fx(xf::kEffectVibratoVolumeSlide, 0x02), fx(xf::kEffectVibratoVolumeSlide, 0x20), fx(xf::kEffectVibrato, 0x8F),
        extendedFx(xf::kExtendedVibratoWaveform, 0), fx(xf::kEffectVibrato, 0x00),
        note(68, 1, 0, xf::kEffectTonePortaVolumeSlide, 0x01), fx(xf::kEffectTonePortaVolumeSlide, 0x00)};
    for (int r = 0; r < static_cast<int>(ch0.size()); ++r) m.cell(0, r, 0) = ch0[r];
    for (int r = 0; r < static_cast<int>(ch1.size()); ++r) m.cell(0, r, 1) = ch1[r];

    // Channel 2 slides a high note up to the floor and a low one far down.
    m.cell(0, 0, 2) = note(80, 2);
    for (int r = 1; r <= 8; ++r) m.cell(0, r, 2) = fx(xf::kEffectPortaUp, 0xFF);
    m.cell(0, 12, 2) = note(2, 2);
    for (int r = 13; r <= 20; ++r) m.cell(0, r, 2) = fx(xf::kEffectPortaDown, 0xFF);
    m.cell(0, 24, 2) = note(96, 2);
    m.cell(0, 25, 2) = fx(xf::kEffectExtraFinePorta, 0x1F);
    m.cell(0, 26, 2) = fx(xf::kEffectExtraFinePorta, 0x2F);
    // Channel 3 walks through the octaves (each note's period from the table).
    for (int r = 0; r < 32; r += 4) m.cell(0, r, 3) = note(static_cast<std::uint8_t>(1 + r * 3), 1);
    return m;
}

// Volume and panning: set, slides and their memories, fine slides, tremolo with its
// waveforms (and the offset it leaves), tremor, panning and panning slide, multi retrig
// with every volume action, retrigger, note cut, note delay, sample offset, global
// volume and its slide.
xmtest::Module volumeModule() {
    xmtest::Module m = emptyModule(4, 32);
    m.instruments.push_back(xmtest::simpleInstrument(xmtest::loopedSample(256)));
    m.instruments.push_back(xmtest::simpleInstrument(loopSample(1024, 1, 0, 1024)));

    const std::vector<XmCell> ch0 = {
        note(49), fx(xf::kEffectSetVolume, 0x30), fx(xf::kEffectVolumeSlide, 0x0F), fx(xf::kEffectVolumeSlide, 0x00),
        fx(xf::kEffectVolumeSlide, 0x20), fx(xf::kEffectVolumeSlide, 0xF0), extendedFx(xf::kExtendedFineVolumeUp, 3),
        extendedFx(xf::kExtendedFineVolumeUp, 0), extendedFx(xf::kExtendedFineVolumeDown, 5),
        extendedFx(xf::kExtendedFineVolumeDown, 0), fx(xf::kEffectTremolo, 0x48), fx(xf::kEffectTremolo, 0x00),
        extendedFx(xf::kExtendedTremoloWaveform, 1), fx(xf::kEffectTremolo, 0x8F),
        extendedFx(xf::kExtendedTremoloWaveform, 2), fx(xf::kEffectTremolo, 0x4C), XmCell{},
        fx(xf::kEffectSetVolume, 0x50), fx(xf::kEffectTremor, 0x21), fx(xf::kEffectTremor, 0x00),
        fx(xf::kEffectTremor, 0x13), fx(xf::kEffectSetVolume, 0x40), extendedFx(xf::kExtendedTremoloWaveform, 4),
        fx(xf::kEffectTremolo, 0x2A), note(49, 1, 0, xf::kEffectTremolo, 0x44), fx(xf::kEffectTremolo, 0x00)};
    const std::vector<XmCell> ch1 = {
        note(49), fx(xf::kEffectSetPanning, 0x20), fx(xf::kEffectPanningSlide, 0x0F), fx(xf::kEffectPanningSlide, 0x00),
        fx(xf::kEffectPanningSlide, 0xF0), fx(xf::kEffectPanningSlide, 0x00), extendedFx(xf::kExtendedSetPanning, 12),
        fx(xf::kEffectSetPanning, 0xFF), fx(xf::kEffectPanningSlide, 0x80), fx(xf::kEffectSetPanning, 0x00),
        fx(xf::kEffectPanningSlide, 0x04), fx(xf::kEffectPanningSlide, 0x0F)};
    const std::vector<XmCell> ch3 = {
        note(49), XmCell{}, fx(xf::kEffectGlobalVolume, 0x20), fx(xf::kEffectGlobalVolumeSlide, 0x04),
        fx(xf::kEffectGlobalVolumeSlide, 0x00), fx(xf::kEffectGlobalVolumeSlide, 0x20),
        fx(xf::kEffectGlobalVolumeSlide, 0x00), fx(xf::kEffectGlobalVolume, 0x50),
        fx(xf::kEffectGlobalVolumeSlide, 0x0F), fx(xf::kEffectGlobalVolumeSlide, 0xF0),
        fx(xf::kEffectGlobalVolume, 0x40)};
    for (int r = 0; r < static_cast<int>(ch0.size()); ++r) m.cell(0, r, 0) = ch0[r];
    for (int r = 0; r < static_cast<int>(ch1.size()); ++r) m.cell(0, r, 1) = ch1[r];
    for (int r = 0; r < static_cast<int>(ch3.size()); ++r) m.cell(0, r, 3) = ch3[r];

    // Channel 2: multi retrig with each volume action 0..F, then the E commands and offsets.
    m.cell(0, 0, 2) = note(49, 1, 0x30, xf::kEffectMultiRetrig, 0x02);
    for (int r = 1; r < 16; ++r) m.cell(0, r, 2) = fx(xf::kEffectMultiRetrig, static_cast<std::uint8_t>((r << 4) | 2));
    const std::vector<XmCell> ch2 = {
        note(49, 1, 0, xf::kEffectExtended, xf::extended(xf::kExtendedRetrigger, 3)),
        extendedFx(xf::kExtendedRetrigger, 2), note(49, 1, 0, xf::kEffectExtended, xf::extended(xf::kExtendedNoteCut, 2)),
        note(52, 1, 0x30, xf::kEffectExtended, xf::extended(xf::kExtendedNoteDelay, 3)),
        note(55, 1, 0, xf::kEffectExtended, xf::extended(xf::kExtendedNoteDelay, 0)),
        extendedFx(xf::kExtendedNoteDelay, 2), note(49, 2, 0, xf::kEffectSampleOffset, 0x02),
        note(49, 2, 0, xf::kEffectSampleOffset, 0x00), note(49, 2, 0, xf::kEffectSampleOffset, 0x10),
        fx(xf::kEffectMultiRetrig, 0x00), extendedFx(xf::kExtendedNoteCut, 0),
        note(49, 1, 0, xf::kEffectExtended, xf::extended(xf::kExtendedRetrigger, 5))};
    for (int r = 0; r < static_cast<int>(ch2.size()); ++r) m.cell(0, 16 + r, 2) = ch2[r];
    return m;
}

// The volume column: set volume, slides, fine slides, vibrato speed and depth, panning
// and panning slides past both ends, tone portamento, and the column with an effect.
xmtest::Module columnModule() {
    xmtest::Module m = emptyModule(4, 24);
    m.instruments.push_back(xmtest::simpleInstrument(xmtest::loopedSample(256)));
    const std::vector<XmCell> ch0 = {note(49, 1, 0x30), column(0x63), column(0x60), column(0x72), column(0x84),
                                     column(0x95), column(0x10), column(0x50), column(0x7F), column(0x6F),
                                     column(0x8F), column(0x9F), column(0x55), column(0x40)};
    const std::vector<XmCell> ch1 = {note(49, 1, 0x40), column(0xA4), column(0xB8), column(0xB0), column(0xBC),
                                     column(0xC3), column(0xD4), column(0xDF), column(0xE6), column(0xEF),
                                     column(0xEF), column(0xCF), column(0xEF), column(0xC0), column(0xDF),
                                     column(0xDF)};
    const std::vector<XmCell> ch2 = {note(49), XmCell{}, note(56, 1, 0xF4), column(0xF0), column(0xF0),
                                     note(44, 1, 0xF8), column(0xF0), column(0xF0), note(49, 1, 0xFF)};
    const std::vector<XmCell> ch3 = {
        note(49, 1, 0x20, xf::kEffectVolumeSlide, 0x01), XmCell{0, 0, 0x72, xf::kEffectVibrato, 0x44},
        XmCell{0, 0, 0xB4, xf::kEffectVibrato, 0x00}, note(61, 1, 0xC8, xf::kEffectSetPanning, 0x40),
        XmCell{0, 0, 0x30, xf::kEffectSetVolume, 0x10}, XmCell{0, 0, 0x9A, xf::kEffectVolumeSlide, 0x20}};
    for (int r = 0; r < static_cast<int>(ch0.size()); ++r) m.cell(0, r, 0) = ch0[r];
    for (int r = 0; r < static_cast<int>(ch1.size()); ++r) m.cell(0, r, 1) = ch1[r];
    for (int r = 0; r < static_cast<int>(ch2.size()); ++r) m.cell(0, r, 2) = ch2[r];
    for (int r = 0; r < static_cast<int>(ch3.size()); ++r) m.cell(0, r, 3) = ch3[r];
    return m;
}

// The song's course: speed and BPM, pattern loop, pattern delay, pattern break, position
// jump, and a jump and a break on the same row.
xmtest::Module flowModule() {
    xmtest::Module m = emptyModule(2, 16, 3);
    m.orders = {0, 1, 2, 1};
    m.instruments.push_back(xmtest::simpleInstrument(xmtest::loopedSample(256)));
    m.cell(0, 0, 0) = note(49);
    m.cell(0, 2, 0) = fx(xf::kEffectSpeed, 0x03);
    m.cell(0, 4, 0) = fx(xf::kEffectSpeed, 0x96);
    m.cell(0, 6, 0) = extendedFx(xf::kExtendedPatternLoop, 0);
    m.cell(0, 7, 0) = note(52);
    m.cell(0, 8, 0) = extendedFx(xf::kExtendedPatternLoop, 2);
    m.cell(0, 10, 0) = extendedFx(xf::kExtendedPatternDelay, 2);
    m.cell(0, 11, 0) = note(56);
    m.cell(0, 12, 0) = fx(xf::kEffectPatternBreak, 0x12);
    m.cell(0, 0, 1) = note(37);
    m.cell(0, 6, 1) = fx(xf::kEffectSpeed, 0x04);
    m.cell(0, 9, 1) = note(40);
    m.cell(1, 0, 0) = note(45);
    m.cell(1, 12, 0) = note(49);
    m.cell(1, 13, 0) = fx(xf::kEffectSpeed, 0x7D);
    m.cell(1, 14, 0) = fx(xf::kEffectPositionJump, 0x02);
    m.cell(1, 14, 1) = fx(xf::kEffectPatternBreak, 0x05);
    m.cell(2, 5, 0) = note(61);
    m.cell(2, 6, 0) = extendedFx(xf::kExtendedPatternLoop, 0);
    m.cell(2, 8, 0) = extendedFx(xf::kExtendedPatternLoop, 1);
    m.cell(2, 9, 0) = fx(xf::kEffectSpeed, 0x20);
    m.cell(2, 10, 0) = fx(xf::kEffectSpeed, 0x06);
    m.cell(2, 11, 0) = fx(xf::kEffectSpeed, 0x7D);
    m.cell(2, 12, 0) = fx(xf::kEffectPositionJump, 0x01);
    return m;
}

// Envelopes: volume and panning envelopes with sustain and loop, loop only, sustain
// only; key off by note and by K, envelope position (L), fade-out, a released note
// without envelope, and auto-vibrato of every waveform, with and without sweep.
xmtest::Module envelopeModule() {
    xmtest::Module m = emptyModule(4, 40);
    m.tempo = 3;
    xmtest::Instrument both = xmtest::simpleInstrument(xmtest::loopedSample(256));
    both.volume = {{{0, 64}, {6, 32}, {12, 48}, {18, 16}, {30, 0}}, 2, 1, 3,
                   music::kEnvelopeOn | music::kEnvelopeSustain | music::kEnvelopeLoop};
    both.panning = {{{0, 32}, {5, 0}, {10, 64}, {15, 32}}, 1, 1, 3,
                    music::kEnvelopeOn | music::kEnvelopeSustain | music::kEnvelopeLoop};
    both.fadeout = 0x600;
    both.vibratoType = 0;
    both.vibratoSweep = 8;
    both.vibratoDepth = 8;
    both.vibratoRate = 32;
    xmtest::Instrument looping = xmtest::simpleInstrument(xmtest::loopedSample(256));
    looping.volume = {{{0, 0}, {4, 64}, {8, 20}, {12, 64}}, 0, 1, 3, music::kEnvelopeOn | music::kEnvelopeLoop};
    looping.fadeout = 0x200;
    looping.vibratoType = 1;
    looping.vibratoDepth = 4;
    looping.vibratoRate = 16;
    xmtest::Instrument bare = xmtest::simpleInstrument(xmtest::loopedSample(256));
    bare.fadeout = 0x800;
    bare.vibratoType = 2;
    bare.vibratoSweep = 4;
    bare.vibratoDepth = 15;
    bare.vibratoRate = 8;
    xmtest::Instrument held = xmtest::simpleInstrument(xmtest::loopedSample(256));
    held.volume = {{{0, 64}, {8, 64}, {16, 0}}, 1, 0, 0, music::kEnvelopeOn | music::kEnvelopeSustain};
    held.panning = {{{0, 0}, {20, 64}}, 0, 0, 0, music::kEnvelopeOn};
    held.vibratoType = 3;
    held.vibratoSweep = 2;
    held.vibratoDepth = 6;
    held.vibratoRate = 64;
    m.instruments = {both, looping, bare, held};

    m.cell(0, 0, 0) = note(49, 1);
    m.cell(0, 16, 0) = keyOff();
    m.cell(0, 24, 0) = note(49, 1, 0, xf::kEffectEnvelopePosition, 0x08);
    m.cell(0, 30, 0) = fx(xf::kEffectKeyOff, 0x00);
    m.cell(0, 0, 1) = note(49, 2);
    m.cell(0, 10, 1) = keyOff();
    m.cell(0, 20, 1) = note(52, 2);
    m.cell(0, 28, 1) = fx(xf::kEffectKeyOff, 0x00);
    m.cell(0, 0, 2) = note(49, 3);
    m.cell(0, 6, 2) = keyOff();
    m.cell(0, 8, 2) = note(49, 3);
    m.cell(0, 14, 2) = fx(xf::kEffectKeyOff, 0x02);
    m.cell(0, 0, 3) = note(49, 4);
    m.cell(0, 12, 3) = keyOff();
    m.cell(0, 20, 3) = note(61, 4);
    m.cell(0, 21, 3) = fx(xf::kEffectEnvelopePosition, 0x04);
    m.cell(0, 30, 3) = keyOff();
    return m;
}

// Sample loops: forward, ping-pong (16-bit and 8-bit), none (the voice ends), an
// instrument whose keymap picks between two samples, an offset past the play end.
xmtest::Module loopModule() {
    xmtest::Module m = emptyModule(4, 16);
    m.instruments.push_back(xmtest::simpleInstrument(loopSample(300, 1, 100, 150)));
    m.instruments.push_back(xmtest::simpleInstrument(loopSample(200, 2, 50, 100)));
    m.instruments.push_back(xmtest::simpleInstrument(loopSample(3000, 0, 0, 0)));
    m.instruments.push_back(xmtest::simpleInstrument(loopSample(160, 2, 0, 160, false)));
    xmtest::Instrument split;
    split.samples.push_back(loopSample(300, 1, 0, 300));
    xmtest::Sample upper = loopSample(240, 2, 40, 120);
    upper.relativeNote = -12;
    upper.finetune = 32;
    upper.panning = 32;
    upper.volume = 48;
    split.samples.push_back(upper);
    for (int k = 48; k < 96; ++k) split.keymap[k] = 1;
    m.instruments.push_back(split);

    m.cell(0, 0, 0) = note(61, 1);
    m.cell(0, 8, 0) = note(73, 1);
    m.cell(0, 12, 0) = note(49, 1, 0, xf::kEffectSampleOffset, 0x01);
    m.cell(0, 0, 1) = note(73, 2);
    m.cell(0, 6, 1) = note(85, 2);
    m.cell(0, 12, 1) = note(49, 2);
    m.cell(0, 0, 2) = note(61, 3);
    m.cell(0, 8, 2) = note(85, 3);
    m.cell(0, 0, 3) = note(61, 4);
    m.cell(0, 4, 3) = note(30, 5);
    m.cell(0, 8, 3) = note(60, 5);
    m.cell(0, 12, 3) = note(49, 4, 0, xf::kEffectPortaUp, 0x20);
    return m;
}

struct BuiltCase {
    const char* name;
    std::function<xmtest::Module()> make;
    int rows;  // rows traced: one pass of the song (the flow module never ends)
};

// Test names and messages show the module's name.
void PrintTo(const BuiltCase& c, std::ostream* out) { *out << c.name; }

const BuiltCase kBuiltCases[] = {
    {"pitch_linear", [] { return pitchModule(true); }, 32},
    {"pitch_amiga", [] { return pitchModule(false); }, 32},
    {"volume", volumeModule, 32},
    {"volume_column", columnModule, 24},
    {"flow", flowModule, 64},
    {"envelopes", envelopeModule, 40},
    {"loops", loopModule, 16},
};

// One built module per case, traced through one pass of its song under the show's rules.
class BuiltModuleTrace : public ::testing::TestWithParam<BuiltCase> {};

TEST_P(BuiltModuleTrace, MatchesReference) {
    music::LoadReason reason;
    const std::shared_ptr<const music::XmModule> module = music::loadXm(xmtest::build(GetParam().make()), &reason);
    ASSERT_NE(module, nullptr) << reason.text;
    const std::string trace = golden::traceSong(module, music::showRules(), GetParam().rows, kBuiltMaxTicks);
    EXPECT_TRUE(golden::matchesReference(std::string("music/") + GetParam().name + ".txt", trace,
                                         golden::describeTraceLine));
}

INSTANTIATE_TEST_SUITE_P(Modules, BuiltModuleTrace, ::testing::ValuesIn(kBuiltCases),
                         [](const ::testing::TestParamInfo<BuiltCase>& param) { return std::string(param.param.name); });

// The corpus modules by file name (the folder is shared and may be absent), each traced
// under both rule sets: corpus/NAME.txt under the show's, corpus/NAME.tracker.txt under
// the tracker's.
const char* const kCorpusFiles[] = {
    "dontyou.xm",
    "grass_near_the_house.xm",
    "juho_-_ihana_paiva.xm",
    "xyce-dans_la_rue.xm",
    "zalza_-_tekilla_groove.xm",
};

struct RuleSet {
    const char* name;
    music::PlaybackRules rules;
    const char* suffix;  // of the reference's name
};
const RuleSet kRuleSets[] = {{"show", music::showRules(), ""}, {"tracker", music::trackerRules(), ".tracker"}};

struct CorpusCase {
    const char* file;
    RuleSet rules;
};

std::vector<CorpusCase> corpusCases() {
    std::vector<CorpusCase> cases;
    for (const char* file : kCorpusFiles) {
        for (const RuleSet& rules : kRuleSets) cases.push_back({file, rules});
    }
    return cases;
}

void PrintTo(const CorpusCase& c, std::ostream* out) { *out << c.file << " (" << c.rules.name << ")"; }

// One corpus module and rule set per case. Skipped when the corpus is absent (failed in
// a CI run); failed when a module whose trace has a reference no longer loads.
class CorpusTrace : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(CorpusTrace, FirstRowsMatchReference) {
    const CorpusCase& c = GetParam();
    const std::filesystem::path file = corpus::folder() / c.file;
    SKIP_WITHOUT_CORPUS(file);
    const std::string reference = "corpus/" + file.stem().string() + c.rules.suffix + ".txt";
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    music::LoadReason reason;
    const std::shared_ptr<const music::XmModule> module = music::loadXm(bytes, &reason);
    if (module == nullptr) {
        const bool referenced = std::filesystem::exists(golden::referencePath(reference));
        if (referenced) FAIL() << c.file << " no longer loads: " << reason.text;
        GTEST_SKIP() << c.file << " does not load yet: " << reason.text;
    }
    const std::string trace = golden::traceSong(module, c.rules.rules, kCorpusRows, kCorpusMaxTicks);
    EXPECT_TRUE(golden::matchesReference(reference, trace, golden::describeTraceLine));
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusTrace, ::testing::ValuesIn(corpusCases()),
                         [](const ::testing::TestParamInfo<CorpusCase>& param) {
                             std::string name = std::filesystem::path(param.param.file).stem().string();
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name + "_" + param.param.rules.name;
                         });

}  // namespace
