// The XM writer (see xm_writer.h).
#include "common/xm_writer.h"

namespace xmwriter {

namespace xf = music::xmformat;

namespace {
void put8(std::vector<std::uint8_t>& b, unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); }
// Values are stored little-endian: put16(0x1234) appends 0x34, then 0x12, and put32 writes its low
// half first.
void put16(std::vector<std::uint8_t>& b, unsigned v) {
    put8(b, v & 0xFF);
    put8(b, (v >> 8) & 0xFF);
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// A text field padded with zeros (or cut) to exactly `size` bytes.
void putText(std::vector<std::uint8_t>& b, const std::string& text, std::size_t size) {
    // Longer text is cut at size bytes and shorter text is padded with zeros; no terminator is
    // added when the text fills the field.
    for (std::size_t i = 0; i < size; ++i) put8(b, i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
}

// The stored bytes of a sample's data (deltas).
std::vector<std::uint8_t> sampleBytes(const Sample& s) {
    // Raw bytes, when given, are written untouched and pcm is ignored.
    if (!s.rawData.empty()) return s.rawData;
    std::vector<std::uint8_t> out;
    if (s.sixteenBit) {
        // Each value is stored as the difference to the previous one, starting from 0 and wrapping
        // modulo 65536: pcm 100, 300, -200 gives 100, 200 and -500 (0xFE0C).
        std::int16_t previous = 0;
        for (std::int16_t v : s.pcm) {
            put16(out, static_cast<std::uint16_t>(static_cast<std::uint16_t>(v) - static_cast<std::uint16_t>(previous)));
            previous = v;
        }
    } else {
        std::int8_t previous = 0;
        for (std::int16_t v : s.pcm) {
            // An 8-bit sample keeps the high byte of each value (0x1234 becomes 0x12) and stores
            // byte deltas in the same way.
            const auto b = static_cast<std::int8_t>(v >> 8);
            put8(out, static_cast<std::uint8_t>(b - previous));
            previous = b;
        }
    }
    return out;
}

// Twelve points of two words, the unused ones zero.
void putEnvelope(std::vector<std::uint8_t>& b, const Envelope& e) {
    for (int i = 0; i < xf::kEnvelopePoints; ++i) {
        // Points missing from the vector are written as (0, 0), and points past kEnvelopePoints
        // are dropped.
        music::EnvelopePoint p = i < static_cast<int>(e.points.size()) ? e.points[i] : music::EnvelopePoint{0, 0};
        put16(b, p.x);
        put16(b, p.y);
    }
}

// The packed cells of a pattern, as FastTracker 2 packs them: a cell with all five
// fields is stored plain, any other behind a mask byte.
std::vector<std::uint8_t> packCells(const Pattern& p, int channels) {
    std::vector<std::uint8_t> packed;
    const std::size_t count = static_cast<std::size_t>(p.rows) * channels;
    for (std::size_t c = 0; c < count; ++c) {
        // Cells missing from a short or empty vector are written as empty cells.
        const music::XmCell cell = c < p.cells.size() ? p.cells[c] : music::XmCell{};
        // music::kNoteKeyOff is written as the file's xf::kNoteKeyOff; every other note is written
        // unchanged.
        const std::uint8_t note = cell.note == music::kNoteKeyOff ? xf::kNoteKeyOff : cell.note;
        const std::uint8_t fields[xf::kCellFields] = {note, cell.instrument, cell.volume, cell.effect, cell.parameter};
        std::uint8_t mask = 0;
        for (int f = 0; f < xf::kCellFields; ++f) {
            // A field is marked only when it is non-zero, so a zero instrument or volume is left
            // out of a packed cell.
            if (fields[f] != 0) mask |= xf::packBit(f);
        }
        // A cell with all five fields set gets no mask byte and is written as five plain bytes; an
        // empty cell is the mask byte alone.
        if (mask != xf::kPackAll) put8(packed, xf::kPacked | mask);
        for (int f = 0; f < xf::kCellFields; ++f) {
            if (mask == xf::kPackAll || (mask & xf::packBit(f))) put8(packed, fields[f]);
        }
    }
    return packed;
}

// Pattern header and packed cells; 1.02 headers hold the rows less one in one byte.
void putPattern(std::vector<std::uint8_t>& b, const Pattern& p, const Module& m) {
    // Raw packed bytes are used when given; with storeEmpty the size is written as 0 and no data
    // follows, whatever the cells or raw bytes hold.
    const std::vector<std::uint8_t> packed = p.rawPacked.empty() && !p.storeEmpty ? packCells(p, m.channels) : p.rawPacked;
    if (m.version == xf::kVersion102) {
        put32(b, xf::kPatternHeaderSize102);
        put8(b, 0);
        // Version 1.02 stores rows minus one in one byte: 64 rows are written as 63.
        put8(b, static_cast<unsigned>(p.rows - 1));
    } else {
        put32(b, xf::kPatternHeaderSize);
        put8(b, 0);
        put16(b, p.rows);
    }
    put16(b, p.storeEmpty ? 0 : static_cast<unsigned>(packed.size()));
    if (!p.storeEmpty) b.insert(b.end(), packed.begin(), packed.end());
}

// Instrument header and sample headers (the sample data is written by the caller).
void putInstrumentHeaders(std::vector<std::uint8_t>& b, const Instrument& in) {
    // A declared count replaces the real one in the header, while the sample headers and data
    // still follow the samples vector.
    const unsigned count = in.declaredSampleCount >= 0 ? static_cast<unsigned>(in.declaredSampleCount)
                                                       : static_cast<unsigned>(in.samples.size());
    const std::size_t start = b.size();
    // Without samples and at the default size, the short header size is written; any other
    // headerSize is kept as given.
    const std::uint32_t size = in.samples.empty() && in.headerSize == xf::kInstrumentHeaderSize ? xf::kInstrumentHeaderEmpty : in.headerSize;
    put32(b, size);
    putText(b, in.name, xf::kInstrumentNameSize);
    put8(b, 0);
    put16(b, count);
    if (in.samples.empty() && count == 0) {
        while (b.size() < start + size) put8(b, 0);
        return;
    }
    put32(b, xf::kSampleHeaderSize);
    for (int k = 0; k < xf::kKeymapSize; ++k) put8(b, in.keymap[k]);
    putEnvelope(b, in.volume);
    putEnvelope(b, in.panning);
    put8(b, static_cast<unsigned>(in.volume.points.size()));  // more than 12 only in a file that lies
    put8(b, static_cast<unsigned>(in.panning.points.size()));
    put8(b, in.volume.sustain);
    put8(b, in.volume.loopStart);
    put8(b, in.volume.loopEnd);
    put8(b, in.panning.sustain);
    put8(b, in.panning.loopStart);
    put8(b, in.panning.loopEnd);
    put8(b, in.volume.type);
    put8(b, in.panning.type);
    put8(b, in.vibratoType);
    put8(b, in.vibratoSweep);
    put8(b, in.vibratoDepth);
    put8(b, in.vibratoRate);
    put16(b, in.fadeout);
    while (b.size() < start + in.headerSize) put8(b, 0);
    for (const Sample& s : in.samples) {
        const std::uint32_t bytesPer = s.sixteenBit ? 2 : 1;
        const std::vector<std::uint8_t> data = sampleBytes(s);
        // Length and loop fields are in bytes: a 16-bit loop from frame 100 of 50 frames is
        // written as 200 and 100.
        put32(b, s.declaredBytes >= 0 ? static_cast<std::uint32_t>(s.declaredBytes) : static_cast<std::uint32_t>(data.size()));
        put32(b, s.loopStart * bytesPer);
        put32(b, s.loopLength * bytesPer);
        put8(b, s.volume);
        put8(b, static_cast<std::uint8_t>(s.finetune));
        // The 16-bit flag comes from sixteenBit and is ORed onto the bits of type.
        put8(b, s.type | (s.sixteenBit ? xf::kSample16Bit : 0));
        put8(b, s.panning);
        put8(b, static_cast<std::uint8_t>(s.relativeNote));
        put8(b, s.reserved);
        putText(b, s.name, xf::kSampleNameSize);
    }
}

// The stored data of every sample of an instrument, in order.
void putSampleData(std::vector<std::uint8_t>& b, const Instrument& in) {
    for (const Sample& s : in.samples) {
        const std::vector<std::uint8_t> data = sampleBytes(s);
        b.insert(b.end(), data.begin(), data.end());
    }
}
}  // namespace

// Header, then patterns and instruments in the order of the module's version.
std::vector<std::uint8_t> write(const Module& m) {
    std::vector<std::uint8_t> b;
    putText(b, xf::kId, xf::kIdSize);
    putText(b, m.title, xf::kTitleSize);
    put8(b, xf::kMark);
    putText(b, m.tracker, xf::kTrackerSize);
    put16(b, m.version);
    put32(b, xf::kHeaderSize);
    // Negative declared values fall back to the real counts: songLength -1 writes orders.size().
    put16(b, m.songLength >= 0 ? m.songLength : static_cast<unsigned>(m.orders.size()));
    put16(b, m.restart);
    put16(b, m.channels);
    put16(b, m.declaredPatterns >= 0 ? m.declaredPatterns : static_cast<unsigned>(m.patterns.size()));
    put16(b, m.declaredInstruments >= 0 ? m.declaredInstruments : static_cast<unsigned>(m.instruments.size()));
    put16(b, m.flags);
    put16(b, m.tempo);
    put16(b, m.bpm);
    // The order table always takes kOrderTableSize bytes: extra orders are dropped and missing
    // ones are written as 0.
    for (int i = 0; i < xf::kOrderTableSize; ++i) put8(b, i < static_cast<int>(m.orders.size()) ? m.orders[i] : 0);

    // From 1.04 on, all patterns come first, then each instrument's headers directly followed by
    // its sample data.
    if (m.version >= xf::kVersion104) {
        for (const Pattern& p : m.patterns) putPattern(b, p, m);
        for (const Instrument& in : m.instruments) {
            putInstrumentHeaders(b, in);
            putSampleData(b, in);
        }
    } else {
        // The older layout: instruments, patterns, then all the sample data.
        for (const Instrument& in : m.instruments) putInstrumentHeaders(b, in);
        for (const Pattern& p : m.patterns) putPattern(b, p, m);
        for (const Instrument& in : m.instruments) putSampleData(b, in);
    }
    return b;
}

}  // namespace xmwriter
