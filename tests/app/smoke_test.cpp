// The real miral executable: it ends with status 0 when SDL reports a close (SIGTERM
// arrives as one) or when Escape is pressed, and with status 1 and a clear message when
// there is no display. Skipped when the executable was not built.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/environment.h"

using namespace std::chrono_literals;

namespace {

const std::string kMiral = std::string(MIRAL_BINARY_DIR) + "/src/miral";

struct Outcome {
    bool exited = false;  // ended on its own (not killed by the watchdog)
    int status = -1;
    std::string err;
};

// Runs `argv` with `env` changes ("NAME=value" sets, "NAME" unsets); once its standard
// error holds `sendWhen` (never when null) sends `signal`; gives it `limit` in all to
// end, then kills it. The limits are generous: a loaded machine starts the show slowly,
// and these tests are about how it ends, not how fast.
Outcome runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, const char* sendWhen,
                   int signal, std::chrono::milliseconds limit) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 2);
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) dup2(devNull, 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        applyEnvironmentChanges(env);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    Outcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool signalled = sendWhen == nullptr;
    int status = 0;
    for (;;) {
        // Waits for output (or the pipe's end) at most until the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{pipeFds[0], POLLIN, 0};
        if (left.count() > 0 && poll(&p, 1, static_cast<int>(left.count())) > 0) {
            char buffer[512];
            const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n > 0) {
                outcome.err.append(buffer, static_cast<std::size_t>(n));
                if (!signalled && outcome.err.find(sendWhen) != std::string::npos) {
                    kill(pid, signal);
                    signalled = true;
                }
                continue;
            }
            // The pipe has ended: every writer (the program and its children) is gone.
            waitpid(pid, &status, 0);
            outcome.exited = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
    }
    close(pipeFds[0]);
    if (outcome.exited && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    return outcome;
}

bool haveProgram(const char* name) {
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace

TEST(Smoke, SigtermClosesTheShowWithStatusZero) {
    if (access(kMiral.c_str(), X_OK) != 0) GTEST_SKIP() << "miral was not built";
    for (const char* mode : {"", "--window"}) {
        std::vector<std::string> argv = {kMiral};
        if (*mode != '\0') argv.emplace_back(mode);
        // SIGTERM once the show runs (runlevel 2 is logged as its main loop starts).
        const Outcome outcome = runProgram(argv, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "MIRAL_LOG=-"},
                                           "demo runlevel: 2\n", SIGTERM, 120s);
        ASSERT_TRUE(outcome.exited) << mode << " did not end after SIGTERM\n" << outcome.err;
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_NE(outcome.err.find("demo runlevel: 2\n"), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("demo runlevel: switch to 0\n"), std::string::npos) << outcome.err;
    }
}

// No display named, or one named that does not answer: each says which it is.
TEST(Smoke, NoDisplayFailsWithStatusOneAndSaysWhy) {
    if (access(kMiral.c_str(), X_OK) != 0) GTEST_SKIP() << "miral was not built";
    struct Case {
        const char* display;
        const char* says;
    };
    for (const Case c : {Case{"DISPLAY", "(is DISPLAY or WAYLAND_DISPLAY set?)"},
                         Case{"DISPLAY=:1979", "the X11 display :1979 (DISPLAY) could not be opened"}}) {
        const Outcome outcome =
            runProgram({kMiral}, {c.display, "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy"}, nullptr, 0, 60s);
        ASSERT_TRUE(outcome.exited) << c.display;
        EXPECT_EQ(outcome.status, 1) << c.display;
        EXPECT_NE(outcome.err.find("miral: gfxlib: init() - window could not be created. (no display"), std::string::npos)
            << outcome.err;
        EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    }
}

TEST(Smoke, ArgumentsAreCheckedBeforeAnythingOpens) {
    if (access(kMiral.c_str(), X_OK) != 0) GTEST_SKIP() << "miral was not built";
    Outcome outcome = runProgram({kMiral, "--fast"}, {}, nullptr, 0, 60s);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("miral: unknown argument '--fast'"), std::string::npos) << outcome.err;
    outcome = runProgram({kMiral, "--help"}, {}, nullptr, 0, 60s);
    EXPECT_EQ(outcome.status, 0);
}

// Under a real X server (Xvfb), with a key pressed the way a user would. The server is
// started on a display number it picks itself (-displayfd): xvfb-run -a guesses a free
// one, and two guesses at once take the same. Escape is pressed again until the show
// ends, so a show still loading when the first press comes does not fail the test.
TEST(Smoke, EscapeUnderXvfbClosesTheShowWithStatusZero) {
    if (access(kMiral.c_str(), X_OK) != 0) GTEST_SKIP() << "miral was not built";
    if (!haveProgram("Xvfb") || !haveProgram("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    const std::string script =
        "d=$(mktemp -d); mkfifo \"$d/fd\"; "
        "Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>\"$d/fd\" >/dev/null 2>&1 & x=$!; "
        "read n <\"$d/fd\"; rm -rf \"$d\"; [ -n \"$n\" ] || { echo 'Xvfb did not start' >&2; exit 3; }; "
        "export DISPLAY=:$n; "
        "\"" + kMiral + "\" & pid=$!; "
        "w=; while [ -z \"$w\" ] && kill -0 $pid 2>/dev/null; do "
        "w=$(xdotool search --onlyvisible --name '^MIRAL$' 2>/dev/null | head -1); [ -n \"$w\" ] || sleep 0.1; done; "
        "while kill -0 $pid 2>/dev/null; do "
        "xdotool windowfocus --sync \"$w\" 2>/dev/null; xdotool key --window \"$w\" Escape 2>/dev/null; "
        "for i in 1 2 3 4 5 6 7 8 9 10; do kill -0 $pid 2>/dev/null && sleep 0.1; done; done; "
        "wait $pid; s=$?; kill $x; exit $s";
    const Outcome outcome =
        runProgram({"/bin/sh", "-c", script}, {"SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy"}, nullptr, 0, 120s);
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.status, 0) << outcome.err;
}
