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
    for (const char* target : {"fuzz_xm_load", "fuzz_xm_play"}) {
        save(root / "corpus" / target / "basic.xm", basicBytes);
        save(root / "corpus" / target / "effects-forward.xm", effectsModule(1));
        save(root / "corpus" / target / "effects-pingpong.xm", effectsModule(2));
        save(root / "corpus" / target / "rule-differences.xm", rulesModule());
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
