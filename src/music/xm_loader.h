// XM module loader: reads a FastTracker 2 Extended Module into an XmPlayer.
//
// The whole file arrives as bytes (through a Stream, xm_file.h, or from memory) and is
// parsed with the bounded ByteReader along the layout of xm_format.h: header and order
// table, every pattern unpacked to five-byte cells, every instrument with its
// envelopes, every sample decoded to signed 16-bit PCM with a guard sample at its play
// end. Formats 1.02, 1.03 and 1.04 are read, and ModPlug's 4-bit ADPCM samples.
// Demo thread at start-up, or any single thread of a tool.
//
// A file cut short still loads: what it lacks is empty (rows without notes, silent
// sample data, instruments without samples), and a warning says where it ended. Files
// the player cannot hold are refused with a one-line reason (a version before 1.02, more
// than 32 channels, counts beyond the format, a module needing more than
// kMaxModuleMemory). Every sample loop is kept inside the data its sample has.
#pragma once

#include <cstddef>
#include <cstdint>

#include "music/xm_file.h"
#include "music/xm_module.h"

namespace music {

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

// Reads the module from `stream` into the zero-filled `player`. False on failure, with
// the reason in `reason` when given; what was built so far stays for freePlayer.
bool loadXm(XmPlayer* player, Stream* stream, LoadReason* reason = nullptr);

// Loads the file `fileName` through the installed file callbacks; null when the file
// cannot be opened or is not a module this loader reads.
XmPlayer* createPlayer(const char* fileName, LoadReason* reason = nullptr);

// Loads a module held in memory (tests and tools); null on failure.
XmPlayer* createPlayerFromMemory(const std::uint8_t* data, std::size_t size, LoadReason* reason = nullptr);

// Stops the player if it is the one playing, then releases everything it owns and the
// player itself. False for no player.
bool freePlayer(XmPlayer* player);

}  // namespace music
