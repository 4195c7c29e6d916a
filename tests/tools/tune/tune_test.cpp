// The show's tune: the committed module is exactly what the generator writes, and it
// keeps the form the show depends on (channels, timing, limits, clean sample loops).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "music/xm_format.h"

namespace {

namespace xf = music::xmformat;

// Both paths come from build-time definitions: the committed module inside the source tree, and
// the generator built into the binary tree.
const std::string kResource = std::string(MIRAL_SOURCE_DIR) + "/resources/IDR_MUSIC.xm";
const std::string kGenerator = std::string(MIRAL_BINARY_DIR) + "/tools/tune/miral-tunegen";

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, which the
// generator test checks before comparing.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian reads that fail the test instead of running off the end.
struct Reader {
    // Held by reference, so the byte vector must outlive the Reader.
    const std::vector<uint8_t>& bytes;
    size_t pos = 0;
    bool overrun = false;
    // Past the end it sets overrun, leaves pos where it is and returns 0, so parsing carries on
    // with zeros and parse reports failure at the end instead of crashing.
    uint32_t u8() {
        if (pos >= bytes.size()) { overrun = true; return 0; }
        return bytes[pos++];
    }
    // The low part is read in its own statement because the order of two reads inside one
    // expression is unspecified; bytes 0x34 0x12 give 0x1234.
    uint32_t u16() { uint32_t lo = u8(); return lo | u8() << 8; }
    uint32_t u32() { uint32_t lo = u16(); return lo | u16() << 16; }
};

// The five fields in the order a pattern cell stores them.
struct Cell { uint8_t note, instrument, volume, effect, param; };
struct Pattern { int rows; std::vector<Cell> cells; };
struct Point { int x, y; };
struct Sample {
    std::vector<int> data;  // decoded values in the sample's own width
    bool sixteenBit;
    int loopType;  // 0 none, 1 forward, 2 ping-pong
    uint32_t loopStart, loopLength;  // frames
};
struct Instrument {
    int headerSize, sampleHeaderSize, sampleCount;
    std::vector<Point> volume, panning;
    int volumeSustain, volumeLoopStart, volumeLoopEnd, volumeType;
    int panningSustain, panningLoopStart, panningLoopEnd, panningType;
    int vibratoDepth, fadeout;
    std::vector<Sample> samples;
};
struct Module {
    std::string id;
    uint32_t headerSize;
    int version, songLength, restart, channels, patternCount, instrumentCount, flags, tempo, bpm;
    std::vector<int> orders;
    std::vector<Pattern> patterns;
    std::vector<int> patternHeaderSizes;
    std::vector<Instrument> instruments;
    // Cleared by parse when any pattern's decoded cells take a different number of bytes than its
    // header declares.
    bool packedSizesMatch = true;
};

// Always reads the full fixed table of x,y pairs so the position stays aligned; parse later trims
// it to the points the instrument declares.
std::vector<Point> readEnvelope(Reader& r) {
    std::vector<Point> points(xf::kEnvelopePoints);
    for (Point& p : points) { p.x = int(r.u16()); p.y = int(r.u16()); }
    return points;
}

// Parses the whole module as the format defines it.
Module parse(const std::vector<uint8_t>& bytes, bool& ok) {
    // Value-initialized so that fields never read stay zero.
    Module m{};
    Reader r{bytes};
    // The first kIdSize bytes, clamped so that a short file cannot read past its end.
    m.id.assign(bytes.begin(), bytes.begin() + std::min<size_t>(xf::kIdSize, bytes.size()));
    r.pos = xf::kVersionOffset;
    m.version = int(r.u16());
    m.headerSize = r.u32();
    m.songLength = int(r.u16());
    m.restart = int(r.u16());
    m.channels = int(r.u16());
    m.patternCount = int(r.u16());
    m.instrumentCount = int(r.u16());
    m.flags = int(r.u16());
    m.tempo = int(r.u16());
    m.bpm = int(r.u16());
    // The whole order table is read to keep the position right, then cut to songLength; a
    // songLength above the table size pads with zero orders.
    for (int i = 0; i < xf::kOrderTableSize; ++i) m.orders.push_back(int(r.u8()));
    m.orders.resize(m.songLength);
    // The header size is counted from the header-size field, so pattern data starts that many
    // bytes after it.
    r.pos = xf::kHeaderSizeOffset + m.headerSize;
    for (int p = 0; p < m.patternCount; ++p) {
        size_t start = r.pos;
        // Pattern header: its own size, one skipped byte, the row count and the packed data size.
        uint32_t headerSize = r.u32();
        r.u8();
        Pattern pat{int(r.u16()), {}};
        uint32_t packedSize = r.u16();
        m.patternHeaderSizes.push_back(int(headerSize));
        // Jumping by the declared header size skips any header bytes that are not read here.
        r.pos = start + headerSize;
        size_t dataStart = r.pos;
        for (int c = 0; c < pat.rows * m.channels; ++c) {
            uint32_t b = r.u8();
            uint8_t f[xf::kCellFields] = {0, 0, 0, 0, 0};
            // A packed cell starts with a flag byte, and field k follows only if packBit(k) is
            // set; absent fields stay 0. Otherwise that byte is the note and the other four fields
            // follow in full.
            if (b & xf::kPacked) {
                for (int k = 0; k < xf::kCellFields; ++k)
                    if (b & xf::packBit(k)) f[k] = uint8_t(r.u8());
            } else {
                f[0] = uint8_t(b);
                for (int k = 1; k < xf::kCellFields; ++k) f[k] = uint8_t(r.u8());
            }
            pat.cells.push_back({f[0], f[1], f[2], f[3], f[4]});
        }
        // A mismatch only clears the flag; continuing from the declared size keeps the following
        // patterns aligned.
        if (r.pos - dataStart != packedSize) m.packedSizesMatch = false;
        r.pos = dataStart + packedSize;
        m.patterns.push_back(pat);
    }
    for (int i = 0; i < m.instrumentCount; ++i) {
        Instrument ins{};
        size_t start = r.pos;
        ins.headerSize = int(r.u32());
        // The sample count and the sample header size sit at fixed offsets within the instrument
        // header.
        r.pos = start + xf::kSampleCountOffset;
        ins.sampleCount = int(r.u16());
        ins.sampleHeaderSize = int(r.u32());
        r.pos = start + xf::kVolumeEnvelopeOffset;
        ins.volume = readEnvelope(r);
        ins.panning = readEnvelope(r);
        int volumePoints = int(r.u8()), panningPoints = int(r.u8());
        ins.volumeSustain = int(r.u8());
        ins.volumeLoopStart = int(r.u8());
        ins.volumeLoopEnd = int(r.u8());
        ins.panningSustain = int(r.u8());
        ins.panningLoopStart = int(r.u8());
        ins.panningLoopEnd = int(r.u8());
        ins.volumeType = int(r.u8());
        ins.panningType = int(r.u8());
        // These bytes are skipped to keep the position; the tests do not check them.
        r.u8();
        r.u8();
        ins.vibratoDepth = int(r.u8());
        r.u8();
        ins.fadeout = int(r.u16());
        // Trims the fixed tables to the declared point counts, capped at the table size.
        ins.volume.resize(std::min(volumePoints, xf::kEnvelopePoints));
        ins.panning.resize(std::min(panningPoints, xf::kEnvelopePoints));
        // Sample headers start where the instrument header's declared size ends.
        r.pos = start + ins.headerSize;
        std::vector<uint32_t> lengths;
        // All sample headers of an instrument come first and all sample data after them, so the
        // lengths are kept for the second loop.
        for (int s = 0; s < ins.sampleCount; ++s) {
            Sample smp{};
            uint32_t length = r.u32(), loopStart = r.u32(), loopLength = r.u32();
            // The three lengths end where the volume field begins, so this skips ahead to the type
            // byte.
            r.pos += xf::kSampleTypeOffset - xf::kSampleVolumeOffset;
            int type = int(r.u8());
            // Skips the rest of the sample header.
            r.pos += xf::kSampleHeaderSize - xf::kSampleTypeOffset - 1;
            smp.sixteenBit = type & xf::kSample16Bit;
            smp.loopType = type & (xf::kSampleLoopForward | xf::kSampleLoopPingPong);
            int width = smp.sixteenBit ? 2 : 1;
            // The header gives sizes in bytes; dividing by the width gives frames, so a 16-bit
            // length of 200 bytes is 100 frames.
            smp.loopStart = loopStart / width;
            smp.loopLength = loopLength / width;
            lengths.push_back(length / width);
            ins.samples.push_back(smp);
        }
        for (int s = 0; s < ins.sampleCount; ++s) {
            Sample& smp = ins.samples[s];
            int sum = 0;
            // Samples are stored as deltas, and each value is the running sum wrapped to the
            // sample's width: 8-bit deltas 100 and 100 give 100, then 200, which wraps to -56.
            for (uint32_t k = 0; k < lengths[s]; ++k) {
                if (smp.sixteenBit) {
                    sum = int16_t(uint16_t(sum + int(int16_t(uint16_t(r.u16())))));
                } else {
                    sum = int8_t(uint8_t(sum + int(int8_t(uint8_t(r.u8())))));
                }
                smp.data.push_back(sum);
            }
        }
        m.instruments.push_back(ins);
    }
    // Exact only if no read ran past the end and the last read ended on the last byte, so trailing
    // bytes fail too.
    ok = !r.overrun && r.pos == bytes.size();
    return m;
}

class TuneTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, so every test shares one read and one parse of the module.
    static void SetUpTestSuite() {
        bytes_ = readFile(kResource);
        bool ok = false;
        module_ = parse(bytes_, ok);
        parsedExactly_ = ok;
    }
    static std::vector<uint8_t> bytes_;
    static Module module_;
    static bool parsedExactly_;
};
std::vector<uint8_t> TuneTest::bytes_;
Module TuneTest::module_;
bool TuneTest::parsedExactly_ = false;

// Running the generator again gives the committed file, byte for byte.
TEST_F(TuneTest, GeneratorReproducesTheCommittedModule) {
    ASSERT_FALSE(bytes_.empty()) << kResource;
    // The process id in the name keeps parallel runs from sharing one output file.
    std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("miral-tune-" + std::to_string(::getpid()) + ".xm");
    // Both paths are quoted for the shell; a zero return means the generator exited with status 0.
    std::string command = "\"" + kGenerator + "\" \"" + out.string() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<uint8_t> generated = readFile(out.string());
    std::filesystem::remove(out);
    // Comparing sizes first stops the test before the whole-file comparison when the lengths
    // already differ.
    ASSERT_EQ(generated.size(), bytes_.size());
    EXPECT_TRUE(generated == bytes_) << "resources/IDR_MUSIC.xm is stale: regenerate it with miral-tunegen";
}

// The song header and the file layout the player and the show rely on.
TEST_F(TuneTest, HeaderHasTheShowsForm) {
    // The later checks assume the module was parsed to exactly its end.
    ASSERT_TRUE(parsedExactly_) << "the file does not parse to its exact end";
    EXPECT_EQ(module_.id, xf::kId);
    // Each row pairs a name, the parsed value and the expected value, so a failure names its
    // field.
    const struct { const char* field; long value, expected; } kFields[] = {
        {"version", module_.version, xf::kVersion104},
        {"header size", long(module_.headerSize), long(xf::kHeaderSize)},
        {"song length", module_.songLength, 35},
        {"restart", module_.restart, 0},
        {"channels", module_.channels, 14},
        {"linear frequency flag", module_.flags & xf::kFlagLinearFrequencies, xf::kFlagLinearFrequencies},
        {"tempo", module_.tempo, 3},
        {"bpm", module_.bpm, 105},
    };
    for (const auto& f : kFields) EXPECT_EQ(f.value, f.expected) << f.field;
    EXPECT_LE(module_.patternCount, 32);
    EXPECT_LE(module_.instrumentCount, 16);
    EXPECT_LT(bytes_.size(), 256u * 1024u);
    EXPECT_TRUE(module_.packedSizesMatch) << "a pattern's packed size disagrees with its cells";
    // Each order must name an existing pattern.
    for (int order : module_.orders) EXPECT_LT(order, module_.patternCount);
    for (int size : module_.patternHeaderSizes) EXPECT_EQ(size, int(xf::kPatternHeaderSize));
    for (const Instrument& ins : module_.instruments) {
        EXPECT_EQ(ins.headerSize, int(xf::kInstrumentHeaderSize));
        EXPECT_EQ(ins.sampleHeaderSize, int(xf::kSampleHeaderSize));
        EXPECT_EQ(ins.sampleCount, 1);
    }
}

// Every cell refers to a real note and instrument.
TEST_F(TuneTest, CellsAreInRange) {
    for (size_t p = 0; p < module_.patterns.size(); ++p) {
        for (const Cell& c : module_.patterns[p].cells) {
            EXPECT_TRUE(c.note <= xf::kNoteKeyOff) << "pattern " << p;
            // Instrument numbers count from 1, so a value equal to the count is allowed.
            EXPECT_LE(c.instrument, module_.instrumentCount) << "pattern " << p;
            EXPECT_LE(c.effect, 35) << "pattern " << p;
            // Volume bytes 0x01 to 0x0F and 0x51 to 0x5F are rejected; the ranges used appear in
            // UsesThePlayersFeatures.
            EXPECT_FALSE(c.volume > 0 && c.volume < 0x10) << "pattern " << p;
            EXPECT_FALSE(c.volume > 0x50 && c.volume < 0x60) << "pattern " << p;
        }
    }
}

// Played row by row with its speed and BPM changes and pattern breaks, the song lasts
// about 160 s, so that its sections meet the show's picture.
TEST_F(TuneTest, SongLastsAboutOneHundredSixtySeconds) {
    double seconds = 0.0;
    // Timing starts from the header's tempo (ticks per row) and BPM and then follows the F
    // commands.
    int speed = module_.tempo, bpm = module_.bpm;
    int row = 0;
    for (int order = 0; order < module_.songLength;) {
        const Pattern& pat = module_.patterns[module_.orders[order]];
        int nextRow = -1;
        for (int ch = 0; ch < module_.channels; ++ch) {
            const Cell& c = pat.cells[row * module_.channels + ch];
            // F with a parameter below 32 sets the speed, 32 or more sets the BPM, and 0 is
            // ignored.
            if (c.effect == 0xF && c.param > 0) (c.param < 32 ? speed : bpm) = c.param;
            // The break row is stored as two decimal digits, so parameter 0x12 means row 12.
            if (c.effect == 0xD) nextRow = (c.param >> 4) * 10 + (c.param & 15);
            EXPECT_NE(c.effect, 0xB) << "a position jump would change the timeline";
        }
        // A row lasts speed ticks of 2.5/bpm seconds: at speed 3 and 105 BPM that is about 0.0714
        // s, 64 rows make about 4.57 s, and 35 orders make about 160 s.
        seconds += speed * (2.5 / bpm);
        // A break moves to the next order at once, and the short-circuit skips the row increment;
        // otherwise the order advances after the last row.
        if (nextRow >= 0 || ++row >= pat.rows) {
            row = nextRow > 0 ? nextRow : 0;
            ++order;
        }
    }
    EXPECT_NEAR(seconds, 160.0, 1.0);
}

// Sections follow the picture: order positions 0..34 each last one 64-row pattern, so
// the section boundaries fall at 18, 46, 73, 128 and 146 seconds.
TEST_F(TuneTest, EveryPatternHasSixtyFourRows) {
    // 64 rows per pattern keep each order position the same length, which the section timings rely
    // on.
    for (const Pattern& p : module_.patterns) EXPECT_EQ(p.rows, 64);
}

// Instruments are playable: envelopes well formed, loops inside their samples and
// joining without a step, one-shots starting and ending near silence.
TEST_F(TuneTest, InstrumentsAndSamplesAreClean) {
    for (size_t i = 0; i < module_.instruments.size(); ++i) {
        const Instrument& ins = module_.instruments[i];
        SCOPED_TRACE("instrument " + std::to_string(i + 1));
        // Both envelopes go through the same checks through these rows.
        const struct { const std::vector<Point>* points; int type, sustain, loopStart, loopEnd; } kEnvelopes[] = {
            {&ins.volume, ins.volumeType, ins.volumeSustain, ins.volumeLoopStart, ins.volumeLoopEnd},
            {&ins.panning, ins.panningType, ins.panningSustain, ins.panningLoopStart, ins.panningLoopEnd},
        };
        for (const auto& e : kEnvelopes) {
            // Type bit 1 turns the envelope on, bit 2 adds a sustain point and bit 4 a loop; an
            // envelope that is off is not checked.
            if (!(e.type & 1)) continue;
            int n = int(e.points->size());
            // Stops this instrument's checks, since the loops below index the points.
            ASSERT_GE(n, 2);
            for (int k = 0; k < n; ++k) {
                EXPECT_LE((*e.points)[k].y, 64);
                if (k > 0) {
                    EXPECT_GT((*e.points)[k].x, (*e.points)[k - 1].x);
                }
            }
            if (e.type & 2) {
                EXPECT_LT(e.sustain, n);
            }
            if (e.type & 4) {
                EXPECT_LT(e.loopEnd, n);
                EXPECT_LE(e.loopStart, e.loopEnd);
            }
        }
        for (const Sample& s : ins.samples) {
            ASSERT_FALSE(s.data.empty());
            // The threshold is 2 % of full scale: about 2.6 for 8-bit samples and about 655 for
            // 16-bit ones.
            double full = s.sixteenBit ? 32768.0 : 128.0;
            if (s.loopType == 0) {
                EXPECT_LT(std::abs(s.data.front()) / full, 0.02) << "one-shot starts with a step";
                EXPECT_LT(std::abs(s.data.back()) / full, 0.02) << "one-shot ends with a step";
                continue;
            }
            ASSERT_GT(s.loopLength, 1u);
            // Later indexing reads up to loopStart + loopLength - 1, so the loop must fit in the
            // data.
            ASSERT_LE(s.loopStart + s.loopLength, s.data.size());
            if (s.loopType == 1) {
                // The jump from the loop's last frame back to its first must be no larger
                // than the steps the waveform itself takes inside the loop.
                int largestStep = 0;
                // With loop values 0, 10, 20, 10 the largest step is 10 and the seam |0 - 10| is
                // 10, which passes.
                for (uint32_t k = s.loopStart + 1; k < s.loopStart + s.loopLength; ++k)
                    largestStep = std::max(largestStep, std::abs(s.data[k] - s.data[k - 1]));
                int seam = std::abs(s.data[s.loopStart] - s.data[s.loopStart + s.loopLength - 1]);
                EXPECT_LE(seam, largestStep + 1) << "forward loop with a click";
            }
        }
    }
}

// The tune exercises the player: many effect commands, the volume column, envelopes
// with sustain and loop, panning envelope, fade-out, auto-vibrato, both sample widths
// and both loop kinds.
TEST_F(TuneTest, UsesThePlayersFeatures) {
    std::set<int> effects;
    bool volumeColumnSet = false, volumeColumnCommand = false;
    for (const Pattern& p : module_.patterns) {
        for (const Cell& c : p.cells) {
            // Cells with neither effect nor parameter are skipped; E commands count by their
            // subcommand, so E5x is stored as 0xE5.
            if (c.effect || c.param) effects.insert(c.effect == 0xE ? 0xE0 | (c.param >> 4) : c.effect);
            // The same volume-column ranges that CellsAreInRange permits: 0x10 to 0x50 sets the
            // volume, 0x60 and up is a command.
            if (c.volume >= 0x10 && c.volume <= 0x50) volumeColumnSet = true;
            if (c.volume >= 0x60) volumeColumnCommand = true;
        }
    }
    EXPECT_GE(effects.size(), 12u);
    EXPECT_TRUE(volumeColumnSet);
    EXPECT_TRUE(volumeColumnCommand);
    bool sustain = false, loop = false, panning = false, fadeout = false, vibrato = false;
    bool eightBit = false, sixteenBit = false, forward = false, pingPong = false;
    for (const Instrument& ins : module_.instruments) {
        // Sustain needs both the on bit and the sustain bit (mask 3); a loop needs the on bit and
        // the loop bit (mask 5).
        sustain |= (ins.volumeType & 3) == 3;
        loop |= (ins.volumeType & 5) == 5;
        panning |= ins.panningType & 1;
        fadeout |= ins.fadeout > 0;
        vibrato |= ins.vibratoDepth > 0;
        for (const Sample& s : ins.samples) {
            (s.sixteenBit ? sixteenBit : eightBit) = true;
            forward |= s.loopType == 1;
            pingPong |= s.loopType == 2;
        }
    }
    const struct { const char* feature; bool used; } kFeatures[] = {
        {"volume envelope sustain", sustain}, {"volume envelope loop", loop},
        {"panning envelope", panning}, {"fade-out", fadeout}, {"auto-vibrato", vibrato},
        {"8-bit sample", eightBit}, {"16-bit sample", sixteenBit},
        {"forward loop", forward}, {"ping-pong loop", pingPong},
    };
    for (const auto& f : kFeatures) EXPECT_TRUE(f.used) << f.feature;
}

}  // namespace
