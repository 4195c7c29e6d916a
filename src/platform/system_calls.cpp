// The system calls of system_calls.h, for POSIX systems and for Windows.
#include "platform/system_calls.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#endif

namespace platform {

#ifdef _WIN32

bool makeTemporaryFolder(std::string* pattern) {
    // _mktemp_s picks a name that does not exist yet; _mkdir fails if another process
    // took it in between, so a few attempts are made.
    const std::string original = *pattern;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *pattern = original;
        // The size passed counts the terminating null, hence size() + 1.
        if (_mktemp_s(pattern->data(), pattern->size() + 1) != 0) return false;
        if (_mkdir(pattern->c_str()) == 0) return true;
        if (errno != EEXIST) return false;
    }
    // After 100 names that were all taken, false with errno left at EEXIST from the last _mkdir.
    return false;
}

bool syncToDisk(std::FILE* file) { return _commit(_fileno(file)) == 0; }

void openStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        // -1 means the descriptor is not open; -2 means a standard stream that has no handle
        // behind it (no console). Both get the null device.
        if (_get_osfhandle(fd) == -1 || _get_osfhandle(fd) == -2) {
            const int opened = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
            // Open returns the lowest free descriptor, and the loop runs 0, 1, 2 in order, so when
            // fd is the lowest closed one the null device already lands on it; otherwise it is
            // duplicated onto fd and the extra descriptor closed.
            if (opened >= 0 && opened != fd) {
                _dup2(opened, fd);
                _close(opened);
            }
        }
    }
}

bool setEnvironment(const char* name, const char* value) {
    // _putenv_s removes a variable given an empty value, so null becomes "".
    return _putenv_s(name, value != nullptr ? value : "") == 0;
}

// No-op on Windows.
void stopChildProcess(long) {}

void ignoreBrokenPipes() {}

bool raiseThreadPriorityWithinLimits(char* granted, std::size_t capacity) {
    // Only the reason is written; nothing is changed.
    std::snprintf(granted, capacity, "kept: the win32 backend sets thread priorities");
    return false;
}

#else

// mkdtemp fills in the X's of the caller's string in place, so `pattern` holds the created path on
// success.
bool makeTemporaryFolder(std::string* pattern) { return mkdtemp(pattern->data()) != nullptr; }

bool syncToDisk(std::FILE* file) { return fsync(fileno(file)) == 0; }

void openStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        // F_GETFD fails only for a descriptor that is not open (EBADF).
        if (fcntl(fd, F_GETFD) < 0) {
            const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
        }
    }
}

bool setEnvironment(const char* name, const char* value) {
    return value != nullptr ? setenv(name, value, 1) == 0 : unsetenv(name) == 0;
}

void stopChildProcess(long pid) {
    // A pid of 0 or below would signal a process group or every process, so it is skipped. waitpid
    // runs only after a delivered SIGKILL and reaps the child, leaving no zombie.
    if (pid > 0 && kill(static_cast<pid_t>(pid), SIGKILL) == 0) waitpid(static_cast<pid_t>(pid), nullptr, 0);
}

void ignoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

#ifdef __linux__

bool raiseThreadPriorityWithinLimits(char* granted, std::size_t capacity) {
    rlimit limit{};
    // RLIMIT_RTPRIO is the highest real-time priority an unprivileged thread may take; 0 allows
    // none.
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0) {
        const int highest = sched_get_priority_max(SCHED_FIFO);
        sched_param param{};
        // Capped at the class's maximum: a limit of 50 with a maximum of 99 gives 50;
        // RLIM_INFINITY gives 99.
        param.sched_priority = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > static_cast<rlim_t>(highest)
                                   ? highest
                                   : static_cast<int>(limit.rlim_cur);
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) {
            std::snprintf(granted, capacity, "real-time priority %d (SCHED_FIFO)", param.sched_priority);
            return true;
        }
    }
    // A nice value of the calling thread alone: Linux keeps one per thread. RLIMIT_NICE
    // r allows going down to 20 - r; the usual 0 allows no lowering at all.
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    // getpriority can legitimately return -1, so only errno tells a failure apart.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (errno != 0) {
        std::snprintf(granted, capacity, "kept: the priority could not be read (%s)", std::strerror(errno));
        return false;
    }
    int lowest = 20;
    if (getrlimit(RLIMIT_NICE, &limit) == 0) {
        // A limit of 25 gives 20 - 25 = -5; 40 or more is capped at -20, the lowest nice value;
        // the usual 0 gives 20.
        lowest = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 40 ? -20 : 20 - static_cast<int>(limit.rlim_cur);
    }
    // A lower nice value is a higher priority, so setpriority is tried only when it would lower
    // the current value.
    if (lowest < current && setpriority(PRIO_PROCESS, thread, lowest) == 0) {
        std::snprintf(granted, capacity, "nice %d", lowest);
        return true;
    }
    std::snprintf(granted, capacity, "kept nice %d: the limits allow no higher priority", current);
    return false;
}

#else

bool raiseThreadPriorityWithinLimits(char* granted, std::size_t capacity) {
    std::snprintf(granted, capacity, "kept: thread priorities are not changed on this system");
    return false;
}

#endif

#endif

}  // namespace platform
