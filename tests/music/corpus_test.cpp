// Real modules (the shared corpus: skipped when absent, except in a CI run) rendered for
// one pass, and malformed copies of modules that must fail cleanly or render cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "music/engine.h"
#include "music/render.h"
#include "music/song_pass.h"
#include "music/xm_format.h"
#include "music/xm_loader.h"
#include "music/xm_player.h"
#include "support/corpus.h"
#include "support/xm_builder.h"

using namespace music;
namespace xf = music::xmformat;

namespace {

// Evaluated once at static initialisation; every test below resolves its module files against it.
const std::filesystem::path kCorpus = corpus::folder();

// A missing or unreadable file gives an empty vector, because the failed stream yields an empty
// range rather than throwing.
std::vector<std::uint8_t> readCorpus(const char* name) {
    std::ifstream in(kCorpus / name, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Measurements of one rendered pass: its length, whether the song reported its end, the largest
// absolute sample and the mean of each channel.
struct PassResult {
    double seconds = 0.0;
    bool ended = false;
    std::int32_t peak = 0;
    double meanLeft = 0.0, meanRight = 0.0;
};

// Renders one pass (at most `capSeconds`) and measures it.
PassResult renderPass(const std::shared_ptr<const XmModule>& module, double capSeconds) {
    Engine engine;
    prepareOutput(engine, 44100);
    SongPass pass;
    TickObserver observer = pass.observer();
    OfflineRenderer renderer;
    renderer.start(engine, module, &observer);
    // The cap in frames; the 30-minute cap used below gives 79,380,000 frames.
    const std::int64_t cap = static_cast<std::int64_t>(capSeconds * 44100);
    std::vector<std::int16_t> block(2 * 4096);
    PassResult result;
    std::int64_t done = 0;
    double sumLeft = 0.0, sumRight = 0.0;
    // target starts at the cap and shrinks to the pass's end frame once SongPass reports that the
    // song ended.
    std::int64_t target = cap;
    while (done < target) {
        const std::int64_t n = std::min<std::int64_t>(4096, target - done);
        renderer.render(block.data(), n);
        // A full n frames are always rendered, so the end can fall inside them. With done 8192, n
        // 4096 and end frame 10000, target becomes 10000 and keep 1808, and the loop exits.
        if (pass.ended()) target = std::min(target, pass.endFrame());
        // Clamped at 0 so an end frame earlier than done keeps nothing rather than going negative.
        const std::int64_t keep = std::max<std::int64_t>(0, std::min(n, target - done));
        for (std::int64_t k = 0; k < keep; ++k) {
            // Widened to int32 so std::abs of -32768 is 32768 without overflow.
            result.peak = std::max({result.peak, std::abs(static_cast<std::int32_t>(block[2 * k])), std::abs(static_cast<std::int32_t>(block[2 * k + 1]))});
            sumLeft += block[2 * k];
            sumRight += block[2 * k + 1];
        }
        done += keep;
    }
    result.seconds = static_cast<double>(done) / 44100;
    result.ended = pass.ended();
    // Guarded so a pass of zero frames gives means of 0 rather than a division by zero.
    result.meanLeft = done > 0 ? sumLeft / static_cast<double>(done) : 0.0;
    result.meanRight = done > 0 ? sumRight / static_cast<double>(done) : 0.0;
    return result;
}

// Loads and, when it loads, renders a little of a module: neither may crash, hang or
// read out of bounds (run under AddressSanitizer).
void loadAndRenderBriefly(const std::vector<std::uint8_t>& bytes) {
    LoadReason reason;
    const std::shared_ptr<const XmModule> module = loadXm(bytes, &reason);
    if (module == nullptr) {
        // A refused module must say why: an empty reason text fails the test.
        EXPECT_NE(reason.text[0], '\0');
        return;
    }
    Engine engine;
    prepareOutput(engine, 44100);
    OfflineRenderer renderer;
    renderer.start(engine, module);
    // 4410 frames, a tenth of a second at 44100 Hz, enough to run the first ticks of the damaged
    // module.
    std::vector<std::int16_t> pcm(2 * 4410);
    renderer.render(pcm.data(), 4410);
}

// A module with a bit of everything to damage.
std::vector<std::uint8_t> richModule() {
    xmtest::Module m;
    m.channels = 4;
    // Order list playing pattern 0, then 1, then 0 again, so the position jump below loops back.
    m.orders = {0, 1, 0};
    m.patterns = {xmtest::Pattern{}, xmtest::Pattern{}};
    m.patterns[0].rows = 16;
    m.patterns[1].rows = 8;
    xmtest::Instrument a = xmtest::simpleInstrument(xmtest::loopedSample(100));
    // A volume envelope with sustain at point 2 and a loop from point 1 to 2, giving the loader
    // and player envelope indices to check when damaged.
    a.volume.points = {{0, 64}, {4, 40}, {10, 50}, {20, 0}};
    a.volume.type = kEnvelopeOn | kEnvelopeSustain | kEnvelopeLoop;
    a.volume.sustain = 2;
    a.volume.loopStart = 1;
    a.volume.loopEnd = 2;
    a.panning.points = {{0, 0}, {10, 64}};
    a.panning.type = kEnvelopeOn;
    a.vibratoDepth = 4;
    a.vibratoRate = 20;
    a.fadeout = 500;
    xmtest::Sample eight = xmtest::loopedSample(300, 12000);
    eight.sixteenBit = false;
    eight.type = 2;
    xmtest::Instrument b = xmtest::simpleInstrument(eight);
    b.samples.push_back(xmtest::loopedSample(50));
    // Key 60 maps to the second sample of instrument b, so the keymap holds a slot other than 0.
    b.keymap[60] = 1;
    m.instruments = {a, b};
    const std::uint8_t effects[][2] = {{xf::kEffectArpeggio, 0x37},
                                       {xf::kEffectPortaUp, 0x10},
                                       {xf::kEffectTonePorta, 0x20},
                                       {xf::kEffectVibrato, 0x8F},
                                       {xf::kEffectTremolo, 0x44},
                                       {xf::kEffectSampleOffset, 0x01},
                                       {xf::kEffectVolumeSlide, 0x0F},
                                       {xf::kEffectExtended, xf::extended(xf::kExtendedPatternLoop, 2)},
                                       {xf::kEffectExtended, xf::extended(xf::kExtendedNoteDelay, 2)},
                                       {xf::kEffectMultiRetrig, 0x82},
                                       {xf::kEffectTremor, 0x21},
                                       {xf::kEffectEnvelopePosition, 0x08},
                                       {xf::kEffectSpeed, 0x20},
                                       {xf::kEffectPatternBreak, 0x03},
                                       {xf::kEffectGlobalVolumeSlide, 0x01}};
    int e = 0;
    for (int row = 0; row < 16; ++row) {
        for (int ch = 0; ch < 4; ++ch) {
            // Only cells where row plus channel is a multiple of 3 get notes: row 0 channel 0, row
            // 1 channel 2, row 2 channel 1, row 3 channel 0, and so on. e steps through the 15
            // effects in that order.
            if ((row + ch) % 3 != 0) continue;
            // Note 40 + row + ch, instrument 1 or 2 by channel, and volume column 0x10 + row x 3,
            // which is 0x3D on row 15.
            m.cell(0, row, ch) = xmtest::note(static_cast<std::uint8_t>(40 + row + ch), static_cast<std::uint8_t>(1 + ch % 2),
                                              static_cast<std::uint8_t>(0x10 + row * 3), effects[e % 15][0], effects[e % 15][1]);
            ++e;
        }
    }
    // A key-off and a position jump back to order 0 in pattern 1 add those paths to what can be
    // damaged.
    m.cell(1, 3, 0) = xmtest::note(kNoteKeyOff, 0);
    m.cell(1, 5, 1) = xmtest::fx(xf::kEffectPositionJump, 0x00);
    return xmtest::build(m);
}

}  // namespace

TEST(Corpus, OnePassOfEachModule) {
    SKIP_WITHOUT_CORPUS(kCorpus);
    // Durations of one pass as a peer player (openmpt123 --info) reports them.
    struct Case {
        const char* file;
        double seconds;
        std::uint16_t version;
        // Null means the module must load with no warning at all.
        const char* warning;  // null: none
    } cases[] = {
        {"dontyou.xm", 112.99, 0x0102, nullptr},
        {"grass_near_the_house.xm", 186.24, 0x0104, nullptr},
        // Both end inside an instrument that only names a message.
        {"juho_-_ihana_paiva.xm", 349.21, 0x0104, "the file ends inside instrument 11 of 31; the rest is left empty"},
        {"xyce-dans_la_rue.xm", 162.45, 0x0104, nullptr},
        {"zalza_-_tekilla_groove.xm", 67.25, 0x0104, "the file ends inside instrument 23 of 80; the rest is left empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (!std::filesystem::exists(kCorpus / c.file)) {
            // A missing module is skipped, and it fails the test only when corpus::required() says
            // the corpus must be present.
            EXPECT_FALSE(corpus::required()) << "the corpus lacks the module";
            continue;
        }
        const std::vector<std::uint8_t> bytes = readCorpus(c.file);
        LoadReason reason;
        const std::shared_ptr<const XmModule> module = loadXm(bytes, &reason);
        ASSERT_NE(module, nullptr) << reason.text;
        EXPECT_EQ(module->formatVersion, c.version);
        if (c.warning != nullptr) {
            ASSERT_EQ(reason.warningCount, 1);
            EXPECT_STREQ(reason.warnings[0], c.warning);
        } else {
            EXPECT_EQ(reason.warningCount, 0) << reason.warnings[0];
        }
        // Every loop lies inside its sample's data.
        for (std::size_t i = 0; i < module->instruments.size(); ++i) {
            for (const XmSample& sample : module->instruments[i].samples) {
                // Widened to 64 bits so loopStart + loopLength cannot wrap past 32 bits and appear
                // to fit.
                EXPECT_LE(std::uint64_t{sample.loopStart} + sample.loopLength, sample.length) << "instrument " << i + 1;
            }
        }
        // A 30-minute cap; a pass that never ends stops there and fails the ended check. The 1%
        // tolerance allows 112.99 s plus or minus about 1.13 s.
        const PassResult r = renderPass(module, 30 * 60);
        EXPECT_TRUE(r.ended);
        EXPECT_NEAR(r.seconds, c.seconds, c.seconds * 0.01);
        // The peak must exceed 4000 of the 16-bit range, so a silent pass fails.
        EXPECT_GT(r.peak, 4000);  // audible
    }
}

TEST(Corpus, GrassKeepsTheSamplesItsKeymapPlays) {
    // Instrument 1 has 23 samples, its keymap names all of them, five hold data
    // (samples 5, 6, 7, 8 and 18; 8 is 16-bit): keys mapped to those must play them.
    SKIP_WITHOUT_CORPUS(kCorpus / "grass_near_the_house.xm");
    const std::vector<std::uint8_t> bytes = readCorpus("grass_near_the_house.xm");
    const std::shared_ptr<const XmModule> module = loadXm(bytes);
    ASSERT_NE(module, nullptr);
    const XmInstrument& drums = module->instruments[0];
    const struct {
        int key;
        std::uint32_t length;
    } keys[] = {{34, 2276}, {35, 3601}, {36, 3794}, {37, 6722 / 2}, {47, 4103}, {49, 0}, {53, 0}, {0, 0}};
    for (const auto& k : keys) {
        const std::uint8_t slot = drums.keymap[k.key];
        // A slot past the instrument's samples is read as emptySample, whose length is compared
        // like any other.
        const XmSample* s = slot < drums.samples.size() ? &drums.samples[slot] : &emptySample;
        EXPECT_EQ(s->length, k.length) << "key " << k.key;
    }
}

TEST(Corpus, TruncatedAndBitFlippedCopiesFailOrRenderCleanly) {
    std::vector<std::vector<std::uint8_t>> originals = {richModule()};
    if (std::filesystem::exists(kCorpus / "zalza_-_tekilla_groove.xm")) {
        originals.push_back(readCorpus("zalza_-_tekilla_groove.xm"));
    } else {
        EXPECT_FALSE(corpus::required()) << "the corpus lacks zalza_-_tekilla_groove.xm";
    }
    // A linear congruential generator with a fixed seed, so the damaged copies are the same on
    // every run. next returns the upper 24 bits of the state.
    std::uint32_t random = 12345;
    auto next = [&random] {
        random = random * 1664525u + 1013904223u;
        return random >> 8;
    };
    for (const std::vector<std::uint8_t>& original : originals) {
        // Cut at every point of the header and pattern area, then at spread points.
        for (std::size_t size = 0; size < original.size(); size += size < 400 ? 7 : original.size() / 60) {
            loadAndRenderBriefly(std::vector<std::uint8_t>(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(size)));
        }
        for (int variant = 0; variant < 150; ++variant) {
            std::vector<std::uint8_t> damaged = original;
            // Variants cycle through 1, 2, 3 and 4 flips.
            const int flips = 1 + variant % 4;
            for (int f = 0; f < flips; ++f) {
                // Mostly the first 2 KiB, where the counts, sizes and cells are.
                const std::size_t span = variant % 3 == 0 ? damaged.size() : std::min<std::size_t>(damaged.size(), 2048);
                // Each flip toggles one bit of one byte, both chosen by next.
                damaged[next() % span] ^= static_cast<std::uint8_t>(1u << (next() % 8));
            }
            loadAndRenderBriefly(damaged);
        }
    }
}

TEST(Corpus, HostileFieldsAreRefusedOrPlayed) {
    // Values no tracker writes, each alone in an otherwise valid module.
    struct Case {
        const char* what;
        void (*change)(xmtest::Module& m);
    } cases[] = {
        {"BPM 65535", [](xmtest::Module& m) { m.bpm = 65535; }},
        {"tempo 65535", [](xmtest::Module& m) { m.tempo = 65535; }},
        {"tempo 0", [](xmtest::Module& m) { m.tempo = 0; }},
        {"restart 65535", [](xmtest::Module& m) { m.restart = 65535; }},
        {"song length 0", [](xmtest::Module& m) { m.songLength = 0; m.orders = {200}; }},
        {"orders beyond the patterns", [](xmtest::Module& m) { m.orders = {0, 250, 3}; }},
        {"0 channels", [](xmtest::Module& m) { m.channels = 0; m.patterns[0].storeEmpty = true; }},
        {"an instrument header of size 0", [](xmtest::Module& m) { m.instruments[0].headerSize = 0; }},
        {"an empty instrument of header size 0", [](xmtest::Module& m) {
             m.instruments.push_back(xmtest::Instrument{});
             m.instruments[1].headerSize = 0;
         }},
        {"a huge loop", [](xmtest::Module& m) { m.instruments[0].samples[0].loopLength = 0x40000000; }},
        {"a sample length beyond the file", [](xmtest::Module& m) { m.instruments[0].samples[0].declaredBytes = 0xFFFFFFFF; }},
        {"keymap beyond the samples", [](xmtest::Module& m) { std::fill(std::begin(m.instruments[0].keymap), std::end(m.instruments[0].keymap), 200); }},
        {"envelope ticks that fall", [](xmtest::Module& m) {
             m.instruments[0].volume.points = {{10, 64}, {2, 0}, {1, 64}};
             m.instruments[0].volume.type = kEnvelopeOn | kEnvelopeLoop;
             m.instruments[0].volume.loopStart = 2;
             m.instruments[0].volume.loopEnd = 1;
         }},
    };
    // The base module is rebuilt for each case, so every hostile value is tested alone.
    for (const Case& c : cases) {
        xmtest::Module m;
        m.channels = 2;
        m.orders = {0, 1};
        m.patterns = {xmtest::Pattern{}, xmtest::Pattern{}};
        m.instruments = {xmtest::simpleInstrument(xmtest::loopedSample(64))};
        // Notes fall on even rows and alternate channels through row % 4 / 2: row 0 uses channel
        // 0, row 2 channel 1, row 4 channel 0. Each carries pattern loop 0.
        for (int row = 0; row < 64; row += 2) {
            m.cell(0, row, row % 4 / 2) = xmtest::note(static_cast<std::uint8_t>(1 + row), 1, 0, xf::kEffectExtended,
                                                       xf::extended(xf::kExtendedPatternLoop, 0));
        }
        // The highest note with the fullest porta down, then the lowest note with a fine porta up,
        // drive the periods towards both extremes.
        m.cell(1, 0, 0) = xmtest::note(96, 1, 0, xf::kEffectPortaDown, 0xFF);
        m.cell(1, 1, 1) = xmtest::note(1, 1, 0, xf::kEffectExtended, xf::extended(xf::kExtendedFinePortaUp, 15));
        c.change(m);
        SCOPED_TRACE(c.what);
        loadAndRenderBriefly(xmtest::build(m));
    }
}

TEST(Render, NotesStartAndStopWithoutClicks) {
    // A sine sample: without the gain ramps a cut, a key off or a retrigger in the middle
    // of a wave would jump by up to its full amplitude in one frame.
    xmtest::Sample sine;
    // One 64-sample cycle of a sine with amplitude 20000, so a jump of a full amplitude in one
    // frame would be obvious.
    for (int i = 0; i < 64; ++i) sine.pcm.push_back(static_cast<std::int16_t>(std::lround(20000 * std::sin(2 * M_PI * i / 64))));
    sine.type = 1;
    // Looped over all 64 samples, so the wave keeps sounding until a cut, key off or retrigger.
    sine.loopLength = 64;
    xmtest::Module m;
    m.channels = 1;
    // Five ticks per row, so the events spread over the second that is rendered.
    m.tempo = 5;
    m.instruments = {xmtest::simpleInstrument(sine)};
    m.cell(0, 0, 0) = xmtest::note(49, 1);
    m.cell(0, 3, 0) = xmtest::note(49, 1);                          // retrigger mid-wave
    m.cell(0, 6, 0) = xmtest::extendedFx(xf::kExtendedNoteCut, 2);  // cut
    m.cell(0, 8, 0) = xmtest::note(49, 1);
    m.cell(0, 11, 0) = xmtest::note(kNoteKeyOff, 0);                        // key off without envelope
    m.cell(0, 14, 0) = xmtest::note(49, 1, 0, xf::kEffectSetVolume, 0x10);  // set volume
    const std::vector<std::uint8_t> bytes = xmtest::build(m);
    LoadReason reason;
    const std::shared_ptr<const XmModule> module = loadXm(bytes, &reason);
    ASSERT_NE(module, nullptr) << reason.text;
    Engine engine;
    prepareOutput(engine, 44100);
    OfflineRenderer renderer;
    renderer.start(engine, module);
    std::vector<std::int16_t> pcm(2 * 44100);
    renderer.render(pcm.data(), 44100);
    // C-4 plays the 64-frame wave at 8363 Hz: 130.7 Hz, a step of at most
    // 2 pi x 130.7 / 44100 of its amplitude per frame; a ramp adds 1/128 of it.
    const double amplitude = 20000.0 * 127 / 255;
    // Worked: 20000 x 127 / 255 ≈ 9961; 2 pi x 130.7 / 44100 ≈ 0.01862, plus 1/128 gives ≈
    // 0.02643; x 9961 x 1.2 ≈ 316 per frame allowed.
    const double allowed = amplitude * (2 * M_PI * 130.7 / 44100 + 1.0 / 128) * 1.2;
    double worst = 0.0, sum = 0.0;
    // Only the left channel is checked: every second int16, with each frame compared against the
    // frame before it.
    for (int k = 1; k < 44100; ++k) {
        worst = std::max(worst, std::fabs(static_cast<double>(pcm[2 * k]) - pcm[2 * k - 2]));
        sum += pcm[2 * k];
    }
    EXPECT_LT(worst, allowed);
    // The mean of the left channel over the second must stay within 50 of zero.
    EXPECT_LT(std::fabs(sum / 44100), 50.0);  // no DC from a wave without any
}
