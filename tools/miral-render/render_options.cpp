// miral-render's command line and frame clock; see render_options.h.
#include "render_options.h"

#include "app/show.h"
#include "common/command_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace render {

// A compile-time check: if kShowSeconds and show::kShowEnd ever differ, the build stops, so the
// progress line and the refusals below measure against the same end.
static_assert(kShowSeconds == show::kShowEnd, "the progress line and the refusals use the show's own end");

namespace {

// Far beyond the show's end (which --to may name: "to the end"); keeps the frame
// arithmetic well inside 64 bits.
constexpr double kMaxSeconds = 1e6;

// A whole number from `text` within [low, high]; false when it is anything else.
bool parseInt(const char* text, int low, int high, int* value) {
    long v = 0;
    // parseWhole checks the range while the value is still a long, and low and high are ints, so
    // the narrowing cast below cannot change an accepted value.
    if (!toolcommon::parseWhole(text, low, high, &v)) return false;
    *value = static_cast<int>(v);
    return true;
}

// Seconds from `text`: 0 to kMaxSeconds. -0 becomes 0 (for the file names).
bool parseSeconds(const char* text, double* value) {
    // Accepts only seconds in [0, kMaxSeconds]; a value such as 1e7 is refused, and the error
    // message at --from and --to quotes the same 1000000.
    return toolcommon::parseNumber(text, 0.0, kMaxSeconds, false, value);
}

// A comma-separated list of seconds.
bool parseTimes(const char* text, std::vector<double>* times) {
    // An empty list is refused at once; otherwise each piece between commas must pass parseSeconds
    // on its own, and times are appended in the order given.
    std::string rest = text;
    if (rest.empty()) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = rest.find(',', start);
        // The length is comma - start, or npos for the last piece. For "30,100.5" the first piece
        // is "30", start moves to 3, no comma follows, and the last piece is "100.5".
        const std::string item = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        double t = 0.0;
        if (!parseSeconds(item.c_str(), &t)) return false;
        times->push_back(t);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

std::string formatSeconds(double seconds) {
    char text[64];
    // %g keeps six significant digits and drops trailing zeros: 158.0 prints as "158", 100.5 as
    // "100.5" and 1234.5678 as "1234.57".
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

}  // namespace

const char* usageText() {
    return "usage: miral-render [--fps N] [--from S] [--to S] [--frames T1,T2,...] [--png DIR]\n"
           "                    [--wav FILE] [--video FILE] [--scale N] [--assets DIR] [--quiet]\n"
           "Renders the MIRAL show with no screen and no sound card, on a virtual clock that\n"
           "moves exactly 1/fps per frame, so that every render gives the same pictures and sound.\n"
           "The show always runs from its start; the outputs cover the span from --from to --to.\n"
           "  --fps N         frames per second, 1 to 1000 (default 60)\n"
           "  --from S        start of the written span, in seconds (default 0)\n"
           "  --to S          end of the span: the show is stopped before its frame at S seconds\n"
           "                  (default: the show's own end, just after 158 s)\n"
           "  --frames T,...  with --png: only the pictures shown at these times, each the first\n"
           "                  frame whose clock is at or after T, as DIR/tTTTT.TTT.png\n"
           "                  (--frames 30,100.5 gives t0030.000.png and t0100.500.png)\n"
           "  --png DIR       pictures as seen on screen (fades and blur included) into DIR,\n"
           "                  created if needed; without --frames every frame of the span,\n"
           "                  named after its own clock the same way (t0000.017.png at 60 fps)\n"
           "  --wav FILE      the show's sound over the span, 44100 Hz 16-bit stereo\n"
           "  --video FILE    picture and sound over the span, encoded by the ffmpeg program\n"
           "                  (H.264 + AAC for .mp4 .m4v .mov .mkv, ffmpeg's choice otherwise)\n"
           "  --scale N       enlarge the video N times, nearest neighbour, 1 to 8 (default 1)\n"
           "  --assets DIR    every bitmap of the show as a PNG into DIR, created if needed\n"
           "  --quiet         no progress line and no summary\n"
           "  -h, --help      this text\n"
           "  --version       the release's version\n"
           "Without --png, --wav or --video the show is rendered to memory only (a timing run).\n"
           "Files are written under temporary names and renamed when complete.\n"
           "Exit status: 0 done, 1 the show or an output failed, 2 bad arguments.\n";
}

bool parseArguments(int argc, const char* const* argv, Options* options, std::string* error) {
    auto fail = [&](const std::string& text) {
        *error = text;
        return false;
    };
    // Tracks whether --scale was named at all, so that even "--scale 1" without --video is refused
    // below, although 1 is also the default.
    bool scaleGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string name;
        const char* value = nullptr;
        toolcommon::splitOption(argv[i], &name, &value);  // --name=value is the same as --name value
        // --help and --version return before the remaining arguments and the combination checks,
        // so "--help --fps 0" succeeds while "--fps 0 --help" fails on the fps first.
        if (name == "-h" || name == "--help") {
            options->help = true;
            return true;
        }
        if (name == "--version") {
            options->version = true;
            return true;
        }
        if (name == "--quiet" || name == "-q") {
            // Refuses an attached value such as "--quiet=x".
            if (value != nullptr) return fail(name + " takes no value");
            options->quiet = true;
            continue;
        }
        static const char* const kWithValue[] = {"--fps", "--from", "--to", "--frames", "--scale",
                                                 "--png", "--wav", "--video", "--assets"};
        const bool takesValue = std::find(std::begin(kWithValue), std::end(kWithValue), name) != std::end(kWithValue);
        if (takesValue && value == nullptr) {
            // A value that is not attached is taken verbatim from the next argument, even when it
            // starts with '-'.
            if (i + 1 >= argc) return fail(name + " needs a value");
            value = argv[++i];
        }
        // A copy for the error messages: it is empty for options that take no value.
        const std::string v = value != nullptr ? value : "";
        if (name == "--fps") {
            if (!parseInt(value, 1, kMaxFps, &options->fps)) {
                return fail("--fps wants a whole number from 1 to " + std::to_string(kMaxFps) + ", not '" + v + "'");
            }
        } else if (name == "--from" || name == "--to") {
            double t = 0.0;
            if (!parseSeconds(value, &t)) return fail(name + " wants a number of seconds from 0 to 1000000, not '" + v + "'");
            (name == "--from" ? options->from : options->to) = t;
        } else if (name == "--frames") {
            // Clearing first means a repeated --frames replaces the earlier list instead of adding
            // to it.
            options->frames.clear();
            if (!parseTimes(value, &options->frames)) {
                return fail("--frames wants times in seconds separated by commas (30,100.5), not '" + v + "'");
            }
        } else if (name == "--scale") {
            if (!parseInt(value, 1, kMaxScale, &options->scale)) {
                return fail("--scale wants a whole number from 1 to " + std::to_string(kMaxScale) + ", not '" + v + "'");
            }
            scaleGiven = true;
        } else if (takesValue) {
            // The four outputs.
            if (v.empty()) return fail(name + " needs a file or folder name");
            // A repeated output option overwrites the earlier path.
            std::string* path = name == "--png"   ? &options->pngDir
                                : name == "--wav" ? &options->wavPath
                                : name == "--video" ? &options->videoPath
                                                    : &options->assetsDir;
            *path = v;
        } else if (name.size() > 1 && name[0] == '-') {
            return fail("unknown option '" + name + "'");
        } else {
            return fail("unexpected argument '" + name + "' (outputs are named with --png, --wav, --video)");
        }
    }

    // Combinations that cannot do what they say, and times the show never reaches:
    // refused now, not after the whole show has been rendered.
    const int fps = options->fps;
    // Only times strictly after the end are refused; --from exactly at the show's end passes this
    // check.
    if (options->from > show::kShowEnd) {
        return fail("--from " + formatSeconds(options->from) + " is after the show's end at " +
                    formatSeconds(show::kShowEnd) + " s");
    }
    for (double t : options->frames) {
        if (t > show::kShowEnd) {
            return fail("--frames asks for " + formatSeconds(t) + " s, after the show's end at " +
                        formatSeconds(show::kShowEnd) + " s");
        }
    }
    if (options->toGiven()) {
        if (!(options->from < options->to)) {
            return fail("--from (" + formatSeconds(options->from) + ") must be before --to (" +
                        formatSeconds(options->to) + ")");
        }
        // Compares frame indices, not seconds. At 1 fps with --from 0.2 --to 0.5, both give frame
        // 1 (frame 0's clock is 0, frame 1's is 1.0), so no frame would be written and the
        // arguments are refused.
        if (firstFrameAtOrAfter(options->from, fps) >= firstFrameAtOrAfter(options->to, fps)) {
            return fail("no frame lies between --from " + formatSeconds(options->from) + " and --to " +
                        formatSeconds(options->to) + " at " + std::to_string(fps) + " fps");
        }
    }
    if (!options->frames.empty()) {
        if (options->pngDir.empty()) return fail("--frames needs --png DIR to write the pictures to");
        std::vector<std::string> names;
        for (double t : options->frames) {
            // A requested time must fall on a frame before the one the render stops at. At 60 fps,
            // "--to 10 --frames 10" maps both to frame 600 and is refused.
            if (options->toGiven() && firstFrameAtOrAfter(t, fps) >= firstFrameAtOrAfter(options->to, fps)) {
                return fail("--frames asks for " + formatSeconds(t) + " s, which is not before --to " +
                            formatSeconds(options->to));
            }
            names.push_back(pictureName(t));
        }
        // Names have only three decimals, so 30 and 30.0001 both become t0030.000.png; after
        // sorting, equal names sit next to each other and adjacent_find reports the first such
        // pair.
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        const auto twin = std::adjacent_find(sorted.begin(), sorted.end());
        if (twin != sorted.end()) return fail("--frames names two times that would both be written to " + *twin);
    }
    if (scaleGiven && options->videoPath.empty()) return fail("--scale enlarges the video: it needs --video FILE");
    if (!options->wavPath.empty() && options->wavPath == options->videoPath) {
        return fail("--wav and --video name the same file '" + options->wavPath + "'");
    }
    return true;
}

std::int64_t frameCounter(std::int64_t frame, int fps) {
    // The product is formed in 128 bits and then divided, rounding down. Frame 1 at 60 fps is
    // 44100000 / 60 = 735000 ticks; at 24 fps it is 1837500.
    return static_cast<std::int64_t>(static_cast<__int128>(frame) * kClockFrequency / fps);
}

double frameClock(std::int64_t frame, int fps) {
    // Frame 1 at 60 fps gives 735000 / 44100000 = 0.01666... s, which pictureName turns into
    // t0000.017.png.
    return static_cast<double>(frameCounter(frame, fps)) / static_cast<double>(kClockFrequency);
}

// Expects seconds >= 0. The guess ceil(seconds * fps) - 2 may sit on either side of the answer, so
// the first loop steps down while the previous frame already qualifies, and the second loop steps
// up while the clock is still short. Example: 100.5 s at 60 fps starts at 6028, then climbs
// through 6029 to 6030, whose clock is exactly 100.5.
std::int64_t firstFrameAtOrAfter(double seconds, int fps) {
    // Start near the answer, then settle it with the clock itself, so that the rule is
    // exactly the show's comparison of its own time.
    std::int64_t frame = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(seconds * fps)) - 2);
    while (frame > 0 && frameClock(frame - 1, fps) >= seconds) --frame;
    while (frameClock(frame, fps) < seconds) ++frame;
    return frame;
}

std::int64_t samplesAtCounter(std::int64_t counter) {
    // With these constants this is counter / 1000, rounded down: counter 735000 (frame 1 at 60
    // fps) gives 735 sample frames.
    return static_cast<std::int64_t>(static_cast<__int128>(counter) * kSampleRate / kClockFrequency);
}

std::string pictureName(double seconds) {
    char name[64];
    // Width 8 with three decimals leaves at least four integer digits, so 30 becomes "0030.000".
    // From 10000 s up, the field grows, for example to "12345.000".
    std::snprintf(name, sizeof name, "t%08.3f.png", seconds);
    return name;
}

}  // namespace render
