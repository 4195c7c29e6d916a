// Output files that appear under their names only when complete.
//
// Every file miral-render writes is first written under a temporary name in the folder
// of its final name (".NAME.partial-XXXXXX.EXT": hidden, in the same folder so that the
// final rename is atomic, with the extension kept because ffmpeg chooses its container
// by it), then renamed over the final name. A failed render removes its temporary
// files, and so does SIGINT, SIGTERM or SIGHUP, which also stops the ffmpeg child and
// removes the render's working folder: no half-written file is ever left under a name
// that looks finished.
//
// Threads: any. The signal handler only reads a fixed table of slots (no allocation).
#pragma once

#include <sys/types.h>

#include <string>

namespace render {

class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile();  // removes the temporary file unless it was committed
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Creates an empty temporary file for `finalPath`. False with the reason in `error`
    // (the folder is missing or not writable, the name is a folder).
    bool create(const std::string& finalPath, std::string* error);
    // Renames the temporary file to the final name. False with the reason in `error`
    // (the temporary file is then removed).
    bool commit(std::string* error);
    // Removes the temporary file (nothing after a commit).
    void discard();

    const std::string& path() const { return temporary_; }
    const std::string& finalPath() const { return final_; }

private:
    std::string final_;
    std::string temporary_;
    int slot_ = -1;
};

// Removes the live temporary files and stops the registered child on SIGINT, SIGTERM
// and SIGHUP, then ends the process by the same signal. Call once, early.
void installSignalCleanup();

// The child process (ffmpeg) to stop on those signals; -1 for none.
void setChildForSignalCleanup(pid_t pid);

// The private working folder to remove on those signals; "" for none.
void setWorkingFolderForSignalCleanup(const std::string& folder);

// Creates `dir` and its parents when missing, and checks that files can be created in
// it. False with the reason in `error`.
bool prepareFolder(const std::string& dir, std::string* error);

}  // namespace render
