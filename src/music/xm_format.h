// The layout of an Extended Module (XM) file, written down once: offsets, sizes, magic
// strings, flag bits, the cell packing, and the numbers of the effects and volume-column
// commands a cell stores. The loader reads files with it, the player and its effects
// dispatch on its effect numbers, and the XM writer (tools/common/xm_writer.h) writes
// files with it for the tune generator and the tests.
//
// All fields are little-endian. A file is the module header (the song header with the
// order table), then, in format 1.04, each pattern (header, packed cells) and each
// instrument (header, sample headers, the sample data of its samples). Formats 1.02 and
// 1.03 store every instrument with its sample headers first, then the patterns, then
// the data of all samples in instrument order; 1.02 pattern headers are a byte shorter
// and hold the row count less one in a single byte. Offsets inside a record count from
// the record's first byte. Header only; no code depends on anything else.
#pragma once

#include <cstdint>

namespace music::xmformat {

// --- module header ---
constexpr char kId[] = "Extended Module: ";
constexpr int kIdSize = 17;
constexpr int kTitleOffset = 17;
constexpr int kTitleSize = 20;
constexpr int kMarkOffset = 37;  // 0x1A after the title, as FastTracker 2 writes it
constexpr std::uint8_t kMark = 0x1A;
constexpr int kTrackerOffset = 38;
constexpr int kTrackerSize = 20;
constexpr int kVersionOffset = 58;
constexpr int kHeaderSizeOffset = 60;  // the song header starts here; patterns start at 60 + its size
constexpr int kSongLengthOffset = 64;
constexpr int kRestartOffset = 66;
constexpr int kChannelsOffset = 68;
constexpr int kPatternCountOffset = 70;
constexpr int kInstrumentCountOffset = 72;
constexpr int kFlagsOffset = 74;
constexpr int kTempoOffset = 76;
constexpr int kBpmOffset = 78;
constexpr int kOrderTableOffset = 80;
constexpr int kOrderTableSize = 256;
constexpr std::uint32_t kHeaderSize = 276;  // the size trackers write: offset 60 to the end of the order table
static_assert(kHeaderSizeOffset + kHeaderSize == kOrderTableOffset + kOrderTableSize);

// Format versions: the high byte is the major number, the low byte the minor.
constexpr std::uint16_t kVersion102 = 0x0102;  // instruments first, 8-byte pattern headers
constexpr std::uint16_t kVersion103 = 0x0103;  // instruments first
constexpr std::uint16_t kVersion104 = 0x0104;  // patterns first, sample data with its instrument

// Module flags.
constexpr std::uint16_t kFlagLinearFrequencies = 1;  // else Amiga periods

// --- pattern ---
// Header: size (4), packing type (1), rows (2; in 1.02 one byte holding rows - 1),
// packed data size (2); the packed cells follow.
constexpr std::uint32_t kPatternHeaderSize = 9;
constexpr std::uint32_t kPatternHeaderSize102 = 8;
constexpr int kMaxRows = 256;
constexpr int kDefaultRows = 64;  // rows of a pattern the file does not store

// Cells: a byte with bit 7 set is a mask naming the fields that follow (one byte each,
// in field order); a byte with bit 7 clear is the note itself, and all four other
// fields follow.
constexpr int kCellFields = 5;  // note, instrument, volume, effect type, effect parameter
constexpr std::uint8_t kPacked = 0x80;
constexpr std::uint8_t kPackNote = 0x01;
constexpr std::uint8_t kPackInstrument = 0x02;
constexpr std::uint8_t kPackVolume = 0x04;
constexpr std::uint8_t kPackEffect = 0x08;
constexpr std::uint8_t kPackParameter = 0x10;
constexpr std::uint8_t kPackAll = 0x1F;
// Field i of a cell is present when bit i of the mask is set.
constexpr std::uint8_t packBit(int field) { return static_cast<std::uint8_t>(1u << field); }
constexpr std::uint8_t kNoteKeyOff = 97;  // notes 1..96 are keys

// --- effects ---
// The effect type of a cell. Trackers show types as letters: 0..9, then A..Z for 10..35,
// so G is 0x10 and X is 0x21. Types not named here do nothing.
enum Effect : std::uint8_t {
    kEffectArpeggio = 0x00,              // 0xy: note, note + x, note + y over the ticks
    kEffectPortaUp = 0x01,               // 1xx
    kEffectPortaDown = 0x02,             // 2xx
    kEffectTonePorta = 0x03,             // 3xx: slide to the note instead of starting it
    kEffectVibrato = 0x04,               // 4xy: speed x, depth y
    kEffectTonePortaVolumeSlide = 0x05,  // 5xy: 300 and Axy
    kEffectVibratoVolumeSlide = 0x06,    // 6xy: 400 and Axy
    kEffectTremolo = 0x07,               // 7xy: speed x, depth y
    kEffectSetPanning = 0x08,            // 8xx
    kEffectSampleOffset = 0x09,          // 9xx: start at xx x 256
    kEffectVolumeSlide = 0x0A,           // Axy: up x or down y per tick
    kEffectPositionJump = 0x0B,          // Bxx: to order position xx
    kEffectSetVolume = 0x0C,             // Cxx
    kEffectPatternBreak = 0x0D,          // Dxy: to row 10x + y of the next position
    kEffectExtended = 0x0E,              // Exy: sub-command x (ExtendedEffect), value y
    kEffectSpeed = 0x0F,                 // Fxx: speed below 32, else BPM
    kEffectGlobalVolume = 0x10,          // Gxx
    kEffectGlobalVolumeSlide = 0x11,     // Hxy
    kEffectKeyOff = 0x14,                // Kxx
    kEffectEnvelopePosition = 0x15,      // Lxx
    kEffectPanningSlide = 0x19,          // Pxy
    kEffectMultiRetrig = 0x1B,           // Rxy: volume action x, interval y
    kEffectTremor = 0x1D,                // Txy: on x + 1 ticks, off y + 1
    kEffectExtraFinePorta = 0x21,        // X1y up, X2y down, by y
};
constexpr std::uint8_t kEffectTypeCount = 0x24;  // 0..9 and A..Z

// The sub-commands of effect E, in the high nibble of its parameter.
enum ExtendedEffect : std::uint8_t {
    kExtendedFinePortaUp = 0x1,
    kExtendedFinePortaDown = 0x2,
    kExtendedVibratoWaveform = 0x4,
    kExtendedSetFinetune = 0x5,
    kExtendedPatternLoop = 0x6,      // E60 marks the start, E6y plays it y more times
    kExtendedTremoloWaveform = 0x7,
    kExtendedSetPanning = 0x8,       // panning y x 16
    kExtendedRetrigger = 0x9,
    kExtendedFineVolumeUp = 0xA,
    kExtendedFineVolumeDown = 0xB,
    kExtendedNoteCut = 0xC,
    kExtendedNoteDelay = 0xD,
    kExtendedPatternDelay = 0xE,
};
// The parameter of effect E with sub-command `sub` and value `y`.
constexpr std::uint8_t extended(ExtendedEffect sub, int y) { return static_cast<std::uint8_t>(sub << 4 | (y & 0x0F)); }

// --- volume column ---
// 0x10..0x50 set the volume 0..64; from 0x60 on the high nibble names a command and the
// low nibble is its value.
constexpr std::uint8_t kColumnSetVolume = 0x10;  // + the volume
constexpr std::uint8_t kColumnSetVolumeLast = 0x50;
enum ColumnCommand : std::uint8_t {
    kColumnSlideDown = 0x6,
    kColumnSlideUp = 0x7,
    kColumnFineSlideDown = 0x8,
    kColumnFineSlideUp = 0x9,
    kColumnVibratoSpeed = 0xA,
    kColumnVibrato = 0xB,            // sets the depth and vibrates
    kColumnSetPanning = 0xC,         // panning value x 16
    kColumnPanLeft = 0xD,
    kColumnPanRight = 0xE,
    kColumnTonePorta = 0xF,          // speed value x 16
};
// The volume-column byte of `command` with `value`.
constexpr std::uint8_t column(ColumnCommand command, int value) {
    return static_cast<std::uint8_t>(command << 4 | (value & 0x0F));
}

// --- instrument ---
constexpr int kInstrumentNameOffset = 4;
constexpr int kInstrumentNameSize = 22;
constexpr int kInstrumentTypeOffset = 26;
constexpr int kSampleCountOffset = 27;  // 2 bytes
constexpr std::uint32_t kInstrumentHeaderEmpty = 29;  // size, name, type, sample count: all an instrument without samples needs
constexpr int kSampleHeaderSizeOffset = 29;
constexpr int kKeymapOffset = 33;
constexpr int kKeymapSize = 96;  // one sample number per key
constexpr int kVolumeEnvelopeOffset = 129;
constexpr int kPanningEnvelopeOffset = 177;
constexpr int kEnvelopePoints = 12;  // each: tick (2), value (2)
constexpr int kEnvelopePointSize = 4;
// One byte each from here: point counts, sustain and loop points, types, auto-vibrato.
constexpr int kVolumePointsOffset = 225;
constexpr int kPanningPointsOffset = 226;
constexpr int kVolumeSustainOffset = 227;
constexpr int kVolumeLoopStartOffset = 228;
constexpr int kVolumeLoopEndOffset = 229;
constexpr int kPanningSustainOffset = 230;
constexpr int kPanningLoopStartOffset = 231;
constexpr int kPanningLoopEndOffset = 232;
constexpr int kVolumeTypeOffset = 233;
constexpr int kPanningTypeOffset = 234;
constexpr int kVibratoTypeOffset = 235;
constexpr int kVibratoSweepOffset = 236;
constexpr int kVibratoDepthOffset = 237;
constexpr int kVibratoRateOffset = 238;
constexpr int kFadeoutOffset = 239;  // 2 bytes
constexpr std::uint32_t kInstrumentHeaderUsed = 241;  // everything up to the fade-out
constexpr std::uint32_t kInstrumentHeaderSize = 263;  // what FastTracker 2 writes (22 reserved bytes)
static_assert(kPanningEnvelopeOffset == kVolumeEnvelopeOffset + kEnvelopePoints * kEnvelopePointSize);
static_assert(kVolumePointsOffset == kPanningEnvelopeOffset + kEnvelopePoints * kEnvelopePointSize);
static_assert(kInstrumentHeaderUsed == kFadeoutOffset + 2);
constexpr int kKeymapSamples = 16;  // the sample numbers a keymap entry can name

// Envelope type bits.
constexpr std::uint8_t kEnvelopeOn = 1;
constexpr std::uint8_t kEnvelopeSustain = 2;
constexpr std::uint8_t kEnvelopeLoop = 4;

// --- sample header (after the instrument header, one per sample) ---
constexpr int kSampleLengthOffset = 0;  // lengths and loop points in bytes, 4 bytes each
constexpr int kSampleLoopStartOffset = 4;
constexpr int kSampleLoopLengthOffset = 8;
constexpr int kSampleVolumeOffset = 12;
constexpr int kSampleFinetuneOffset = 13;
constexpr int kSampleTypeOffset = 14;
constexpr int kSamplePanningOffset = 15;
constexpr int kSampleRelativeNoteOffset = 16;
constexpr int kSampleReservedOffset = 17;
constexpr int kSampleNameOffset = 18;
constexpr int kSampleNameSize = 22;
constexpr std::uint32_t kSampleHeaderSize = 40;
static_assert(kSampleNameOffset + kSampleNameSize == static_cast<int>(kSampleHeaderSize));

// Sample type bits. Both loop bits set plays as ping-pong.
constexpr std::uint8_t kSampleLoopForward = 0x01;
constexpr std::uint8_t kSampleLoopPingPong = 0x02;
constexpr std::uint8_t kSample16Bit = 0x10;

// Sample data is stored as deltas in the sample's width (8 or 16 bits). ModPlug Tracker
// can instead store an 8-bit sample as 4-bit ADPCM, marked in the reserved byte: a table
// of 16 signed 8-bit deltas, then one nibble per sample (low nibble first) naming the
// delta to add; the header's length then counts samples, not stored bytes.
constexpr std::uint8_t kAdpcmMarker = 0xAD;
constexpr int kAdpcmTableSize = 16;
// Bytes an ADPCM sample of `samples` samples takes in the file.
constexpr std::uint64_t adpcmBytes(std::uint64_t samples) { return kAdpcmTableSize + (samples + 1) / 2; }

// --- after the samples ---
// FastTracker 2 ends a file with the last sample's data. ModPlug Tracker and OpenMPT add
// blocks of their own; the last, the song block, starts with "STPM" and holds fields of
// a four-byte name, a 16-bit little-endian size and the value. The one-byte field ".MMP"
// is the mix mode, which among other things sets how the channels pan.
constexpr std::uint8_t kModplugSongBlock[4] = {'S', 'T', 'P', 'M'};
constexpr std::uint8_t kModplugMixMode[4] = {'.', 'M', 'M', 'P'};

}  // namespace music::xmformat
