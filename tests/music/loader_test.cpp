// The memory file, the stream and the XM loader: layout, decoding, refusals with their
// reasons, and the guards against files the format cannot describe.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "music/xm_file.h"
#include "music/xm_loader.h"
#include "xm_builder.h"

using namespace music;

namespace {

struct Loaded {
    XmPlayer* player = nullptr;
    LoadReason reason;
    explicit Loaded(const std::vector<std::uint8_t>& bytes) { player = createPlayerFromMemory(bytes.data(), bytes.size(), &reason); }
    ~Loaded() { freePlayer(player); }
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
};

xmtest::Module oneSampleModule(const xmtest::Sample& sample) {
    xmtest::Module m;
    m.instruments.push_back(xmtest::simpleInstrument(sample));
    return m;
}

}  // namespace

TEST(MemoryFile, ReadsNeverPastTheEndAndShortReadsLeaveTheRest) {
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
    MemoryFile* file = memoryFileFromBytes(bytes, sizeof bytes);
    ASSERT_NE(file, nullptr);
    std::uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(memoryFileRead(out, 3, file), 3);
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(memoryFileRead(out, 8, file), 2);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(out[2], 0xEE);  // untouched beyond the bytes read
    EXPECT_EQ(memoryFileRead(out, 8, file), 0);
    EXPECT_EQ(memoryFileRead(out, -4, file), 0);
    memoryFileClose(file);
}

TEST(MemoryFile, SeekOriginsAndBounds) {
    struct Case {
        std::int32_t from, offset, origin, expected;
    } cases[] = {
        {2, 3, kSeekSet, 3},     {2, 1, kSeekCurrent, 3},  {2, 99, kSeekEnd, 5},
        {2, 9, kSeekSet, 5},     {2, -9, kSeekCurrent, 0},  {2, -1, kSeekSet, 0},
        {2, 1, 7, 2},  // an unknown origin changes nothing
    };
    const std::uint8_t bytes[5] = {};
    for (const Case& c : cases) {
        MemoryFile* file = memoryFileFromBytes(bytes, sizeof bytes);
        memoryFileSeek(file, c.from, kSeekSet);
        memoryFileSeek(file, c.offset, c.origin);
        EXPECT_EQ(memoryFileTell(file), c.expected) << c.offset << " from origin " << c.origin;
        memoryFileClose(file);
    }
}

TEST(FileCallbacks, AllFiveOrNone) {
    setFileCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek, nullptr);
    EXPECT_FALSE(fileCallbacksInstalled());
    EXPECT_EQ(openStream("anything"), nullptr);
    installMemoryFileCallbacks();
    EXPECT_TRUE(fileCallbacksInstalled());
    setFileCallbacks(nullptr, memoryFileClose, memoryFileRead, memoryFileSeek, memoryFileTell);
    EXPECT_EQ(fileCallbacks().close, nullptr);
    EXPECT_EQ(streamRead(nullptr, 4, nullptr), 0);
    EXPECT_EQ(streamTell(nullptr), 0);
}

TEST(Loader, ReadsAFileThroughTheInstalledCallbacks) {
    xmtest::Module m = oneSampleModule(xmtest::loopedSample(32));
    const std::vector<std::uint8_t> bytes = xmtest::build(m);
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "miral_loader_test.xm";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);

    setFileCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    LoadReason reason;
    EXPECT_EQ(createPlayer(path.c_str(), &reason), nullptr);  // no callbacks: cannot open
    installMemoryFileCallbacks();
    XmPlayer* player = createPlayer(path.c_str(), &reason);
    ASSERT_NE(player, nullptr) << reason.text;
    EXPECT_EQ(player->instruments[0].samples[0]->length, 32u);
    EXPECT_TRUE(freePlayer(player));
    std::filesystem::remove(path);
    EXPECT_EQ(createPlayer(path.c_str(), &reason), nullptr);
    EXPECT_NE(std::string(reason.text).find("cannot open"), std::string::npos);
    EXPECT_FALSE(freePlayer(nullptr));
}

TEST(Loader, HeaderFieldsAndPatternSlotsBeyondTheStoredPatterns) {
    xmtest::Module m;
    m.channels = 6;
    m.orders = {0, 3, 1};
    m.restart = 1;
    m.tempo = 3;
    m.bpm = 105;
    m.patterns = {xmtest::Pattern{}, xmtest::Pattern{}};
    m.patterns[1].rows = 16;
    Loaded l(xmtest::build(m));
    ASSERT_NE(l.player, nullptr) << l.reason.text;
    const XmPlayer& p = *l.player;
    EXPECT_EQ(p.channelCount, 6);
    EXPECT_EQ(p.songLength, 3);
    EXPECT_EQ(p.restartPosition, 1);
    EXPECT_EQ(p.defaultTempo, 3);
    EXPECT_EQ(p.defaultBpm, 105);
    EXPECT_EQ(p.flags & kFlagLinear, kFlagLinear);
    EXPECT_EQ(p.initialGlobalVolume, 64);
    EXPECT_EQ(p.usedPatterns, 4);
    EXPECT_EQ(p.patternSlots, 4);
    EXPECT_EQ(p.patterns[1].rows, 16);
    for (int slot = 2; slot < 4; ++slot) {
        ASSERT_EQ(p.patterns[slot].rows, 64) << slot;
        for (int c = 0; c < 64 * 6; ++c) EXPECT_EQ(p.patterns[slot].cells[c].note, 0);
    }
}

TEST(Loader, PackedCellDecoding) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> packed;
        XmCell expected;
    } cases[] = {
        {"empty mask", {0x80}, {0, 0, 0, 0, 0}},
        {"key off", {0x81, 97}, {255, 0, 0, 0, 0}},
        {"note and instrument", {0x83, 49, 2}, {49, 2, 0, 0, 0}},
        {"parameter only", {0x90, 0x33}, {0, 0, 0, 0, 0x33}},
        {"volume and effect", {0x8C, 0x40, 0x0F}, {0, 0, 0x40, 0x0F, 0}},
        {"unpacked", {49, 1, 0x40, 0x0F, 0x06}, {49, 1, 0x40, 0x0F, 0x06}},
        {"unpacked without note", {0, 3, 0, 0, 0}, {0, 3, 0, 0, 0}},
        {"notes past key off are no note", {0x81, 98}, {0, 0, 0, 0, 0}},
        {"instrument above 128 is none", {0x82, 200}, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        xmtest::Module m;
        m.channels = 1;
        m.patterns[0].rows = 1;
        m.patterns[0].rawPacked = c.packed;
        Loaded l(xmtest::build(m));
        ASSERT_NE(l.player, nullptr) << c.what << ": " << l.reason.text;
        const XmCell& cell = l.player->patterns[0].cells[0];
        EXPECT_EQ(std::memcmp(&cell, &c.expected, sizeof cell), 0) << c.what;
    }
}

TEST(Loader, EmptyStoredPatternKeepsItsRows) {
    xmtest::Module m;
    m.patterns[0].rows = 20;
    m.patterns[0].storeEmpty = true;
    Loaded l(xmtest::build(m));
    ASSERT_NE(l.player, nullptr) << l.reason.text;
    EXPECT_EQ(l.player->patterns[0].rows, 20);
}

TEST(Loader, EightBitDeltasAreDecodedAndShifted) {
    struct Case {
        std::vector<std::uint8_t> stored;
        std::vector<std::int16_t> expected;
    } cases[] = {
        {{1, 1, 255}, {256, 512, 256}},
        {{1, 1, 254}, {256, 512, 0}},
        {{0x80, 0, 0xFF}, {-32768, -32768, 32512}},  // wraps at 8 bits
    };
    for (const Case& c : cases) {
        xmtest::Sample s;
        s.sixteenBit = false;
        s.rawData = c.stored;
        Loaded l(xmtest::build(oneSampleModule(s)));
        ASSERT_NE(l.player, nullptr) << l.reason.text;
        const XmSample& loaded = *l.player->instruments[0].samples[0];
        ASSERT_EQ(loaded.length, c.expected.size());
        EXPECT_EQ(loaded.bits, 16);
        for (std::size_t k = 0; k < c.expected.size(); ++k) EXPECT_EQ(loaded.data[k], c.expected[k]) << k;
    }
}

TEST(Loader, SixteenBitSamplesHalveTheirByteCounts) {
    // 1000 bytes with loop start 200 and loop length 0: 500 samples, no loop.
    xmtest::Sample s;
    s.pcm.assign(500, 0);
    s.pcm[0] = 1000;
    s.pcm[1] = -1000;
    s.type = 1;
    s.loopStart = 100;
    s.loopLength = 0;
    Loaded l(xmtest::build(oneSampleModule(s)));
    ASSERT_NE(l.player, nullptr) << l.reason.text;
    const XmSample& loaded = *l.player->instruments[0].samples[0];
    EXPECT_EQ(loaded.length, 500u);
    EXPECT_EQ(loaded.loopStart, 0u);
    EXPECT_EQ(loaded.loopLength, 500u);
    EXPECT_EQ(loaded.loopType, kLoopNone);
    EXPECT_EQ(loaded.data[0], 1000);
    EXPECT_EQ(loaded.data[1], -1000);
}

TEST(Loader, LoopTypesAndGuardSamples) {
    struct Case {
        std::uint8_t type;
        std::uint8_t loopType;
        std::int16_t guard;  // data[loopStart + loopLength]
    } cases[] = {
        {0, kLoopNone, 0},          // no loop: the zero behind the data
        {1, kLoopForward, 200},     // the loop's first sample
        {2, kLoopPingPong, 500},    // the last sample again
        {3, kLoopPingPong, 500},    // both bits: ping-pong
    };
    for (const Case& c : cases) {
        xmtest::Sample s;
        s.pcm = {100, 200, 300, 400, 500, 600};
        s.type = c.type;
        s.loopStart = 1;
        s.loopLength = 4;
        Loaded l(xmtest::build(oneSampleModule(s)));
        ASSERT_NE(l.player, nullptr) << l.reason.text;
        const XmSample& loaded = *l.player->instruments[0].samples[0];
        EXPECT_EQ(loaded.loopType, c.loopType) << int(c.type);
        const std::uint32_t end = loaded.loopStart + loaded.loopLength;
        EXPECT_EQ(loaded.data[end], c.type == 0 ? 0 : c.guard) << int(c.type);
        if (c.type == 0) {
            EXPECT_EQ(end, 6u);
        }
    }
}

TEST(Loader, LoopsAreKeptInsideTheSample) {
    struct Case {
        std::uint32_t loopStart, loopLength;
        std::uint8_t loopType;
        std::uint32_t expectedStart, expectedLength;
    } cases[] = {
        {10, 100, kLoopForward, 10, 40},   // end clamped to the 50 samples
        {60, 10, kLoopNone, 0, 50},        // starts beyond the data: no loop
        {0, 50, kLoopForward, 0, 50},      // exactly the sample
    };
    for (const Case& c : cases) {
        xmtest::Sample s;
        s.pcm.assign(50, 7);
        s.type = 1;
        s.loopStart = c.loopStart;
        s.loopLength = c.loopLength;
        Loaded l(xmtest::build(oneSampleModule(s)));
        ASSERT_NE(l.player, nullptr) << l.reason.text;
        const XmSample& loaded = *l.player->instruments[0].samples[0];
        EXPECT_EQ(loaded.loopType, c.loopType) << c.loopStart;
        EXPECT_EQ(loaded.loopStart, c.expectedStart) << c.loopStart;
        EXPECT_EQ(loaded.loopLength, c.expectedLength) << c.loopStart;
    }
}

TEST(Loader, InstrumentFieldsEnvelopesAndFadeout) {
    xmtest::Instrument in = xmtest::simpleInstrument(xmtest::loopedSample(16));
    in.volume.points = {{0, 64}, {10, 80}, {20, 0}};  // 80 is beyond the scale
    in.volume.type = kEnvelopeOn | kEnvelopeLoop;
    in.volume.loopStart = 1;
    in.volume.loopEnd = 5;  // beyond the three points: no loop
    in.panning.points = {{0, 32}};
    in.panning.type = kEnvelopeOn;  // one point is no envelope
    in.fadeout = 0x9000;
    in.keymap[10] = 3;
    in.vibratoType = 2;
    in.vibratoDepth = 9;
    xmtest::Module m;
    m.instruments = {in};
    Loaded l(xmtest::build(m));
    ASSERT_NE(l.player, nullptr) << l.reason.text;
    const XmInstrument& loaded = l.player->instruments[0];
    EXPECT_EQ(loaded.volumePoints, 3);
    EXPECT_EQ(loaded.volumeEnvelope[1].y, 64);
    EXPECT_EQ(loaded.volumeType, kEnvelopeOn);
    EXPECT_EQ(loaded.panningType, 0);
    EXPECT_EQ(loaded.fadeout, 0xFFFF);  // doubled, saturating
    EXPECT_EQ(loaded.keymap[10], 3);
    EXPECT_EQ(loaded.vibratoType, 2);
    EXPECT_EQ(loaded.vibratoDepth, 9);
    EXPECT_EQ(loaded.sampleCount, 1);
    for (int s = 1; s < 16; ++s) EXPECT_EQ(loaded.samples[s], &emptySample);
}

TEST(Loader, EnvelopePointCountsAreKeptToTwelve) {
    xmtest::Instrument in = xmtest::simpleInstrument(xmtest::loopedSample(16));
    for (int i = 0; i < 12; ++i) in.volume.points.push_back({static_cast<std::uint16_t>(i * 4), 32});
    in.volume.type = kEnvelopeOn;
    xmtest::Module m;
    m.instruments = {in};
    std::vector<std::uint8_t> bytes = xmtest::build(m);
    // The point count byte of the volume envelope sits 241 - 16 bytes into the instrument.
    const std::size_t instrumentStart = bytes.size() - 16 * 2 - 40 - 263;
    ASSERT_EQ(bytes[instrumentStart + 225], 12);
    bytes[instrumentStart + 225] = 200;
    Loaded l(bytes);
    ASSERT_NE(l.player, nullptr) << l.reason.text;
    EXPECT_EQ(l.player->instruments[0].volumePoints, 12);
}

TEST(Loader, RefusalsSayWhy) {
    struct Case {
        const char* reason;
        void (*change)(xmtest::Module& m);
        void (*corrupt)(std::vector<std::uint8_t>& bytes);
    } cases[] = {
        {"not an XM module", nullptr, [](std::vector<std::uint8_t>& b) { b[9] = 'x'; }},
        {"not an XM module", nullptr, [](std::vector<std::uint8_t>& b) { b.resize(10); }},
        {"XM version 1.02 is not supported", [](xmtest::Module& m) { m.version = 0x0102; }, nullptr},
        {"instrument 2 has 17 samples", [](xmtest::Module& m) {
             m.instruments.push_back(xmtest::simpleInstrument(xmtest::loopedSample(8)));
             m.instruments[1].samples.assign(17, xmtest::loopedSample(8));
         }, nullptr},
        {"the module has 33 channels (at most 32)", [](xmtest::Module& m) { m.channels = 33; }, nullptr},
        {"song length 300 is longer than the order table (256)", [](xmtest::Module& m) { m.songLength = 300; }, nullptr},
        {"the module declares 257 patterns (at most 256)", [](xmtest::Module& m) { m.declaredPatterns = 257; }, nullptr},
        {"the module declares 129 instruments (at most 128)", [](xmtest::Module& m) { m.declaredInstruments = 129; }, nullptr},
        {"pattern 1 has 300 rows (at most 256)", [](xmtest::Module& m) {
             m.patterns.push_back(xmtest::Pattern{});
             m.patterns[1].rows = 300;
             m.patterns[1].storeEmpty = true;
         }, nullptr},
        {"file ends inside pattern 1", [](xmtest::Module& m) {
             m.patterns.push_back(xmtest::Pattern{});
             m.instruments.clear();
         }, [](std::vector<std::uint8_t>& b) { b.resize(b.size() - 10); }},
        {"file ends inside pattern 0", nullptr, [](std::vector<std::uint8_t>& b) { b.resize(336 + 4); }},
        {"sample 1 of instrument 1 is stored in a packed form (ADPCM) that is not supported",
         [](xmtest::Module& m) { m.instruments[0].samples[0].reserved = 0xAD; }, nullptr},
    };
    for (const Case& c : cases) {
        xmtest::Module m = oneSampleModule(xmtest::loopedSample(64));
        if (c.change != nullptr) c.change(m);
        std::vector<std::uint8_t> bytes = xmtest::build(m);
        if (c.corrupt != nullptr) c.corrupt(bytes);
        Loaded l(bytes);
        EXPECT_EQ(l.player, nullptr) << c.reason;
        EXPECT_STREQ(l.reason.text, c.reason);
    }
}

TEST(Loader, AFileThatEndsAmongTheInstrumentsLeavesTheRestEmpty) {
    xmtest::Module m = oneSampleModule(xmtest::loopedSample(100));
    m.instruments.push_back(xmtest::simpleInstrument(xmtest::loopedSample(100)));
    m.declaredInstruments = 5;
    std::vector<std::uint8_t> bytes = xmtest::build(m);
    bytes.resize(bytes.size() - 120);  // the second sample loses 60 of its 100 16-bit frames
    Loaded l(bytes);
    ASSERT_NE(l.player, nullptr) << l.reason.text;
    EXPECT_EQ(l.player->instrumentCount, 5);
    EXPECT_EQ(l.player->instruments[0].samples[0]->length, 100u);
    const XmSample& cut = *l.player->instruments[1].samples[0];
    EXPECT_EQ(cut.length, 40u);
    EXPECT_EQ(cut.loopStart + cut.loopLength, 40u);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(l.player->instruments[i].sampleCount, 0) << i;
}

TEST(Loader, ALengthFieldCannotAskForMoreThanTheFileHolds) {
    xmtest::Sample s = xmtest::loopedSample(10);
    s.declaredBytes = 0x7FFFFFF0;  // 2 GiB announced, 20 bytes stored
    Loaded l(xmtest::build(oneSampleModule(s)));
    ASSERT_NE(l.player, nullptr) << l.reason.text;
    EXPECT_EQ(l.player->instruments[0].samples[0]->length, 10u);
}

TEST(Loader, ABpmOfZeroGetsTheDefault) {
    xmtest::Module m;
    m.bpm = 0;
    Loaded l(xmtest::build(m));
    ASSERT_NE(l.player, nullptr) << l.reason.text;
    EXPECT_EQ(l.player->defaultBpm, 125);
}
