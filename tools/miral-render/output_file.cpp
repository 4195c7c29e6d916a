// Temporary output files and the signal clean-up; see output_file.h.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace render {

namespace {

// The signal handler's view of the live temporary files: a fixed table, so that the
// handler reads plain memory. A slot is free (0), claimed (1), or names a file the
// handler removes (2).
constexpr int kSlots = 64;
constexpr std::size_t kSlotPath = 4096;
struct Slot {
    std::atomic<int> state{0};
    char path[kSlotPath];
};
Slot slots[kSlots];
std::atomic<pid_t> childToStop{-1};
char workingFolder[kSlotPath];
std::atomic<bool> workingFolderSet{false};

// Creates the temporary file from `pattern` (mkstemps) inside a slot, so that the
// signal handler knows the name from the moment the file exists: mkstemps writes the
// name into its buffer before it creates the file. Returns the descriptor (or -1 with
// errno), the slot in `slot` (-1 when the table is full or the path too long: the file
// is then still written and renamed, only not removed by a signal) and the name.
int createRegistered(const std::string& pattern, int suffixLength, int* slot, std::string* name) {
    *slot = -1;
    if (pattern.size() < kSlotPath) {
        for (int i = 0; i < kSlots && *slot < 0; ++i) {
            int expected = 0;
            if (slots[i].state.compare_exchange_strong(expected, 1)) *slot = i;
        }
    }
    if (*slot < 0) {
        std::string buffer = pattern;
        const int fd = mkstemps(buffer.data(), suffixLength);
        *name = buffer;
        return fd;
    }
    Slot& claimed = slots[*slot];
    std::memcpy(claimed.path, pattern.c_str(), pattern.size() + 1);
    claimed.state.store(2);
    const int fd = mkstemps(claimed.path, suffixLength);
    const int saved = errno;
    *name = claimed.path;
    if (fd < 0) {
        claimed.state.store(0);
        *slot = -1;
    }
    errno = saved;
    return fd;
}

// Frees a slot once its file is renamed or removed.
void unregisterPath(int slot) {
    if (slot >= 0) slots[slot].state.store(0);
}

// SIGINT, SIGTERM, SIGHUP: stop ffmpeg, remove the temporary files and the working
// folder, then end by the same signal. Only async-signal-safe calls.
void onSignal(int signalNumber) {
    // ffmpeg goes first, and for good: a child that is only asked to stop may still
    // create its output file after we have removed it.
    const pid_t child = childToStop.load();
    if (child > 0 && kill(child, SIGKILL) == 0) waitpid(child, nullptr, 0);
    for (Slot& slot : slots) {
        if (slot.state.load() == 2) unlink(slot.path);
    }
    // Empty once the show has loaded (it deletes what it unpacks); otherwise it stays.
    if (workingFolderSet.load()) rmdir(workingFolder);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// The permissions an ordinary new file gets (mkstemp makes 0600): 0666 less the umask.
mode_t ordinaryFileMode() {
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

}  // namespace

TemporaryFile::~TemporaryFile() { discard(); }

bool TemporaryFile::create(const std::string& finalPath, std::string* error) {
    discard();
    namespace fs = std::filesystem;
    const fs::path target(finalPath);
    std::error_code code;
    if (fs::is_directory(target, code)) {
        *error = "it is a folder";
        return false;
    }
    const std::string name = target.filename().string();
    const std::string extension = target.extension().string();
    const std::string stem = name.substr(0, name.size() - extension.size());
    const fs::path folder = target.parent_path();
    const std::string pattern = (folder / ("." + stem + ".partial-XXXXXX" + extension)).string();
    std::string created;
    const int fd = createRegistered(pattern, static_cast<int>(extension.size()), &slot_, &created);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    fchmod(fd, ordinaryFileMode());
    close(fd);
    final_ = finalPath;
    temporary_ = created;
    return true;
}

bool TemporaryFile::commit(std::string* error) {
    if (temporary_.empty()) {
        *error = "nothing was written";
        return false;
    }
    if (std::rename(temporary_.c_str(), final_.c_str()) != 0) {
        *error = std::strerror(errno);
        discard();
        return false;
    }
    unregisterPath(slot_);
    slot_ = -1;
    temporary_.clear();
    return true;
}

void TemporaryFile::discard() {
    if (temporary_.empty()) return;
    unlink(temporary_.c_str());
    unregisterPath(slot_);
    slot_ = -1;
    temporary_.clear();
}

void installSignalCleanup() {
    ordinaryFileMode();  // reads the umask now, before any other thread exists
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) std::signal(signalNumber, onSignal);
    // A write to an ffmpeg that has ended reports EPIPE instead of killing us.
    std::signal(SIGPIPE, SIG_IGN);
}

void setChildForSignalCleanup(pid_t pid) { childToStop.store(pid); }

void setWorkingFolderForSignalCleanup(const std::string& folder) {
    workingFolderSet.store(false);
    if (folder.empty() || folder.size() >= kSlotPath) return;
    std::memcpy(workingFolder, folder.c_str(), folder.size() + 1);
    workingFolderSet.store(true);
}

bool prepareFolder(const std::string& dir, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code code;
    fs::create_directories(fs::path(dir), code);
    if (code) {
        *error = code.message();
        return false;
    }
    if (!fs::is_directory(fs::path(dir), code)) {
        *error = "it is not a folder";
        return false;
    }
    // A folder can exist and still refuse new files.
    TemporaryFile probe;
    return probe.create((fs::path(dir) / "probe").string(), error);
}

}  // namespace render
