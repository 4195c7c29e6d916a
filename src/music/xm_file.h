// Memory files and the loader's stream.
//
// The loader never touches the file system itself: it reads through a process-wide table
// of five file callbacks (open, close, read, seek, tell) that the program installs once,
// before the wave device is opened. The installed callbacks read the whole file into a
// MemoryFile and serve every later read, seek and position query from memory; a read
// never goes past the end of the data, and a short read leaves the rest of the
// destination as it was. Tests and tools can also open a stream over bytes they hold.
// No file larger than kMaxFileBytes is read: a size the system knows is checked before
// reading, and reading a device or pipe stops as soon as it passes the limit.
// Demo thread (start-up) or any single thread of a tool; the table is not locked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace music {

// A whole file held in memory. Owned by whoever opened it; close releases it.
// The most bytes a module file may have. The largest modules trackers write hold a few
// megabytes of samples; anything near this is not a module, and reading it would only
// use up memory (reading /dev/zero would never end).
constexpr std::int64_t kMaxFileBytes = std::int64_t{64} << 20;

struct MemoryFile {
    std::int32_t size = 0;
    std::int32_t position = 0;
    std::uint8_t* data = nullptr;  // size bytes (may be null when size is 0)
};

using FileOpen = void* (*)(const char* name);
using FileClose = void (*)(void* handle);
using FileRead = std::int32_t (*)(void* destination, std::int32_t count, void* handle);
using FileSeek = void (*)(void* handle, std::int32_t offset, std::int32_t origin);
using FileTell = std::int32_t (*)(void* handle);

// Origins of a seek.
constexpr std::int32_t kSeekSet = 0;
constexpr std::int32_t kSeekCurrent = 1;
constexpr std::int32_t kSeekEnd = 2;

struct FileCallbacks {
    FileOpen open = nullptr;
    FileClose close = nullptr;
    FileRead read = nullptr;
    FileSeek seek = nullptr;
    FileTell tell = nullptr;
};

// Installs the table when all five are given; otherwise clears all five.
void setFileCallbacks(FileOpen open, FileClose close, FileRead read, FileSeek seek, FileTell tell);
// True while all five callbacks are installed.
bool fileCallbacksInstalled();
// The installed table (all null when none is).
const FileCallbacks& fileCallbacks();

// The memory-file callbacks. memoryFileOpen refuses files over kMaxFileBytes.
void* memoryFileOpen(const char* name);
void memoryFileClose(void* handle);
std::int32_t memoryFileRead(void* destination, std::int32_t count, void* handle);
void memoryFileSeek(void* handle, std::int32_t offset, std::int32_t origin);
std::int32_t memoryFileTell(void* handle);
// setFileCallbacks with the five memory-file callbacks.
void installMemoryFileCallbacks();
// Why the last memoryFileOpen on this thread gave null, as one line ("" after a success).
const char* memoryFileOpenFailure();

// A MemoryFile holding a copy of `size` bytes; null when they do not fit in 31 bits.
MemoryFile* memoryFileFromBytes(const std::uint8_t* data, std::size_t size);

// The loader's handle on an open file, with the callbacks that serve it.
struct Stream {
    FileCallbacks callbacks;
    void* handle = nullptr;
};

// Opens `name` through the installed callbacks; null when none are installed or open fails.
Stream* openStream(const char* name);
// A stream over a copy of `size` bytes in memory, served by the memory-file callbacks
// whatever table is installed; null when the bytes do not fit in 31 bits.
Stream* openMemoryStream(const std::uint8_t* data, std::size_t size);
// The MemoryFile behind a stream served by the memory-file callbacks; null for any other.
const MemoryFile* streamMemoryFile(const Stream* stream);
// Closes the file and releases the stream; nothing for null.
void closeStream(Stream* stream);
// These forward to the stream's callbacks; each returns 0 and does nothing without a stream.
std::int32_t streamRead(void* destination, std::int32_t count, Stream* stream);
std::int32_t streamSeek(Stream* stream, std::int32_t offset, std::int32_t origin);
std::int32_t streamTell(Stream* stream);

}  // namespace music
