// Logger: the program's diagnostic channel and the critical-error report.
//
// Every unit reports its steps with logPrint(logFile, "tag: message", ...). The channel
// is silent unless a sink is attached: MIRAL_LOG=- sends every message to standard error,
// MIRAL_LOG=path appends to that file. Each message ends with one line end. logPrint may
// be called from any thread; one message is written as a whole. A log file that cannot
// be written (a full disk) is said once on standard error.
#pragma once

#include <cstdio>

// The process-wide sink; null (silent) unless attachLogFromEnvironment found one.
extern std::FILE* logFile;

// Text of the "Critical Error!" box; filled by whoever reports the failure.
constexpr int kErrorTextSize = 512;
extern char errorText[kErrorTextSize];

// Writes one message to `sink` (nothing when null). True when something was written.
bool logPrint(std::FILE* sink, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Attaches the sink named by MIRAL_LOG, if any. Called once at process start.
void attachLogFromEnvironment();

// With a sink: logs "shutting down logger unit ..." to it and closes it (standard error
// is flushed, never closed). With null: nothing.
void loggerShutdown(std::FILE* sink);

// Shows the modal "Critical Error!" box with `errorText`; returns when it is dismissed.
int criticalError();

// Fills `errorText` (printf-style) so the box and standard error name the failure.
void setErrorText(const char* format, ...) __attribute__((format(printf, 1, 2)));
