// Output files written under a temporary name, or straight into pipes and devices; see
// output_file.h.
#include "platform/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

namespace platform {

namespace {

namespace fs = std::filesystem;

// The signal handler's view of the live temporary files: a fixed table, so that the
// handler reads plain memory. A slot is free (0), claimed (1), or names a file the
// handler removes (2).
constexpr int kSlots = 64;
constexpr std::size_t kSlotPath = 4096;
constexpr int kMaxLinkHops = 40;  // as the kernel's own limit on symbolic link chains
constexpr int kNameAttempts = 100;
constexpr char kUniqueMark[] = "XXXXXX";

struct Slot {
    std::atomic<int> state{0};
    char path[kSlotPath];
};
Slot slots[kSlots];
void (*firstOnSignal)() = nullptr;

// Fills the six marks at `at` with letters no other call produces in this process run.
void fillUnique(char* at) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
               static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }();
    // splitmix64 of seed + counter: distinct for every call.
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ull * ++counter;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    for (int i = 0; i < 6; ++i, z /= 62) at[i] = kLetters[z % 62];
}

// Creates the file named by `path` if no file of that name exists; the descriptor or -1
// with errno. New files get the usual permissions (0666 less the umask).
int createExclusive(const char* path) {
#ifdef O_CLOEXEC
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
#else
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_BINARY;
#endif
    return open(path, kFlags, 0666);
}

// Creates a file from `pattern` (six X before the last `suffixLength` characters)
// inside a slot, so that the signal handler knows the name from before the file
// exists. The name in `name`; false with errno set. A full table (or a path too long
// for a slot) only means a signal would leave the file behind.
bool createRegistered(const std::string& pattern, std::size_t suffixLength, int* slot, std::string* name) {
    *slot = -1;
    if (pattern.size() < kSlotPath) {
        for (int i = 0; i < kSlots && *slot < 0; ++i) {
            int expected = 0;
            if (slots[i].state.compare_exchange_strong(expected, 1)) *slot = i;
        }
    }
    std::string unregistered = pattern;
    char* buffer = unregistered.data();
    if (*slot >= 0) {
        buffer = slots[*slot].path;
        std::memcpy(buffer, pattern.c_str(), pattern.size() + 1);
        slots[*slot].state.store(2);
    }
    char* marks = buffer + pattern.size() - suffixLength - (sizeof kUniqueMark - 1);
    int fd = -1;
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        fillUnique(marks);
        fd = createExclusive(buffer);
        if (fd < 0 && errno != EEXIST) break;
    }
    const int saved = errno;
    *name = buffer;
    if (fd < 0) {
        if (*slot >= 0) slots[*slot].state.store(0);
        *slot = -1;
        errno = saved;
        return false;
    }
    close(fd);
    return true;
}

// Frees a slot once its file is renamed or removed.
void unregisterPath(int slot) {
    if (slot >= 0) slots[slot].state.store(0);
}

// The file a chain of symbolic links ends at (the path itself when it is none).
fs::path followLinks(fs::path path) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code code;
        if (!fs::is_symlink(fs::symlink_status(path, code))) break;
        const fs::path target = fs::read_symlink(path, code);
        if (code) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

// SIGINT, SIGTERM, SIGHUP (SIGPIPE): the caller's own clean-up first, then the
// temporaries; then the process ends by the same signal.
void onSignal(int signalNumber) {
    if (firstOnSignal != nullptr) firstOnSignal();
    removeTemporaryOutputs();
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::create(const std::string& finalPath, std::string* error) {
    discard();
    direct_ = false;
    if (finalPath.empty()) {
        *error = "no file name given";
        return false;
    }
    std::error_code code;
    // What the name ends at, links followed: pipes and devices are written in place.
    const fs::file_status status = fs::status(fs::path(finalPath), code);
    switch (status.type()) {
    case fs::file_type::directory: *error = "it is a folder"; return false;
    case fs::file_type::fifo:
    case fs::file_type::character:
        final_ = finalPath;
        target_ = finalPath;
        writePath_ = finalPath;
        direct_ = true;
        return true;
    case fs::file_type::block:
    case fs::file_type::socket:
    case fs::file_type::unknown: *error = "it is not a file, a pipe or a character device"; return false;
    default: break;  // a regular file, or none yet
    }
    const fs::path target = followLinks(fs::path(finalPath));
    const std::string name = target.filename().string();
    const std::string extension = target.extension().string();
    const std::string stem = name.substr(0, name.size() - extension.size());
    const std::string pattern = (target.parent_path() / ("." + stem + ".partial-" + kUniqueMark + extension)).string();
    std::string created;
    if (!createRegistered(pattern, extension.size(), &slot_, &created)) {
        *error = std::strerror(errno);
        return false;
    }
    final_ = finalPath;
    target_ = target.string();
    writePath_ = created;
    return true;
}

bool OutputFile::commit(std::string* error) {
    if (direct_) return true;
    if (writePath_.empty()) {
        *error = "nothing was written";
        return false;
    }
    std::error_code code;
    fs::rename(fs::path(writePath_), fs::path(target_), code);
    if (code) {
        *error = code.message();
        discard();
        return false;
    }
    unregisterPath(slot_);
    slot_ = -1;
    writePath_.clear();
    return true;
}

void OutputFile::discard() {
    if (direct_ || writePath_.empty()) return;
    std::error_code code;
    fs::remove(fs::path(writePath_), code);
    unregisterPath(slot_);
    slot_ = -1;
    writePath_.clear();
}

void removeTemporaryOutputs() {
    for (Slot& slot : slots) {
        if (slot.state.load() == 2) unlink(slot.path);
    }
}

void removeTemporaryOutputsOnSignals(void (*first)(), bool brokenPipe) {
    firstOnSignal = first;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
#ifdef SIGHUP
    std::signal(SIGHUP, onSignal);
#endif
#ifdef SIGPIPE
    if (brokenPipe) std::signal(SIGPIPE, onSignal);
#endif
}

bool finishStandardOutput(const char* program) {
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
    const int error = errno;
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program,
                 error != 0 ? std::strerror(error) : "write error");
    return false;
}

}  // namespace platform
