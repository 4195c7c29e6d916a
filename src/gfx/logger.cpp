// Logger: silent by default, one line per message when a sink is attached.
#include "gfx/logger.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

std::FILE* logFile = nullptr;
char errorText[kErrorTextSize] = "";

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
    std::fwrite(line, 1, static_cast<std::size_t>(length), sink);
    std::fflush(sink);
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
    if (logFile == nullptr) std::fprintf(stderr, "miral: cannot open log file %s\n", target);
}

void loggerShutdown(std::FILE* sink) {
    if (sink == nullptr) return;
    logPrint(sink, "shutting down logger unit ...\n");
    if (sink == stderr || sink == stdout) {
        std::fflush(sink);
    } else {
        std::fclose(sink);
    }
    if (sink == logFile) logFile = nullptr;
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
