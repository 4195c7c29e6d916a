// The bounded file read and the XM loader: layout, decoding, refusals with their
// reasons, and the guards against files the format cannot describe.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "music/read_file.h"
#include "music/xm_loader.h"
#include "music/xm_player.h"
#include "support/xm_builder.h"

using namespace music;
namespace xf = music::xmformat;

namespace {

// Loads the bytes with loadXm and keeps the reason it fills in. reason is declared before module,
// so it exists before module's initializer passes its address to loadXm.
struct Loaded {
    LoadReason reason;
    std::shared_ptr<const XmModule> module;
    explicit Loaded(const std::vector<std::uint8_t>& bytes) : module(loadXm(bytes, &reason)) {}
};

// Builds a module with the builder's defaults and a single instrument holding only the given
// sample.
xmtest::Module oneSampleModule(const xmtest::Sample& sample) {
    xmtest::Module m;
    m.instruments.push_back(xmtest::simpleInstrument(sample));
    return m;
}

}  // namespace

// A file of `bytes` in a fresh temporary folder, removed with the object.
struct TemporaryFile {
    std::filesystem::path folder;
    std::filesystem::path path;
    explicit TemporaryFile(const std::vector<std::uint8_t>& bytes) {
        // The folder name carries the process id, so separate test processes never share it.
        // Loader.FilesNoModuleCouldBeAreRefusedBeforeTheyAreRead builds the same name and removes
        // the folder itself.
        folder = std::filesystem::temp_directory_path() / ("miral_loader_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        path = folder / "module.xm";
        // The ofstream is a temporary, so it is flushed and closed at the end of this statement,
        // before any test reads the file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Removing the whole folder means a path kept after the object is gone names a file that no
    // longer exists.
    ~TemporaryFile() { std::filesystem::remove_all(folder); }
};

TEST(ReadFileAtMost, ReadsUpToTheLimitAndNoFurther) {
    std::vector<std::uint8_t> content(100000);
    // The byte values follow i × 7 truncated to a byte, so a short or shifted read would not
    // compare equal.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
    TemporaryFile file(content);
    struct Case {
        std::size_t limit;
        ReadResult result;
    } cases[] = {{100000, ReadResult::kRead}, {200000, ReadResult::kRead}, {99999, ReadResult::kTooLarge}, {0, ReadResult::kTooLarge}};
    // A limit equal to the file size or above it reads the file, one byte less refuses it, and a
    // limit of 0 refuses any nonempty file. bytes starts as {1, 2, 3} to show that the output is
    // replaced on success and emptied on refusal. error stays empty in every case, kTooLarge
    // included.
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = {1, 2, 3};
        std::string error;
        EXPECT_EQ(readFileAtMost(file.path.c_str(), c.limit, &bytes, &error), c.result) << c.limit;
        EXPECT_EQ(bytes, c.result == ReadResult::kRead ? content : std::vector<std::uint8_t>()) << c.limit;
        EXPECT_EQ(error, "") << c.limit;
    }
    // A device reports no size: it is read until it passes the limit.
    if (std::filesystem::exists("/dev/zero")) {
        std::vector<std::uint8_t> bytes;
        std::string error;
        // Only the result is checked for the device, not bytes or error.
        EXPECT_EQ(readFileAtMost("/dev/zero", 300000, &bytes, &error), ReadResult::kTooLarge);
    }
}

// The inner block destroys the TemporaryFile, so the same path can be loaded again after its
// folder is gone. That second load must fail with the system's error text after the fixed prefix.
TEST(Loader, ReadsAFileWhole) {
    xmtest::Module m = oneSampleModule(xmtest::loopedSample(32));
    LoadReason reason;
    std::filesystem::path removed;
    {
        TemporaryFile file(xmtest::build(m));
        const std::shared_ptr<const XmModule> module = loadXmFile(file.path.c_str(), &reason);
        ASSERT_NE(module, nullptr) << reason.text;
        EXPECT_EQ(module->instruments[0].samples[0].length, 32u);
        removed = file.path;
    }
    EXPECT_EQ(loadXmFile(removed.c_str(), &reason), nullptr);
    EXPECT_STREQ(reason.text, "cannot read the file: No such file or directory");
}

// The order table names pattern 3 while only two patterns are stored, so patterns grows to four
// slots. Slots 2 and 3 were never stored and become 64-row patterns over 6 channels with every
// note 0. Pattern 1 keeps its stored 16 rows.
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
    ASSERT_NE(l.module, nullptr) << l.reason.text;
    const XmModule& p = *l.module;
    EXPECT_EQ(p.channelCount, 6);
    EXPECT_EQ(p.songLength, 3);
    EXPECT_EQ(p.restartPosition, 1);
    EXPECT_EQ(p.defaultTempo, 3);
    EXPECT_EQ(p.defaultBpm, 105);
    // No field of m sets the flags or the global volume, so these two checks rest on what the
    // builder writes by default.
    EXPECT_EQ(p.flags & kFlagLinear, kFlagLinear);
    EXPECT_EQ(p.initialGlobalVolume, 64);
    EXPECT_EQ(p.patterns.size(), 4u);
    EXPECT_EQ(p.patterns[1].rows, 16);
    for (int slot = 2; slot < 4; ++slot) {
        ASSERT_EQ(p.patterns[slot].rows, 64) << slot;
        for (int c = 0; c < 64 * 6; ++c) EXPECT_EQ(p.patterns[slot].cells[c].note, 0);
    }
}

// With bit 0x80 set, the first byte is a mask of the fields that follow, in order: 0x01 note, 0x02
// instrument, 0x04 volume, 0x08 effect, 0x10 parameter. So 0x8C reads a volume and then an effect.
// Without that bit, the byte is the note and all five fields are stored. Note 97 becomes key-off
// (255), a note above 97 becomes 0, and an instrument above 128 becomes 0.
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
        // rawPacked takes the place of the pattern data the builder would encode, so the loader
        // sees exactly these bytes for the single one-row, one-channel cell.
        m.patterns[0].rawPacked = c.packed;
        Loaded l(xmtest::build(m));
        ASSERT_NE(l.module, nullptr) << c.what << ": " << l.reason.text;
        const XmCell& cell = l.module->patterns[0].cells[0];
        // memcmp compares the whole XmCell byte for byte. The expected initializers must therefore
        // list the fields in the struct's order, which the cases show as note, instrument, volume,
        // effect, parameter.
        EXPECT_EQ(std::memcmp(&cell, &c.expected, sizeof cell), 0) << c.what;
    }
}

// A pattern stored with no packed data still takes its row count, 20 here, from its header.
TEST(Loader, EmptyStoredPatternKeepsItsRows) {
    xmtest::Module m;
    m.patterns[0].rows = 20;
    m.patterns[0].storeEmpty = true;
    Loaded l(xmtest::build(m));
    ASSERT_NE(l.module, nullptr) << l.reason.text;
    EXPECT_EQ(l.module->patterns[0].rows, 20);
}

// 8-bit data is stored as deltas: each byte adds to a running 8-bit sum, which is shifted left by
// 8 into 16 bits. {1, 1, 255} sums to 1, 2, 1, giving 256, 512, 256. In the last case 0x80 is
// −128, and adding 0xFF gives −129, which wraps to 127, so 127 × 256 = 32512.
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
        ASSERT_NE(l.module, nullptr) << l.reason.text;
        const XmSample& loaded = l.module->instruments[0].samples[0];
        ASSERT_EQ(loaded.length, c.expected.size());
        // 8-bit samples are widened, so the loaded sample reports 16 bits.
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
    // Type 1 asks for a forward loop, but with a loop length of 0 the loader drops the loop. The
    // loop fields then cover the whole sample, start 0 and length 500.
    s.type = 1;
    s.loopStart = 100;
    s.loopLength = 0;
    Loaded l(xmtest::build(oneSampleModule(s)));
    ASSERT_NE(l.module, nullptr) << l.reason.text;
    const XmSample& loaded = l.module->instruments[0].samples[0];
    EXPECT_EQ(loaded.length, 500u);
    EXPECT_EQ(loaded.loopStart, 0u);
    EXPECT_EQ(loaded.loopLength, 500u);
    EXPECT_EQ(loaded.loopType, kLoopNone);
    EXPECT_EQ(loaded.data[0], 1000);
    EXPECT_EQ(loaded.data[1], -1000);
}

// The loaded data holds one frame past the loop's end, read here at data[loopStart + loopLength],
// which is data[5] for a loop of 4 from frame 1. A forward loop repeats its first frame there
// (200), and ping-pong repeats its last (500). Type 3, with both loop bits set, is taken as
// ping-pong. Without a loop the span is the whole 6-frame sample, and the frame after it is 0.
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
        ASSERT_NE(l.module, nullptr) << l.reason.text;
        const XmSample& loaded = l.module->instruments[0].samples[0];
        EXPECT_EQ(loaded.loopType, c.loopType) << int(c.type);
        const std::uint32_t end = loaded.loopStart + loaded.loopLength;
        EXPECT_EQ(loaded.data[end], c.type == 0 ? 0 : c.guard) << int(c.type);
        if (c.type == 0) {
            EXPECT_EQ(end, 6u);
        }
    }
}

// A loop end beyond the data is pulled back to the sample's end, so 10 + 100 on 50 frames becomes
// 10 + 40. A loop that starts past the end is dropped, and the loop fields then span the whole
// sample. A loop may keep a single frame, as 49 + 5 does.
TEST(Loader, LoopsAreKeptInsideTheSample) {
    struct Case {
        std::uint32_t length, loopStart, loopLength;
        std::uint8_t type;
        std::uint8_t loopType;
        std::uint32_t expectedStart, expectedLength;
    } cases[] = {
        {50, 10, 100, 1, kLoopForward, 10, 40},   // end clamped to the 50 samples
        {50, 60, 10, 1, kLoopNone, 0, 50},        // starts beyond the data: no loop
        {50, 0, 50, 1, kLoopForward, 0, 50},      // exactly the sample
        {50, 49, 5, 2, kLoopPingPong, 49, 1},     // one sample left for the loop
        // A sample emptied in a tracker keeps its loop fields: with no data it has no
        // loop (and plays as silence) whatever the loop says.
        {0, 0, 15133, 1, kLoopNone, 0, 0},
        {0, 4, 318, 2, kLoopNone, 0, 0},
        {0, 0, 0, 3, kLoopNone, 0, 0},
    };
    for (const Case& c : cases) {
        xmtest::Sample s;
        s.pcm.assign(c.length, 7);
        s.type = c.type;
        s.loopStart = c.loopStart;
        s.loopLength = c.loopLength;
        Loaded l(xmtest::build(oneSampleModule(s)));
        ASSERT_NE(l.module, nullptr) << l.reason.text;
        const XmSample& loaded = l.module->instruments[0].samples[0];
        SCOPED_TRACE(testing::Message() << "length " << c.length << ", loop " << c.loopStart << "+" << c.loopLength);
        EXPECT_EQ(loaded.length, c.length);
        EXPECT_EQ(loaded.loopType, c.loopType);
        EXPECT_EQ(loaded.loopStart, c.expectedStart);
        EXPECT_EQ(loaded.loopLength, c.expectedLength);
        // An empty sample has no data at all, not even the frame after the loop.
        EXPECT_EQ(loaded.data.empty(), c.length == 0);
    }
}

// The checks below expect the point at 80 to be read as 64, volumeType to keep only kEnvelopeOn,
// and panningType to become 0. The fadeout is doubled: 0x9000 × 2 = 0x12000, which does not fit 16
// bits and so is read as 0xFFFF.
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
    ASSERT_NE(l.module, nullptr) << l.reason.text;
    const XmInstrument& loaded = l.module->instruments[0];
    EXPECT_EQ(loaded.volumePoints, 3);
    EXPECT_EQ(loaded.volumeEnvelope[1].y, 64);
    EXPECT_EQ(loaded.volumeType, kEnvelopeOn);
    EXPECT_EQ(loaded.panningType, 0);
    EXPECT_EQ(loaded.fadeout, 0xFFFF);  // doubled, saturating
    EXPECT_EQ(loaded.keymap[10], 3);
    EXPECT_EQ(loaded.vibratoType, 2);
    EXPECT_EQ(loaded.vibratoDepth, 9);
    EXPECT_EQ(loaded.samples.size(), 1u);
    // Key 10 names slot 3, which the instrument does not have: it plays the empty sample.
    XmChannel channel;
    channel.key = 10;
    // resolveInstrument maps the channel's key through the keymap. A slot past the instrument's
    // samples yields the shared emptySample and a sampleNumber of −1, not an index out of range.
    const Resolved resolved = resolveInstrument(*l.module, &channel);
    EXPECT_EQ(resolved.sample, &emptySample);
    EXPECT_EQ(resolved.sampleNumber, -1);
}

TEST(Loader, EnvelopePointCountsAreKeptToTwelve) {
    xmtest::Instrument in = xmtest::simpleInstrument(xmtest::loopedSample(16));
    // Twelve points is the count the builder writes and the loader keeps. The count byte is then
    // patched to 200 in place, and the loader must cap it at 12 rather than read 200 points.
    for (int i = 0; i < 12; ++i) in.volume.points.push_back({static_cast<std::uint16_t>(i * 4), 32});
    in.volume.type = kEnvelopeOn;
    xmtest::Module m;
    m.instruments = {in};
    std::vector<std::uint8_t> bytes = xmtest::build(m);
    // The instrument is the last thing in the file: its header, one sample header, and 16 frames
    // of two bytes each. Counting back from the end finds where the instrument header starts.
    const std::size_t instrumentStart = bytes.size() - 16 * 2 - xf::kSampleHeaderSize - xf::kInstrumentHeaderSize;
    ASSERT_EQ(bytes[instrumentStart + xf::kVolumePointsOffset], 12);
    bytes[instrumentStart + xf::kVolumePointsOffset] = 200;
    Loaded l(bytes);
    ASSERT_NE(l.module, nullptr) << l.reason.text;
    EXPECT_EQ(l.module->instruments[0].volumePoints, 12);
}

// Each case either changes the module before it is built or damages the built bytes. The load must
// then return nullptr with exactly the given text. b[9] changes one byte of the ID text at the
// start of the file, and resize(10) leaves too few bytes to hold that ID.
TEST(Loader, RefusalsSayWhy) {
    struct Case {
        const char* reason;
        void (*change)(xmtest::Module& m);
        void (*corrupt)(std::vector<std::uint8_t>& bytes);
    } cases[] = {
        {"not an XM module", nullptr, [](std::vector<std::uint8_t>& b) { b[9] = 'x'; }},
        {"not an XM module", nullptr, [](std::vector<std::uint8_t>& b) { b.resize(10); }},
        {"XM version 1.01 is not supported", [](xmtest::Module& m) { m.version = 0x0101; }, nullptr},
        {"the module has 33 channels (at most 32)", [](xmtest::Module& m) { m.channels = 33; }, nullptr},
        {"song length 300 is longer than the order table (256)", [](xmtest::Module& m) { m.songLength = 300; }, nullptr},
        {"the module declares 257 patterns (at most 256)", [](xmtest::Module& m) { m.declaredPatterns = 257; }, nullptr},
        {"the module declares 129 instruments (at most 128)", [](xmtest::Module& m) { m.declaredInstruments = 129; }, nullptr},
        {"pattern 1 has 300 rows (at most 256)", [](xmtest::Module& m) {
             // Pattern 1 exists only to carry 300 rows, and it is stored as a header with no cell
             // data.
             m.patterns.push_back(xmtest::Pattern{});
             m.patterns[1].rows = 300;
             m.patterns[1].storeEmpty = true;
         }, nullptr},
        {"file ends inside the module header", nullptr, [](std::vector<std::uint8_t>& b) { b.resize(70); }},
        // 2 GiB announced for a 16-bit sample: 1 Gi samples of two bytes each.
        {"the module needs more than 256 MiB of memory",
         [](xmtest::Module& m) { m.instruments[0].samples[0].declaredBytes = 0x7FFFFFF0; }, nullptr},
        {"the module needs more than 256 MiB of memory", [](xmtest::Module& m) {
             // Each of the three samples declares 100 << 20 bytes. None is over 256 MiB alone, but
             // together they are 300 MiB.
             m.instruments[0].samples.assign(3, xmtest::loopedSample(8));
             for (xmtest::Sample& s : m.instruments[0].samples) s.declaredBytes = 100 << 20;
         }, nullptr},
    };
    for (const Case& c : cases) {
        // Every case starts from a valid module with one 64-frame looped sample, so only the
        // change or the damage makes the file unloadable.
        xmtest::Module m = oneSampleModule(xmtest::loopedSample(64));
        if (c.change != nullptr) c.change(m);
        std::vector<std::uint8_t> bytes = xmtest::build(m);
        if (c.corrupt != nullptr) c.corrupt(bytes);
        Loaded l(bytes);
        EXPECT_EQ(l.module, nullptr) << c.reason;
        EXPECT_STREQ(l.reason.text, c.reason);
    }
}

TEST(Loader, ABpmOfZeroGetsTheDefault) {
    xmtest::Module m;
    m.bpm = 0;
    Loaded l(xmtest::build(m));
    ASSERT_NE(l.module, nullptr) << l.reason.text;
    // A BPM of 0 in the header is replaced by 125 rather than kept.
    EXPECT_EQ(l.module->defaultBpm, 125);
}

TEST(Loader, NamesAndVersionAreKept) {
    xmtest::Module m = oneSampleModule(xmtest::loopedSample(8));
    m.title = "Song title";
    m.instruments[0].name = "Lead\x01synth   ";  // a control byte and the spaces trackers pad with
    Loaded l(xmtest::build(m));
    ASSERT_NE(l.module, nullptr) << l.reason.text;
    EXPECT_STREQ(l.module->title, "Song title");
    EXPECT_STREQ(l.module->trackerName, "xm_builder");
    EXPECT_EQ(l.module->formatVersion, xf::kVersion104);
    // The control byte is read as a space, and the trailing spaces are dropped.
    EXPECT_STREQ(l.module->instruments[0].name, "Lead synth");
    // Cleaning up the name is expected to raise no warning.
    EXPECT_EQ(l.reason.warningCount, 0);
}

TEST(Loader, WhatFollowsTheSamplesIsNoted) {
    // ModPlug's blocks after the samples: their size, and the mix mode of its song block
    // when one holds it whole.
    const std::vector<std::uint8_t> song = {'S', 'T', 'P', 'M', '.', '.', 'T', 'D', 4, 0, 125, 0, 0, 0, '.', 'M', 'M', 'P', 1, 0, 3};
    struct Case {
        const char* what;
        std::uint16_t version;
        std::vector<std::uint8_t> tail;
        std::int16_t mixMode;
    } cases[] = {
        {"nothing", xf::kVersion104, {}, -1},
        {"a text block", xf::kVersion104, {'t', 'e', 'x', 't', 2, 0, 0, 0, 'h', 'i'}, -1},
        {"a song block", xf::kVersion104, song, 3},
        {"a song block, 1.02", xf::kVersion102, song, 3},
        {"a song block cut inside the mix mode", xf::kVersion104, std::vector<std::uint8_t>(song.begin(), song.end() - 1), -1},
        {"a field longer than the file", xf::kVersion104, {'S', 'T', 'P', 'M', '.', 'M', 'M', 'P', 0xFF, 0xFF, 3}, -1},
    };
    // bytesAfterSamples must equal the length of whatever tail is appended, whether its blocks are
    // understood or not. modplugMixMode stays −1 unless a song block holds the mix mode whole. A
    // field whose length runs past the end of the file still leaves the module loaded.
    for (const Case& c : cases) {
        xmtest::Module m = oneSampleModule(xmtest::loopedSample(8));
        m.version = c.version;
        std::vector<std::uint8_t> bytes = xmtest::build(m);
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        Loaded l(bytes);
        ASSERT_NE(l.module, nullptr) << c.what;
        EXPECT_EQ(l.module->bytesAfterSamples, c.tail.size()) << c.what;
        EXPECT_EQ(l.module->modplugMixMode, c.mixMode) << c.what;
    }
    // A file cut short has nothing after its samples.
    xmtest::Module m = oneSampleModule(xmtest::loopedSample(8));
    std::vector<std::uint8_t> bytes = xmtest::build(m);
    // The 4 bytes removed come from the last sample's data, so the file ends inside that sample
    // and no tail can follow.
    bytes.resize(bytes.size() - 4);
    Loaded cut(bytes);
    ASSERT_NE(cut.module, nullptr);
    EXPECT_EQ(cut.module->bytesAfterSamples, 0u);
}

TEST(Loader, OlderLayoutsHoldTheSameModule) {
    // 1.02 and 1.03 store the instruments before the patterns and all sample data after
    // them; 1.02 keeps the row count less one in a byte, so 256 rows is its largest.
    xmtest::Module m;
    m.channels = 2;
    m.orders = {0, 1};
    m.patterns = {xmtest::Pattern{}, xmtest::Pattern{}};
    m.patterns[0].rows = 256;
    m.patterns[1].rows = 1;
    // Row 255, channel 1, is the last cell of the 256-row pattern, at index 255 × 2 + 1. A layout
    // that lost a row would miss it.
    m.cell(0, 255, 1) = xmtest::note(49, 3, 0x40, xf::kEffectSpeed, 3);
    m.cell(1, 0, 0) = xmtest::note(kNoteKeyOff, 0);
    xmtest::Sample eight;
    eight.sixteenBit = false;
    eight.pcm = {256, -512, 1024};
    // Instrument 2 has no samples, so the instrument after it checks that each layout steps over
    // an empty instrument correctly.
    m.instruments = {xmtest::simpleInstrument(xmtest::loopedSample(30)), xmtest::Instrument{}, xmtest::simpleInstrument(eight)};
    for (std::uint16_t version : {xf::kVersion102, xf::kVersion103, xf::kVersion104}) {
        m.version = version;
        Loaded l(xmtest::build(m));
        SCOPED_TRACE(testing::Message() << "version " << std::hex << version);
        ASSERT_NE(l.module, nullptr) << l.reason.text;
        const XmModule& p = *l.module;
        EXPECT_EQ(p.formatVersion, version);
        EXPECT_EQ(l.reason.warningCount, 0) << l.reason.warnings[0];
        ASSERT_EQ(p.patterns[0].rows, 256);
        ASSERT_EQ(p.patterns[1].rows, 1);
        const XmCell& last = p.patterns[0].cells[255 * 2 + 1];
        EXPECT_EQ(last.note, 49);
        EXPECT_EQ(last.instrument, 3);
        EXPECT_EQ(last.parameter, 3);
        EXPECT_EQ(p.patterns[1].cells[0].note, kNoteKeyOff);
        ASSERT_EQ(p.instruments[0].samples.size(), 1u);
        const XmSample& looped = p.instruments[0].samples[0];
        EXPECT_EQ(looped.length, 30u);
        EXPECT_EQ(looped.data[0], 16000);
        EXPECT_EQ(looped.data[29], -16000);
        EXPECT_EQ(p.instruments[1].samples.size(), 0u);
        ASSERT_EQ(p.instruments[2].samples.size(), 1u);
        const XmSample& small = p.instruments[2].samples[0];
        ASSERT_EQ(small.length, 3u);
        EXPECT_EQ(small.data[0], 256);
        EXPECT_EQ(small.data[1], -512);
        EXPECT_EQ(small.data[2], 1024);
    }
}

TEST(Loader, InstrumentsWithMoreSamplesThanAKeymapCanName) {
    // Sample k of the instrument plays the value 100 k + 1 when it has data. Trackers
    // that allow more than 16 samples save their keymap numbers as they are.
    struct Case {
        const char* what;
        int count;
        std::vector<int> withData;
        std::vector<int> keymap;  // sample number for keys 0, 1, 2, ...
        std::vector<int> plays;   // value each of those keys plays (0: silence)
        const char* warning;      // null: none
    } cases[] = {
        {"all of 20 named, all with data: the first 16 are kept", 20,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
         {1, 101, 201, 301, 401, 501, 601, 701, 801, 901, 1001, 1101, 1201, 1301, 1401, 1501, 0, 0, 0, 0},
         "instrument 1: its keymap names 20 samples with data, more than 16; 4 are left out"},
        {"23 named, few with data (as grass_near_the_house.xm)", 23, {5, 6, 7, 8, 18},
         {0, 5, 8, 18, 22, 17, 18},
         {0, 501, 801, 1801, 0, 0, 1801},
         nullptr},
        {"17 samples, two named", 17, {0, 16}, {16, 0, 16, 3}, {1601, 1, 1601, 0}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        xmtest::Instrument big;
        for (int k = 0; k < c.count; ++k) {
            xmtest::Sample s;
            // Sample k with data holds the single frame 100 k + 1, so the frame a key plays tells
            // which sample it reached.
            if (std::find(c.withData.begin(), c.withData.end(), k) != c.withData.end()) s.pcm = {static_cast<std::int16_t>(100 * k + 1)};
            big.samples.push_back(s);
        }
        for (int key = 0; key < 96; ++key) {
            // Keys past the given keymap repeat keymap[0], so all 96 keys are filled.
            big.keymap[key] = static_cast<std::uint8_t>(key < static_cast<int>(c.keymap.size()) ? c.keymap[key] : c.keymap[0]);
        }
        xmtest::Sample after;
        after.pcm = {1234, 1235};
        xmtest::Module m;
        m.instruments = {big, xmtest::simpleInstrument(after)};
        Loaded l(xmtest::build(m));
        ASSERT_NE(l.module, nullptr) << l.reason.text;
        const XmInstrument& loaded = l.module->instruments[0];
        // At most 16 samples are kept, and they may take new slots. That is why the checks go
        // through the loaded keymap. In the second case, sample 18 survives under a new slot,
        // while keys naming 22 and 17, which have no data, are silent.
        EXPECT_LE(loaded.samples.size(), 16u);
        for (std::size_t key = 0; key < c.plays.size(); ++key) {
            const std::uint8_t slot = loaded.keymap[key];
            // A slot past the loaded samples reads as emptySample, whose length is 0, so it plays
            // 0.
            const XmSample* s = slot < loaded.samples.size() ? &loaded.samples[slot] : &emptySample;
            EXPECT_EQ(s->length > 0 ? s->data[0] : 0, c.plays[key]) << "key " << key;
        }
        if (c.warning != nullptr) {
            ASSERT_EQ(l.reason.warningCount, 1);
            EXPECT_STREQ(l.reason.warnings[0], c.warning);
        } else {
            EXPECT_EQ(l.reason.warningCount, 0) << l.reason.warnings[0];
        }
        // The instrument after it is read from the right place.
        const XmSample& next = l.module->instruments[1].samples[0];
        ASSERT_EQ(next.length, 2u);
        EXPECT_EQ(next.data[1], 1235);
    }
}

TEST(Loader, AdpcmSamplesAreDecodedAndTakeTheirPackedSize) {
    // A table of 16 signed deltas, then one nibble per sample, low nibble first:
    // 16 + (N + 1) / 2 bytes for N samples.
    std::int8_t table[16];
    // Entries 0..7 are 0, 17, …, 119 and entries 8..15 are −72, −63, …, −9, all within a signed
    // byte.
    for (int i = 0; i < 16; ++i) table[i] = static_cast<std::int8_t>(i < 8 ? i * 17 : (i - 16) * 9);
    // Counts 1, 7 and 33 are odd and end on a byte holding only a low nibble; 6 fills every byte.
    for (std::uint32_t n : {1u, 6u, 7u, 33u}) {
        SCOPED_TRACE(testing::Message() << n << " samples");
        xmtest::Sample packed;
        packed.sixteenBit = false;
        // Setting reserved to kAdpcmMarker is what marks the sample as packed.
        packed.reserved = xf::kAdpcmMarker;
        packed.declaredBytes = n;  // the length counts samples
        packed.rawData.assign(table, table + 16);
        std::vector<std::int16_t> expected;
        std::int8_t value = 0;
        for (std::uint32_t k = 0; k < n; ++k) {
            // Nibbles follow (5 k + 3) mod 16, which reaches all sixteen table entries within 16
            // samples. Each nibble adds its delta to a running 8-bit sum, and the sum is stored
            // shifted left by 8.
            const std::uint8_t nibble = static_cast<std::uint8_t>((k * 5 + 3) % 16);
            if (k % 2 == 0) {
                packed.rawData.push_back(nibble);
            } else {
                packed.rawData.back() = static_cast<std::uint8_t>(packed.rawData.back() | nibble << 4);
            }
            value = static_cast<std::int8_t>(value + table[nibble]);
            expected.push_back(static_cast<std::int16_t>(value * 256));
        }
        // For example, 33 samples take 16 + 17 = 33 bytes, and 6 take 16 + 3 = 19.
        ASSERT_EQ(packed.rawData.size(), xf::adpcmBytes(n));
        xmtest::Sample plain;
        plain.sixteenBit = false;
        plain.rawData = {1, 1, 255};
        xmtest::Instrument in = xmtest::simpleInstrument(packed);
        in.samples.push_back(plain);
        xmtest::Module m;
        m.instruments = {in};
        Loaded l(xmtest::build(m));
        ASSERT_NE(l.module, nullptr) << l.reason.text;
        const XmSample& decoded = l.module->instruments[0].samples[0];
        ASSERT_EQ(decoded.length, n);
        for (std::uint32_t k = 0; k < n; ++k) EXPECT_EQ(decoded.data[k], expected[k]) << k;
        // The plain sample after it decodes to a third frame of 1 << 8 = 256 only if the reader
        // advanced by the packed size rather than by n.
        const XmSample& next = l.module->instruments[0].samples[1];
        ASSERT_EQ(next.length, 3u);
        EXPECT_EQ(next.data[2], 256);
        EXPECT_EQ(l.reason.warningCount, 0) << l.reason.warnings[0];
    }
}

TEST(Loader, AFileCutShortLoadsWhatItHoldsWithAWarning) {
    // Two patterns, two instruments of 100 16-bit samples each; five declared.
    xmtest::Module m;
    m.channels = 2;
    m.orders = {0, 1};
    m.patterns = {xmtest::Pattern{}, xmtest::Pattern{}};
    m.patterns[0].rows = 16;
    m.patterns[1].rows = 8;
    for (int row = 0; row < 16; ++row) m.cell(0, row, 0) = xmtest::note(static_cast<std::uint8_t>(20 + row), 1);
    m.cell(1, 0, 1) = xmtest::note(30, 2);
    xmtest::Sample ramp;
    for (int k = 0; k < 100; ++k) ramp.pcm.push_back(static_cast<std::int16_t>(100 * (k + 1)));
    ramp.type = 1;
    ramp.loopStart = 20;
    ramp.loopLength = 80;
    m.instruments = {xmtest::simpleInstrument(ramp), xmtest::simpleInstrument(ramp)};
    // Five instruments are declared but only two are written, so every load here is short, and
    // instruments must still hold five entries.
    m.declaredInstruments = 5;
    xmtest::Module patternsOnly = m;
    patternsOnly.instruments.clear();
    // Building without instruments gives the size of the header and both patterns, which is where
    // instrument 1 begins.
    const std::size_t patternsEnd = xmtest::build(patternsOnly).size();
    const std::size_t header = xf::kHeaderSizeOffset + xf::kHeaderSize;
    // Instrument 1 ends after its header, one sample header and 100 frames of 2 bytes.
    const std::size_t firstInstrumentEnd = patternsEnd + xf::kInstrumentHeaderSize + xf::kSampleHeaderSize + 200;

    struct Case {
        const char* what;
        std::size_t size;
        const char* warning;
        int pattern1Rows;
        int instrumentsWithSamples;
    } cases[] = {
        {"inside a pattern header", header + 4, "the file ends inside pattern 0; the rest is left empty", 64, 0},
        {"inside the cells of pattern 1", patternsEnd - 3, "the file ends inside pattern 1; the rest is left empty", 8, 0},
        {"inside an instrument header", patternsEnd + 100, "the file ends inside instrument 1 of 5; the rest is left empty", 8, 0},
        {"inside sample data", firstInstrumentEnd - 120,
         "the file ends inside the data of sample 1 of instrument 1; the rest is left empty", 8, 1},
        {"between instruments", firstInstrumentEnd, "the file ends before instrument 2 of 5; the rest is left empty", 8, 1},
    };
    // Each case rebuilds the full file and cuts it to size. The load must succeed with exactly one
    // warning naming where the file ended. A cut inside pattern 0's header leaves pattern 1 at the
    // 64 rows of an empty pattern, while a cut inside pattern 1's cells keeps its stored 8 rows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes = xmtest::build(m);
        ASSERT_LT(c.size, bytes.size());
        bytes.resize(c.size);
        Loaded l(bytes);
        ASSERT_NE(l.module, nullptr) << l.reason.text;
        const XmModule& p = *l.module;
        ASSERT_EQ(l.reason.warningCount, 1);
        EXPECT_STREQ(l.reason.warnings[0], c.warning);
        ASSERT_EQ(p.patterns.size(), 2u);
        EXPECT_EQ(p.patterns[1].rows, c.pattern1Rows);
        if (c.pattern1Rows == 8) {
            // Row 15 of pattern 0, channel 0, holds note 20 + 15 = 35.
            EXPECT_EQ(p.patterns[0].cells[15 * 2].note, 35);  // the whole first pattern is there
        }
        ASSERT_EQ(p.instruments.size(), 5u);
        int withSamples = 0;
        for (int i = 0; i < 5; ++i) withSamples += !p.instruments[i].samples.empty();
        EXPECT_EQ(withSamples, c.instrumentsWithSamples);
        if (withSamples > 0) {
            // A sample the file ends inside keeps its length and loop; what is missing is
            // silence, which takes no memory (the mixer plays it as zeros).
            const XmSample& s = p.instruments[0].samples[0];
            ASSERT_EQ(s.length, 100u);
            EXPECT_EQ(s.loopStart + s.loopLength, 100u);
            // Cutting at firstInstrumentEnd − 120 leaves 80 of the 200 data bytes, so 40 frames
            // are stored. Frame 39 holds 100 × 40 = 4000 and frame 40 reads 0. The whole sample
            // instead continues with 4100 and ends at 10000.
            const bool cut = c.size < firstInstrumentEnd;
            ASSERT_EQ(storedFrames(s), cut ? 40u : 100u);
            // data holds the stored frames plus kSampleGuardFrames, not the sample's full length.
            EXPECT_EQ(s.data.size(), storedFrames(s) + kSampleGuardFrames);
            EXPECT_EQ(s.data[39], 4000);
            EXPECT_EQ(s.data[40], cut ? 0 : 4100);
            if (!cut) {
                EXPECT_EQ(s.data[99], 10000);
            }
        }
    }
}

TEST(Loader, FilesNoModuleCouldBeAreRefusedBeforeTheyAreRead) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("miral_loader_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path sparse = folder / "sparse.xm";
    { std::ofstream touch(sparse); }
    std::filesystem::resize_file(sparse, std::uint64_t{3} << 30);  // 3 GiB that take no room
    // The sparse 3 GiB file and /dev/zero must be turned away by size alone. A folder or a path
    // with no file must give the system's error text.
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {sparse.string(), "the file is larger than 64 MiB, the most a module may have"},
        {"/dev/zero", "the file is larger than 64 MiB, the most a module may have"},  // never ends
        {folder.string(), "cannot read the file: Is a directory"},
        {(folder / "missing.xm").string(), "cannot read the file: No such file or directory"},
    };
    for (const Case& c : cases) {
        // The /dev/zero case is skipped where that device does not exist.
        if (!std::filesystem::exists(c.path) && c.path == "/dev/zero") continue;
        LoadReason reason;
        EXPECT_EQ(loadXmFile(c.path.c_str(), &reason), nullptr) << c.path;
        EXPECT_STREQ(reason.text, c.reason) << c.path;
    }
    // No TemporaryFile owns this folder, so it is removed here after all cases have run.
    std::filesystem::remove_all(folder);
}
