// The few operating-system calls the tools and tests make that differ between POSIX
// systems and Windows, each behind one function, so that nothing outside the platform
// layer needs to know which system it runs on.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace platform {

// Creates a new folder only this process uses, from `pattern` ending in "XXXXXX" (the
// X's are replaced; mkdtemp). False (errno set) when it cannot be made.
bool makeTemporaryFolder(std::string* pattern);

// Pushes a written file's data to the disk (fsync); false (errno set) on failure.
bool syncToDisk(std::FILE* file);

// Gives each of the standard descriptors 0-2 that is closed the null device, so that a
// file or pipe opened later cannot land on one of them.
void openStandardDescriptors();

// Sets an environment variable of this process, or removes it when `value` is null.
bool setEnvironment(const char* name, const char* value);

// Stops the child process `pid` at once and reaps it (SIGKILL and waitpid);
// async-signal-safe. Nothing where there are no such children.
void stopChildProcess(long pid);

// A write to a pipe whose reader has gone reports EPIPE instead of ending the process.
void ignoreBrokenPipes();

// Raises the calling thread's priority as far as the process's limits allow without
// privileges. Linux: the real-time class SCHED_FIFO at the highest priority
// RLIMIT_RTPRIO allows, else the lowest nice value RLIMIT_NICE allows. Writes what was
// granted, or what was kept, into `granted`; false when nothing changed. Elsewhere
// false (Windows threads are raised by the win32 backend).
bool raiseThreadPriorityWithinLimits(char* granted, std::size_t capacity);

}  // namespace platform
