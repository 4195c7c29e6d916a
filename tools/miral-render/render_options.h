// miral-render's command line, and the arithmetic of the virtual frame clock.
//
// The clock: the headless platform's virtual counter runs at kClockFrequency ticks per
// second and stands at frame k * kClockFrequency / fps (rounded down) while frame k is
// drawn; the show reads its time as counter / frequency, so frame k's clock is exactly
// what the show itself sees. 44.1 MHz makes a frame at 24, 25, 30, 50 or 60 fps a whole
// number of ticks and of 44100 Hz samples. The wave device plays from counter 0 (the
// show starts its music before its first frame), so the sound up to counter c is
// c * 44100 / kClockFrequency sample frames, rounded down.
//
// Pure functions, no state: any thread.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace render {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr int kDefaultFps = 60;
constexpr int kMaxFps = 1000;  // above this, two frames could round to one picture name
constexpr int kMaxScale = 8;
constexpr std::int64_t kClockFrequency = 44'100'000;
constexpr std::int64_t kSampleRate = 44100;
constexpr int kBytesPerSampleFrame = 4;  // 16-bit stereo
// Where the show ends by itself (its end action); the progress line counts to it and
// times after it are refused.
constexpr double kShowSeconds = 158.0;
constexpr int kScreenWidth = 512;
constexpr int kScreenHeight = 384;

struct Options {
    int fps = kDefaultFps;
    double from = 0.0;
    double to = std::numeric_limits<double>::infinity();  // infinity: the show's own end
    std::vector<double> frames;  // --frames, in the order given
    std::string pngDir;
    std::string wavPath;
    std::string videoPath;
    std::string assetsDir;
    int scale = 1;
    bool quiet = false;
    bool help = false;
    bool version = false;

    bool toGiven() const { return to != std::numeric_limits<double>::infinity(); }
    // Whether the show has to run at all (--assets alone does not need it).
    bool runsShow() const { return !(pngDir.empty() && wavPath.empty() && videoPath.empty() && !assetsDir.empty()); }
};

// Parses argv. Returns true when the options are usable; otherwise `error` holds the one
// line to print (without the program name). --help sets options->help and --version options->version, and it
// returns true.
bool parseArguments(int argc, const char* const* argv, Options* options, std::string* error);

// The usage text printed by --help.
const char* usageText();

// The virtual counter while frame `frame` is drawn at `fps`.
std::int64_t frameCounter(std::int64_t frame, int fps);

// The show's clock in seconds at frame `frame` (as the show computes it).
double frameClock(std::int64_t frame, int fps);

// The first frame whose clock is at or after `seconds` (seconds >= 0).
std::int64_t firstFrameAtOrAfter(double seconds, int fps);

// Sample frames (44100 Hz) the wave device has played when the counter is at `counter`.
std::int64_t samplesAtCounter(std::int64_t counter);

// The picture file for show time `seconds`: "t0030.000.png" (three decimals, at least
// four integer digits).
std::string pictureName(double seconds);

}  // namespace render
