// Memory files and the loader's stream (see xm_file.h).
#include "music/xm_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace music {

namespace {
FileCallbacks installed;
// Why the last memoryFileOpen on this thread failed (like errno, per thread).
thread_local char openFailure[128] = "";

constexpr FileCallbacks kMemoryCallbacks{memoryFileOpen, memoryFileClose, memoryFileRead,
                                         memoryFileSeek, memoryFileTell};
}  // namespace

// Installs all five callbacks, or clears all five when any is missing.
void setFileCallbacks(FileOpen open, FileClose close, FileRead read, FileSeek seek, FileTell tell) {
    if (open && close && read && seek && tell) {
        installed = FileCallbacks{open, close, read, seek, tell};
    } else {
        installed = FileCallbacks{};
    }
}

// True while the table is complete.
bool fileCallbacksInstalled() {
    return installed.open && installed.close && installed.read && installed.seek && installed.tell;
}

// The installed table.
const FileCallbacks& fileCallbacks() { return installed; }

namespace {
// Records why memoryFileOpen fails; always returns null.
void* openFailed(const char* format, const char* detail) {
    std::snprintf(openFailure, sizeof openFailure, format, detail);
    return nullptr;
}

// The refusal of a file over the limit.
void* tooLarge() {
    std::snprintf(openFailure, sizeof openFailure, "the file is larger than %lld MiB, the most a module may have",
                  static_cast<long long>(kMaxFileBytes >> 20));
    return nullptr;
}
}  // namespace

// Reads the whole file `name` into a new MemoryFile at position 0; null on failure, with
// the reason kept for memoryFileOpenFailure.
void* memoryFileOpen(const char* name) {
    openFailure[0] = '\0';
    if (name == nullptr) return openFailed("%s", "no file name");
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return openFailed("cannot read the file: %s", std::strerror(errno));
    static_assert(kMaxFileBytes < std::numeric_limits<std::int32_t>::max(), "positions are 32-bit");
    constexpr std::size_t kLimit = static_cast<std::size_t>(kMaxFileBytes);
    constexpr std::size_t kFirstRead = 64 * 1024;
    std::size_t capacity = kFirstRead;
    std::size_t size = 0;
    auto* data = static_cast<std::uint8_t*>(std::malloc(capacity));
    // Releases what was opened; a null format means the file is over the limit.
    auto fail = [&](const char* format, const char* detail) {
        std::free(data);
        std::fclose(file);
        return format != nullptr ? openFailed(format, detail) : tooLarge();
    };
    if (data == nullptr) return fail("%s", "out of memory");
    bool sized = false;
    for (;;) {
        size += std::fread(data + size, 1, capacity - size, file);
        if (std::ferror(file)) return fail("cannot read the file: %s", std::strerror(errno != 0 ? errno : EIO));
        if (size > kLimit) return fail(nullptr, nullptr);
        if (std::feof(file)) break;
        if (!sized) {
            // A size the file system knows is checked before the rest is read: a 3 GB
            // file is refused at once. Devices and pipes report none (or 0) and are read
            // until they pass the limit.
            sized = true;
            const long here = std::ftell(file);
            if (here >= 0 && std::fseek(file, 0, SEEK_END) == 0) {
                const long end = std::ftell(file);
                if (std::fseek(file, here, SEEK_SET) != 0) return fail("cannot read the file: %s", std::strerror(errno));
                if (end > 0 && static_cast<std::uint64_t>(end) > kLimit) return fail(nullptr, nullptr);
                if (end > here) capacity = std::max(capacity, static_cast<std::size_t>(end) + 1);
            }
        }
        if (size == capacity) capacity = std::min(capacity * 2, kLimit + 1);
        auto* grown = static_cast<std::uint8_t*>(std::realloc(data, capacity));
        if (grown == nullptr) return fail("%s", "out of memory");
        data = grown;
    }
    std::fclose(file);
    // Give back what the growing left unused.
    if (size < capacity) {
        if (auto* fitted = static_cast<std::uint8_t*>(std::realloc(data, std::max<std::size_t>(size, 1)))) data = fitted;
    }
    auto* memory = static_cast<MemoryFile*>(std::calloc(1, sizeof(MemoryFile)));
    if (memory == nullptr) {
        std::free(data);
        return openFailed("%s", "out of memory");
    }
    memory->size = static_cast<std::int32_t>(size);
    memory->position = 0;
    memory->data = data;
    return memory;
}

// Why the last open on this thread failed.
const char* memoryFileOpenFailure() { return openFailure; }

// Releases the data and the record.
void memoryFileClose(void* handle) {
    auto* memory = static_cast<MemoryFile*>(handle);
    if (memory == nullptr) return;
    std::free(memory->data);
    std::free(memory);
}

// Copies up to `count` bytes from the position; never past the end of the data.
std::int32_t memoryFileRead(void* destination, std::int32_t count, void* handle) {
    auto* memory = static_cast<MemoryFile*>(handle);
    if (memory == nullptr || destination == nullptr || count <= 0) return 0;
    std::int64_t available = std::int64_t{memory->size} - memory->position;
    if (available <= 0) return 0;
    if (count > available) count = static_cast<std::int32_t>(available);
    std::memcpy(destination, memory->data + memory->position, static_cast<std::size_t>(count));
    memory->position += count;
    return count;
}

// Moves the position: from the start, from the current position, or to the end.
// The result is kept within 0..size: a position outside the data could never be read.
void memoryFileSeek(void* handle, std::int32_t offset, std::int32_t origin) {
    auto* memory = static_cast<MemoryFile*>(handle);
    if (memory == nullptr) return;
    std::int64_t position = memory->position;
    switch (origin) {
        case kSeekSet: position = offset; break;
        case kSeekCurrent: position += offset; break;
        case kSeekEnd: position = memory->size; break;
        default: return;
    }
    if (position > memory->size) position = memory->size;
    if (position < 0) position = 0;
    memory->position = static_cast<std::int32_t>(position);
}

// The current position.
std::int32_t memoryFileTell(void* handle) {
    auto* memory = static_cast<MemoryFile*>(handle);
    return memory != nullptr ? memory->position : 0;
}

// Installs the five memory-file callbacks.
void installMemoryFileCallbacks() {
    setFileCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek, memoryFileTell);
}

// A MemoryFile over a copy of the given bytes.
MemoryFile* memoryFileFromBytes(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return nullptr;
    if (size > 0 && data == nullptr) return nullptr;
    auto* memory = static_cast<MemoryFile*>(std::calloc(1, sizeof(MemoryFile)));
    if (memory == nullptr) return nullptr;
    if (size > 0) {
        memory->data = static_cast<std::uint8_t*>(std::malloc(size));
        if (memory->data == nullptr) {
            std::free(memory);
            return nullptr;
        }
        std::memcpy(memory->data, data, size);
    }
    memory->size = static_cast<std::int32_t>(size);
    return memory;
}

// Opens a stream through the installed callbacks.
Stream* openStream(const char* name) {
    if (!fileCallbacksInstalled()) return nullptr;
    void* handle = installed.open(name);
    if (handle == nullptr) return nullptr;
    auto* stream = new Stream;
    stream->callbacks = installed;
    stream->handle = handle;
    return stream;
}

// Opens a stream over bytes in memory.
Stream* openMemoryStream(const std::uint8_t* data, std::size_t size) {
    MemoryFile* memory = memoryFileFromBytes(data, size);
    if (memory == nullptr) return nullptr;
    auto* stream = new Stream;
    stream->callbacks = kMemoryCallbacks;
    stream->handle = memory;
    return stream;
}

// The memory file behind a stream, when memory-file callbacks serve it.
const MemoryFile* streamMemoryFile(const Stream* stream) {
    if (stream == nullptr || stream->callbacks.read != memoryFileRead) return nullptr;
    return static_cast<const MemoryFile*>(stream->handle);
}

// Closes the file and releases the stream.
void closeStream(Stream* stream) {
    if (stream == nullptr) return;
    stream->callbacks.close(stream->handle);
    delete stream;
}

// Forwards a read.
std::int32_t streamRead(void* destination, std::int32_t count, Stream* stream) {
    if (stream == nullptr) return 0;
    return stream->callbacks.read(destination, count, stream->handle);
}

// Forwards a seek.
std::int32_t streamSeek(Stream* stream, std::int32_t offset, std::int32_t origin) {
    if (stream == nullptr) return 0;
    stream->callbacks.seek(stream->handle, offset, origin);
    return 0;
}

// Forwards a position query.
std::int32_t streamTell(Stream* stream) {
    if (stream == nullptr) return 0;
    return stream->callbacks.tell(stream->handle);
}

}  // namespace music
