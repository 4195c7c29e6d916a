// The loaded module: what the XM loader builds from a file and everything else only reads.
//
// The loader fills one XmModule (patterns unpacked to five-byte cells, every sample
// converted to signed 16-bit PCM with guard samples behind its play end) and hands it out
// as a std::shared_ptr<const XmModule>: from then on nothing writes it. The song's
// running state (position, speed, tempo, global volume, the channels) belongs to the
// engine that plays it (engine.h), so any number of engines can play one module at once,
// on any threads, and a module lives as long as the last engine or caller holding it.
// The player, the effects and the mixer never look at the file again.
#pragma once

#include <cstdint>
#include <vector>

namespace music {

constexpr int kMaxChannels = 32;          // the channel table holds this many
constexpr int kMaxSamplesPerInstrument = 16;
constexpr int kKeymapSize = 96;           // one sample slot per key
constexpr int kEnvelopePoints = 12;
constexpr int kOrderTableSize = 256;
constexpr int kMaxRows = 256;             // the most rows the format lets a pattern have
constexpr int kMaxPatterns = 256;         // pattern numbers are one byte
constexpr int kMaxInstruments = 128;      // instrument numbers in cells are 1..128
constexpr int kSampleGuardFrames = 8;     // zeroed entries behind every sample's data
// Every sample a module can hold: each has its own number (instrument x 16 + slot).
constexpr int kMaxSamples = kMaxInstruments * kMaxSamplesPerInstrument;

constexpr std::uint8_t kNoteNone = 0;
constexpr std::uint8_t kNoteLast = 96;    // keys are 1..96
constexpr std::uint8_t kNoteKeyOffInFile = 97;
constexpr std::uint8_t kNoteKeyOff = 255;

// Sample loop types.
constexpr std::uint8_t kLoopNone = 1;
constexpr std::uint8_t kLoopForward = 2;
constexpr std::uint8_t kLoopPingPong = 4;

// Envelope type bits.
constexpr std::uint8_t kEnvelopeOn = 1;
constexpr std::uint8_t kEnvelopeSustain = 2;
constexpr std::uint8_t kEnvelopeLoop = 4;

// Module flags: bit 0 selects the linear frequency table (else Amiga periods).
constexpr std::uint16_t kFlagLinear = 1;

// One pattern cell, in the order the fields are stored.
struct XmCell {
    std::uint8_t note;        // 0 none, 1..96 key, 255 key off
    std::uint8_t instrument;  // 0 none, 1..128
    std::uint8_t volume;      // volume column byte
    std::uint8_t effect;      // effect type (xm_format.h names them)
    std::uint8_t parameter;   // effect parameter
};
static_assert(sizeof(XmCell) == 5, "cells are five bytes");

struct XmPattern {
    std::int32_t rows = 0;
    std::vector<XmCell> cells;  // rows x channelCount, row after row (none for 0 channels)
};

struct EnvelopePoint {
    std::uint16_t x;  // tick
    std::uint16_t y;  // value 0..64
};

struct XmSample {
    std::vector<std::int16_t> data;  // the frames the file holds, then kSampleGuardFrames (none when length is 0)
    std::uint32_t length = 0;        // in samples
    std::uint32_t loopStart = 0;
    std::uint32_t loopLength = 0;    // loopStart + loopLength is the play end
    std::uint8_t volume = 0;         // 0..64
    std::int8_t finetune = 0;        // -128..127, 128 = one semitone
    std::int32_t panning = 0;        // 0..255
    std::uint8_t bits = 0;           // 16 after loading
    std::uint8_t loopType = 0;       // kLoopNone, kLoopForward, kLoopPingPong (0 = empty sample)
    std::int8_t relativeNote = 0;    // semitones added to the key
};

struct XmInstrument {
    std::vector<XmSample> samples;                          // at most 16; keymap slots beyond play the empty sample
    std::uint8_t keymap[kKeymapSize] = {};                  // sample slot per key
    EnvelopePoint volumeEnvelope[kEnvelopePoints] = {};
    EnvelopePoint panningEnvelope[kEnvelopePoints] = {};    // 32 = centre
    std::uint8_t volumePoints = 0, panningPoints = 0;
    std::uint8_t volumeSustain = 0, volumeLoopStart = 0, volumeLoopEnd = 0;
    std::uint8_t panningSustain = 0, panningLoopStart = 0, panningLoopEnd = 0;
    std::uint8_t volumeType = 0, panningType = 0;
    std::uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
    std::uint16_t fadeout = 0;  // the file's value doubled
    char name[23] = {};         // as stored (22 bytes), without trailing spaces
};

struct XmModule {
    std::vector<XmPattern> patterns;        // max(patterns stored, 1 + the largest the song uses)
    std::vector<XmInstrument> instruments;  // as many as the header declares
    std::int16_t songLength = 0;
    std::int16_t restartPosition = 0;
    std::int16_t channelCount = 0;
    std::int32_t storedPatterns = 0;        // patterns the file holds (the rest are empty slots)
    std::uint16_t flags = 0;
    std::int16_t defaultTempo = 0;
    std::int16_t defaultBpm = 0;
    std::uint8_t orders[kOrderTableSize] = {};
    std::uint8_t initialGlobalVolume = 0;
    char title[21] = {};                    // song title as stored, without trailing spaces
    char trackerName[21] = {};              // the program that saved the file
    std::uint16_t formatVersion = 0;        // 0x0104 = 1.04
    // What follows the last sample's data. FastTracker 2 writes nothing there; ModPlug
    // Tracker and OpenMPT keep blocks of their own there (under FastTracker 2's name in
    // the header), among them a song block whose mix mode sets how they pan.
    std::uint32_t bytesAfterSamples = 0;
    std::int16_t modplugMixMode = -1;       // 0..255; -1: no song block with one
};

// The play end of a sample (loopStart + loopLength), without 32-bit wrap-around.
inline std::uint64_t playEnd(const XmSample& s) { return std::uint64_t{s.loopStart} + s.loopLength; }

// The frames of a sample's data that its file holds: `data` keeps them, then the guard
// entries. A file cut short holds fewer than the sample's length; the frames it lacks
// are silence that takes no memory, and the mixer plays them as zeros.
inline std::uint64_t storedFrames(const XmSample& s) {
    return s.data.size() > kSampleGuardFrames ? s.data.size() - kSampleGuardFrames : 0;
}

// The shared empty sample and instrument: all zero. Keymap slots and instrument numbers
// that name nothing play them.
extern const XmSample emptySample;
extern const XmInstrument emptyInstrument;

}  // namespace music
