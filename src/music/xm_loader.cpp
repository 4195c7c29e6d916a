// XM module loader (see xm_loader.h).
//
// Layout read (little-endian, offsets from the start of the file):
//   0   17  "Extended Module: "
//   58   2  format version (1.04 = 0x0104)
//   60   4  header size (patterns start at 60 + header size)
//   64  16  song length, restart position, channels, patterns, instruments, flags,
//           default tempo, default BPM (2 bytes each)
//   80 256  pattern order table
// then the patterns (9-byte header, packed cells), then the instruments (header,
// envelopes, 40-byte sample headers, then the sample data as 8- or 16-bit deltas).
#include "music/xm_loader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "music/wave_output.h"
#include "music/xm_player.h"

namespace music {

XmSample emptySample;
XmInstrument emptyInstrument;

namespace {

constexpr char kXmId[] = "Extended Module: ";
constexpr int kXmIdSize = 17;
constexpr std::uint16_t kOldestVersion = 0x0104;  // 1.02 and 1.03 store instruments first
constexpr int kVersionOffset = 58;
constexpr int kHeaderOffset = 60;
constexpr int kEmptyInstrumentHeaderBytes = 29;   // size, name, type, sample count
constexpr int kInstrumentHeaderBytes = 241;        // ... up to the fade-out
constexpr std::uint8_t kAdpcmMarker = 0xAD;        // reserved byte of a ModPlug ADPCM sample
constexpr int kPatternSlotRows = 64;               // rows of a pattern the file does not store

// Fills the reason, when there is one; always returns false.
bool fail(LoadReason* reason, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool fail(LoadReason* reason, const char* format, ...) {
    if (reason != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(reason->text, sizeof reason->text, format, args);
        va_end(args);
    }
    return false;
}

// Little-endian reads through the stream; a short read leaves zeros and is remembered.
class Reader {
public:
    explicit Reader(Stream* stream) : stream_(stream) {
        std::int32_t here = streamTell(stream_);
        streamSeek(stream_, 0, kSeekEnd);
        size_ = streamTell(stream_);
        streamSeek(stream_, here, kSeekSet);
    }

    // Reads `count` bytes into `destination`; false (and the rest left as it was) when
    // the file ends first.
    bool bytes(void* destination, std::int32_t count) {
        if (count <= 0) return true;
        bool complete = streamRead(destination, count, stream_) == count;
        if (!complete) short_ = true;
        return complete;
    }
    std::uint8_t u8() {
        std::uint8_t b[1] = {0};
        bytes(b, 1);
        return b[0];
    }
    std::uint16_t u16() {
        std::uint8_t b[2] = {0, 0};
        bytes(b, 2);
        return static_cast<std::uint16_t>(b[0] | b[1] << 8);
    }
    std::uint32_t u32() {
        std::uint8_t b[4] = {0, 0, 0, 0};
        bytes(b, 4);
        return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
               static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    }
    void skip(std::int32_t count) { streamSeek(stream_, count, kSeekCurrent); }
    // Moves to an absolute offset; offsets beyond the file stop at its end.
    void seek(std::int64_t offset) {
        offset = std::clamp<std::int64_t>(offset, 0, size_);
        streamSeek(stream_, static_cast<std::int32_t>(offset), kSeekSet);
    }
    std::int32_t tell() const { return streamTell(stream_); }
    std::int64_t remaining() const { return std::int64_t{size_} - tell(); }
    std::int32_t size() const { return size_; }
    // True when a read since the last call came short; clears the mark.
    bool takeShort() {
        bool was = short_;
        short_ = false;
        return was;
    }

private:
    Stream* stream_;
    std::int32_t size_ = 0;
    bool short_ = false;
};

// Reads the order table and the counts; refuses what the player cannot hold.
bool readHeader(XmPlayer* player, Reader& in, std::uint16_t* storedPatterns, LoadReason* reason) {
    in.seek(kVersionOffset);
    std::uint16_t version = in.u16();
    if (version < kOldestVersion) {
        return fail(reason, "XM version %X.%02X is not supported", version >> 8, version & 0xFF);
    }
    in.seek(kHeaderOffset);
    std::uint32_t headerSize = in.u32();
    std::uint16_t songLength = in.u16();
    std::uint16_t restart = in.u16();
    std::uint16_t channels = in.u16();
    std::uint16_t patterns = in.u16();
    std::uint16_t instruments = in.u16();
    std::uint16_t flags = in.u16();
    std::uint16_t tempo = in.u16();
    std::uint16_t bpm = in.u16();
    if (in.takeShort()) return fail(reason, "file ends inside the module header");
    in.bytes(player->orders, kOrderTableSize);
    in.takeShort();  // a short order table reads as zeros; only songLength entries count

    // The channel table holds 32 channels.
    if (channels > kMaxChannels) return fail(reason, "the module has %u channels (at most %d)", channels, kMaxChannels);
    // The order table holds 256 positions; a longer song would be read from beyond it.
    if (songLength > kOrderTableSize) {
        return fail(reason, "song length %u is longer than the order table (%d)", songLength, kOrderTableSize);
    }
    if (patterns > kMaxPatterns) return fail(reason, "the module declares %u patterns (at most %d)", patterns, kMaxPatterns);
    if (instruments > kMaxInstruments) {
        return fail(reason, "the module declares %u instruments (at most %d)", instruments, kMaxInstruments);
    }
    player->songLength = static_cast<std::int16_t>(songLength);
    player->restartPosition = static_cast<std::int16_t>(restart);
    player->channelCount = static_cast<std::int16_t>(channels);
    player->instrumentCount = static_cast<std::int16_t>(instruments);
    player->flags = flags;
    // Tempo and BPM are stored as 16 bits, but only a byte of either means anything:
    // FastTracker 2 keeps tempo below 32 and BPM in 32..255. Larger values are kept as
    // they are as long as they stay positive.
    player->defaultTempo = static_cast<std::int16_t>(std::min<std::uint16_t>(tempo, 0x7FFF));
    // A BPM of 0 would make ticks of no frames, and rendering would never advance; such
    // a file gets the format's default of 125.
    player->defaultBpm = static_cast<std::int16_t>(bpm == 0 ? 125 : std::min<std::uint16_t>(bpm, 0x7FFF));
    *storedPatterns = patterns;
    in.seek(std::int64_t{kHeaderOffset} + headerSize);
    return true;
}

// Unpacks the stored patterns and gives the slots the file does not store 64 empty rows.
bool readPatterns(XmPlayer* player, Reader& in, std::uint16_t stored, LoadReason* reason) {
    int used = 0;
    for (int i = 0; i < player->songLength; ++i) used = std::max(used, player->orders[i] + 1);
    player->usedPatterns = used;
    player->patternSlots = std::max<std::int32_t>(stored, used);
    player->storedPatterns = stored;
    if (player->patternSlots == 0) return true;
    player->patterns = static_cast<XmPattern*>(std::calloc(static_cast<std::size_t>(player->patternSlots), sizeof(XmPattern)));
    if (player->patterns == nullptr) return fail(reason, "out of memory");
    const int channels = player->channelCount;

    for (int p = 0; p < stored; ++p) {
        XmPattern& pattern = player->patterns[p];
        in.u32();  // header length: the header is taken to be 9 bytes
        in.u8();   // packing type
        std::uint16_t rows = in.u16();
        std::uint16_t packedSize = in.u16();
        if (in.takeShort()) return fail(reason, "file ends inside pattern %d", p);
        if (rows > kMaxRows) return fail(reason, "pattern %d has %u rows (at most %d)", p, rows, kMaxRows);
        const std::int64_t cellCount = std::int64_t{rows} * channels;
        // Every cell takes at least one byte: a pattern that claims more cells than the
        // file has bytes left is cut, and is refused before its cells are allocated.
        if (packedSize != 0 && cellCount > in.remaining()) return fail(reason, "file ends inside pattern %d", p);
        pattern.rows = rows;
        if (cellCount > 0) {
            pattern.cells = static_cast<XmCell*>(std::calloc(static_cast<std::size_t>(cellCount), sizeof(XmCell)));
            if (pattern.cells == nullptr) return fail(reason, "out of memory");
        }
        if (packedSize == 0) continue;  // an empty pattern stores no cells
        for (std::int64_t c = 0; c < cellCount; ++c) {
            XmCell& cell = pattern.cells[c];
            std::uint8_t b = in.u8();
            if (b & 0x80) {
                if (b & 0x01) cell.note = in.u8();
                if (b & 0x02) cell.instrument = in.u8();
                if (b & 0x04) cell.volume = in.u8();
                if (b & 0x08) cell.effect = in.u8();
                if (b & 0x10) cell.parameter = in.u8();
            } else {
                cell.note = b;
                cell.instrument = in.u8();
                cell.volume = in.u8();
                cell.effect = in.u8();
                cell.parameter = in.u8();
            }
            if (cell.note == kNoteKeyOffInFile) {
                cell.note = kNoteKeyOff;
            } else if (cell.note > kNoteKeyOffInFile && cell.note != kNoteKeyOff) {
                // Notes 98..254 are no key: taken as keys they would index past the
                // 96-entry keymap.
                cell.note = kNoteNone;
            }
            if (cell.instrument > kMaxInstruments) cell.instrument = 0;
        }
        if (in.takeShort()) return fail(reason, "file ends inside pattern %d", p);
    }
    for (int p = stored; p < player->patternSlots; ++p) {
        XmPattern& pattern = player->patterns[p];
        pattern.rows = kPatternSlotRows;
        if (channels > 0) {
            pattern.cells = static_cast<XmCell*>(std::calloc(static_cast<std::size_t>(kPatternSlotRows) * channels, sizeof(XmCell)));
            if (pattern.cells == nullptr) return fail(reason, "out of memory");
        }
    }
    return true;
}

// Reads 12 envelope points; values above 64 are taken as 64 (a larger value would
// overflow the 16.16 slope of a segment).
void readEnvelope(Reader& in, EnvelopePoint* points) {
    for (int i = 0; i < kEnvelopePoints; ++i) {
        points[i].x = in.u16();
        points[i].y = std::min<std::uint16_t>(in.u16(), 64);
    }
}

// Keeps an envelope's point count and point indices inside its 12 points: the player
// indexes the points with the loop start.
void sanitizeEnvelope(std::uint8_t* points, std::uint8_t* type, std::uint8_t* sustain, std::uint8_t* loopStart,
                      std::uint8_t* loopEnd) {
    if (*points > kEnvelopePoints) *points = kEnvelopePoints;
    if (*points < 2) *type = 0;
    if (*sustain >= *points) *type &= static_cast<std::uint8_t>(~kEnvelopeSustain);
    if (*loopStart >= *points || *loopEnd >= *points || *loopStart > *loopEnd) {
        *type &= static_cast<std::uint8_t>(~kEnvelopeLoop);
    }
}

// Reads one 40-byte sample header into a new record (the data comes later).
bool readSampleHeader(Reader& in, XmSample* sample, int instrument, int index, LoadReason* reason) {
    std::uint32_t length = in.u32();
    std::uint32_t loopStart = in.u32();
    std::uint32_t loopLength = in.u32();
    std::uint8_t volume = in.u8();
    std::int8_t finetune = static_cast<std::int8_t>(in.u8());
    std::uint8_t type = in.u8();
    std::uint8_t panning = in.u8();
    std::int8_t relativeNote = static_cast<std::int8_t>(in.u8());
    std::uint8_t reserved = in.u8();
    in.skip(22);  // name
    // ModPlug's 4-bit ADPCM stores half the bytes the length announces: read as plain
    // deltas it would throw every later read out of step.
    if (reserved == kAdpcmMarker && length > 0) {
        return fail(reason, "sample %d of instrument %d is stored in a packed form (ADPCM) that is not supported", index + 1,
                    instrument + 1);
    }
    sample->loopType = kLoopNone;
    sample->bits = 8;
    if (type & 0x01) sample->loopType = kLoopForward;
    if (type & 0x02) sample->loopType = kLoopPingPong;
    if (type & 0x10) sample->bits = 16;
    if (sample->loopType == kLoopNone) {
        loopStart = 0;
        loopLength = length;
    }
    if (sample->bits == 16) {
        length /= 2;
        loopStart /= 2;
        loopLength /= 2;
    }
    if (loopLength == 0) {
        loopStart = 0;
        loopLength = length;
        sample->loopType = kLoopNone;
    }
    sample->length = length;
    sample->loopStart = loopStart;
    sample->loopLength = loopLength;
    sample->volume = std::min<std::uint8_t>(volume, 64);
    sample->finetune = finetune;
    sample->panning = panning;
    sample->relativeNote = relativeNote;
    return true;
}

// Reads a sample's data: cut to what the file still holds, converted to 16 bits,
// delta-decoded, its loop kept inside the data and its guard sample set.
bool readSampleData(Reader& in, XmSample* sample, std::vector<std::uint8_t>& scratch, LoadReason* reason) {
    const std::uint32_t bytesPerSample = sample->bits / 8;
    std::int64_t length = sample->length;
    // A sample the file ends inside is shortened to the bytes that are there, so that
    // no length field can ask for more memory than the file has.
    std::int64_t available = std::max<std::int64_t>(in.remaining(), 0) / bytesPerSample;
    if (length > available) length = available;
    sample->length = static_cast<std::uint32_t>(length);
    if (sample->loopType == kLoopNone) {
        sample->loopStart = 0;
        sample->loopLength = sample->length;
    } else if (sample->loopStart >= sample->length) {
        sample->loopType = kLoopNone;
        sample->loopStart = 0;
        sample->loopLength = sample->length;
    } else if (std::uint64_t{sample->loopStart} + sample->loopLength > sample->length) {
        // A loop end beyond the data would put the guard sample outside the buffer.
        sample->loopLength = sample->length - sample->loopStart;
    }
    if (length == 0) return true;

    sample->data = static_cast<std::int16_t*>(std::calloc(static_cast<std::size_t>(length) + kSampleGuardFrames, sizeof(std::int16_t)));
    if (sample->data == nullptr) return fail(reason, "out of memory");
    const std::size_t byteCount = static_cast<std::size_t>(length) * bytesPerSample;
    scratch.assign(byteCount, 0);
    in.bytes(scratch.data(), static_cast<std::int32_t>(byteCount));
    std::int16_t* data = sample->data;
    std::uint16_t sum = 0;  // the running delta sum wraps at 16 bits
    if (bytesPerSample == 1) {
        for (std::int64_t k = 0; k < length; ++k) {
            sum = static_cast<std::uint16_t>(sum + (scratch[k] << 8));
            data[k] = static_cast<std::int16_t>(sum);
        }
    } else {
        for (std::int64_t k = 0; k < length; ++k) {
            std::uint16_t delta = static_cast<std::uint16_t>(scratch[2 * k] | scratch[2 * k + 1] << 8);
            sum = static_cast<std::uint16_t>(sum + delta);
            data[k] = static_cast<std::int16_t>(sum);
        }
    }
    sample->bits = 16;
    // The guard sample at the play end lets the interpolation read one past the last
    // sample played: the turning point of a ping-pong loop, or the loop's first sample.
    const std::uint32_t end = sample->loopStart + sample->loopLength;
    if (sample->loopType == kLoopPingPong) {
        data[end] = data[end - 1];
    } else if (sample->loopType == kLoopForward) {
        data[end] = data[sample->loopStart];
    }
    return true;
}

// Reads every instrument with its samples.
bool readInstruments(XmPlayer* player, Reader& in, LoadReason* reason) {
    const int count = player->instrumentCount;
    if (count == 0) return true;
    player->instruments = static_cast<XmInstrument*>(std::calloc(static_cast<std::size_t>(count), sizeof(XmInstrument)));
    if (player->instruments == nullptr) return fail(reason, "out of memory");
    for (int i = 0; i < count; ++i) {
        for (XmSample*& slot : player->instruments[i].samples) slot = &emptySample;
    }
    std::vector<std::uint8_t> scratch;
    for (int i = 0; i < count; ++i) {
        XmInstrument& instrument = player->instruments[i];
        // Instruments the file ends before read as zeros: empty instruments. Real files
        // do this (a tracker that saved only the instruments in use).
        const std::int64_t start = in.tell();
        std::uint32_t headerSize = in.u32();
        in.skip(23);  // name and type
        std::uint16_t sampleCount = in.u16();
        if (sampleCount > kMaxSamplesPerInstrument) return fail(reason, "instrument %d has %u samples", i + 1, sampleCount);
        instrument.sampleCount = sampleCount;
        // A header size smaller than what was read would send the next read backwards.
        if (sampleCount == 0) {
            in.seek(start + std::max<std::int64_t>(headerSize, kEmptyInstrumentHeaderBytes));
            in.takeShort();
            continue;
        }
        in.u32();  // sample header size: each sample header is taken to be 40 bytes
        in.bytes(instrument.keymap, kKeymapSize);
        readEnvelope(in, instrument.volumeEnvelope);
        readEnvelope(in, instrument.panningEnvelope);
        instrument.volumePoints = in.u8();
        instrument.panningPoints = in.u8();
        instrument.volumeSustain = in.u8();
        instrument.volumeLoopStart = in.u8();
        instrument.volumeLoopEnd = in.u8();
        instrument.panningSustain = in.u8();
        instrument.panningLoopStart = in.u8();
        instrument.panningLoopEnd = in.u8();
        instrument.volumeType = in.u8();
        instrument.panningType = in.u8();
        instrument.vibratoType = in.u8();
        instrument.vibratoSweep = in.u8();
        instrument.vibratoDepth = in.u8();
        instrument.vibratoRate = in.u8();
        // Doubled; a value of 32768 or more saturates instead of wrapping to a fade-out
        // that would never end.
        instrument.fadeout = static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t{in.u16()} * 2, 0xFFFF));
        sanitizeEnvelope(&instrument.volumePoints, &instrument.volumeType, &instrument.volumeSustain,
                         &instrument.volumeLoopStart, &instrument.volumeLoopEnd);
        sanitizeEnvelope(&instrument.panningPoints, &instrument.panningType, &instrument.panningSustain,
                         &instrument.panningLoopStart, &instrument.panningLoopEnd);
        in.seek(start + std::max<std::int64_t>(headerSize, kInstrumentHeaderBytes));

        for (int s = 0; s < sampleCount; ++s) {
            auto* sample = static_cast<XmSample*>(std::calloc(1, sizeof(XmSample)));
            if (sample == nullptr) return fail(reason, "out of memory");
            instrument.samples[s] = sample;
            if (!readSampleHeader(in, sample, i, s, reason)) return false;
        }
        for (int s = 0; s < sampleCount; ++s) {
            if (instrument.samples[s]->length == 0) continue;
            if (!readSampleData(in, instrument.samples[s], scratch, reason)) return false;
        }
        in.takeShort();
    }
    return true;
}

}  // namespace

// Reads the module from the stream into the zero-filled player.
bool loadXm(XmPlayer* player, Stream* stream, LoadReason* reason) {
    if (player == nullptr || stream == nullptr) return fail(reason, "no file");
    Reader in(stream);
    char id[kXmIdSize] = {};
    in.seek(0);
    if (!in.bytes(id, kXmIdSize) || std::memcmp(id, kXmId, kXmIdSize) != 0) return fail(reason, "not an XM module");
    player->tickHandler = processTick;
    player->initialGlobalVolume = 64;

    std::uint16_t storedPatterns = 0;
    if (!readHeader(player, in, &storedPatterns, reason)) return false;
    if (!readPatterns(player, in, storedPatterns, reason)) return false;
    return readInstruments(player, in, reason);
}

namespace {
// Runs the loader on an open stream and closes it; the player or null.
XmPlayer* loadFromStream(Stream* stream, LoadReason* reason) {
    auto* player = new XmPlayer;
    bool loaded = loadXm(player, stream, reason);
    closeStream(stream);
    if (!loaded) {
        freePlayer(player);
        return nullptr;
    }
    return player;
}
}  // namespace

// Opens the file through the installed callbacks and loads it.
XmPlayer* createPlayer(const char* fileName, LoadReason* reason) {
    Stream* stream = openStream(fileName);
    if (stream == nullptr) {
        fail(reason, "cannot open %s", fileName != nullptr ? fileName : "(no name)");
        return nullptr;
    }
    return loadFromStream(stream, reason);
}

// Loads a module from memory.
XmPlayer* createPlayerFromMemory(const std::uint8_t* data, std::size_t size, LoadReason* reason) {
    Stream* stream = openMemoryStream(data, size);
    if (stream == nullptr) {
        fail(reason, "the module is too large");
        return nullptr;
    }
    return loadFromStream(stream, reason);
}

// Stops the player if it is playing, then releases its samples, instruments and patterns.
bool freePlayer(XmPlayer* player) {
    if (player == nullptr) return false;
    stopWherePlaying(player);
    if (player->instruments != nullptr) {
        for (int i = 0; i < player->instrumentCount; ++i) {
            XmInstrument& instrument = player->instruments[i];
            for (int s = 0; s < instrument.sampleCount && s < kMaxSamplesPerInstrument; ++s) {
                XmSample* sample = instrument.samples[s];
                if (sample == nullptr || sample == &emptySample) continue;
                std::free(sample->data);
                std::free(sample);
            }
        }
        std::free(player->instruments);
    }
    if (player->patterns != nullptr) {
        for (int p = 0; p < player->patternSlots; ++p) std::free(player->patterns[p].cells);
        std::free(player->patterns);
    }
    delete player;
    return true;
}

}  // namespace music
