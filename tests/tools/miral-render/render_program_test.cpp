// The built miral-render, run as a user runs it: the same pictures and sound on every
// run, the sound equal to the offline render of the tune, the frame-selection rule, a
// short video checked with ffprobe, and the failure paths (nothing left behind).
// Short spans at low rates keep it fast, also under the sanitizers.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "assets/resource_store.h"
#include "music/engine.h"
#include "music/render.h"
#include "music/xm_loader.h"
#include "render_test_support.h"

namespace {

using rendertest::readFile;
using rendertest::runMiralRender;
using rendertest::ScratchFolder;

// These tests need the built program, and each one skips rather than fails when it is missing or
// not executable.
bool built() { return access(rendertest::kMiralRender.c_str(), X_OK) == 0; }

// The PCM bytes of a 44100 Hz 16-bit stereo WAV file; fails the test on another format.
std::vector<std::uint8_t> wavData(const std::string& path) {
    const std::vector<std::uint8_t> file = readFile(path);
    // Values are read little-endian, as the WAV format stores them; u32 joins two u16 reads, low
    // half first.
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(file[at] | file[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    // A RIFF header is 12 bytes: the tag, the size of the rest, and the form WAVE.
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        ADD_FAILURE() << path << " is not a WAV file";
        return {};
    }
    bool formatSeen = false;
    // Chunks follow the header, each with a four-byte id, a four-byte size, then the body. In fmt
    // the fields read are the format tag (1 for PCM) at body offset 0, channels at 2, sample rate
    // at 4 and bits per sample at 14.
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const unsigned size = u32(at + 4);
        if (std::memcmp(file.data() + at, "fmt ", 4) == 0) {
            EXPECT_EQ(u16(at + 8), 1u) << "PCM";
            EXPECT_EQ(u16(at + 10), 2u) << "stereo";
            EXPECT_EQ(u32(at + 12), 44100u);
            EXPECT_EQ(u16(at + 22), 16u) << "bits";
            formatSeen = true;
        } else if (std::memcmp(file.data() + at, "data", 4) == 0) {
            EXPECT_TRUE(formatSeen);
            EXPECT_LE(at + 8 + size, file.size());
            // The body is cut at the end of the file, so a data chunk whose size runs past it
            // still yields the bytes that are there, while the check above fails the test.
            return std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                             file.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(at + 8 + size, file.size())));
        }
        // RIFF pads an odd-sized chunk with one byte that is not counted in its size.
        at += 8 + size + (size & 1);
    }
    ADD_FAILURE() << path << " has no data chunk";
    return {};
}

// Sample frames [first, first + count) of the tune as the offline renderer makes them
// (what xmrender writes), as little-endian bytes.
std::vector<std::uint8_t> offlineTune(std::int64_t first, std::int64_t count) {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    if (!findResource(nullptr, "IDR_MUSIC", ResourceType::RawData, &data, &size)) {
        ADD_FAILURE() << "the tune is not embedded";
        return {};
    }
    const std::shared_ptr<const music::XmModule> module = music::loadXm({data, size});
    if (module == nullptr) {
        ADD_FAILURE() << "the tune does not load";
        return {};
    }
    music::Engine engine;
    music::prepareOutput(engine, 44100);
    music::OfflineRenderer renderer;
    renderer.start(engine, module);
    // The tune is rendered from its start up to first + count sample frames, and the first 2 *
    // first values are dropped below; each stereo sample frame is two int16 values.
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(2 * (first + count)));
    renderer.render(pcm.data(), first + count);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = static_cast<std::size_t>(2 * first); i < pcm.size(); ++i) {
        // Each sample is written low byte first, the order of 16-bit samples in a WAV data chunk,
        // so the result compares byte for byte with wavData.
        const auto v = static_cast<std::uint16_t>(pcm[i]);
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return bytes;
}

std::vector<std::string> pngNames(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code code;
    // With an error_code, a folder that does not exist gives an empty list instead of an
    // exception. Every entry is listed, not only PNG files.
    for (const auto& entry : std::filesystem::directory_iterator(dir, code)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Two full renders of the first two seconds at 20 fps (every picture and the sound),
// shared by the tests below.
class RenderedTwice : public ::testing::Test {
protected:
    // This runs once for the whole suite, so its tests share the two renders. When the program is
    // missing nothing is rendered and scratch_ stays null; SetUp then skips every test before
    // path() could dereference it.
    static void SetUpTestSuite() {
        if (!built()) return;
        scratch_ = new ScratchFolder();
        // Two identical commands write into separate folders, and the tests compare their outputs.
        for (const char* run : {"one", "two"}) {
            results_.push_back(runMiralRender({"--fps", "20", "--to", "2", "--png", std::string(run) + "/pictures", "--wav",
                                               std::string(run) + "/sound.wav"},
                                              scratch_->path()));
        }
    }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
        results_.clear();
    }
    void SetUp() override {
        if (!built()) GTEST_SKIP() << "miral-render was not built";
    }
    static std::string path(const std::string& name) { return (*scratch_) / name; }

    static ScratchFolder* scratch_;
    static std::vector<rendertest::Run> results_;
};
ScratchFolder* RenderedTwice::scratch_ = nullptr;
std::vector<rendertest::Run> RenderedTwice::results_;

TEST_F(RenderedTwice, GivesTheSamePicturesAndSoundEveryRun) {
    for (const rendertest::Run& run : results_) ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> names = pngNames(path("one/pictures"));
    // 2 s at 20 fps is frames 0 to 39, 0.05 s apart, so the last one is at 1.950 s.
    ASSERT_EQ(names.size(), 40u);  // every frame of [0, 2) at 20 fps
    EXPECT_EQ(names.front(), "t0000.000.png");
    EXPECT_EQ(names[1], "t0000.050.png");
    EXPECT_EQ(names.back(), "t0001.950.png");
    ASSERT_EQ(pngNames(path("two/pictures")), names);
    int changes = 0;
    std::vector<std::uint8_t> previous;
    for (const std::string& name : names) {
        const std::vector<std::uint8_t> one = readFile(path("one/pictures/" + name));
        ASSERT_FALSE(one.empty()) << name;
        EXPECT_TRUE(one == readFile(path("two/pictures/" + name))) << name << " differs between two runs";
        // The first picture counts as a change against the empty vector, so a show that never
        // moved would give 1.
        changes += one != previous;
        previous = one;
    }
    // The show moves (sparks and scratches from the first frame): a capture that
    // repeated one picture would pass the comparison above.
    EXPECT_GT(changes, 10);
    const std::vector<std::uint8_t> sound = wavData(path("one/sound.wav"));
    // 2 s of 44100 samples, at 4 bytes each (two 16-bit channels), is 352800 bytes.
    EXPECT_EQ(sound.size(), 2u * 44100 * 4);
    EXPECT_EQ(sound, wavData(path("two/sound.wav")));
}

TEST_F(RenderedTwice, ReportsOnOneSummaryLineWithoutProgressWhenNotATerminal) {
    // Standard error is a pipe in runMiralRender, so no carriage-return progress is expected, only
    // the summary line.
    const std::string& err = results_.at(0).err;
    EXPECT_EQ(err.find('\r'), std::string::npos) << err;
    EXPECT_NE(err.find("miral-render: 40 frames at 20 fps (show time 0.000 to 2.000 s)"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// --frames writes the first frame at or after each time: compared with the frames of
// the full render at the same rate.
TEST_F(RenderedTwice, FramesPicksTheFirstFrameAtOrAfterEachTime) {
    // The times are unsorted and end with 0; --quiet leaves standard error empty.
    const rendertest::Run run =
        runMiralRender({"--fps", "20", "--frames", "0.5,0.51,1.049,0", "--png", "selected", "--quiet"}, scratch_->path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    struct Case {
        const char* written;
        const char* sameAs;
    };
    // Each picture is named after the time asked for but holds the selected frame. 0.51 s is 10.2
    // frames at 20 fps, so it gets frame 11 at 0.55 s. 1.049 s is 20.98 frames, so it gets frame
    // 21 at 1.05 s.
    for (const Case c : {Case{"t0000.500.png", "t0000.500.png"}, Case{"t0000.510.png", "t0000.550.png"},
                         Case{"t0001.049.png", "t0001.050.png"}, Case{"t0000.000.png", "t0000.000.png"}}) {
        const std::vector<std::uint8_t> picture = readFile(path(std::string("selected/") + c.written));
        ASSERT_FALSE(picture.empty()) << c.written;
        EXPECT_EQ(picture, readFile(path(std::string("one/pictures/") + c.sameAs))) << c.written;
    }
    EXPECT_EQ(pngNames(path("selected")).size(), 4u);
}

// The exported sound equals the offline render of the tune for the same span, sample
// for sample, from the start and from a later --from, at several rates.
TEST(RenderProgram, WavEqualsTheOfflineRenderOfTheTune) {
    if (!built()) GTEST_SKIP() << "miral-render was not built";
    struct Case {
        int fps;
        const char* from;
        const char* to;
        std::int64_t firstSample;
        std::int64_t samples;
    };
    // 1.5 s and 1.4 s at 44100 Hz are 66150 and 61740 samples, and --from 1 starts at sample
    // 44100. At 60 fps, --from 0.51 selects frame 31 (30.6 rounded up), which starts at 31 * 735 =
    // 22785. --to 1.2 is frame 72, so frames 31 to 71 are 41 frames of 735 samples, 30135 in all.
    const Case cases[] = {
        {10, "0", "1.5", 0, 66150},
        {25, "1", "2.4", 44100, 61740},
        {60, "0.51", "1.2", 22785, 30135},  // frames 31 (0.5167 s) to 71: whole frames, 735 samples each
    };
    ScratchFolder scratch;
    for (const Case& c : cases) {
        // Each case writes over span.wav in the same scratch folder.
        const rendertest::Run run = runMiralRender(
            {"--fps", std::to_string(c.fps), "--from", c.from, "--to", c.to, "--wav", "span.wav", "--quiet"}, scratch.path());
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::uint8_t> sound = wavData(scratch / "span.wav");
        ASSERT_EQ(sound.size(), static_cast<std::size_t>(c.samples * 4)) << c.from << " to " << c.to;
        EXPECT_TRUE(sound == offlineTune(c.firstSample, c.samples)) << c.from << " to " << c.to << " at " << c.fps;
    }
}

TEST(RenderProgram, VideoHasTheSpansDurationSizeAndSound) {
    if (!built()) GTEST_SKIP() << "miral-render was not built";
    if (!rendertest::haveProgram("ffmpeg") || !rendertest::haveProgram("ffprobe")) GTEST_SKIP() << "needs ffmpeg";
    ScratchFolder scratch;
    const rendertest::Run run =
        runMiralRender({"--fps", "10", "--from", "0.5", "--to", "2", "--scale", "2", "--video", "clip.mp4", "--quiet"},
                       scratch.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // Only the video remains, with no sound file or temporary file left beside it.
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"clip.mp4"});
    const std::string probe = rendertest::commandOutput(
        "ffprobe -v error -show_entries format=duration:stream=codec_type,codec_name,width,height,sample_rate,channels,nb_frames "
        "-of default=noprint_wrappers=1 '" + scratch / "clip.mp4" + "'");
    // --scale 2 doubles both sides of the picture, giving 1024 by 768.
    EXPECT_NE(probe.find("codec_name=h264\ncodec_type=video\nwidth=1024\nheight=768"), std::string::npos) << probe;
    // 1.5 s at 10 fps is 15 frames.
    EXPECT_NE(probe.find("nb_frames=15\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=aac\ncodec_type=audio\nsample_rate=44100\nchannels=2"), std::string::npos) << probe;
    const std::size_t at = probe.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe;
    // The duration may be off from 1.5 s by up to 0.05 s, half a frame at 10 fps.
    EXPECT_NEAR(std::stod(probe.substr(at + 9)), 1.5, 0.05) << probe;
}

TEST(RenderProgram, AssetsAreWrittenWithoutRunningTheShow) {
    if (!built()) GTEST_SKIP() << "miral-render was not built";
    ScratchFolder scratch;
    const rendertest::Run run = runMiralRender({"--assets", "art/new"}, scratch.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> names = pngNames(scratch / "art/new");
    EXPECT_EQ(names.size(), 8u);
    EXPECT_NE(std::find(names.begin(), names.end(), "IDB_FONT1.png"), names.end());
    EXPECT_NE(run.err.find("wrote 8 bitmaps to art/new"), std::string::npos) << run.err;
    // The show's summary line mentions frames, so its absence means only the bitmaps were written.
    EXPECT_EQ(run.err.find("frames"), std::string::npos) << "the show ran: " << run.err;
}

// Outputs that cannot be written: status 1, one line naming the file and the reason,
// and nothing left in the folder, not even a temporary file.
TEST(RenderProgram, UnwritableOutputsFailAndLeaveNothing) {
    if (!built()) GTEST_SKIP() << "miral-render was not built";
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--wav", "missing/sound.wav"}, "miral-render: cannot write missing/sound.wav: No such file or directory\n"},
        {{"--wav", "plain/sound.wav"}, "miral-render: cannot write plain/sound.wav: Not a directory\n"},
        {{"--png", "pictures", "--wav", "folder"}, "miral-render: cannot write folder: it is a folder\n"},
        {{"--png", "plain/pictures"}, "miral-render: cannot write pictures to plain/pictures:"},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        // Each case gets a fresh folder holding two things. A file named plain makes any path
        // through it fail with Not a directory. An empty folder is a name that --wav cannot write
        // over.
        std::ofstream(scratch / "plain") << "a file where a folder is wanted";
        std::filesystem::create_directory(scratch / "folder");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--fps", "10", "--to", "0.5"});
        const rendertest::Run run = runMiralRender(args, scratch.path());
        EXPECT_EQ(run.status, 1) << run.err;
        // rfind from position 0 matches only at the start, so the error must begin with the
        // expected text.
        EXPECT_EQ(run.err.rfind(c.says, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // A --png folder may have been made before the failure; it stays empty.
        std::vector<std::string> left = scratch.entries();
        left.erase(std::remove(left.begin(), left.end(), "pictures"), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"folder", "plain"})) << c.says;
        EXPECT_EQ(pngNames(scratch / "pictures").size(), 0u) << c.says;
        EXPECT_EQ(pngNames(scratch / "folder").size(), 0u) << c.says;
        // 31 is the length of the text written into plain above.
        EXPECT_EQ(readFile(scratch / "plain").size(), 31u) << "the existing file was touched";
    }
}

TEST(RenderProgram, MissingFfmpegSaysHowToInstallIt) {
    if (!built()) GTEST_SKIP() << "miral-render was not built";
    ScratchFolder scratch;
    std::filesystem::create_directory(scratch / "bin");  // a PATH with no ffmpeg in it
    const rendertest::Run run =
        runMiralRender({"--video", "clip.mp4", "--wav", "sound.wav", "--to", "1"}, scratch.path(), {"PATH=" + scratch / "bin"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "miral-render: --video needs the ffmpeg program, which is not installed: apt-get install ffmpeg\n");
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"bin"});
}

TEST(RenderProgram, FfmpegsOwnRefusalIsReportedAndNothingIsLeft) {
    if (!built()) GTEST_SKIP() << "miral-render was not built";
    if (!rendertest::haveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    ScratchFolder scratch;
    const rendertest::Run run =
        runMiralRender({"--fps", "10", "--to", "1", "--video", "clip.nosuchformat", "--wav", "sound.wav"}, scratch.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("miral-render: cannot write clip.nosuchformat: ffmpeg: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find(".partial-"), std::string::npos) << "the temporary name leaked into: " << run.err;
    // front() is evaluated only when the check fails, that is, when the list is not empty.
    EXPECT_TRUE(scratch.entries().empty()) << scratch.entries().front();
}

TEST(RenderProgram, BadArgumentsEndWithStatusTwoBeforeAnythingRuns) {
    if (!built()) GTEST_SKIP() << "miral-render was not built";
    ScratchFolder scratch;
    // A bad value, --frames without --png, and an option missing its value all end with status 2
    // and one line starting with the program name. The output failures above end with 1.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--fps", "abc", "--wav", "sound.wav"},
                                                  std::vector<std::string>{"--frames", "1"},
                                                  std::vector<std::string>{"--wav"}}) {
        const rendertest::Run run = runMiralRender(args, scratch.path());
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.rfind("miral-render: ", 0), 0u) << run.err;
    }
    EXPECT_TRUE(scratch.entries().empty());
    EXPECT_EQ(runMiralRender({"--help"}, scratch.path()).status, 0);
}

// Refused arguments leave nothing behind, not even an empty picture folder.
TEST(RenderProgram, TimesAfterTheShowAreRefusedAtOnceAndCreateNothing) {
    if (!built()) GTEST_SKIP() << "miral-render was not built";
    ScratchFolder scratch;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--from", "170", "--to", "180", "--png", "D"},
                                                  std::vector<std::string>{"--frames", "200", "--png", "D/E"}}) {
        // MIRAL_LOG=- is set so that, had the show started, its log would reach standard error,
        // where "runlevel" is looked for below.
        const rendertest::Run run = runMiralRender(args, scratch.path(), {"MIRAL_LOG=-"});
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("after the show's end"), std::string::npos) << run.err;
        // Refused before the show runs: its log never starts.
        EXPECT_EQ(run.err.find("runlevel"), std::string::npos) << run.err;
        // Neither D nor the nested D/E is created.
        EXPECT_TRUE(scratch.entries().empty()) << scratch.entries().front();
    }
}

// The sound into a pipe, through a link, into a device: a pipe and a device are written
// straight into (and stay what they are), a link stays a link and its file is written.
TEST(RenderProgram, WavIntoPipesLinksAndDevices) {
    if (!built()) GTEST_SKIP() << "miral-render was not built";
    ScratchFolder scratch;
    const std::vector<std::string> span = {"--fps", "10", "--to", "0.5", "--quiet", "--wav"};
    auto args = [&](const std::string& wav) {
        std::vector<std::string> a = span;
        a.push_back(wav);
        return a;
    };
    ASSERT_EQ(runMiralRender(args("plain.wav"), scratch.path()).status, 0);
    const std::vector<std::uint8_t> plain = readFile(scratch / "plain.wav");
    // A 44-byte header plus 0.5 s of sound, which is 22050 samples of 4 bytes.
    ASSERT_EQ(plain.size(), 44u + 22050 * 4);

    std::filesystem::create_directory(scratch / "real");
    // The link points, relative to the scratch folder, to a file that does not exist yet, so the
    // write must create it through the link.
    std::filesystem::create_symlink("real/sound.wav", scratch / "link.wav");
    ASSERT_EQ(runMiralRender(args("link.wav"), scratch.path()).status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(scratch / "link.wav")));
    EXPECT_EQ(readFile(scratch / "real/sound.wav"), plain);

    ASSERT_EQ(mkfifo((scratch / "pipe.wav").c_str(), 0600), 0);
    std::vector<std::uint8_t> piped;
    // Opening a FIFO for writing waits for a reader, so the reader thread opens it first and reads
    // until the program closes its end.
    std::thread reader([&] { piped = readFile(scratch / "pipe.wav"); });
    const rendertest::Run run = runMiralRender(args("pipe.wav"), scratch.path());
    reader.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_fifo(scratch / "pipe.wav")) << "the pipe was replaced by a file";
    EXPECT_EQ(piped, plain);

    // Writes to /dev/full fail with ENOSPC, so the error path meets a device node that must be
    // neither removed nor replaced.
    if (std::filesystem::is_character_file("/dev/full")) {
        const rendertest::Run full = runMiralRender(args("/dev/full"), scratch.path());
        EXPECT_EQ(full.status, 1);
        EXPECT_NE(full.err.find("cannot write /dev/full: No space left on device"), std::string::npos) << full.err;
        EXPECT_TRUE(std::filesystem::is_character_file("/dev/full")) << "the device node was replaced";
    }
}

// A render stopped by a signal halfway leaves no file behind, finished-looking or not.
TEST(RenderProgram, InterruptedRenderLeavesNothingBehind) {
    if (!built()) GTEST_SKIP() << "miral-render was not built";
    ScratchFolder scratch;
    std::vector<std::string> args = {"--wav", "sound.wav", "--png", "pictures", "--quiet"};
    if (rendertest::haveProgram("ffmpeg")) args.insert(args.end(), {"--video", "clip.mp4"});
    // The program is forked by hand rather than through runMiralRender, which returns only after
    // the program ends; the pid is needed to send the signal while it runs. Standard error is not
    // redirected here.
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(scratch.path().c_str()) != 0) _exit(126);
        std::vector<char*> argv = {const_cast<char*>(rendertest::kMiralRender.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Wait until pictures are being written: the show is running and every output open.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pngNames(scratch / "pictures").size() < 5 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // A normal exit would mean the span finished before the signal, and the cleanup checks below
    // would prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the render ended by itself before it could be interrupted";
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // Only the pictures folder may remain, with no sound or video left. Every file in it has a
    // final name starting with t, none with .partial- in it.
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"pictures"});
    for (const std::string& name : pngNames(scratch / "pictures")) {
        EXPECT_EQ(name.find(".partial-"), std::string::npos) << name;
        EXPECT_EQ(name.front(), 't') << name;
    }
}

}  // namespace
