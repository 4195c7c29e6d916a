// Resource unpacker and cleaner: resource bytes -> a file of the same name -> deleted.
//
// Demo thread, start-up only. The file is created new, never over anything that is
// already there under that name (a user's file, a link), so that the show neither
// destroys nor writes through what it did not create; a write that fails removes the
// partial file. A failure keeps the system's reason (errno) so that the caller can
// tell the user what went wrong.
#include "assets/unpacker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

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

// Creates the file `name` for writing, but only when nothing of that name exists: not
// a file (a user's own, or another process's copy in the same folder), not a link,
// dangling or not, since a link would be written through to its target. Returns the
// descriptor, or -1 with errno (EEXIST for anything in the way).
int createNew(const char* name) {
    // Systems that translate line ends in files (Windows) need binary mode asked for;
    // elsewhere there is no such flag.
#ifdef O_BINARY
    constexpr int kBinary = O_BINARY;
#else
    constexpr int kBinary = 0;
#endif
    return ::open(name, O_WRONLY | O_CREAT | O_EXCL | kBinary, 0666);
}

// Writes all `size` bytes to `fd`, in as many calls as the system needs. Returns 0, or
// the system's error (ENOSPC for a full disk).
int writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kMostAtOnce = 1 << 20;  // a count every system's write takes
    while (size > 0) {
        const unsigned chunk = static_cast<unsigned>(std::min(size, kMostAtOnce));
        errno = 0;
        const auto written = ::write(fd, data, chunk);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return errno != 0 ? errno : EIO;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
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
    const int fd = createNew(name);
    if (fd < 0) {
        int error = errno != 0 ? errno : EIO;
        // A folder in the way is worth naming as such; anything else of that name (a
        // file of the user's, a link) is simply there already.
        std::error_code ignored;
        if (error == EEXIST && std::filesystem::is_directory(std::filesystem::symlink_status(name, ignored))) {
            error = EISDIR;
        }
        logPrint(logFile, "ressource-unpacker: could not create %s", name);
        setFailure(error, nullptr);
        return false;
    }
    int error = writeAll(fd, data, size);
    // Some file systems report a full disk only when the file is closed, so the close
    // counts as part of the write.
    errno = 0;
    if (::close(fd) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    if (error != 0) {
        // The file is ours (it did not exist before), and a partial copy is of no use
        // to anyone: it goes.
        deleteUnpacked(name);
        logPrint(logFile, "ressource-unpacker: could not write to %s", name);
        setFailure(error, nullptr);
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

void reportUnpackFailure(const char* tag, const char* name, const char* consequence) {
    if (name == nullptr) name = "(null)";
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    // A working directory that has been removed has no path any more.
    const std::string where = error || folder.empty() ? std::string("the working directory") : folder.string();
    const std::string after = consequence != nullptr ? std::string(" (") + consequence + ")" : std::string();
    std::fprintf(stderr, "miral: cannot write %s to %s: %s%s\n", name, where.c_str(), failureReason, after.c_str());
    logPrint(logFile, "%s: cannot write %s to %s: %s%s", tag, name, where.c_str(), failureReason, after.c_str());
}
