// A bounded read of a whole file into memory: the one way the music code takes bytes
// from the file system (the tune the show unpacks, the modules xmrender plays).
//
// A size the file system knows is checked before anything is read, so a 3 GB file is
// refused at once; a device or a pipe, which reports none, is read until it passes the
// limit (reading /dev/zero ends). Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace music {

enum class ReadResult {
    kRead,      // the whole file is in `bytes`
    kTooLarge,  // the file holds more than the limit
    kFailed,    // it cannot be opened or read, or memory ran out: `error` says why
};

// Reads all of `path` into `bytes` when it holds at most `maxBytes` bytes.
ReadResult readFileAtMost(const char* path, std::size_t maxBytes, std::vector<std::uint8_t>* bytes, std::string* error);

}  // namespace music
