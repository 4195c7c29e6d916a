// XM module loader: reads a FastTracker 2 Extended Module into a read-only XmModule.
//
// The whole file arrives as bytes (loadXm), or is read whole from a file first, at most
// kMaxFileBytes of it (loadXmFile). The bytes are parsed with the bounded ByteReader
// along the layout of xm_format.h: header and order table, every pattern unpacked to
// five-byte cells, every instrument with its envelopes, every sample decoded to signed
// 16-bit PCM with a guard sample at its play end. Formats 1.02, 1.03 and 1.04 are read,
// and ModPlug's 4-bit ADPCM samples. Any thread; nothing is shared between loads.
//
// A file cut short still loads: what it lacks is empty (rows without notes, silent
// sample data, instruments without samples), and a warning says where it ended. Files
// the player cannot hold are refused with a one-line reason (a version before 1.02, more
// than 32 channels, counts beyond the format, a module needing more than
// kMaxModuleMemory). Every sample loop is kept inside the data its sample has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "music/xm_module.h"

namespace music {

// The most bytes a module file may have. The largest modules trackers write hold a few
// megabytes of samples; anything near this is not a module, and reading it would only
// use up memory (reading /dev/zero would never end).
constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;

// The most memory a module's patterns and samples may take once loaded. A module from
// a file within kMaxFileBytes needs far less unless its length fields lie.
constexpr std::uint64_t kMaxModuleMemory = std::uint64_t{256} << 20;

// Why a load failed, as one line a caller can print, and what a load that succeeded had
// to work around (a file cut short, samples a keymap cannot reach), one line each.
struct LoadReason {
    static constexpr int kMaxWarnings = 4;
    char text[160] = "";
    char warnings[kMaxWarnings][160] = {};
    int warningCount = 0;
};

// The module held in `bytes`; null when they are not a module this loader reads, with
// the reason in `reason` when given.
std::shared_ptr<const XmModule> loadXm(std::span<const std::uint8_t> bytes, LoadReason* reason = nullptr);

// The module in the file `path`, read whole (at most kMaxFileBytes); null when the file
// cannot be read or holds no module this loader reads.
std::shared_ptr<const XmModule> loadXmFile(const char* path, LoadReason* reason = nullptr);

}  // namespace music
