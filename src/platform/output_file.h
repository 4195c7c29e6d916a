// Output files that appear under their names only when complete.
//
// A regular file is first written under a temporary name beside it
// (".NAME.partial-XXXXXX.EXT": hidden, in the same folder so that the final rename is
// atomic, with the extension kept because ffmpeg chooses its container by it), then
// renamed over the final name; a failed or interrupted write removes the temporary and
// never leaves a half-written file under a name that looks finished. A symbolic link is
// followed to the file it names, so the link stays and its file is replaced. A pipe or a
// character device (/dev/stdout into another program, /dev/null, a terminal) is written
// straight into: renaming over it would replace the node with a regular file. Folders,
// block devices and sockets are refused.
//
// A signal handler installed by removeTemporaryOutputsOnSignals removes the live
// temporaries; it reads a fixed table of slots (no allocation). Threads: any.
#pragma once

#include <string>

namespace platform {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // removes the temporary file unless it was committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Prepares writing to `finalPath`: creates an empty temporary file beside the real
    // file, or, for a pipe or device, only notes the name. False with the reason in
    // `error` (the folder is missing or not writable, the name is a folder, ...).
    bool create(const std::string& finalPath, std::string* error);
    // Gives the written file its name (renames the temporary; nothing for a pipe or a
    // device). False with the reason in `error` (the temporary is then removed).
    bool commit(std::string* error);
    // Removes the temporary file (nothing after a commit, or for a pipe or device).
    void discard();

    // Where to write: the temporary file, or the pipe or device itself.
    const std::string& path() const { return writePath_; }
    // The name asked for.
    const std::string& finalPath() const { return final_; }
    // True when writes go straight into a pipe or device: no seeking, nothing to rename.
    bool direct() const { return direct_; }

private:
    std::string final_;
    std::string target_;     // the real file the temporary replaces (symbolic links followed)
    std::string writePath_;
    bool direct_ = false;
    int slot_ = -1;
};

// Removes every temporary file still being written. Async-signal-safe.
void removeTemporaryOutputs();

// On SIGINT, SIGTERM and SIGHUP (and SIGPIPE when `brokenPipe`): runs `first` (when
// given; it must be async-signal-safe), removes the temporary outputs, then ends the
// process by the same signal. Call once, early, on the main thread.
void removeTemporaryOutputsOnSignals(void (*first)(), bool brokenPipe);

// Flushes standard output and checks that everything written to it arrived (a full
// disk, a closed pipe). On failure says so on standard error, prefixed by `program`,
// and returns false.
bool finishStandardOutput(const char* program);

}  // namespace platform
