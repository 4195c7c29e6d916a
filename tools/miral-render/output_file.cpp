// miral-render's signal clean-up and picture folders; see output_file.h.
#include "output_file.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/output_file.h"
#include "platform/system_calls.h"

namespace render {

namespace {

namespace fs = std::filesystem;

std::atomic<pid_t> childToStop{-1};

// Before the temporaries go: ffmpeg first, and for good (a child that is only asked to
// stop may still create its output file after we have removed it). Only
// async-signal-safe calls.
void stopChild() { platform::stopChildProcess(childToStop.load()); }

}  // namespace

void installSignalCleanup() {
    platform::removeTemporaryOutputsOnSignals(&stopChild, false);
    // A write to an ffmpeg that has ended reports EPIPE instead of killing us.
    platform::ignoreBrokenPipes();
}

void setChildForSignalCleanup(pid_t pid) { childToStop.store(pid); }

bool prepareFolder(const std::string& dir, std::string* error, std::string* created) {
    std::error_code code;
    // The outermost missing folder is the one to remove if nothing goes in.
    fs::path outermost;
    for (fs::path p = fs::absolute(fs::path(dir), code); !p.empty() && !fs::exists(p, code); p = p.parent_path()) {
        outermost = p;
        if (p == p.parent_path()) break;
    }
    fs::create_directories(fs::path(dir), code);
    if (code) {
        *error = code.message();
        return false;
    }
    if (created != nullptr) *created = outermost.string();
    if (!fs::is_directory(fs::path(dir), code)) {
        *error = "it is not a folder";
        return false;
    }
    // A folder can exist and still refuse new files.
    platform::OutputFile probe;
    if (!probe.create((fs::path(dir) / "probe").string(), error)) {
        if (created != nullptr) removeUnusedFolder(dir, *created);
        return false;
    }
    return true;
}

void removeUnusedFolder(const std::string& dir, const std::string& created) {
    if (created.empty()) return;
    std::error_code code;
    const fs::path top(created);
    for (fs::path p = fs::absolute(fs::path(dir), code); !p.empty(); p = p.parent_path()) {
        if (!fs::remove(p, code)) return;  // not empty (or gone): the folders above stay too
        if (p == top || p == p.parent_path()) return;
    }
}

}  // namespace render
