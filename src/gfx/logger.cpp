// Logger: silent by default, one line per message when a sink is attached.
#include "gfx/logger.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

std::FILE* logFile = nullptr;
char errorText[kErrorTextSize] = "";

namespace {

// The name of the attached log file, for the one message that says it cannot be written.
char logName[512] = "";
std::atomic<bool> writeFailureReported{false};

// A log that cannot be written (a full disk, /dev/full) is said once on standard error,
// not lost in silence. Takes only what it needs of the sink, so a closed one can be reported.
void reportFailure(bool attachedLog, int error) {
    if (writeFailureReported.exchange(true)) return;
    std::fprintf(stderr, "miral: cannot write the log to %s: %s\n",
                 attachedLog && logName[0] != '\0' ? logName : "its file",
                 error != 0 ? std::strerror(error) : "write error");
}

// The same for an open sink; standard error itself has nowhere else to say it.
void reportWriteFailure(std::FILE* sink, int error) {
    if (sink != stderr) reportFailure(sink == logFile, error);
}

}  // namespace

bool logPrint(std::FILE* sink, const char* format, ...) {
    if (sink == nullptr || format == nullptr) return false;
    char line[1024];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (length < 0) return false;
    if (length > static_cast<int>(sizeof line) - 2) length = static_cast<int>(sizeof line) - 2;
    // One line end per message; a message that already carries one keeps it.
    if (length == 0 || line[length - 1] != '\n') line[length++] = '\n';
    errno = 0;
    const bool written = std::fwrite(line, 1, static_cast<std::size_t>(length), sink) == static_cast<std::size_t>(length);
    if (std::fflush(sink) != 0 || !written) reportWriteFailure(sink, errno);
    return true;
}

void attachLogFromEnvironment() {
    const char* target = std::getenv("MIRAL_LOG");
    if (target == nullptr || *target == '\0') return;
    if (std::strcmp(target, "-") == 0) {
        logFile = stderr;
        return;
    }
    logFile = std::fopen(target, "a");
    if (logFile == nullptr) {
        std::fprintf(stderr, "miral: cannot open log file %s: %s\n", target, std::strerror(errno));
        return;
    }
    std::snprintf(logName, sizeof logName, "%s", target);
    writeFailureReported = false;
}

void loggerShutdown(std::FILE* sink) {
    if (sink == nullptr) return;
    logPrint(sink, "shutting down logger unit ...\n");
    // The stream is gone after fclose: what is known about it is taken before.
    const bool attached = sink == logFile;
    if (sink == stderr || sink == stdout) {
        std::fflush(sink);
    } else if (std::fclose(sink) != 0) {
        reportFailure(attached, errno);
    }
    if (attached) logFile = nullptr;
}

int criticalError() {
    return platform::current().messageBox(nullptr, errorText, "Critical Error!",
                                          platform::MB_ICONERROR | platform::MB_TASKMODAL);
}

void setErrorText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(errorText, sizeof errorText, format, args);
    va_end(args);
}
