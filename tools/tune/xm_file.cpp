// Serialises a Module into the bytes of a standard XM 1.04 file (layout: music/xm_format.h).
#include "xm_file.h"

#include <algorithm>

namespace tune {
namespace {

namespace xf = music::xmformat;

// Little-endian byte sink.
class Writer {
public:
    // Only the low eight bits of v are kept, so wider values are truncated rather than rejected.
    void u8(uint32_t v) { bytes.push_back(uint8_t(v)); }
    // Little-endian: the low byte goes first, then the next byte. u32 builds on this as two u16
    // halves, low half first.
    void u16(uint32_t v) { u8(v); u8(v >> 8); }
    void u32(uint32_t v) { u16(v); u16(v >> 16); }
    // A text field padded with zeros (or cut) to exactly n bytes.
    void text(const std::string& s, size_t n, char pad = '\0') {
        // Strings longer than n are cut to n bytes. Shorter ones are filled with pad, which is
        // zero unless the caller passes another character.
        for (size_t i = 0; i < n; ++i) u8(i < s.size() ? uint8_t(s[i]) : uint8_t(pad));
    }
    void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
    std::vector<uint8_t> bytes;
};

// Packed cells: a full cell is written plain, anything else behind a mask byte.
std::vector<uint8_t> packPattern(const Pattern& pattern) {
    // A cell with all five fields nonzero is written as five plain bytes, which is one byte
    // shorter than the masked form. Any other cell gets a kPacked mask byte followed only by its
    // nonzero fields. For example, a cell with just a note and an instrument takes three bytes,
    // and an empty cell takes the lone mask byte.
    Writer w;
    for (int row = 0; row < pattern.rows; ++row) {
        for (int ch = 0; ch < kChannels; ++ch) {
            const Cell& c = pattern.at(row, ch);
            const uint8_t fields[xf::kCellFields] = {c.note, c.instrument, c.volume, c.effect, c.param};
            uint8_t mask = 0;
            // A zero field counts as absent, so its bit stays clear and it is not written.
            for (int i = 0; i < xf::kCellFields; ++i)
                if (fields[i]) mask |= xf::packBit(i);
            if (mask == xf::kPackAll) {
                for (uint8_t f : fields) w.u8(f);
                continue;
            }
            w.u8(xf::kPacked | mask);
            for (int i = 0; i < xf::kCellFields; ++i)
                if (fields[i]) w.u8(fields[i]);
        }
    }
    return w.bytes;
}

// One envelope as 12 points of two words, unused points zero.
void writeEnvelopePoints(Writer& w, const Envelope& e) {
    // Exactly kEnvelopePoints slots are always written. Points past that count are not written.
    for (size_t i = 0; i < xf::kEnvelopePoints; ++i) {
        if (i < e.points.size()) {
            w.u16(e.points[i].x);
            w.u16(e.points[i].y);
        } else {
            // One zero u32 fills an unused slot, standing for its zero x and zero y words.
            w.u32(0);
        }
    }
}

// Envelope type bits: on, sustain, loop.
uint8_t envelopeType(const Envelope& e) {
    // An envelope with fewer than two points is switched off entirely, even if its sustain or loop
    // indices are set.
    if (e.points.size() < 2) return 0;
    uint8_t t = xf::kEnvelopeOn;
    if (e.sustain >= 0) t |= xf::kEnvelopeSustain;
    // A loop bit needs both ends; a start without an end sets nothing.
    if (e.loopStart >= 0 && e.loopEnd >= 0) t |= xf::kEnvelopeLoop;
    return t;
}

// Delta encoding in the sample's own width.
void writeSampleData(Writer& w, const Sample& s) {
    // Each value is stored as its difference from the previous one, starting from 0. For example,
    // data 10, 12, 9 becomes 10, 2, -3. The cast through int16_t or int8_t wraps each difference
    // to the sample's width.
    int previous = 0;
    for (int v : s.data) {
        int delta = v - previous;
        previous = v;
        if (s.sixteenBit) w.u16(uint16_t(int16_t(delta)));
        else w.u8(uint8_t(int8_t(delta)));
    }
}

void writeInstrument(Writer& w, const Instrument& ins) {
    const Sample& s = ins.sample;
    w.u32(xf::kInstrumentHeaderSize);
    w.text(ins.name, xf::kInstrumentNameSize);
    w.u8(0);   // type
    w.u16(1);  // one sample
    w.u32(xf::kSampleHeaderSize);
    w.zeros(xf::kKeymapSize);  // every key plays sample 0
    writeEnvelopePoints(w, ins.volume);
    writeEnvelopePoints(w, ins.panning);
    w.u8(uint8_t(ins.volume.points.size()));
    w.u8(uint8_t(ins.panning.points.size()));
    // The -1 "none" indices become 0 here, since the type bytes written below tell whether sustain
    // and loop apply.
    w.u8(uint8_t(std::max(ins.volume.sustain, 0)));
    w.u8(uint8_t(std::max(ins.volume.loopStart, 0)));
    w.u8(uint8_t(std::max(ins.volume.loopEnd, 0)));
    w.u8(uint8_t(std::max(ins.panning.sustain, 0)));
    w.u8(uint8_t(std::max(ins.panning.loopStart, 0)));
    w.u8(uint8_t(std::max(ins.panning.loopEnd, 0)));
    w.u8(envelopeType(ins.volume));
    w.u8(envelopeType(ins.panning));
    w.u8(ins.vibratoType);
    w.u8(ins.vibratoSweep);
    w.u8(ins.vibratoDepth);
    w.u8(ins.vibratoRate);
    w.u16(ins.fadeout);
    // Pads the instrument header with zeros from the bytes used up to its declared size.
    w.zeros(xf::kInstrumentHeaderSize - xf::kInstrumentHeaderUsed);  // reserved

    // Sample lengths and loop fields are in bytes, not frames. For example, 1000 sixteen-bit
    // frames give a length of 2000.
    uint32_t bytesPerFrame = s.sixteenBit ? 2 : 1;
    // The LoopType value already holds the loop bits, so it is only combined with the 16-bit flag.
    uint8_t type = uint8_t(s.loop) | (s.sixteenBit ? xf::kSample16Bit : 0x00);
    w.u32(uint32_t(s.data.size()) * bytesPerFrame);
    w.u32(s.loop == LoopType::kNone ? 0 : s.loopStart * bytesPerFrame);
    w.u32(s.loop == LoopType::kNone ? 0 : s.loopLength * bytesPerFrame);
    w.u8(s.volume);
    w.u8(uint8_t(s.finetune));
    w.u8(type);
    w.u8(s.panning);
    w.u8(uint8_t(s.relativeNote));
    w.u8(0);  // reserved
    w.text(s.name, xf::kSampleNameSize);
    writeSampleData(w, s);
}

}  // namespace

// Header, patterns, instruments, in file order.
std::vector<uint8_t> writeXm(const Module& module) {
    Writer w;
    w.text(xf::kId, xf::kIdSize);
    w.text(module.name, xf::kTitleSize);
    w.u8(xf::kMark);
    w.text("miral-tunegen", xf::kTrackerSize);
    w.u16(xf::kVersion104);
    w.u32(xf::kHeaderSize);
    w.u16(uint16_t(module.orders.size()));
    w.u16(module.restart);
    w.u16(kChannels);
    w.u16(uint16_t(module.patterns.size()));
    w.u16(uint16_t(module.instruments.size()));
    w.u16(module.linear ? xf::kFlagLinearFrequencies : 0);
    w.u16(module.tempo);
    w.u16(module.bpm);
    // The order table always has kOrderTableSize entries; entries past the song's orders are zero.
    for (size_t i = 0; i < xf::kOrderTableSize; ++i) w.u8(i < module.orders.size() ? module.orders[i] : 0);

    for (const Pattern& p : module.patterns) {
        // The cells are packed first because the pattern header needs their byte count.
        std::vector<uint8_t> packed = packPattern(p);
        w.u32(xf::kPatternHeaderSize);
        w.u8(0);
        w.u16(uint16_t(p.rows));
        w.u16(uint16_t(packed.size()));
        w.bytes.insert(w.bytes.end(), packed.begin(), packed.end());
    }
    // Instruments come after all patterns, each followed directly by its sample header and data.
    for (const Instrument& ins : module.instruments) writeInstrument(w, ins);
    return w.bytes;
}

}  // namespace tune
