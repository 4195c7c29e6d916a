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
#include <thread>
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

// Runs `argv` with `env` changes ("NAME=value" sets, "NAME" unsets); after `wait`
// sends `signal` (0: none); gives it `limit` to end, then kills it.
Outcome runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   std::chrono::milliseconds wait, int signal, std::chrono::milliseconds limit) {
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
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    Outcome outcome;
    auto drain = [&] {
        char buffer[512];
        ssize_t n;
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) outcome.err.append(buffer, static_cast<std::size_t>(n));
    };
    const auto start = std::chrono::steady_clock::now();
    bool signalled = signal == 0;
    int status = 0;
    for (;;) {
        drain();
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            outcome.exited = true;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!signalled && now - start >= wait) {
            kill(pid, signal);
            signalled = true;
        }
        if (now - start >= wait + limit) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    drain();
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
        const Outcome outcome = runProgram(argv, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "MIRAL_LOG=-"},
                                           700ms, SIGTERM, 2000ms);
        ASSERT_TRUE(outcome.exited) << mode << " did not end within 2 s of SIGTERM\n" << outcome.err;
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
            runProgram({kMiral}, {c.display, "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy"}, 0ms, 0, 5000ms);
        ASSERT_TRUE(outcome.exited) << c.display;
        EXPECT_EQ(outcome.status, 1) << c.display;
        EXPECT_NE(outcome.err.find("miral: gfxlib: init() - window could not be created. (no display"), std::string::npos)
            << outcome.err;
        EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    }
}

TEST(Smoke, ArgumentsAreCheckedBeforeAnythingOpens) {
    if (access(kMiral.c_str(), X_OK) != 0) GTEST_SKIP() << "miral was not built";
    Outcome outcome = runProgram({kMiral, "--fast"}, {}, 0ms, 0, 5000ms);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("miral: unknown argument '--fast'"), std::string::npos) << outcome.err;
    outcome = runProgram({kMiral, "--help"}, {}, 0ms, 0, 5000ms);
    EXPECT_EQ(outcome.status, 0);
}

// Under a real X server (Xvfb), with a key pressed the way a user would.
TEST(Smoke, EscapeUnderXvfbClosesTheShowWithStatusZero) {
    if (access(kMiral.c_str(), X_OK) != 0) GTEST_SKIP() << "miral was not built";
    if (!haveProgram("xvfb-run") || !haveProgram("xdotool")) GTEST_SKIP() << "needs xvfb-run and xdotool";
    const std::string script =
        "\"" + kMiral + "\" & pid=$!; "
        "for i in $(seq 100); do w=$(xdotool search --name '^MIRAL$' 2>/dev/null | head -1); [ -n \"$w\" ] && break; "
        "sleep 0.05; done; sleep 0.3; "
        "xdotool windowfocus --sync \"$w\" 2>/dev/null; xdotool key --window \"$w\" Escape; "
        "wait $pid";
    const Outcome outcome = runProgram({"/bin/sh", "-c", "exec xvfb-run -a sh -c '" + script + "'"},
                                       {"SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy"}, 0ms, 0, 20000ms);
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.status, 0) << outcome.err;
}
