// Memory files and the loader's stream (see xm_file.h).
#include "music/xm_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace music {

namespace {
FileCallbacks installed;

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

// Reads the whole file `name` into a new MemoryFile at position 0; null on failure.
void* memoryFileOpen(const char* name) {
    if (name == nullptr) return nullptr;
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return nullptr;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    // The positions are 32-bit: a file of 2 GiB or more cannot be served.
    if (size < 0 || size > std::numeric_limits<std::int32_t>::max() || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return nullptr;
    }
    auto* memory = static_cast<MemoryFile*>(std::calloc(1, sizeof(MemoryFile)));
    std::uint8_t* data = size > 0 ? static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(size), 1)) : nullptr;
    if (memory == nullptr || (size > 0 && data == nullptr)) {
        std::free(memory);
        std::free(data);
        std::fclose(file);
        return nullptr;
    }
    // A short read (the file shrank meanwhile) leaves zeros, as any short read does.
    if (size > 0) (void)std::fread(data, 1, static_cast<std::size_t>(size), file);
    std::fclose(file);
    memory->size = static_cast<std::int32_t>(size);
    memory->position = 0;
    memory->data = data;
    return memory;
}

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
