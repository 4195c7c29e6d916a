// The real miral executable: it ends with status 0 when SDL reports a close (SIGTERM
// arrives as one) or when Escape is pressed, and with status 1 and a clear message when
// there is no display. Skipped when the executable was not built.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "assets/resource_store.h"
#include "support/environment.h"

using namespace std::chrono_literals;

namespace {

const std::string kMiral = std::string(MIRAL_BINARY_DIR) + "/src/miral";

struct Outcome {
    bool exited = false;  // ended on its own (not killed by the watchdog)
    int status = -1;
    std::string err;
};

// A program started with `env` changes ("NAME=value" sets, "NAME" unsets) in `folder`
// ("" for this one); its standard error is read into the outcome's `err` while it is
// waited for. One still running when the object goes is killed.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& folder = "") {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(pipeFds[1], 2);
            const int devNull = open("/dev/null", O_WRONLY);
            if (devNull >= 0) dup2(devNull, 1);
            close(pipeFds[0]);
            close(pipeFds[1]);
            applyEnvironmentChanges(env);
            if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(pipeFds[1]);
        if (pid_ < 0) {
            close(pipeFds[0]);
            return;
        }
        fd_ = pipeFds[0];
        fcntl(fd_, F_SETFL, O_NONBLOCK);
    }
    ~Child() {
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits until `text` has appeared on standard error, at most `limit`; false when it
    // did not (the program ended first, or took longer).
    bool waitFor(const std::string& text, std::chrono::milliseconds limit) {
        return waitUntil([&] { return outcome_.err.find(text) != std::string::npos; }, limit);
    }
    // Waits at most `limit` for the program to end; false while it still runs.
    bool waitForEnd(std::chrono::milliseconds limit) {
        return waitUntil([] { return false; }, limit) || !running();
    }
    void signal(int number) {
        if (running()) kill(pid_, number);
    }
    // Kills it and reaps it (not an end of its own).
    void stop() {
        if (!running()) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        drain();
    }
    bool running() const { return pid_ > 0 && !outcome_.exited; }
    const Outcome& outcome() const { return outcome_; }

private:
    void drain() {
        char buffer[512];
        ssize_t n = -1;
        while (fd_ >= 0 && (n = read(fd_, buffer, sizeof buffer)) > 0) {
            outcome_.err.append(buffer, static_cast<std::size_t>(n));
        }
        if (n == 0) closed_ = true;
    }
    // Reads standard error and watches for the end until `done` holds, the program has
    // ended or `limit` has passed. True when `done` held.
    template <typename Done>
    bool waitUntil(Done done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            drain();
            if (done()) return true;
            if (!running()) return false;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                outcome_.exited = true;
                if (WIFEXITED(status)) outcome_.status = WEXITSTATUS(status);
                drain();
                return done();
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return false;
            // Woken by output; an end is seen at the next look. Once the pipe has closed
            // (the program is on its way out) there is only the end to look for.
            pollfd readable{fd_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            poll(&readable, closed_ ? 0 : 1, static_cast<int>(std::min<long long>(left, 20)));
        }
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    bool closed_ = false;
    Outcome outcome_;
};

// Runs `argv` with `env` changes ("NAME=value" sets, "NAME" unsets); once its standard
// error holds `sendWhen` (never when null) sends `signal`; gives it `limit` in all to
// end, then kills it. The limits are generous: a loaded machine starts the show slowly,
// and these tests are about how it ends, not how fast.
Outcome runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, const char* sendWhen,
                   int signal, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    };
    Child child(argv, env);
    if (sendWhen != nullptr && child.waitFor(sendWhen, limit)) child.signal(signal);
    if (!child.waitForEnd(left())) child.stop();
    return child.outcome();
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

namespace {

namespace fs = std::filesystem;

// Generous limits: a loaded machine, a sanitized build. The show starts in well under a
// second on an idle one.
constexpr auto kStartLimit = 120s;
constexpr auto kEndLimit = 60s;

// A show on SDL's dummy drivers, logging to standard error, with the system's temporary
// folder at `temp`.
std::vector<std::string> dummyShow(const fs::path& temp) {
    return {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "MIRAL_LOG=-", "TMPDIR=" + temp.string()};
}

// A new, empty folder `name` in the test's working directory.
fs::path freshFolder(const std::string& name) {
    const fs::path folder = fs::current_path() / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Everything under `folder`: each file with its bytes, each folder as "(folder)".
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_directory()) {
            entries[name] = "(folder)";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            entries[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return entries;
}

// Ends a show that has started with SIGTERM, as a user closing it; it must end with
// status 0 and without a complaint.
void expectItEndsWell(Child& show) {
    show.signal(SIGTERM);
    ASSERT_TRUE(show.waitForEnd(kEndLimit)) << show.outcome().err;
    EXPECT_EQ(show.outcome().status, 0) << show.outcome().err;
    EXPECT_EQ(show.outcome().err.find("cannot"), std::string::npos) << show.outcome().err;
}

}  // namespace

// Two shows started at once in one folder both run, each unpacking in a folder of its
// own, in a folder where a killed start of an older show left each resource cut short
// under its name: that stays as it was, and neither show leaves anything behind.
TEST(Smoke, TwoShowsStartedAtOnceInOneFolderBothRun) {
    if (access(kMiral.c_str(), X_OK) != 0) GTEST_SKIP() << "miral was not built";
    const fs::path folder = freshFolder("two-at-once");
    const fs::path temp = freshFolder("two-at-once-temp");
    for (const EmbeddedResource* r = kEmbeddedResources; r->name != nullptr; ++r) {
        std::ofstream(folder / r->name, std::ios::binary)
            .write(reinterpret_cast<const char*>(r->begin), (r->end - r->begin) / 2);
    }
    const auto before = contents(folder);
    Child first({kMiral, "--window"}, dummyShow(temp), folder.string());
    Child second({kMiral, "--window"}, dummyShow(temp), folder.string());
    std::string unpackedIn[2];
    int i = 0;
    for (Child* show : {&first, &second}) {
        ASSERT_TRUE(show->waitFor("demo runlevel: 2\n", kStartLimit)) << show->outcome().err;
        const std::string& err = show->outcome().err;
        const auto at = err.find("ressource-unpacker: unpacking into ");
        ASSERT_NE(at, std::string::npos) << err;
        unpackedIn[i++] = err.substr(at, err.find('\n', at) - at);
    }
    EXPECT_NE(unpackedIn[0], unpackedIn[1]);
    expectItEndsWell(first);
    expectItEndsWell(second);
    EXPECT_EQ(contents(folder), before);
    EXPECT_TRUE(fs::is_empty(temp));
    fs::remove_all(folder);
    fs::remove_all(temp);
}

// Shows killed with SIGKILL (as by a power cut) during their start stop no later start
// in that folder: each start below is killed at a later step of its start than the one
// before it, and the last one runs. What the killed ones left (their folders in the
// temporary folder) is not looked at.
TEST(Smoke, ShowsKilledDuringTheirStartStopNoLaterStart) {
    if (access(kMiral.c_str(), X_OK) != 0) GTEST_SKIP() << "miral was not built";
    const fs::path folder = freshFolder("killed");
    const fs::path temp = freshFolder("killed-temp");
    const char* const kKilledAt[] = {
        "demo runlevel: 1\n",
        "ressource-unpacker: unpacking into",
        "loader/bmp: load IDB_TEXTURE3 ...\n",  // after the tune
        "loader/bmp: load IDB_ENDLOGO ...\n",
        "loader/bmp: load IDB_STAR ...\n",  // after the point cloud
        "loader/bmp: load IDB_FONT1 ...\n",
    };
    for (const char* step : kKilledAt) {
        Child show({kMiral, "--window"}, dummyShow(temp), folder.string());
        ASSERT_TRUE(show.waitFor(step, kStartLimit)) << "never reached '" << step << "':\n" << show.outcome().err;
        show.stop();
    }
    EXPECT_TRUE(fs::is_empty(folder));
    const auto stale = contents(temp);

    Child show({kMiral, "--window"}, dummyShow(temp), folder.string());
    ASSERT_TRUE(show.waitFor("demo runlevel: 2\n", kStartLimit)) << show.outcome().err;
    expectItEndsWell(show);
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(contents(temp), stale);
    fs::remove_all(folder);
    fs::remove_all(temp);
}
