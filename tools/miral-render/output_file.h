// What miral-render cleans up when it is stopped by a signal, besides the temporary
// output files (platform/output_file.h): the ffmpeg child, stopped first and for good.
// Also the check of a picture folder.
//
// Threads: any. The signal handler only reads plain memory (no allocation).
#pragma once

#include <sys/types.h>

#include <string>

namespace render {

// Removes the live temporary files and stops the registered child on SIGINT, SIGTERM
// and SIGHUP, then ends the process by the same signal; a broken pipe to ffmpeg
// reports EPIPE instead of ending the process. Call once, early.
void installSignalCleanup();

// The child process (ffmpeg) to stop on those signals; -1 for none.
void setChildForSignalCleanup(pid_t pid);

// Creates `dir` and its parents when missing, and checks that files can be created in
// it. False with the reason in `error`. `created` (when given) receives the outermost
// folder this call made ("" when `dir` existed), so that an unused folder can go again.
bool prepareFolder(const std::string& dir, std::string* error, std::string* created = nullptr);

// Removes `created` and the folders below it on the way to `dir`, as far as they are
// empty: a folder made for pictures that never came.
void removeUnusedFolder(const std::string& dir, const std::string& created);

}  // namespace render
