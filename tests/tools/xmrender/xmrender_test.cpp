// xmrender as a user runs it: exit statuses, the reason on standard error, no output
// file left behind by a failed render, outputs that are pipes, devices or links, the
// module description (--info) and playing on the sound card (--play, under SDL's dummy
// audio driver). Skipped when the tool is not built.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/corpus.h"
#include "support/xm_builder.h"

namespace {

namespace fs = std::filesystem;
namespace xf = music::xmformat;

// `text` in single quotes, for the shell.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

const fs::path kTool = fs::path(MIRAL_BINARY_DIR) / "tools" / "xmrender" / "xmrender";

struct ToolRun {
    int status = -1;
    std::string err;
};

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scratch folder holding the small module of the tests (and an old-version copy).
class XmrenderTool : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kTool)) GTEST_SKIP() << "xmrender is not built";
        folder_ = fs::temp_directory_path() / ("miral_xmrender_" + std::to_string(getpid()) + "_" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        xmtest::Module m;
        m.channels = 1;
        m.instruments = {xmtest::simpleInstrument(xmtest::loopedSample(64))};
        m.cell(0, 0, 0) = xmtest::note(49, 1);
        m.patterns[0].rows = 8;
        goodXm_ = write("good.xm", xmtest::build(m));
        m.version = 0x0101;
        oldXm_ = write("old.xm", xmtest::build(m));
        wav_ = quoted((folder_ / "out.wav").string());
    }
    void TearDown() override {
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    std::string write(const char* name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(folder_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return quoted((folder_ / name).string());
    }

    // Runs `[environment] xmrender arguments [more shell]`, standard error captured,
    // standard output into `outFile`.
    ToolRun run(const std::string& arguments, const std::string& outFile = "/dev/null", const std::string& environment = "") {
        const fs::path errFile = folder_ / "stderr.txt";
        const std::string command = environment + " " + quoted(kTool.string()) + " " + arguments + " > " + quoted(outFile) +
                                    " 2> " + quoted(errFile.string());
        const int raw = std::system(command.c_str());
        ToolRun r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.err = readText(errFile);
        return r;
    }

    fs::path folder_;
    std::string goodXm_;
    std::string oldXm_;
    std::string wav_;
};

// The little-endian 32-bit field at `at` of `bytes`.
std::uint32_t field32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return v;
}

TEST_F(XmrenderTool, ExitStatusesReasonsAndOutput) {
    struct Case {
        std::string arguments;
        int status;
        const char* message;  // expected in standard error
        bool wavExists;
    } cases[] = {
        {goodXm_ + " -o " + wav_, 0, "rendered 0.96 s (one pass)", true},
        {goodXm_ + " -o " + wav_ + " --seconds 0.5 --rate 8000", 0, "rendered 0.50 s at 8000 Hz", true},
        // The rules: by default the tracker the header names (xm_builder: none of its own).
        {goodXm_ + " -o " + wav_, 0, "played by generic tracker rules", true},
        {goodXm_ + " -o " + wav_ + " --rules tracker", 0, "played by FastTracker 2 rules", true},
        {goodXm_ + " -o " + wav_ + " --rules=show", 0, "played by the show's rules", true},
        {goodXm_ + " -o " + wav_ + " --rules modplug", 2, "--rules wants auto, tracker or show, not 'modplug'", false},
        {goodXm_ + " --output=" + wav_ + " --seconds=0.5 --rate=8000", 0, "rendered 0.50 s at 8000 Hz", true},
        {goodXm_ + " -o " + wav_ + " --seconds 1800 --rate 1000", 0, "rendered 1800.00 s at 1000 Hz", true},
        {oldXm_ + " -o " + wav_, 1, "XM version 1.01 is not supported", false},
        {quoted((folder_ / "missing.xm").string()) + " -o " + wav_, 1, "cannot read", false},
        {goodXm_, 2, "no output file given", false},
        {goodXm_ + " -o ''", 2, "-o needs a file name", false},
        {goodXm_ + " --output=", 2, "-o needs a file name", false},
        {goodXm_ + " -o " + wav_ + " --rate 12", 2, "--rate", false},
        {goodXm_ + " -o " + wav_ + " --rate 1e30", 2, "--rate", false},
        {goodXm_ + " -o " + wav_ + " --seconds x", 2, "--seconds", false},
        // Numbers far out of range are refused before any arithmetic: they used to wrap
        // into an empty file or a render without end.
        {goodXm_ + " -o " + wav_ + " --seconds 1e30", 2, "at most 1800 (30 minutes), not '1e30'", false},
        {goodXm_ + " -o " + wav_ + " --seconds 104573379103661.86", 2, "at most 1800", false},
        {goodXm_ + " -o " + wav_ + " --seconds 1800.5", 2, "at most 1800", false},
        {goodXm_ + " -o " + wav_ + " --seconds nan", 2, "--seconds", false},
        {goodXm_ + " -o " + wav_ + " --seconds -1", 2, "--seconds", false},
        {goodXm_ + " -o " + wav_ + " --trace=yes", 2, "--trace takes no value", false},
        {goodXm_ + " -o " + wav_ + " --frobnicate", 2, "unknown option", false},
        {goodXm_ + " " + goodXm_ + " -o " + wav_, 2, "one module at a time", false},
        {goodXm_ + " --play -o " + wav_, 2, "without --info and --play", false},
    };
    for (const Case& c : cases) {
        fs::remove(folder_ / "out.wav");
        const ToolRun r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
        EXPECT_EQ(fs::exists(folder_ / "out.wav"), c.wavExists) << c.arguments;
    }
    // 8 rows at speed 6, 125 BPM: 8 x 6 x 882 frames of 4 bytes behind a 44-byte header.
    run(goodXm_ + " -o " + wav_);
    EXPECT_EQ(fs::file_size(folder_ / "out.wav"), 44u + 8 * 6 * 882 * 4);
    // The trace: frame, order, pattern, row, speed, BPM for each of the 8 rows.
    const fs::path traceFile = folder_ / "trace.txt";
    EXPECT_EQ(run(goodXm_ + " -o " + wav_ + " --trace", traceFile.string()).status, 0);
    std::ifstream trace(traceFile);
    std::vector<std::string> lines;
    for (std::string line; std::getline(trace, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "0\t0\t0\t0\t6\t125");
    EXPECT_EQ(lines[7], "37044\t0\t0\t7\t6\t125");
    std::size_t leftovers = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) leftovers += entry.path().filename().string().find(".partial-") != std::string::npos;
    EXPECT_EQ(leftovers, 0u);
}

// Outputs that are not plain files: a pipe gets the WAV written straight into it, with
// the sizes in its header (a pipe cannot be patched afterwards), the same bytes as the
// file; a symbolic link stays a link and its file gets the WAV; a device stays a device.
TEST_F(XmrenderTool, PipesLinksAndDevicesAreWrittenInPlace) {
    for (const std::string seconds : {"", " --seconds 0.5"}) {
        ASSERT_EQ(run(goodXm_ + " -o " + wav_ + seconds).status, 0);
        const std::string file = readText(folder_ / "out.wav");
        // Through standard output into another program.
        const fs::path piped = folder_ / "piped.wav";
        const ToolRun r = run(goodXm_ + " -o /dev/stdout" + seconds + " 2>/dev/null | cat", piped.string());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readText(piped), file) << "seconds:" << seconds;
        // Through a named pipe, read by another process.
        const fs::path fifo = folder_ / "fifo.wav";
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const fs::path copy = folder_ / "copy.wav";
        const ToolRun viaFifo = run("-o " + quoted(fifo.string()) + " " + goodXm_ + seconds + " 2>/dev/null & cat " + quoted(fifo.string()) +
                                        " > " + quoted(copy.string()) + "; wait $!",
                                    "/dev/null");
        EXPECT_EQ(viaFifo.status, 0) << viaFifo.err;
        EXPECT_TRUE(fs::is_fifo(fifo)) << "the pipe was replaced";
        EXPECT_EQ(readText(copy), file) << "seconds:" << seconds;
        EXPECT_EQ(field32(file, 40), file.size() - 44);
    }
    // A link to a file in another folder: the link stays, the file it names is written,
    // and the temporary went beside that file.
    fs::create_directory(folder_ / "real");
    fs::create_symlink("real/target.wav", folder_ / "link.wav");
    ASSERT_EQ(run(goodXm_ + " -o " + quoted((folder_ / "link.wav").string())).status, 0);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder_ / "link.wav")));
    EXPECT_EQ(fs::file_size(folder_ / "real/target.wav"), 44u + 8 * 6 * 882 * 4);
    // A device that takes nothing: the reason, status 1, and the device is still one.
    if (fs::is_character_file("/dev/full")) {
        const ToolRun full = run(goodXm_ + " -o /dev/full");
        EXPECT_EQ(full.status, 1);
        EXPECT_NE(full.err.find("cannot write /dev/full: No space left on device"), std::string::npos) << full.err;
        EXPECT_TRUE(fs::is_character_file("/dev/full")) << "the device node was replaced";
    }
}

// A WAV into a pipe needs its length first, found by walking the song. E5 writes the
// finetune into the sample itself: the walk must not leave it changed for the render.
TEST_F(XmrenderTool, APipedRenderEqualsTheFileWhenTheSongSetsAFinetune) {
    xmtest::Module m;
    m.channels = 1;
    m.instruments = {xmtest::simpleInstrument(xmtest::loopedSample(64))};
    m.patterns[0].rows = 4;
    m.cell(0, 0, 0) = xmtest::note(49, 1, 0, xf::kEffectExtended, xf::extended(xf::kExtendedSetFinetune, 15));
    m.cell(0, 2, 0) = xmtest::note(49, 1);
    const std::string module = write("finetune.xm", xmtest::build(m));
    ASSERT_EQ(run(module + " -o " + wav_).status, 0);
    const fs::path piped = folder_ / "piped.wav";
    const ToolRun r = run(module + " -o /dev/stdout 2>/dev/null | cat", piped.string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readText(piped), readText(folder_ / "out.wav"));
}

// Standard output that cannot take what is written (a full device) is a failure with a
// reason, not a silent success.
TEST_F(XmrenderTool, FullStandardOutputFails) {
    if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (const std::string& arguments : {std::string("--help"), goodXm_ + " -o " + wav_ + " --trace", "--info " + goodXm_}) {
        fs::remove(folder_ / "out.wav");
        const ToolRun r = run(arguments, "/dev/full");
        EXPECT_EQ(r.status, 1) << arguments;
        EXPECT_NE(r.err.find("cannot write to standard output: No space left on device"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(folder_ / "out.wav")) << arguments;
    }
}

TEST_F(XmrenderTool, InfoDescribesEachModule) {
    const fs::path out = folder_ / "info.txt";
    const std::string missing = quoted((folder_ / "missing.xm").string());
    const ToolRun r = run("--info " + goodXm_ + " " + missing + " " + goodXm_, out.string());
    EXPECT_EQ(r.status, 1) << "one module could not be read";
    EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
    const std::string text = readText(out);
    for (const char* line : {"  title             test\n", "  tracker           xm_builder\n",
                             "  format version    1.04\n",
                             "  rules             generic tracker (the header names xm_builder, a tracker without rules of its own here)\n",
                             "  channels          1\n", "  patterns          1\n", "  instruments       1\n",
                             "  samples           1\n", "  song length       1 orders, restart at 0\n",
                             "  initial tempo     speed 6, 125 BPM\n", "  frequency table   linear\n",
                             "  one pass          0:00.96 (0.96 s)\n", "  instrument   1    instrument              1 sample\n"}) {
        const std::size_t first = text.find(line);
        EXPECT_NE(first, std::string::npos) << line << text;
        EXPECT_NE(text.find(line, first + 1), std::string::npos) << "the second module: " << line;
    }
    EXPECT_EQ(run("--info " + goodXm_, out.string()).status, 0);
}

TEST_F(XmrenderTool, InfoOfACorpusModuleAgreesWithItsRender) {
    const fs::path module = corpus::folder() / "juho_-_ihana_paiva.xm";
    SKIP_WITHOUT_CORPUS(module);
    const fs::path out = folder_ / "info.txt";
    ASSERT_EQ(run("--info " + quoted(module.string()), out.string()).status, 0);
    const std::string text = readText(out);
    const ToolRun render = run(quoted(module.string()) + " -o " + wav_);
    ASSERT_EQ(render.status, 0) << render.err;
    // The pass length of --info is the length the render writes.
    const std::size_t at = text.find("  one pass ");
    ASSERT_NE(at, std::string::npos) << text;
    const double seconds = std::stod(text.substr(text.find('(', at) + 1));
    EXPECT_NEAR(seconds, static_cast<double>(fs::file_size(folder_ / "out.wav") - 44) / (44100 * 4), 0.006) << text;
    EXPECT_NE(text.find("  channels "), std::string::npos);
    EXPECT_NE(text.find("  instrument   1 "), std::string::npos) << text;
}

// Playing under SDL's dummy audio driver: the modules one after another, each for the
// time asked, a summary line each, and failures counted in the status.
TEST_F(XmrenderTool, PlayPlaysEachModuleInTurn) {
    const std::string environment = "SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy";
    const ToolRun r = run("--play --seconds 0.3 " + goodXm_ + " " + goodXm_, "/dev/null", environment);
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t played = 0;
    for (std::size_t at = 0; (at = r.err.find("played 0:00.30 of 0:00.30\n", at)) != std::string::npos; ++at) ++played;
    EXPECT_EQ(played, 2u) << r.err;
    const ToolRun bad = run("--play --seconds 0.2 " + oldXm_ + " " + goodXm_, "/dev/null", environment);
    EXPECT_EQ(bad.status, 1) << bad.err;
    EXPECT_NE(bad.err.find("XM version 1.01 is not supported"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("played 0:00.20 of 0:00.20"), std::string::npos) << "the next module still plays: " << bad.err;
}

// Ctrl-C stops the sound at once and ends the program by that signal. It is sent once the
// log says the module plays.
TEST_F(XmrenderTool, InterruptStopsPlayingAtOnce) {
    const std::string errPath = (folder_ / "stderr.txt").string();
    const std::string logPath = (folder_ / "log.txt").string();
    const std::string module = (folder_ / "good.xm").string();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("MIRAL_LOG", logPath.c_str(), 1);
        if (std::freopen(errPath.c_str(), "w", stderr) == nullptr) _exit(126);
        execl(kTool.c_str(), kTool.c_str(), "--play", "--seconds", "60", module.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool playing = false;
    bool exited = false;
    int status = 0;
    while (!playing && !exited && std::chrono::steady_clock::now() < limit) {
        playing = readText(logPath).find("xmrender: playing " + module) != std::string::npos;
        exited = !playing && waitpid(pid, &status, WNOHANG) == pid;
        if (!playing && !exited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto sent = std::chrono::steady_clock::now();
    if (!exited) {
        kill(pid, playing ? SIGINT : SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(playing) << "no playing line in the log within 30 s: " << readText(logPath) << readText(errPath);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(30));  // not the 60 s asked for
    ASSERT_TRUE(WIFSIGNALED(status)) << readText(errPath);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_NE(readText(errPath).find("(stopped)"), std::string::npos) << readText(errPath);
}

}  // namespace
