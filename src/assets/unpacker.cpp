// Resource unpacker and cleaner: resource bytes -> a file of the same name -> deleted.
//
// Demo thread, start-up only. The file is written with one block write; a failure keeps
// the system's reason (errno) so that the caller can tell the user what went wrong.
#include "assets/unpacker.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "assets/resource_store.h"
#include "gfx/logger.h"

namespace {

// The reason of the last failure; a fixed buffer, since strerror's text may be
// overwritten by the next call into the C library.
char failureReason[256] = "";

// Records why unpacking failed: the text of `error` when it is a system error, `what`
// otherwise.
void setFailure(int error, const char* what) {
    const char* text = error != 0 ? std::strerror(error) : what;
    std::snprintf(failureReason, sizeof failureReason, "%s", text);
}

}  // namespace

bool unpackResource(platform::InstanceHandle module, const char* name) {
    failureReason[0] = '\0';
    if (name == nullptr) {
        setFailure(0, "no resource name");
        return false;
    }
    const ResourceType type = resourceTypeOf(name);
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    if (!findResource(module, name, type, &data, &size)) {
        logPrint(logFile, "ressource-unpacker: could not find resource %s", name);
        setFailure(0, "no such resource in the program");
        return false;
    }
    // The store hands out its bytes directly, so loading cannot fail; a block without
    // memory behind it is what a failed lock would be.
    if (data == nullptr) {
        logPrint(logFile, "ressource-unpacker: could not lock memory for resource %s", name);
        setFailure(0, "the resource has no data");
        return false;
    }
    if (size == 0) {
        logPrint(logFile, "ressource-unpacker: could not get the size of resource %s", name);
        setFailure(0, "the resource is empty");
        return false;
    }

    errno = 0;
    std::FILE* file = std::fopen(name, "wb");  // created, or an existing one truncated
    if (file == nullptr) {
        const int error = errno != 0 ? errno : EIO;
        logPrint(logFile, "ressource-unpacker: could not create %s", name);
        setFailure(error, nullptr);
        return false;
    }
    errno = 0;
    const bool written = std::fwrite(data, 1, size, file) == size;
    int error = errno;
    // A full disk often shows only when the buffered tail is flushed at close, so the
    // close counts as part of the write.
    errno = 0;
    const bool closed = std::fclose(file) == 0;
    if (error == 0) error = errno;
    if (!written || !closed) {
        logPrint(logFile, "ressource-unpacker: could not write to %s", name);
        setFailure(error != 0 ? error : EIO, nullptr);
        return false;
    }
    return true;
}

bool readUnpacked(const char* name, std::size_t limit, std::vector<std::uint8_t>* bytes) {
    bytes->clear();
    if (name == nullptr) return false;
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return false;
    // Read in blocks rather than by the file's reported size: the buffer grows with what
    // is really there and never past the limit.
    constexpr std::size_t kBlock = 64 * 1024;
    while (bytes->size() < limit) {
        const std::size_t have = bytes->size();
        const std::size_t want = std::min(kBlock, limit - have);
        bytes->resize(have + want);
        const std::size_t got = std::fread(bytes->data() + have, 1, want, file);
        bytes->resize(have + got);
        // The end of the file, or a read error: either way the file ends here for the
        // loader, which handles a short file.
        if (got < want) break;
    }
    std::fclose(file);
    return true;
}

void deleteUnpacked(const char* name) {
    if (name == nullptr || std::remove(name) != 0) {
        logPrint(logFile, "ressource-cleaner: could not delete %s", name != nullptr ? name : "(null)");
    }
}

const char* unpackFailureReason() { return failureReason; }
