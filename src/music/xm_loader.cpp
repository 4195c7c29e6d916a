// XM module loader (see xm_loader.h; the file layout is in xm_format.h).
#include "music/xm_loader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "assets/byte_reader.h"
#include "music/read_file.h"
#include "music/xm_format.h"

namespace music {

const XmSample emptySample;
const XmInstrument emptyInstrument;

namespace {

namespace xf = xmformat;

static_assert(xf::kKeymapSize == kKeymapSize && xf::kEnvelopePoints == kEnvelopePoints &&
              xf::kOrderTableSize == kOrderTableSize && xf::kKeymapSamples == kMaxSamplesPerInstrument &&
              xf::kNoteKeyOff == kNoteKeyOffInFile && xf::kFlagLinearFrequencies == kFlagLinear);

// How a sample's data is stored in the file.
enum class Storage { kDeltas8, kDeltas16, kAdpcm };

// One sample header as stored.
struct SampleHeader {
    std::uint32_t length = 0, loopStart = 0, loopLength = 0;
    std::uint8_t volume = 0;
    std::int8_t finetune = 0;
    std::uint8_t type = 0, panning = 0;
    std::int8_t relativeNote = 0;
    std::uint8_t reserved = 0;
};

// A sample whose data is still to be read; a null sample is one the module does not
// keep, whose bytes are only passed over. The sample lives in its instrument's list,
// which is sized before any pointer into it is taken.
struct PendingData {
    XmSample* sample = nullptr;
    std::uint64_t storedBytes = 0;
    Storage storage = Storage::kDeltas8;
    int instrument = 0, index = 0;
};

// Copies a stored name: up to the first zero byte, control characters as spaces,
// trailing spaces dropped.
void copyName(char* out, const std::uint8_t* stored, int size) {
    int n = 0;
    while (n < size && stored[n] != 0) {
        out[n] = stored[n] < 0x20 || stored[n] == 0x7F ? ' ' : static_cast<char>(stored[n]);
        ++n;
    }
    while (n > 0 && out[n - 1] == ' ') --n;
    out[n] = '\0';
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

// The one place a sample's loop is fitted to the data the sample has: a loop that
// starts beyond the data (a sample of length 0 with a loop, as trackers save emptied
// samples) keeps no loop, and a loop that ends beyond it ends with the data. The mixer
// and the guard sample rely on loopStart + loopLength <= length.
void settleLoop(XmSample* sample) {
    if (sample->loopType != kLoopNone && sample->loopLength > 0 && sample->loopStart < sample->length) {
        sample->loopLength = std::min(sample->loopLength, sample->length - sample->loopStart);
        return;
    }
    sample->loopType = kLoopNone;
    sample->loopStart = 0;
    sample->loopLength = sample->length;
}

// Parses one module from its bytes.
class XmParser {
public:
    XmParser(XmModule* module, std::span<const std::uint8_t> bytes, LoadReason* reason)
        : module_(module), in_(bytes.data(), bytes.size()), reason_(reason) {}

    // Reads everything; false with the reason on failure.
    bool load() {
        char id[xf::kIdSize] = {};
        if (!in_.bytes(id, xf::kIdSize) || std::memcmp(id, xf::kId, xf::kIdSize) != 0) return fail("not an XM module");
        module_->initialGlobalVolume = 64;
        std::uint16_t storedPatterns = 0;
        if (!readHeader(&storedPatterns)) return false;
        const bool read = module_->formatVersion >= xf::kVersion104
                              ? readPatterns(storedPatterns) && readInstruments(true)
                              // 1.02 and 1.03: instruments, patterns, then the data of every sample.
                              : readInstruments(false) && readPatterns(storedPatterns) && readPendingData();
        if (read && !ended_) readTrailer();
        return read;
    }

private:
    // Fills the reason; always returns false.
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (reason_ != nullptr) {
            va_list args;
            va_start(args, format);
            std::vsnprintf(reason_->text, sizeof reason_->text, format, args);
            va_end(args);
        }
        return false;
    }

    // Adds a warning line, while there is room for one.
    void warn(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (reason_ == nullptr || reason_->warningCount >= LoadReason::kMaxWarnings) return;
        va_list args;
        va_start(args, format);
        std::vsnprintf(reason_->warnings[reason_->warningCount++], sizeof reason_->warnings[0], format, args);
        va_end(args);
    }

    // Notes where the file ends; everything read after it is empty.
    void fileEnds(const char* where, int number, int of = 0) {
        if (ended_) return;
        ended_ = true;
        if (of > 0) {
            warn("the file ends %s %d of %d; the rest is left empty", where, number, of);
        } else {
            warn("the file ends %s %d; the rest is left empty", where, number);
        }
    }

    // Counts `bytes` against the module's memory budget; false (with the reason) when
    // the budget runs out.
    bool charge(std::uint64_t bytes) {
        if (bytes > kMaxModuleMemory - memory_) {
            return fail("the module needs more than %llu MiB of memory", static_cast<unsigned long long>(kMaxModuleMemory >> 20));
        }
        memory_ += bytes;
        return true;
    }

    // Gives `items` `count` zero-filled entries, counted against the budget.
    template <typename T>
    bool allocate(std::vector<T>& items, std::uint64_t count) {
        if (!charge(count * sizeof(T))) return false;
        items.resize(static_cast<std::size_t>(count));
        return true;
    }

    // Reads the names, version, counts and order table; refuses what the player cannot hold.
    bool readHeader(std::uint16_t* storedPatterns) {
        std::uint8_t name[xf::kTitleSize] = {};
        in_.seek(xf::kTitleOffset);
        in_.bytes(name, xf::kTitleSize);
        copyName(module_->title, name, xf::kTitleSize);
        std::uint8_t tracker[xf::kTrackerSize] = {};
        in_.seek(xf::kTrackerOffset);
        in_.bytes(tracker, xf::kTrackerSize);
        copyName(module_->trackerName, tracker, xf::kTrackerSize);
        in_.seek(xf::kVersionOffset);
        const std::uint16_t version = in_.u16();
        module_->formatVersion = version;
        if (version < xf::kVersion102) {
            return fail("XM version %X.%02X is not supported", version >> 8, version & 0xFF);
        }
        in_.seek(xf::kHeaderSizeOffset);
        const std::uint32_t headerSize = in_.u32();
        const std::uint16_t songLength = in_.u16();
        const std::uint16_t restart = in_.u16();
        const std::uint16_t channels = in_.u16();
        const std::uint16_t patterns = in_.u16();
        const std::uint16_t instruments = in_.u16();
        const std::uint16_t flags = in_.u16();
        const std::uint16_t tempo = in_.u16();
        const std::uint16_t bpm = in_.u16();
        if (in_.takeShort()) return fail("file ends inside the module header");
        in_.seek(xf::kOrderTableOffset);
        in_.bytes(module_->orders, kOrderTableSize);
        in_.takeShort();  // a short order table reads as zeros; only songLength entries count

        // The channel table holds 32 channels.
        if (channels > kMaxChannels) return fail("the module has %u channels (at most %d)", channels, kMaxChannels);
        // The order table holds 256 positions; a longer song would be read from beyond it.
        if (songLength > kOrderTableSize) {
            return fail("song length %u is longer than the order table (%d)", songLength, kOrderTableSize);
        }
        if (patterns > kMaxPatterns) return fail("the module declares %u patterns (at most %d)", patterns, kMaxPatterns);
        if (instruments > kMaxInstruments) {
            return fail("the module declares %u instruments (at most %d)", instruments, kMaxInstruments);
        }
        module_->songLength = static_cast<std::int16_t>(songLength);
        module_->restartPosition = static_cast<std::int16_t>(restart);
        module_->channelCount = static_cast<std::int16_t>(channels);
        instrumentCount_ = instruments;
        module_->flags = flags;
        // Tempo and BPM are stored as 16 bits, but only a byte of either means anything:
        // FastTracker 2 keeps tempo below 32 and BPM in 32..255. Larger values are kept as
        // they are as long as they stay positive.
        module_->defaultTempo = static_cast<std::int16_t>(std::min<std::uint16_t>(tempo, 0x7FFF));
        // A BPM of 0 would make ticks of no frames, and rendering would never advance; such
        // a file gets the format's default of 125.
        module_->defaultBpm = static_cast<std::int16_t>(bpm == 0 ? 125 : std::min<std::uint16_t>(bpm, 0x7FFF));
        *storedPatterns = patterns;
        in_.seek(std::uint64_t{xf::kHeaderSizeOffset} + headerSize);
        return true;
    }

    // Gives a pattern `rows` empty rows.
    bool emptyPattern(XmPattern& pattern, int rows) {
        pattern.rows = rows;
        return allocate(pattern.cells, std::uint64_t(rows) * module_->channelCount);
    }

    // Unpacks the cells of one pattern; a file that ends inside them leaves the rest empty.
    void unpackCells(XmPattern& pattern, int p) {
        const std::int64_t cellCount = std::int64_t{pattern.rows} * module_->channelCount;
        for (std::int64_t c = 0; c < cellCount; ++c) {
            if (in_.remaining() == 0) {
                fileEnds("inside pattern", p);
                return;
            }
            XmCell& cell = pattern.cells[c];
            const std::uint8_t b = in_.u8();
            if (b & xf::kPacked) {
                if (b & xf::kPackNote) cell.note = in_.u8();
                if (b & xf::kPackInstrument) cell.instrument = in_.u8();
                if (b & xf::kPackVolume) cell.volume = in_.u8();
                if (b & xf::kPackEffect) cell.effect = in_.u8();
                if (b & xf::kPackParameter) cell.parameter = in_.u8();
            } else {
                cell.note = b;
                cell.instrument = in_.u8();
                cell.volume = in_.u8();
                cell.effect = in_.u8();
                cell.parameter = in_.u8();
            }
            if (cell.note == xf::kNoteKeyOff) {
                cell.note = kNoteKeyOff;
            } else if (cell.note > xf::kNoteKeyOff && cell.note != kNoteKeyOff) {
                // Notes 98..254 are no key: taken as keys they would index past the
                // 96-entry keymap.
                cell.note = kNoteNone;
            }
            if (cell.instrument > kMaxInstruments) cell.instrument = 0;
        }
        if (in_.takeShort()) fileEnds("inside pattern", p);
    }

    // Unpacks the stored patterns and gives the slots the file does not store 64 empty rows.
    bool readPatterns(std::uint16_t stored) {
        int used = 0;
        for (int i = 0; i < module_->songLength; ++i) used = std::max(used, module_->orders[i] + 1);
        const int slots = std::max<int>(stored, used);
        module_->storedPatterns = stored;
        if (!allocate(module_->patterns, static_cast<std::uint64_t>(slots))) return false;
        const bool shortHeaders = module_->formatVersion == xf::kVersion102;

        for (int p = 0; p < stored; ++p) {
            XmPattern& pattern = module_->patterns[p];
            if (ended_ || in_.remaining() == 0) {
                fileEnds("before pattern", p);
                if (!emptyPattern(pattern, xf::kDefaultRows)) return false;
                continue;
            }
            in_.u32();  // header size: the header is taken to be 9 bytes (8 in 1.02)
            in_.u8();   // packing type
            const int rows = shortHeaders ? in_.u8() + 1 : in_.u16();
            const std::uint16_t packedSize = in_.u16();
            if (in_.takeShort()) {
                fileEnds("inside pattern", p);
                if (!emptyPattern(pattern, xf::kDefaultRows)) return false;
                continue;
            }
            if (rows > xf::kMaxRows) return fail("pattern %d has %d rows (at most %d)", p, rows, xf::kMaxRows);
            if (!emptyPattern(pattern, rows)) return false;
            if (packedSize != 0 && !pattern.cells.empty()) unpackCells(pattern, p);  // size 0: an empty pattern
        }
        for (int p = stored; p < slots; ++p) {
            if (!emptyPattern(module_->patterns[p], xf::kDefaultRows)) return false;
        }
        return true;
    }

    // Reads 12 envelope points; values above 64 are taken as 64 (a larger value would
    // overflow the 16.16 slope of a segment).
    void readEnvelope(EnvelopePoint* points) {
        for (int i = 0; i < kEnvelopePoints; ++i) {
            points[i].x = in_.u16();
            points[i].y = std::min<std::uint16_t>(in_.u16(), 64);
        }
    }

    // Reads the instrument header fields after the sample count.
    void readInstrumentFields(XmInstrument& instrument, std::int64_t start) {
        in_.seek(start + xf::kKeymapOffset);
        in_.bytes(instrument.keymap, kKeymapSize);
        readEnvelope(instrument.volumeEnvelope);
        readEnvelope(instrument.panningEnvelope);
        instrument.volumePoints = in_.u8();
        instrument.panningPoints = in_.u8();
        instrument.volumeSustain = in_.u8();
        instrument.volumeLoopStart = in_.u8();
        instrument.volumeLoopEnd = in_.u8();
        instrument.panningSustain = in_.u8();
        instrument.panningLoopStart = in_.u8();
        instrument.panningLoopEnd = in_.u8();
        instrument.volumeType = in_.u8();
        instrument.panningType = in_.u8();
        instrument.vibratoType = in_.u8();
        instrument.vibratoSweep = in_.u8();
        instrument.vibratoDepth = in_.u8();
        instrument.vibratoRate = in_.u8();
        // Doubled; a value of 32768 or more saturates instead of wrapping to a fade-out
        // that would never end.
        instrument.fadeout = static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t{in_.u16()} * 2, 0xFFFF));
        sanitizeEnvelope(&instrument.volumePoints, &instrument.volumeType, &instrument.volumeSustain,
                         &instrument.volumeLoopStart, &instrument.volumeLoopEnd);
        sanitizeEnvelope(&instrument.panningPoints, &instrument.panningType, &instrument.panningSustain,
                         &instrument.panningLoopStart, &instrument.panningLoopEnd);
    }

    // Reads one 40-byte sample header.
    SampleHeader readSampleHeader() {
        SampleHeader h;
        h.length = in_.u32();
        h.loopStart = in_.u32();
        h.loopLength = in_.u32();
        h.volume = in_.u8();
        h.finetune = static_cast<std::int8_t>(in_.u8());
        h.type = in_.u8();
        h.panning = in_.u8();
        h.relativeNote = static_cast<std::int8_t>(in_.u8());
        h.reserved = in_.u8();
        in_.skip(xf::kSampleNameSize);
        return h;
    }

    // How a header's sample is stored: ModPlug packs only 8-bit samples as ADPCM.
    static Storage storageOf(const SampleHeader& h) {
        if (h.type & xf::kSample16Bit) return Storage::kDeltas16;
        return h.reserved == xf::kAdpcmMarker ? Storage::kAdpcm : Storage::kDeltas8;
    }

    // The bytes a sample's data takes in the file.
    static std::uint64_t storedBytes(const SampleHeader& h) {
        if (storageOf(h) != Storage::kAdpcm) return h.length;
        return h.length == 0 ? 0 : xf::adpcmBytes(h.length);
    }

    // The samples of an instrument that the module keeps, in file order: all of them
    // when they fit the 16 slots a keymap can name. Trackers that allow more save
    // instruments whose keymap names samples beyond 16 (and often many empty ones):
    // then the samples the keymap names are kept, those with data first, and the
    // keymap is renumbered to the kept slots.
    std::vector<int> keptSamples(XmInstrument& instrument, const std::vector<SampleHeader>& headers, int number) {
        const int count = static_cast<int>(headers.size());
        std::vector<int> kept;
        if (count <= kMaxSamplesPerInstrument) {
            for (int s = 0; s < count; ++s) kept.push_back(s);
            return kept;
        }
        std::vector<bool> named(count, false);
        for (std::uint8_t slot : instrument.keymap) {
            if (slot < count) named[slot] = true;
        }
        int withData = 0, dropped = 0;
        for (int pass = 0; pass < 2; ++pass) {
            for (int s = 0; s < count; ++s) {
                if (!named[s] || (headers[s].length > 0) != (pass == 0)) continue;
                if (pass == 0) ++withData;
                if (static_cast<int>(kept.size()) < kMaxSamplesPerInstrument) {
                    kept.push_back(s);
                } else if (pass == 0) {
                    ++dropped;
                }
            }
        }
        std::sort(kept.begin(), kept.end());
        std::vector<std::uint8_t> slotOf(count, 0xFF);  // 0xFF: no sample (the empty one)
        for (std::size_t k = 0; k < kept.size(); ++k) slotOf[kept[k]] = static_cast<std::uint8_t>(k);
        for (std::uint8_t& slot : instrument.keymap) slot = slot < count ? slotOf[slot] : 0xFF;
        if (dropped > 0) {
            warn("instrument %d: its keymap names %d samples with data, more than %d; %d are left out", number, withData,
                 kMaxSamplesPerInstrument, dropped);
        }
        return kept;
    }

    // Fills a sample record from its header, its loop settled. The data its length
    // declares is counted against the memory budget here, whatever the file holds of
    // it, so that a file cut short loads exactly when the whole file would; what is
    // allocated is what the file holds (decode). False when the budget runs out.
    bool makeSample(const SampleHeader& h, XmSample* sample) {
        if (!charge(sizeof(XmSample))) return false;
        std::uint32_t length = h.length, loopStart = h.loopStart, loopLength = h.loopLength;
        sample->loopType = kLoopNone;
        if (h.type & xf::kSampleLoopForward) sample->loopType = kLoopForward;
        if (h.type & xf::kSampleLoopPingPong) sample->loopType = kLoopPingPong;
        if (storageOf(h) == Storage::kDeltas16) {
            // Lengths are stored in bytes; an odd byte count loses its last byte.
            length /= 2;
            loopStart /= 2;
            loopLength /= 2;
        }
        sample->bits = 16;
        sample->length = length;
        sample->loopStart = loopStart;
        sample->loopLength = loopLength;
        settleLoop(sample);
        sample->volume = std::min<std::uint8_t>(h.volume, 64);
        sample->finetune = h.finetune;
        sample->panning = h.panning;
        sample->relativeNote = h.relativeNote;
        return length == 0 || charge((std::uint64_t{length} + kSampleGuardFrames) * sizeof(std::int16_t));
    }

    // Reads one instrument with its sample headers; the sample data goes to the pending list.
    bool readInstrument(XmInstrument& instrument, int i) {
        const int number = i + 1;
        const std::int64_t start = static_cast<std::int64_t>(in_.position());
        if (ended_ || in_.remaining() == 0) {
            fileEnds("before instrument", number, instrumentCount_);
            return true;
        }
        const std::uint32_t headerSize = in_.u32();
        std::uint8_t name[xf::kInstrumentNameSize] = {};
        in_.bytes(name, xf::kInstrumentNameSize);
        copyName(instrument.name, name, xf::kInstrumentNameSize);
        in_.u8();  // type
        const std::uint16_t sampleCount = in_.u16();
        if (sampleCount == 0) {
            // A header size smaller than what was read would send the next read backwards.
            in_.seek(start + std::max<std::int64_t>(headerSize, xf::kInstrumentHeaderEmpty));
            if (in_.takeShort() || in_.position() < static_cast<std::size_t>(start) + std::max(headerSize, xf::kInstrumentHeaderEmpty)) {
                fileEnds("inside instrument", number, instrumentCount_);
            }
            return true;
        }
        readInstrumentFields(instrument, start);
        in_.seek(start + std::max<std::int64_t>(headerSize, xf::kInstrumentHeaderUsed));
        if (in_.takeShort()) {
            // Without its whole header the instrument is not playable: it stays empty.
            char keptName[sizeof instrument.name];
            std::memcpy(keptName, instrument.name, sizeof keptName);
            instrument = XmInstrument{};
            std::memcpy(instrument.name, keptName, sizeof keptName);
            fileEnds("inside instrument", number, instrumentCount_);
            return true;
        }

        std::vector<SampleHeader> headers;
        for (int s = 0; s < sampleCount; ++s) {
            const SampleHeader h = readSampleHeader();
            if (in_.takeShort()) {
                fileEnds("inside instrument", number, instrumentCount_);
                break;
            }
            headers.push_back(h);
        }
        const std::vector<int> kept = keptSamples(instrument, headers, number);
        instrument.samples.resize(kept.size());  // never resized again: the pending list points into it
        std::size_t next = 0;
        for (int s = 0; s < static_cast<int>(headers.size()); ++s) {
            PendingData pending{nullptr, storedBytes(headers[s]), storageOf(headers[s]), number, s + 1};
            if (next < kept.size() && kept[next] == s) {
                pending.sample = &instrument.samples[next++];
                if (!makeSample(headers[s], pending.sample)) return false;
            }
            pending_.push_back(pending);
        }
        return true;
    }

    // Reads every instrument; with `withData` each one's sample data follows it (1.04).
    bool readInstruments(bool withData) {
        const int count = instrumentCount_;
        if (!allocate(module_->instruments, static_cast<std::uint64_t>(count))) return false;
        for (int i = 0; i < count; ++i) {
            if (!readInstrument(module_->instruments[i], i)) return false;
            if (withData && !readPendingData()) return false;
        }
        return true;
    }

    // The frames of a sample that `available` stored bytes hold, at most its length.
    static std::uint64_t framesHeld(const PendingData& pending, std::uint64_t available) {
        std::uint64_t frames = 0;
        switch (pending.storage) {
            case Storage::kDeltas8: frames = available; break;
            case Storage::kDeltas16: frames = available / 2; break;
            case Storage::kAdpcm: frames = available < xf::kAdpcmTableSize ? 0 : (available - xf::kAdpcmTableSize) * 2; break;
        }
        return std::min<std::uint64_t>(frames, pending.sample->length);
    }

    // Decodes the stored bytes of one sample into its 16-bit data: the frames the file
    // holds, then the guard entries. The frames the file lacks are silence that takes no
    // memory (the mixer plays them as zeros; see storedFrames in xm_module.h).
    void decode(const PendingData& pending, const std::uint8_t* bytes, std::uint64_t available) {
        XmSample* sample = pending.sample;
        const std::uint64_t n = framesHeld(pending, available);
        sample->data.resize(static_cast<std::size_t>(n) + kSampleGuardFrames);  // counted by makeSample
        std::int16_t* data = sample->data.data();
        std::uint16_t sum = 0;  // the running delta sum wraps at 16 bits
        switch (pending.storage) {
            case Storage::kDeltas8: {
                for (std::uint64_t k = 0; k < n; ++k) {
                    sum = static_cast<std::uint16_t>(sum + (bytes[k] << 8));
                    data[k] = static_cast<std::int16_t>(sum);
                }
                break;
            }
            case Storage::kDeltas16: {
                for (std::uint64_t k = 0; k < n; ++k) {
                    sum = static_cast<std::uint16_t>(sum + (bytes[2 * k] | bytes[2 * k + 1] << 8));
                    data[k] = static_cast<std::int16_t>(sum);
                }
                break;
            }
            case Storage::kAdpcm: {
                const std::uint8_t* table = bytes;
                const std::uint8_t* nibbles = bytes + xf::kAdpcmTableSize;
                for (std::uint64_t k = 0; k < n; ++k) {
                    const std::uint8_t nibble = (k & 1) ? nibbles[k / 2] >> 4 : nibbles[k / 2] & 0x0F;
                    sum = static_cast<std::uint16_t>(sum + (table[nibble] << 8));  // 8-bit deltas, as kDeltas8
                    data[k] = static_cast<std::int16_t>(sum);
                }
                break;
            }
        }
        // The guard sample at the play end lets the interpolation read one past the last
        // sample played: the turning point of a ping-pong loop, or the loop's first
        // sample. A play end beyond the data held has silence before it, and the mixer
        // finds its guard value itself.
        const std::uint64_t end = playEnd(*sample);
        if (end > n) return;
        if (sample->loopType == kLoopPingPong) {
            data[end] = data[end - 1];
        } else if (sample->loopType == kLoopForward) {
            data[end] = data[sample->loopStart];
        }
    }

    // Reads the data of every pending sample, in order.
    bool readPendingData() {
        for (const PendingData& pending : pending_) {
            const std::uint64_t available = std::min<std::uint64_t>(pending.storedBytes, in_.remaining());
            if (pending.sample != nullptr && pending.sample->length > 0) decode(pending, in_.here(), available);
            if (available < pending.storedBytes && !ended_) {
                ended_ = true;
                warn("the file ends inside the data of sample %d of instrument %d; the rest is left empty", pending.index,
                     pending.instrument);
            }
            in_.skip(static_cast<std::size_t>(available));
        }
        pending_.clear();
        return true;
    }

    // Notes what follows the last sample: its size, and the mix mode of a ModPlug song
    // block ("STPM" and then fields of a four-byte name, a 16-bit size and the value).
    void readTrailer() {
        const std::size_t size = in_.remaining();
        module_->bytesAfterSamples = static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX));
        const std::uint8_t* bytes = in_.here();
        const std::uint8_t* const end = bytes + size;
        const std::uint8_t* at = std::search(bytes, end, xf::kModplugSongBlock, xf::kModplugSongBlock + 4);
        if (at == end) return;
        for (at += 4; end - at >= 6;) {
            const std::size_t fieldSize = at[4] | at[5] << 8;
            const std::uint8_t* value = at + 6;
            if (fieldSize > static_cast<std::size_t>(end - value)) return;
            if (fieldSize >= 1 && std::memcmp(at, xf::kModplugMixMode, 4) == 0) module_->modplugMixMode = value[0];
            at = value + fieldSize;
        }
    }

    XmModule* module_;
    ByteReader in_;
    LoadReason* reason_;
    std::uint64_t memory_ = 0;   // bytes allocated for the module so far
    bool ended_ = false;         // the file has ended: everything after is empty
    int instrumentCount_ = 0;    // as the header declares
    std::vector<PendingData> pending_;
};

// Why a file over kMaxFileBytes is refused.
void tooLarge(LoadReason* reason) {
    if (reason == nullptr) return;
    std::snprintf(reason->text, sizeof reason->text, "the file is larger than %llu MiB, the most a module may have",
                  static_cast<unsigned long long>(kMaxFileBytes >> 20));
}

}  // namespace

// Parses the bytes into a new module.
std::shared_ptr<const XmModule> loadXm(std::span<const std::uint8_t> bytes, LoadReason* reason) {
    if (bytes.size() > kMaxFileBytes) {
        tooLarge(reason);
        return nullptr;
    }
    try {
        auto module = std::make_shared<XmModule>();
        XmParser parser(module.get(), bytes, reason);
        if (!parser.load()) return nullptr;
        return module;
    } catch (const std::bad_alloc&) {
        // Within the budget, but more than the system gives.
        if (reason != nullptr) std::snprintf(reason->text, sizeof reason->text, "out of memory");
        return nullptr;
    }
}

// Reads the file whole, then parses it.
std::shared_ptr<const XmModule> loadXmFile(const char* path, LoadReason* reason) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    switch (readFileAtMost(path, kMaxFileBytes, &bytes, &error)) {
    case ReadResult::kRead: return loadXm(bytes, reason);
    case ReadResult::kTooLarge: tooLarge(reason); return nullptr;
    case ReadResult::kFailed: break;
    }
    if (reason != nullptr) std::snprintf(reason->text, sizeof reason->text, "%s", error.c_str());
    return nullptr;
}

}  // namespace music
