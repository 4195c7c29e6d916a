// The system calls of system_calls.h, for POSIX systems and for Windows.
#include "platform/system_calls.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef _WIN32

bool makeTemporaryFolder(std::string* pattern) {
    // _mktemp_s picks a name that does not exist yet; _mkdir fails if another process
    // took it in between, so a few attempts are made.
    const std::string original = *pattern;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *pattern = original;
        if (_mktemp_s(pattern->data(), pattern->size() + 1) != 0) return false;
        if (_mkdir(pattern->c_str()) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

bool syncToDisk(std::FILE* file) { return _commit(_fileno(file)) == 0; }

void openStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (_get_osfhandle(fd) == -1 || _get_osfhandle(fd) == -2) {
            const int opened = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
            if (opened >= 0 && opened != fd) {
                _dup2(opened, fd);
                _close(opened);
            }
        }
    }
}

bool setEnvironment(const char* name, const char* value) {
    return _putenv_s(name, value != nullptr ? value : "") == 0;
}

void stopChildProcess(long) {}

void ignoreBrokenPipes() {}

#else

bool makeTemporaryFolder(std::string* pattern) { return mkdtemp(pattern->data()) != nullptr; }

bool syncToDisk(std::FILE* file) { return fsync(fileno(file)) == 0; }

void openStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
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
    if (pid > 0 && kill(static_cast<pid_t>(pid), SIGKILL) == 0) waitpid(static_cast<pid_t>(pid), nullptr, 0);
}

void ignoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

#endif

}  // namespace platform
