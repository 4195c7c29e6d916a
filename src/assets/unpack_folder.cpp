// The show's own unpack folder: made new for each start, removed when loading ends.
#include "assets/unpack_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "gfx/logger.h"
#include "platform/system_calls.h"

namespace {

namespace fs = std::filesystem;

// The folder in use and the working directory to go back to; process-wide, as the
// working directory itself is. Demo thread only.
fs::path unpackFolder;
fs::path callerFolder;

// Makes a new folder in `parent` under a name no file, folder or link has yet (never a
// stale folder of a killed show, never through a link planted under the name). Returns
// it, or an empty path with the system's reason in `reason`.
fs::path makeFolderIn(const fs::path& parent, std::string* reason) {
    std::string pattern = (parent / "miral-XXXXXX").string();
    errno = 0;
    if (platform::makeTemporaryFolder(&pattern)) return pattern;
    *reason = std::strerror(errno != 0 ? errno : EIO);
    return {};
}

}  // namespace

bool enterUnpackFolder() {
    leaveUnpackFolder();
    std::error_code code;
    // Empty when the working directory has been removed; the folder then cannot go
    // there either.
    callerFolder = fs::current_path(code);

    std::string tempReason;
    const fs::path temp = fs::temp_directory_path(code);
    if (code) {
        tempReason = code.message();
    } else {
        unpackFolder = makeFolderIn(temp, &tempReason);
    }
    std::string callerReason;
    if (unpackFolder.empty()) {
        if (callerFolder.empty()) {
            callerReason = std::strerror(ENOENT);
        } else {
            unpackFolder = makeFolderIn(callerFolder, &callerReason);
        }
    }
    if (!unpackFolder.empty()) {
        fs::current_path(unpackFolder, code);
        if (!code) {
            logPrint(logFile, "ressource-unpacker: unpacking into %s", unpackFolder.string().c_str());
            return true;
        }
        callerReason = code.message();
        fs::remove(unpackFolder, code);
        unpackFolder.clear();
    }

    const std::string tempName = temp.empty() ? std::string("the temporary folder") : temp.string();
    const std::string callerName = callerFolder.empty() ? std::string("the working directory") : callerFolder.string();
    std::fprintf(stderr, "miral: cannot make a folder for the show's resources in %s (%s) or in %s (%s)\n",
                 tempName.c_str(), tempReason.c_str(), callerName.c_str(), callerReason.c_str());
    logPrint(logFile, "ressource-unpacker: cannot make a folder in %s (%s) or in %s (%s)", tempName.c_str(),
             tempReason.c_str(), callerName.c_str(), callerReason.c_str());
    return false;
}

void leaveUnpackFolder() {
    if (unpackFolder.empty()) return;
    std::error_code code;
    // A folder cannot be removed while it is the working directory (Windows). When the
    // caller's folder has gone meanwhile, the folder's parent will do.
    if (!callerFolder.empty()) fs::current_path(callerFolder, code);
    if (callerFolder.empty() || code) fs::current_path(unpackFolder.parent_path(), code);
    fs::remove_all(unpackFolder, code);
    if (code) logPrint(logFile, "ressource-cleaner: could not remove %s", unpackFolder.string().c_str());
    unpackFolder.clear();
    callerFolder.clear();
}

void abandonStartup() {
    leaveUnpackFolder();
    loggerShutdown(logFile);
    std::fflush(nullptr);
    std::_Exit(1);
}
