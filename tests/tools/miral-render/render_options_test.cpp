// miral-render's command line and frame clock, checked in-process: which frame a time
// selects at a given rate, the picture names, the sound offsets, and every refusal of
// a bad argument.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/headless/headless_platform.h"
#include "render_options.h"

namespace {

using render::Options;

// Parses `args` (without the program name).
bool parse(const std::vector<std::string>& args, Options* options, std::string* error) {
    // parseArguments takes argc and argv as main receives them, so the program name goes first;
    // the pointers come from `args`, which outlives the call.
    std::vector<const char*> argv = {"miral-render"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return render::parseArguments(static_cast<int>(argv.size()), argv.data(), options, error);
}

// With no argument at all the parse succeeds, no --to counts as given, and runsShow is still true,
// so the bare command runs the show.
TEST(RenderOptions, DefaultsAreTheWholeShowAtSixtyFps) {
    Options options;
    std::string error;
    ASSERT_TRUE(parse({}, &options, &error)) << error;
    EXPECT_EQ(options.fps, 60);
    EXPECT_EQ(options.from, 0.0);
    EXPECT_FALSE(options.toGiven());
    EXPECT_EQ(options.scale, 1);
    EXPECT_TRUE(options.runsShow());
}

// The two spellings are mixed: "--fps=30", "--to=10" and "--wav=a.wav" use an equals sign, and the
// rest take their value as the next argument. --frames is split at commas into seconds, in the
// order given.
TEST(RenderOptions, ReadsEveryOptionInBothForms) {
    Options options;
    std::string error;
    ASSERT_TRUE(parse({"--fps=30", "--from", "1.5", "--to=10", "--frames", "2,9.5", "--png", "pics", "--wav=a.wav",
                       "--video", "v.mp4", "--scale", "2", "--assets", "art", "--quiet"},
                      &options, &error))
        << error;
    EXPECT_EQ(options.fps, 30);
    EXPECT_EQ(options.from, 1.5);
    EXPECT_EQ(options.to, 10.0);
    EXPECT_EQ(options.frames, (std::vector<double>{2.0, 9.5}));
    EXPECT_EQ(options.pngDir, "pics");
    EXPECT_EQ(options.wavPath, "a.wav");
    EXPECT_EQ(options.videoPath, "v.mp4");
    EXPECT_EQ(options.scale, 2);
    EXPECT_EQ(options.assetsDir, "art");
    EXPECT_TRUE(options.quiet);
}

// runsShow is false when --assets is the only request, and true once an output such as --wav is
// added.
TEST(RenderOptions, AssetsAloneDoNotRunTheShow) {
    Options options;
    std::string error;
    ASSERT_TRUE(parse({"--assets", "art"}, &options, &error));
    EXPECT_FALSE(options.runsShow());
    Options withWav;
    ASSERT_TRUE(parse({"--assets", "art", "--wav", "a.wav"}, &withWav, &error));
    EXPECT_TRUE(withWav.runsShow());
}

TEST(RenderOptions, RefusesBadArgumentsWithOneLineSayingWhy) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Each `says` only has to occur somewhere in the message. At 10 fps the frames fall at 1.0 and
    // 1.1 s, so none is at or after 1.01 and before 1.05. Both 1.0001 and 1.0002 s round to 1.000
    // at three decimals, so their pictures would share one name.
    const Case cases[] = {
        {{"--fps", "0"}, "--fps wants a whole number from 1 to 1000, not '0'"},
        {{"--fps", "1001"}, "--fps wants"},
        {{"--fps", "6x"}, "--fps wants"},
        {{"--fps"}, "--fps needs a value"},
        {{"--from", "-1"}, "--from wants a number of seconds"},
        {{"--to", "nan"}, "--to wants"},
        {{"--to", "inf"}, "--to wants"},
        {{"--to", "1e7"}, "--to wants"},
        {{"--from", "5", "--to", "2"}, "--from (5) must be before --to (2)"},
        {{"--from", "3", "--to", "3"}, "must be before"},
        {{"--fps", "10", "--from", "1.01", "--to", "1.05"}, "no frame lies between --from 1.01 and --to 1.05 at 10 fps"},
        {{"--frames", "1,,2", "--png", "d"}, "--frames wants times in seconds"},
        {{"--frames", "", "--png", "d"}, "--frames wants"},
        {{"--frames", "1"}, "--frames needs --png DIR"},
        {{"--frames", "3", "--to", "2", "--png", "d"}, "--frames asks for 3 s, which is not before --to 2"},
        {{"--frames", "1.0001,1.0002", "--png", "d"}, "both be written to t0001.000.png"},
        {{"--scale", "2"}, "--scale enlarges the video: it needs --video FILE"},
        {{"--scale", "9", "--video", "v.mp4"}, "--scale wants a whole number from 1 to 8"},
        {{"--wav", "x", "--video", "x"}, "--wav and --video name the same file 'x'"},
        {{"--png", ""}, "--png needs a file or folder name"},
        {{"--video="}, "--video needs a file or folder name"},
        {{"--quiet=yes"}, "--quiet takes no value"},
        {{"--fps", "1e30"}, "--fps wants"},
        {{"--fps", "99999999999999999999"}, "--fps wants"},
        {{"--from", "104573379103661.86"}, "--from wants"},
        // Times the show never reaches are refused before it runs, not after.
        {{"--frames", "200", "--png", "d"}, "--frames asks for 200 s, after the show's end at 158 s"},
        {{"--frames", "30,158.001", "--png", "d"}, "--frames asks for 158.001 s, after the show's end"},
        {{"--from", "170", "--to", "180", "--png", "d"}, "--from 170 is after the show's end at 158 s"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"out.mp4"}, "unexpected argument 'out.mp4'"},
    };
    for (const Case& c : cases) {
        Options options;
        std::string error;
        std::string shown;
        // Brackets around each argument make an empty one visible when a case fails, as in
        // "[--frames][]".
        for (const std::string& a : c.args) shown += "[" + a + "]";
        EXPECT_FALSE(parse(c.args, &options, &error)) << shown;
        EXPECT_NE(error.find(c.says), std::string::npos) << shown << " said: " << error;
        // Every refusal must be a single line, with no newline anywhere in it.
        EXPECT_EQ(error.find('\n'), std::string::npos) << shown;
    }
}

// --help makes the parse succeed even with --bogus after it, and the usage text is expected to
// document --frames.
TEST(RenderOptions, HelpWinsOverEverythingElse) {
    Options options;
    std::string error;
    ASSERT_TRUE(parse({"--fps", "30", "--help", "--bogus"}, &options, &error));
    EXPECT_TRUE(options.help);
    EXPECT_NE(std::string(render::usageText()).find("--frames T,..."), std::string::npos);
}

// The first frame whose clock is at or after a time, at several rates, on and around
// frame boundaries (the comparison is the show's own: clock >= time).
TEST(FrameClock, SelectsTheFirstFrameAtOrAfterEachTime) {
    struct Case {
        double seconds;
        int fps;
        std::int64_t frame;
    };
    // 30.1 s at 60 fps is exactly 1806 frames, so frame 1806 itself is selected. 30.1001 s is
    // 1806.006 frames, so frame 1807. 0.3334 s at 30 fps is 10.002 frames, so frame 11. 2.0 / 7 at
    // 7 fps must give 2, on a boundary that floating point may not hit exactly.
    const Case cases[] = {
        {0.0, 60, 0},        {30.0, 60, 1800},   {100.5, 60, 6030},   {30.1, 60, 1806},   {30.1001, 60, 1807},
        {0.05, 30, 2},       {0.333, 30, 10},    {0.3334, 30, 11},    {1.0, 24, 24},      {1.01, 24, 25},
        {0.1, 7, 1},         {1.0, 7, 7},        {2.0 / 7, 7, 2},     {0.0001, 1000, 1},  {157.9, 60, 9474},
        {158.0, 60, 9480},   {0.5, 20, 10},      {0.51, 20, 11},      {1.049, 20, 21},    {3.0, 1, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render::firstFrameAtOrAfter(c.seconds, c.fps), c.frame) << c.seconds << " s at " << c.fps << " fps";
    }
}

TEST(FrameClock, SelectionHoldsForEveryTimeOnAFineGrid) {
    // For each rate, every time from 0 to 3 s in 7 ms steps is checked. k must be the least frame
    // whose clock reaches t: frame k is at or after t, and frame k - 1 is before it.
    for (int fps : {1, 7, 24, 25, 30, 60, 144}) {
        for (int ms = 0; ms <= 3000; ms += 7) {
            const double t = ms / 1000.0;
            const std::int64_t k = render::firstFrameAtOrAfter(t, fps);
            EXPECT_GE(render::frameClock(k, fps), t) << t << " at " << fps;
            if (k > 0) {
                EXPECT_LT(render::frameClock(k - 1, fps), t) << t << " at " << fps;
            }
        }
    }
}

// The render computes frame times itself; they must be the counter the headless
// platform reaches after as many advances, or pictures and sound would be misnamed.
TEST(FrameClock, MatchesTheHeadlessPlatformsVirtualCounter) {
    // Comparing after each of the 200 advances, not just at the end, exposes any frame where the
    // platform's running counter and frameCounter, computed directly from k, part ways.
    for (int fps : {7, 23, 60, 1000}) {
        platform::HeadlessConfig config;
        config.virtualClock = true;
        // Both clocks must tick at the render's frequency for their counters to be comparable.
        config.virtualFrequency = render::kClockFrequency;
        platform::HeadlessPlatform headless(config);
        for (std::int64_t k = 1; k <= 200; ++k) {
            headless.advanceFrame(fps);
            std::int64_t counter = 0;
            ASSERT_TRUE(headless.queryPerformanceCounter(&counter));
            ASSERT_EQ(counter, render::frameCounter(k, fps)) << "frame " << k << " at " << fps << " fps";
        }
    }
}

// Picture and sound stay in step: at the common rates a frame is a whole number of
// samples; at 24 fps (1837.5 samples) the offsets round down and are exact every
// second frame.
TEST(FrameClock, SoundOffsetsFollowTheFrames) {
    struct Case {
        int fps;
        std::int64_t samplesPerFrame;
    };
    // 44100 divided by 25, 30, 50 and 60 gives 1764, 1470, 882 and 735 samples per frame. Frame
    // 9482 checks that the product stays exact for a large frame number.
    for (const Case c : {Case{25, 1764}, Case{30, 1470}, Case{50, 882}, Case{60, 735}}) {
        for (std::int64_t k : {1, 17, 9482}) {
            EXPECT_EQ(render::samplesAtCounter(render::frameCounter(k, c.fps)), k * c.samplesPerFrame) << c.fps;
        }
    }
    // At 24 fps, frame 1 is 1837.5 samples, rounded down to 1837; frame 2 is exactly 3675.
    EXPECT_EQ(render::samplesAtCounter(render::frameCounter(1, 24)), 1837);
    EXPECT_EQ(render::samplesAtCounter(render::frameCounter(2, 24)), 3675);
}

TEST(PictureName, HasThreeDecimalsAndFourIntegerDigits) {
    struct Case {
        double seconds;
        const char* name;
    };
    // 1/60 s is 0.01666..., which rounds to 0.017. 12345.6789 s needs five integer digits and gets
    // them, so four digits is a minimum width, not a limit.
    for (const Case c : {Case{30.0, "t0030.000.png"}, Case{100.5, "t0100.500.png"}, Case{0.0, "t0000.000.png"},
                         Case{1.0 / 60, "t0000.017.png"}, Case{157.9, "t0157.900.png"},
                         Case{12345.6789, "t12345.679.png"}}) {
        EXPECT_EQ(render::pictureName(c.seconds), c.name);
    }
}

}  // namespace
