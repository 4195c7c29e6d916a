// The XM writer: a module described in code, written as the bytes of an Extended Module
// file (the layout of music/xm_format.h). The one writer of the project: the tune
// generator writes the show's tune with it, the tests build their modules with it, and
// the fuzzers' seeds come from it.
//
// The description is the file's, not the player's: cells as stored (a key off is 97, or
// the loader's 255), sample values as 16-bit PCM (an 8-bit sample stores the high byte of
// each), loops in sample frames, envelope types and points as written. A few fields let
// a file say what it does not hold (declared counts and sizes, raw packed cells or sample
// bytes): the tests and the fuzz seeds write files that lie with them; left at their
// defaults they follow the data. Formats 1.04 and the older 1.02/1.03 layouts are written.
// Any thread; nothing is shared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "music/xm_format.h"
#include "music/xm_module.h"

namespace xmwriter {

struct Sample {
    std::string name;
    std::vector<std::int16_t> pcm;      // values (written as deltas); 8-bit samples write pcm >> 8
    bool sixteenBit = true;
    std::uint8_t type = 0;              // loop bits (xm_format.h); the 16-bit bit comes from sixteenBit
    std::uint32_t loopStart = 0;        // in sample frames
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
    std::vector<music::EnvelopePoint> points;  // at most 12 are written
    std::uint8_t sustain = 0, loopStart = 0, loopEnd = 0;  // point indices
    std::uint8_t type = 0;                     // on, sustain and loop bits
};

struct Instrument {
    std::string name;
    std::vector<Sample> samples;
    std::uint8_t keymap[music::xmformat::kKeymapSize] = {};  // sample number per key
    Envelope volume, panning;
    std::uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
    std::uint16_t fadeout = 0;
    // FastTracker 2's size; an instrument without samples is written with the short
    // header (kInstrumentHeaderEmpty) unless another size is given.
    std::uint32_t headerSize = music::xmformat::kInstrumentHeaderSize;
    std::int32_t declaredSampleCount = -1;  // when >= 0: written instead of samples.size()
};

struct Pattern {
    int rows = 64;
    std::vector<music::XmCell> cells;      // rows x channels, row after row (empty: all empty cells)
    std::vector<std::uint8_t> rawPacked;   // when not empty: written as the packed data
    bool storeEmpty = false;               // packed size 0: the pattern holds no data
    // The cell of a row and channel in a pattern of `channels` channels.
    music::XmCell& at(int row, int channel, int channels) {
        if (cells.empty()) cells.assign(static_cast<std::size_t>(rows) * channels, music::XmCell{});
        return cells[static_cast<std::size_t>(row) * channels + channel];
    }
};

struct Module {
    std::uint16_t version = music::xmformat::kVersion104;  // 1.02 and 1.03 are written in the older layout
    std::string title;
    std::string tracker;            // the program named as the file's writer
    int channels = 4;
    std::vector<std::uint8_t> orders = {0};
    int songLength = -1;            // -1: orders.size()
    int restart = 0;
    std::uint16_t flags = music::xmformat::kFlagLinearFrequencies;
    int tempo = 6;
    int bpm = 125;
    std::vector<Pattern> patterns = {Pattern{}};
    std::vector<Instrument> instruments;
    int declaredPatterns = -1;      // when >= 0: written instead of patterns.size()
    int declaredInstruments = -1;

    // The cell of pattern p.
    music::XmCell& cell(int p, int row, int channel) { return patterns[p].at(row, channel, channels); }
};

// The bytes of the module's file.
std::vector<std::uint8_t> write(const Module& module);

}  // namespace xmwriter
