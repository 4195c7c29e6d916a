// The module as the generator builds it, and its writer to a standard XM 1.04 file.
//
// Layout written (music/xm_format.h): the module header with its 256-entry order table,
// each pattern with a 9-byte header and packed cells, each instrument with a full
// FastTracker 2 header (one sample), its sample header and the delta-encoded sample
// data. All fields little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "music/xm_format.h"

namespace tune {

constexpr int kChannels = 14;
constexpr uint8_t kKeyOff = music::xmformat::kNoteKeyOff;

// Effect types as stored in the file (letters G and above continue after F).
enum Effect : uint8_t {
    kFxArpeggio = 0x0, kFxPortaUp = 0x1, kFxPortaDown = 0x2, kFxTonePorta = 0x3,
    kFxVibrato = 0x4, kFxTonePortaVolSlide = 0x5, kFxVibratoVolSlide = 0x6,
    kFxTremolo = 0x7, kFxSetPanning = 0x8, kFxSampleOffset = 0x9, kFxVolumeSlide = 0xA,
    kFxPositionJump = 0xB, kFxSetVolume = 0xC, kFxPatternBreak = 0xD, kFxExtended = 0xE,
    kFxSpeed = 0xF, kFxGlobalVolume = 16, kFxGlobalVolumeSlide = 17, kFxKeyOff = 20,
    kFxEnvelopePosition = 21, kFxPanningSlide = 25, kFxMultiRetrig = 27, kFxTremor = 29,
    kFxExtraFinePorta = 33,
};

// Sub-commands of effect E (high nibble of the parameter).
enum ExtendedEffect : uint8_t {
    kExFinePortaUp = 0x1, kExFinePortaDown = 0x2, kExRetrigger = 0x9, kExFineVolumeUp = 0xA,
    kExFineVolumeDown = 0xB, kExNoteCut = 0xC, kExNoteDelay = 0xD, kExPatternDelay = 0xE,
};

// Stored as the loop bits of the sample type.
enum class LoopType : uint8_t {
    kNone = 0,
    kForward = music::xmformat::kSampleLoopForward,
    kPingPong = music::xmformat::kSampleLoopPingPong,
};

// One pattern cell; zero fields are absent.
struct Cell {
    uint8_t note = 0, instrument = 0, volume = 0, effect = 0, param = 0;
};

struct Pattern {
    int rows = 64;
    std::vector<Cell> cells = std::vector<Cell>(64 * kChannels);
    // The cell of a row and channel.
    Cell& at(int row, int channel) { return cells[row * kChannels + channel]; }
    const Cell& at(int row, int channel) const { return cells[row * kChannels + channel]; }
};

struct EnvelopePoint { uint16_t x, y; };

struct Envelope {
    std::vector<EnvelopePoint> points;  // at most 12
    int sustain = -1;                   // point index, -1 = none
    int loopStart = -1, loopEnd = -1;   // point indices, -1 = no loop
};

struct Sample {
    std::string name;
    std::vector<int> data;  // signed values: -128..127 when 8-bit, -32768..32767 when 16-bit
    bool sixteenBit = true;
    LoopType loop = LoopType::kNone;
    uint32_t loopStart = 0, loopLength = 0;  // in sample frames
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t panning = 128;
    int8_t relativeNote = 0;
};

struct Instrument {
    std::string name;
    Sample sample;
    Envelope volume, panning;
    uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
    uint16_t fadeout = 0;
};

struct Module {
    std::string name;
    uint16_t restart = 0;
    uint16_t tempo = 3, bpm = 105;
    bool linear = true;
    std::vector<uint8_t> orders;
    std::vector<Pattern> patterns;
    std::vector<Instrument> instruments;
};

// The whole file as bytes.
std::vector<uint8_t> writeXm(const Module& module);

}  // namespace tune
