// Writes the fuzzers' seed inputs: small modules made by the tests' module builder, and
// the crafted inputs that once broke a parser (kept as regressions). Run by hand after a
// change of the builder: fuzz-seeds tests/fuzz
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/xm_builder.h"

namespace {

namespace fs = std::filesystem;
namespace xf = music::xmformat;

void save(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    std::printf("%s (%zu bytes)\n", path.c_str(), bytes.size());
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A 40-byte info header with the given geometry, followed by `tail` bytes of data.
std::vector<std::uint8_t> bmpHeader(std::uint32_t width, std::uint32_t height, unsigned bits, std::size_t tail) {
    std::vector<std::uint8_t> b(40 + tail, 0);
    put32(b, 0, 40);
    put32(b, 4, width);
    put32(b, 8, height);
    b[12] = 1;
    b[14] = static_cast<std::uint8_t>(bits);
    for (std::size_t i = 40; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7);
    return b;
}

// Two channels, a looped instrument with both envelopes, and a row of effects.
std::vector<std::uint8_t> effectsModule(std::uint8_t loopType) {
    xmtest::Module m;
    m.channels = 2;
    m.tempo = 3;
    xmtest::Sample s = xmtest::loopedSample(64);
    s.type = loopType;
    xmtest::Instrument in = xmtest::simpleInstrument(s);
    in.volume.points = {{0, 64}, {4, 32}, {8, 48}};
    in.volume.type = 1 | 2 | 4;
    in.volume.sustain = 1;
    in.volume.loopStart = 1;
    in.volume.loopEnd = 2;
    in.panning.points = {{0, 0}, {6, 64}};
    in.panning.type = 1;
    in.fadeout = 400;
    in.vibratoType = 1;
    in.vibratoSweep = 4;
    in.vibratoDepth = 8;
    in.vibratoRate = 16;
    m.instruments.push_back(in);
    m.patterns[0].rows = 8;
    const std::uint8_t effects[][2] = {{xf::kEffectArpeggio, 0x37},
                                       {xf::kEffectPortaUp, 0x10},
                                       {xf::kEffectTonePorta, 0x20},
                                       {xf::kEffectVibrato, 0x46},
                                       {xf::kEffectVolumeSlide, 0x0F},
                                       {xf::kEffectExtended, xf::extended(xf::kExtendedPatternLoop, 2)},
                                       {xf::kEffectSampleOffset, 0x04},
                                       {xf::kEffectKeyOff, 0x02}};
    for (int row = 0; row < 8; ++row) {
        m.cell(0, row, 0) = xmtest::note(static_cast<std::uint8_t>(49 + row), 1, 0x40, effects[row][0], effects[row][1]);
        m.cell(0, row, 1) = xmtest::fx(xf::kEffectSpeed, static_cast<std::uint8_t>(row == 7 ? 0 : 4));
    }
    return xmtest::build(m);
}

// The effects whose handling differs between the show's rules and the tracker's: a
// sample offset past the end with and without a note, a pattern loop, speed 0.
std::vector<std::uint8_t> rulesModule() {
    xmtest::Module m;
    m.channels = 2;
    m.tempo = 3;
    m.instruments.push_back(xmtest::simpleInstrument(xmtest::loopedSample(32)));
    m.patterns[0].rows = 8;
    m.cell(0, 0, 0) = xmtest::note(49, 1, 0x40, xf::kEffectSampleOffset, 0x01);  // offset 256, past the 32 frames
    m.cell(0, 1, 0) = xmtest::fx(xf::kEffectSampleOffset, 0x00);                 // the offset again, without a note
    m.cell(0, 2, 0) = xmtest::extendedFx(xf::kExtendedPatternLoop, 0);           // loop start
    m.cell(0, 3, 0) = xmtest::extendedFx(xf::kExtendedPatternLoop, 1);           // loop back once
    m.cell(0, 4, 1) = xmtest::fx(xf::kEffectSpeed, 0x00);                        // speed 0
    m.cell(0, 5, 0) = xmtest::note(50, 1, 0x40, xf::kEffectVolumeSlide, 0x0F);
    return xmtest::build(m);
}


// One cell per row of `column` in pattern `p`, from row `first` on.
void fillColumn(xmtest::Module& m, int p, int channel, int first, const std::vector<music::XmCell>& cells) {
    for (std::size_t k = 0; k < cells.size(); ++k) m.cell(p, first + static_cast<int>(k), channel) = cells[k];
}

// A sample of `length` frames: a saw in 16 bits, or its high bytes in 8.
xmtest::Sample sawSample(std::uint32_t length, bool sixteenBit, std::uint8_t loopType) {
    xmtest::Sample s;
    s.name = "saw";
    for (std::uint32_t i = 0; i < length; ++i) s.pcm.push_back(static_cast<std::int16_t>(static_cast<int>(i * 997 % 4000) * 8 - 16000));
    s.sixteenBit = sixteenBit;
    s.type = loopType;
    s.loopStart = length / 4;
    s.loopLength = loopType == 0 ? 0 : length / 2;
    s.relativeNote = 3;
    s.finetune = -20;
    s.panning = 96;
    return s;
}

// A ModPlug 4-bit ADPCM sample of `length` frames: a table of deltas, then nibbles.
xmtest::Sample adpcmSample(std::uint32_t length) {
    xmtest::Sample s;
    s.name = "adpcm";
    s.sixteenBit = false;
    s.reserved = xf::kAdpcmMarker;
    s.type = xf::kSampleLoopForward;
    s.loopStart = 0;
    s.loopLength = length;
    s.declaredBytes = length;  // an ADPCM header counts samples
    for (int k = 0; k < xf::kAdpcmTableSize; ++k) s.rawData.push_back(static_cast<std::uint8_t>((k - 8) * 9));
    for (std::uint32_t k = 0; k < (length + 1) / 2; ++k) s.rawData.push_back(static_cast<std::uint8_t>(k * 37));
    return s;
}

// Every effect command, every sub-command of E, every kind of volume-column byte, key
// offs, envelopes with sustain and loops, both loop types, 8-bit, 16-bit and ADPCM
// samples, offsets inside and past a sample, a jump, a break and tempo changes. Four
// channels: the effects, E's sub-commands, the volume column, and notes of the other
// instruments under them.
xmtest::Module everyEffectModule() {
    using xmtest::extendedFx;
    using xmtest::fx;
    using xmtest::note;
    xmtest::Module m;
    m.channels = 4;
    m.tempo = 3;
    m.bpm = 150;
    m.orders = {0, 1, 0, 2};
    m.restart = 1;

    xmtest::Instrument enveloped = xmtest::simpleInstrument(sawSample(96, true, xf::kSampleLoopForward));
    enveloped.name = "enveloped";
    enveloped.volume.points = {{0, 64}, {3, 20}, {6, 48}, {12, 30}, {20, 0}};
    enveloped.volume.type = xf::kEnvelopeOn | xf::kEnvelopeSustain | xf::kEnvelopeLoop;
    enveloped.volume.sustain = 2;
    enveloped.volume.loopStart = 1;
    enveloped.volume.loopEnd = 3;
    enveloped.panning.points = {{0, 0}, {4, 64}, {9, 32}, {15, 50}};
    enveloped.panning.type = xf::kEnvelopeOn | xf::kEnvelopeSustain | xf::kEnvelopeLoop;
    enveloped.panning.sustain = 1;
    enveloped.panning.loopStart = 1;
    enveloped.panning.loopEnd = 2;
    enveloped.fadeout = 2000;
    enveloped.vibratoType = 2;
    enveloped.vibratoSweep = 3;
    enveloped.vibratoDepth = 6;
    enveloped.vibratoRate = 20;
    xmtest::Instrument pingPong = xmtest::simpleInstrument(sawSample(80, false, xf::kSampleLoopPingPong));
    pingPong.name = "ping-pong";
    // Two samples on one keymap: 8-bit without a loop below C-4, ADPCM above.
    xmtest::Instrument split;
    split.name = "split";
    split.samples = {sawSample(64, false, 0), adpcmSample(48)};
    for (int key = 48; key < xf::kKeymapSize; ++key) split.keymap[key] = 1;
    m.instruments = {enveloped, pingPong, split};

    // Pattern 0: the effect commands on channel 0, E's sub-commands on channel 1.
    m.patterns[0].rows = 24;
    fillColumn(m, 0, 0, 0, {
        note(49, 1, 0, xf::kEffectArpeggio, 0x47),
        fx(xf::kEffectPortaUp, 0x08),
        fx(xf::kEffectPortaDown, 0x0C),
        note(56, 1, 0, xf::kEffectTonePorta, 0x10),
        fx(xf::kEffectVibrato, 0x6A),
        fx(xf::kEffectTonePortaVolumeSlide, 0x02),
        fx(xf::kEffectVibratoVolumeSlide, 0x20),
        fx(xf::kEffectTremolo, 0x48),
        fx(xf::kEffectSetPanning, 0x30),
        note(50, 1, 0, xf::kEffectSampleOffset, 0x00),
        fx(xf::kEffectVolumeSlide, 0x0F),
        fx(xf::kEffectSetVolume, 0x30),
        fx(xf::kEffectGlobalVolume, 0x30),
        fx(xf::kEffectGlobalVolumeSlide, 0x40),
        fx(xf::kEffectKeyOff, 0x01),
        note(52, 1, 0, xf::kEffectEnvelopePosition, 0x05),
        fx(xf::kEffectPanningSlide, 0x0A),
        note(53, 1, 0, xf::kEffectMultiRetrig, 0x82),
        fx(xf::kEffectTremor, 0x21),
        fx(xf::kEffectExtraFinePorta, 0x13),
        fx(xf::kEffectExtraFinePorta, 0x24),
        note(54, 1, 0, xf::kEffectSampleOffset, 0x03),  // past the end of the 96 frames
        note(xf::kNoteKeyOff, 0, 0, 0, 0),
        fx(xf::kEffectSpeed, 0x02),
    });
    fillColumn(m, 0, 1, 0, {
        note(37, 2),
        extendedFx(xf::kExtendedFinePortaUp, 3),
        extendedFx(xf::kExtendedFinePortaDown, 5),
        extendedFx(xf::kExtendedVibratoWaveform, 1),
        note(38, 2, 0, xf::kEffectExtended, xf::extended(xf::kExtendedSetFinetune, 12)),
        extendedFx(xf::kExtendedPatternLoop, 0),
        extendedFx(xf::kExtendedPatternLoop, 1),
        extendedFx(xf::kExtendedTremoloWaveform, 2),
        extendedFx(xf::kExtendedSetPanning, 12),
        note(40, 2, 0, xf::kEffectExtended, xf::extended(xf::kExtendedRetrigger, 2)),
        extendedFx(xf::kExtendedFineVolumeUp, 4),
        extendedFx(xf::kExtendedFineVolumeDown, 9),
        note(41, 2, 0, xf::kEffectExtended, xf::extended(xf::kExtendedNoteCut, 1)),
        note(42, 2, 0, xf::kEffectExtended, xf::extended(xf::kExtendedNoteDelay, 2)),
        extendedFx(xf::kExtendedPatternDelay, 1),
        note(43, 2, 0, xf::kEffectTonePorta, 0x00),
    });
    // Channel 2: every kind of volume-column byte under notes of the split instrument.
    const std::uint8_t columns[] = {
        xf::kColumnSetVolume + 0x20,           xf::column(xf::kColumnSlideDown, 3),
        xf::column(xf::kColumnSlideUp, 2),     xf::column(xf::kColumnFineSlideDown, 4),
        xf::column(xf::kColumnFineSlideUp, 6), xf::column(xf::kColumnVibratoSpeed, 5),
        xf::column(xf::kColumnVibrato, 7),     xf::column(xf::kColumnSetPanning, 3),
        xf::column(xf::kColumnPanLeft, 2),     xf::column(xf::kColumnPanRight, 5),
        xf::column(xf::kColumnTonePorta, 4),   xf::kColumnSetVolumeLast,
    };
    for (int k = 0; k < 12; ++k) {
        const bool withNote = k % 3 == 0 || k == 10;
        m.cell(0, 2 * k, 2) = note(withNote ? static_cast<std::uint8_t>(30 + 3 * k) : 0, withNote ? 3 : 0, columns[k]);
    }
    m.cell(0, 5, 3) = note(60, 3);
    m.cell(0, 20, 3) = note(xf::kNoteKeyOff, 0);

    // Pattern 1: tempo and BPM, then a break into row 2 of the next position.
    m.patterns.push_back(xmtest::Pattern{});
    m.patterns[1].rows = 8;
    m.cell(1, 0, 0) = note(61, 1, 0x40, xf::kEffectSpeed, 0x04);
    m.cell(1, 1, 1) = fx(xf::kEffectSpeed, 0x60);
    m.cell(1, 3, 0) = note(25, 2);
    m.cell(1, 6, 3) = fx(xf::kEffectPatternBreak, 0x02);
    // Pattern 2: a jump back to position 1 (the song's repeat).
    m.patterns.push_back(xmtest::Pattern{});
    m.patterns[2].rows = 4;
    m.cell(2, 0, 0) = note(49, 3, 0x30);
    m.cell(2, 3, 0) = fx(xf::kEffectPositionJump, 0x01);
    return m;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-seeds TESTS_FUZZ_DIR\n");
        return 2;
    }
    const fs::path root = argv[1];

    xmtest::Module basic;
    basic.instruments.push_back(xmtest::simpleInstrument(xmtest::loopedSample(32)));
    basic.patterns[0].rows = 4;
    basic.cell(0, 0, 0) = xmtest::note(49);
    const std::vector<std::uint8_t> basicBytes = xmtest::build(basic);
    // Both layouts (1.04; 1.02 and 1.03 store every instrument before the patterns and
    // the sample data last), both frequency tables, and files cut short inside a
    // pattern and inside the sample data (the rest plays as silence).
    const xmtest::Module every = everyEffectModule();
    xmtest::Module oldLayout = every;
    oldLayout.version = xf::kVersion103;
    oldLayout.flags = 0;  // Amiga periods
    xmtest::Module oldest = every;
    oldest.version = xf::kVersion102;
    const std::vector<std::uint8_t> everyBytes = xmtest::build(every);
    xmtest::Module patternsOnly = every;
    patternsOnly.instruments.clear();
    const std::size_t patternsEnd = xmtest::build(patternsOnly).size();
    const std::vector<std::uint8_t> cutInPattern(everyBytes.begin(), everyBytes.begin() + static_cast<std::ptrdiff_t>(patternsEnd - 40));
    // The old layout ends with the sample data of instruments 1 (192 bytes, a forward
    // loop over frames 24..71), 2 (80, ping-pong over 20..59) and 3 (104): cut inside
    // each loop.
    const std::vector<std::uint8_t> oldestBytes = xmtest::build(oldest);
    const std::vector<std::uint8_t> cutInPingPong(oldestBytes.begin(), oldestBytes.end() - (104 + 40));
    const std::vector<std::uint8_t> cutInForwardLoop(oldestBytes.begin(), oldestBytes.end() - (104 + 80 + 100));
    for (const char* target : {"fuzz_xm_load", "fuzz_xm_play", "fuzz_xm_render"}) {
        save(root / "corpus" / target / "basic.xm", basicBytes);
        save(root / "corpus" / target / "effects-forward.xm", effectsModule(1));
        save(root / "corpus" / target / "effects-pingpong.xm", effectsModule(2));
        save(root / "corpus" / target / "rule-differences.xm", rulesModule());
        save(root / "corpus" / target / "every-effect.xm", everyBytes);
        save(root / "corpus" / target / "every-effect-1.03-amiga.xm", xmtest::build(oldLayout));
        save(root / "corpus" / target / "every-effect-1.02.xm", oldestBytes);
        save(root / "corpus" / target / "cut-in-pattern.xm", cutInPattern);
        save(root / "corpus" / target / "cut-in-ping-pong-loop.xm", cutInPingPong);
        save(root / "corpus" / target / "cut-in-forward-loop.xm", cutInForwardLoop);
    }

    // A sample with no data but a loop, played by a note: the mixer read through a null
    // pointer, and the ping-pong reflection overflowed.
    xmtest::Module empty;
    xmtest::Sample none;
    none.type = 2;
    none.loopStart = 0x90000000u;
    none.loopLength = 16;
    empty.instruments.push_back(xmtest::simpleInstrument(none));
    empty.patterns[0].rows = 2;
    empty.cell(0, 0, 0) = xmtest::note(49);
    save(root / "regressions" / "fuzz_xm_play" / "empty-sample-with-loop.xm", xmtest::build(empty));

    save(root / "corpus" / "fuzz_bmp" / "4x2-8bit.bmp", bmpHeader(4, 2, 8, 1024 + 8));
    save(root / "corpus" / "fuzz_bmp" / "3x2-24bit-topdown.bmp", bmpHeader(3, static_cast<std::uint32_t>(-2), 24, 24));
    // bytes per line x rows wrapped to 0 and passed the size check.
    save(root / "regressions" / "fuzz_bmp" / "wrapping-size.bmp", bmpHeader(1u << 30, 0x80000000u, 64, 64));
    // Width 0 looped 2^31 times over empty rows and reported success.
    save(root / "regressions" / "fuzz_bmp" / "zero-width.bmp", bmpHeader(0, 0x80000000u, 8, 1024));

    std::vector<std::uint8_t> star = bmpHeader(8, 8, 8, 1024 + 64);
    star.insert(star.begin(), 0);  // resource 0: the star sprite
    save(root / "corpus" / "fuzz_resource" / "star.bin", star);
    std::vector<std::uint8_t> cloud(1 + 12 * 4, 0x3F);
    cloud[0] = 1;  // resource 1: the point cloud
    save(root / "corpus" / "fuzz_resource" / "cloud.bin", cloud);
    std::vector<std::uint8_t> tune = basicBytes;
    tune.insert(tune.begin(), 2);  // resource 2: the tune
    save(root / "corpus" / "fuzz_resource" / "tune.bin", tune);
    return 0;
}
