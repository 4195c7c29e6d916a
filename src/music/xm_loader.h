// XM module loader: reads a FastTracker 2 Extended Module (format 1.04) into an XmPlayer.
//
// The whole module is read at once through a Stream (xm_file.h): header and order table,
// every pattern unpacked to five-byte cells, every instrument with its envelopes, every
// sample delta-decoded to signed 16-bit PCM with a guard sample at its play end. A load
// that fails says why in a LoadReason ("not an XM module", "instrument 3 has 17
// samples", "file ends inside pattern 5", ...), while the player-level results stay the
// plain ones (false, null). Demo thread at start-up, or any single thread of a tool.
//
// Files in the wild that this layout cannot read are refused rather than misread:
// versions before 1.04, more than 32 channels, counts beyond what the format allows or
// the file can hold, samples stored in a packed form. Data the file ends before is
// zero (missing instruments are empty, a cut sample is shortened); a file that ends
// inside its pattern data is refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "music/xm_file.h"
#include "music/xm_module.h"

namespace music {

// Why a load failed, as one line a caller can print.
struct LoadReason {
    char text[160] = "";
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
