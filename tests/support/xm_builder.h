// Builds small XM modules in memory for the tests: the bytes a tracker would save, from
// a description in code (patterns as cells, instruments with samples and envelopes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "music/xm_format.h"
#include "music/xm_module.h"

namespace xmtest {

struct Sample {
    std::vector<std::int16_t> pcm;   // values (written as deltas); 8-bit samples use pcm >> 8
    bool sixteenBit = true;
    std::uint8_t type = 0;           // loop bits 0/1 (bit 4 is set from sixteenBit)
    std::uint32_t loopStart = 0;     // in samples
    std::uint32_t loopLength = 0;
    std::uint8_t volume = 64;
    std::int8_t finetune = 0;
    std::uint8_t panning = 128;
    std::int8_t relativeNote = 0;
    std::uint8_t reserved = 0;          // 0xAD marks ModPlug ADPCM data (give it as rawData)
    std::vector<std::uint8_t> rawData;  // when not empty: written instead of pcm (the stored bytes)
    std::int64_t declaredBytes = -1;    // when >= 0: the length field instead of the data's size
};

struct Envelope {
    std::vector<music::EnvelopePoint> points;
    std::uint8_t sustain = 0, loopStart = 0, loopEnd = 0, type = 0;
};

struct Instrument {
    std::string name = "instrument";
    std::vector<Sample> samples;
    std::uint8_t keymap[music::xmformat::kKeymapSize] = {};
    Envelope volume, panning;
    std::uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
    std::uint16_t fadeout = 0;
    std::uint32_t headerSize = music::xmformat::kInstrumentHeaderSize;  // the short size for one without samples
    std::int32_t declaredSampleCount = -1;   // when >= 0: written instead of samples.size()
};

struct Pattern {
    int rows = 64;
    std::vector<music::XmCell> cells;      // rows x channels (empty: all empty cells)
    std::vector<std::uint8_t> rawPacked;    // when not empty: written as the packed data
    bool storeEmpty = false;                // packed size 0
    music::XmCell& at(int row, int channel, int channels) {
        if (cells.empty()) cells.assign(static_cast<std::size_t>(rows) * channels, music::XmCell{});
        return cells[static_cast<std::size_t>(row) * channels + channel];
    }
};

struct Module {
    std::uint16_t version = music::xmformat::kVersion104;  // 1.02 and 1.03 are written in the older layout
    std::string title = "test";
    int channels = 4;
    std::vector<std::uint8_t> orders = {0};
    int songLength = -1;  // -1: orders.size()
    int restart = 0;
    std::uint16_t flags = music::kFlagLinear;
    int tempo = 6;
    int bpm = 125;
    std::vector<Pattern> patterns = {Pattern{}};
    std::vector<Instrument> instruments;
    int declaredPatterns = -1;      // when >= 0: written instead of patterns.size()
    int declaredInstruments = -1;

    // Cell helper on pattern p.
    music::XmCell& cell(int p, int row, int channel) { return patterns[p].at(row, channel, channels); }
};

// The bytes of the module.
std::vector<std::uint8_t> build(const Module& module);

// One instrument with one sample mapped on every key.
Instrument simpleInstrument(const Sample& sample);

// A sample of `length` frames of a square-ish wave, looped forward over all of it.
Sample loopedSample(std::uint32_t length, std::int16_t amplitude = 16000);

// Cells: a note with instrument, volume byte and effect; an effect alone.
inline music::XmCell note(std::uint8_t n, std::uint8_t instrument = 1, std::uint8_t volume = 0, std::uint8_t effect = 0,
                          std::uint8_t parameter = 0) {
    return music::XmCell{n, instrument, volume, effect, parameter};
}
inline music::XmCell fx(std::uint8_t effect, std::uint8_t parameter) { return music::XmCell{0, 0, 0, effect, parameter}; }

}  // namespace xmtest
