// The program's log captured in memory for a test: while a CapturedLog lives, logFile
// is a temporary file, and text() returns everything logged so far.
#pragma once

#include <cstdio>
#include <string>

#include "gfx/logger.h"

class CapturedLog {
public:
    CapturedLog() { logFile = std::tmpfile(); }
    ~CapturedLog() {
        if (logFile != nullptr) std::fclose(logFile);
        logFile = nullptr;
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // Everything logged so far, one message per line.
    std::string text() const {
        if (logFile == nullptr) return {};
        std::fflush(logFile);
        std::rewind(logFile);
        std::string text;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, logFile)) > 0) text.append(buffer, n);
        std::fseek(logFile, 0, SEEK_END);
        return text;
    }
};
