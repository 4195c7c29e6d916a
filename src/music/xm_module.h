// The loaded module and the song state: what the XM loader fills and the pattern player
// advances.
//
// The loader builds everything here once (patterns unpacked to five-byte cells, every
// sample converted to signed 16-bit PCM with guard samples behind its play end); the
// player, the effects and the mixer never look at the file again. Everything is owned by
// the XmPlayer and released by freePlayer. The song-state fields are written only by the
// thread that renders audio (the starter of playback during the first fill, then the
// output thread).
#pragma once

#include <cstdint>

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
    std::uint8_t effect;      // effect type
    std::uint8_t parameter;   // effect parameter
};
static_assert(sizeof(XmCell) == 5, "cells are five bytes");

struct XmPattern {
    std::int32_t rows = 0;
    XmCell* cells = nullptr;  // rows x channelCount, row after row
};

struct EnvelopePoint {
    std::uint16_t x;  // tick
    std::uint16_t y;  // value 0..64
};

struct XmSample {
    std::int16_t* data = nullptr;   // length + kSampleGuardFrames entries
    std::uint32_t length = 0;       // in samples
    std::uint32_t loopStart = 0;
    std::uint32_t loopLength = 0;   // loopStart + loopLength is the play end
    std::uint8_t volume = 0;        // 0..64
    std::int8_t finetune = 0;       // -128..127, 128 = one semitone
    std::int32_t panning = 0;       // 0..255
    std::uint8_t bits = 0;          // 16 after loading
    std::uint8_t loopType = 0;      // kLoopNone, kLoopForward, kLoopPingPong (0 = empty sample)
    std::int8_t relativeNote = 0;   // semitones added to the key
};

struct XmInstrument {
    std::int32_t sampleCount = 0;                           // 0..16
    XmSample* samples[kMaxSamplesPerInstrument] = {};      // never null once loaded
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

struct Engine;
struct XmPlayer;
using TickHandler = void (*)(Engine& engine, XmPlayer* player);

struct XmPlayer {
    // --- the module, filled by the loader ---
    XmPattern* patterns = nullptr;        // patternSlots entries
    XmInstrument* instruments = nullptr;  // instrumentCount entries
    std::int16_t songLength = 0;
    std::int16_t restartPosition = 0;
    std::int16_t channelCount = 0;
    std::int32_t usedPatterns = 0;        // 1 + the largest pattern number the song uses
    std::int32_t patternSlots = 0;        // max(patterns stored, usedPatterns)
    std::int16_t instrumentCount = 0;
    std::uint16_t flags = 0;
    std::int16_t defaultTempo = 0;
    std::int16_t defaultBpm = 0;
    std::uint8_t orders[kOrderTableSize] = {};
    std::uint8_t initialGlobalVolume = 0;
    TickHandler tickHandler = nullptr;
    std::int32_t storedPatterns = 0;      // patterns the file holds (the rest are empty slots)
    char title[21] = {};                  // song title as stored, without trailing spaces
    char trackerName[21] = {};            // the program that saved the file
    std::uint16_t formatVersion = 0;      // 0x0104 = 1.04

    // --- the song state, reset by resetSong ---
    std::int32_t samplesLeftInTick = 0;
    std::int32_t samplesPerTick = 0;
    std::int32_t globalVolume = 0;
    std::uint8_t globalVolumeSlideMemory = 0;
    std::int32_t tick = 0;
    std::int32_t speed = 0;
    std::int32_t bpm = 0;
    std::int32_t row = 0;
    std::int32_t order = 0;
    std::int32_t patternDelayTicks = 0;
    std::int32_t nextRow = -1;
    std::int32_t nextOrder = -1;
    std::uint8_t jumpSeen = 0;            // a position jump (B) was read on this row
    // Tracker rules: the row the next pattern starts at after a pattern loop (0 = none).
    std::int32_t loopCarryRow = 0;
    // The order position and row whose cells the last row tick read (for traces and the
    // one-pass detection of tools; the player itself never reads them back).
    std::int32_t playingOrder = 0;
    std::int32_t playingRow = 0;

    // The engine whose wave output plays this player (set by startPlayback, cleared by
    // stopPlayback), so that releasing the player can stop it first.
    Engine* playingIn = nullptr;
};

// The shared empty sample and instrument: all zero, never written.
extern XmSample emptySample;
extern XmInstrument emptyInstrument;

}  // namespace music
