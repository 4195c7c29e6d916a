// xmrender: XM modules through the show's own player and mixer, in the manner of
// openmpt123 and xmp: rendered to a 16-bit stereo WAV file, described, or played.
//
//   xmrender FILE.xm -o OUT.wav [--seconds S] [--rate HZ] [--rules auto|tracker|show] [--trace]
//   xmrender --info FILE.xm... [--rules auto|tracker|show]
//   xmrender --play FILE.xm... [--seconds S] [--rate HZ] [--rules auto|tracker|show]
//
// --rules picks the playback rules: "auto" (the default) plays each file by the rules of
// the tracker that wrote it, as its header and tail tell (FastTracker 2, MadTracker 2,
// ModPlug Tracker and OpenMPT, ...; --info says which and why), "tracker" as
// FastTracker 2 does, "show" exactly as the show plays its own tune.
// Without --seconds a render or a play covers one pass of the song: it stops where
// playback comes back to an order position and row it has already played (rows a
// pattern loop replays on purpose do not count), and after 30 minutes whatever happens.
// --trace writes one line per row to standard output: frame, order position, pattern,
// row, speed, BPM, tab-separated. A summary goes to standard error, with a progress or
// status line while it works when standard error is a terminal; MIRAL_LOG (- for standard
// error, or a file) takes the diagnostic log, which says when a module starts playing.
// The WAV file is written
// under a temporary name and renamed when complete, so a failed or interrupted render
// never leaves a file that looks finished; a pipe or a device (-o /dev/stdout) is
// written straight into, with the sizes in the header when they are known up front.
// Exit status: 0 done, 1 unreadable or invalid module, write or sound card failure,
// 2 bad arguments.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/command_line.h"
#include "gfx/logger.h"
#include "miral_version.h"
#include "module_info.h"
#include "music/engine.h"
#include "music/render.h"
#include "music/song_pass.h"
#include "music/wave_output.h"
#include "music/xm_loader.h"
#include "music/xm_player.h"
#include "platform/output_file.h"
#include "platform/system_calls.h"
#include "platform/wav_file.h"
#ifdef MIRAL_XMRENDER_SOUND_CARD
#include "platform/native_platform.h"
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr std::int32_t kDefaultRate = 44100;
constexpr long kMinRate = 1000;
constexpr long kMaxRate = 384000;
constexpr double kLongestSeconds = 30 * 60;  // the cap of one pass, and of --seconds
constexpr std::int32_t kBlockFrames = 8192;
constexpr std::uint32_t kBytesPerFrame = 4;  // 16-bit stereo
constexpr auto kStatusPeriod = std::chrono::milliseconds(200);
constexpr auto kPlayPoll = std::chrono::milliseconds(50);  // how soon Ctrl-C is seen

const char* const program = "xmrender";

// Puts `reason` into `error` and refuses: the table's way to say why a value is wrong.
bool refuse(std::string* error, const std::string& reason) {
    *error = reason;
    return false;
}

enum class Mode { Render, Info, Play };

// Which playback rules: each module's own tracker's, FastTracker 2's, or the show's.
enum class RulesSet { kAuto, kTracker, kShow };

struct Options {
    Mode mode = Mode::Render;
    std::vector<const char*> inputs;
    const char* output = nullptr;
    double seconds = 0.0;  // 0: one pass
    std::int32_t rate = kDefaultRate;
    RulesSet rules = RulesSet::kAuto;
    bool trace = false;
    bool help = false;
    bool version = false;
};

// One option of the table: its names, the name of its value (null: it takes none),
// and what it does to the options (false with the reason in `error`).
struct OptionSpec {
    const char* name;
    const char* shortName;
    const char* valueName;
    const char* help;
    bool (*apply)(Options* options, const char* value, std::string* error);
};

const OptionSpec kOptions[] = {
    {"--output", "-o", "OUT.wav", "the WAV file to write (a pipe or device such as /dev/stdout too)",
     [](Options* o, const char* v, std::string* error) {
         if (*v == '\0') return refuse(error, "-o needs a file name, not an empty one");
         o->output = v;
         return true;
     }},
    {"--seconds", nullptr, "S", "render or play S seconds (default: one pass of the song), at most 1800",
     [](Options* o, const char* v, std::string* error) {
         if (toolcommon::parseNumber(v, 0.0, kLongestSeconds, true, &o->seconds)) return true;
         return refuse(error, std::string("--seconds wants a number of seconds above 0 and at most 1800 (30 minutes), not '") +
                                  v + "'");
     }},
    {"--rate", nullptr, "HZ", "output rate, 1000..384000 (default 44100)",
     [](Options* o, const char* v, std::string* error) {
         long rate = 0;
         if (!toolcommon::parseWhole(v, kMinRate, kMaxRate, &rate)) {
             return refuse(error, std::string("--rate wants a whole number of Hz from 1000 to 384000, not '") + v + "'");
         }
         o->rate = static_cast<std::int32_t>(rate);
         return true;
     }},
    {"--rules", nullptr, "SET",
     "playback rules: auto (the tracker that wrote each file, the\n"
     "                        default), tracker (FastTracker 2) or show (the show's own)",
     [](Options* o, const char* v, std::string* error) {
         const std::string set = v;
         if (set == "auto") {
             o->rules = RulesSet::kAuto;
         } else if (set == "tracker") {
             o->rules = RulesSet::kTracker;
         } else if (set == "show") {
             o->rules = RulesSet::kShow;
         } else {
             return refuse(error, "--rules wants auto, tracker or show, not '" + set + "'");
         }
         return true;
     }},
    {"--trace", nullptr, nullptr, "one line per row on standard output:\n"
                                  "                        frame, order, pattern, row, speed, BPM (tab-separated)",
     [](Options* o, const char*, std::string*) {
         o->trace = true;
         return true;
     }},
    {"--info", nullptr, nullptr, "describe each module: title, tracker, sizes, tempo, length, instruments",
     [](Options* o, const char*, std::string*) {
         o->mode = Mode::Info;
         return true;
     }},
    {"--play", nullptr, nullptr, "play each module on the sound card (Ctrl-C stops)",
     [](Options* o, const char*, std::string*) {
         o->mode = Mode::Play;
         return true;
     }},
    {"--help", "-h", nullptr, "this text",
     [](Options* o, const char*, std::string*) {
         o->help = true;
         return true;
     }},
    {"--version", nullptr, nullptr, "the release's version",
     [](Options* o, const char*, std::string*) {
         o->version = true;
         return true;
     }},
};

void printUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: %s FILE.xm -o OUT.wav [--seconds S] [--rate HZ] [--rules SET] [--trace]\n"
                 "       %s --info FILE.xm... [--rules SET]\n"
                 "       %s --play FILE.xm... [--seconds S] [--rate HZ] [--rules SET]\n"
                 "Renders an XM module to a 16-bit stereo WAV file, describes it, or plays it.\n",
                 program, program, program);
    for (const OptionSpec& spec : kOptions) {
        std::string names = spec.shortName != nullptr ? std::string(spec.shortName) + ", " : "";
        names += spec.name;
        if (spec.valueName != nullptr) names = names + " " + spec.valueName;
        std::fprintf(to, "  %-20s  %s\n", names.c_str(), spec.help);
    }
    std::fprintf(to, "Options also take the form --name=value. Exit status: 0 done, 1 failed, 2 bad arguments.\n");
}

int usageError(const std::string& reason) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, reason.c_str(), program);
    return kExitUsage;
}

// Parses the command line; returns -1 to go on, or an exit status.
int parseArguments(int argc, char** argv, Options* options) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string name;
        const char* value = nullptr;
        toolcommon::splitOption(argv[i], &name, &value);
        if (optionsEnded || name.size() < 2 || name[0] != '-') {
            options->inputs.push_back(argv[i]);
            continue;
        }
        if (name == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& s : kOptions) {
            if (name == s.name || (s.shortName != nullptr && name == s.shortName)) spec = &s;
        }
        if (spec == nullptr) return usageError("unknown option '" + name + "'");
        if (spec->valueName == nullptr && value != nullptr) return usageError(name + " takes no value");
        if (spec->valueName != nullptr && value == nullptr) {
            if (i + 1 >= argc) return usageError(name + " needs a value (" + spec->valueName + ")");
            value = argv[++i];
        }
        std::string error;
        if (!spec->apply(options, value, &error)) return usageError(error);
        if (options->help || options->version) return -1;
    }
    if (options->inputs.empty()) return usageError("no module given");
    switch (options->mode) {
    case Mode::Render:
        if (options->output == nullptr) return usageError("no output file given (-o OUT.wav), nor --info or --play");
        if (options->inputs.size() > 1) {
            return usageError(std::string("one module at a time with -o ('") + options->inputs[1] + "' is one too many)");
        }
        break;
    case Mode::Info:
    case Mode::Play:
        if (options->output != nullptr) return usageError("-o writes a file: it goes without --info and --play");
        if (options->trace) return usageError("--trace goes with a render to a file (-o)");
        break;
    }
    return -1;
}

using ModulePtr = std::shared_ptr<const music::XmModule>;

// Loads `path` (at most the loader's file limit is read); says why on standard error
// when it cannot. Null then.
ModulePtr loadModule(const char* path) {
    music::LoadReason reason;
    ModulePtr module = music::loadXmFile(path, &reason);
    if (module == nullptr) {
        std::fprintf(stderr, "%s: %s: %s\n", program, path, reason.text);
        return nullptr;
    }
    for (int w = 0; w < reason.warningCount; ++w) {
        std::fprintf(stderr, "%s: %s: warning: %s\n", program, path, reason.warnings[w]);
    }
    return module;
}

// The rules a module is played by with these options: what they ask for, or (auto) its
// own tracker's, with the tracker's name and why.
music::TrackerRules rulesFor(const Options& options, const music::XmModule& module) {
    music::TrackerRules chosen;
    switch (options.rules) {
    case RulesSet::kAuto: return music::rulesForModule(module);
    case RulesSet::kTracker:
        chosen.rules = music::trackerRules();
        chosen.tracker = "FastTracker 2";
        break;
    case RulesSet::kShow:
        chosen.rules = music::showRules();
        chosen.tracker = "the show's";
        break;
    }
    chosen.reason = "as --rules asks";
    return chosen;
}

// The song walked through as a render with these rules and options would play it.
music::SongWalk walkSong(const ModulePtr& module, const music::PlaybackRules& rules, const Options& options, std::int64_t limit,
                         bool onePass, bool keepRows) {
    music::WalkRequest request;
    request.rate = options.rate;
    request.rules = rules;
    request.limit = limit;
    request.onePass = onePass;
    request.keepRows = keepRows;
    return music::walkSong(module, request);
}

using xminfo::minutesAndSeconds;

// ---------------------------------------------------------------------------------------
// --info
// ---------------------------------------------------------------------------------------

// Prints what the module record tells about one module; false when it cannot be read.
bool describe(const char* path, const Options& options) {
    const ModulePtr module = loadModule(path);
    if (module == nullptr) return false;
    const std::int64_t limit = std::llround(kLongestSeconds * options.rate);
    const music::TrackerRules rules = rulesFor(options, *module);
    const music::SongWalk walk = walkSong(module, rules.rules, options, limit, true, false);
    xminfo::describeModule(stdout, path, *module, rules, walk, options.rate);
    return true;
}

int runInfo(const Options& options) {
    bool allRead = true;
    for (std::size_t i = 0; i < options.inputs.size(); ++i) {
        if (i > 0) std::printf("\n");
        allRead = describe(options.inputs[i], options) && allRead;
    }
    if (!platform::finishStandardOutput(program)) return kExitFailed;
    return allRead ? kExitOk : kExitFailed;
}

// ---------------------------------------------------------------------------------------
// --play
// ---------------------------------------------------------------------------------------

std::atomic<bool> interrupted{false};

// SIGINT, SIGTERM: the play loop sees it within kPlayPoll and stops the sound.
void onInterrupt(int) { interrupted = true; }

// The row heard at `frame`: the last row that starts at or before it.
const music::RowStart* rowAt(const std::vector<music::RowStart>& rows, std::int64_t frame) {
    const auto after = std::upper_bound(rows.begin(), rows.end(), frame,
                                        [](std::int64_t f, const music::RowStart& mark) { return f < mark.frame; });
    return after == rows.begin() ? nullptr : &*(after - 1);
}

// Plays one module on the open sound card platform; false when it cannot be played.
bool playOne(const char* path, const Options& options, bool statusLine) {
    const ModulePtr module = loadModule(path);
    if (module == nullptr) return false;
    const bool onePass = options.seconds == 0.0;
    const std::int64_t limit = std::llround((onePass ? kLongestSeconds : options.seconds) * options.rate);
    const music::TrackerRules rules = rulesFor(options, *module);
    const music::SongWalk walk = walkSong(module, rules.rules, options, limit, onePass, true);
    const double total = static_cast<double>(walk.frames) / options.rate;
    music::Engine engine;
    engine.rules = rules.rules;
    if (!music::openWaveDevice(engine, options.rate)) {
        std::fprintf(stderr, "%s: cannot open the sound card at %d Hz\n", program, options.rate);
        return false;
    }
    if (!music::startPlayback(engine, module)) {
        music::closeWaveDevice(engine);
        std::fprintf(stderr, "%s: cannot start playing %s\n", program, path);
        return false;
    }
    logPrint(logFile, "xmrender: playing %s", path);
    const auto start = std::chrono::steady_clock::now();
    auto lastStatus = start - kStatusPeriod;
    double elapsed = 0.0;
    while (!interrupted) {
        const auto now = std::chrono::steady_clock::now();
        elapsed = std::min(total, std::chrono::duration<double>(now - start).count());
        if (statusLine && now - lastStatus >= kStatusPeriod) {
            lastStatus = now;
            const music::RowStart* mark = rowAt(walk.rows, static_cast<std::int64_t>(elapsed * options.rate));
            if (mark != nullptr) {
                std::fprintf(stderr, "\rorder %3d/%d  pattern %3d  row %3d  %s / %s\033[K", mark->order,
                             module->songLength, mark->pattern, mark->row, minutesAndSeconds(elapsed).c_str(),
                             minutesAndSeconds(total).c_str());
            }
        }
        if (elapsed >= total) break;
        std::this_thread::sleep_for(kPlayPoll);
    }
    music::stopPlayback(engine);
    music::closeWaveDevice(engine);
    if (statusLine) std::fprintf(stderr, "\r\033[K");
    std::fprintf(stderr, "%s: %s: played %s of %s%s\n", program, path, minutesAndSeconds(elapsed).c_str(),
                 minutesAndSeconds(total).c_str(), interrupted ? " (stopped)" : "");
    return true;
}

int runPlay(const Options& options) {
#ifdef MIRAL_XMRENDER_SOUND_CARD
    // Installed before the platform starts (SDL then leaves them in place).
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    std::unique_ptr<platform::Platform> soundCard = platform::createNativePlatform();
    platform::setCurrent(soundCard.get());
    const bool statusLine = isatty(STDERR_FILENO) != 0;
    bool allPlayed = true;
    for (const char* input : options.inputs) {
        if (interrupted) break;
        allPlayed = playOne(input, options, statusLine) && allPlayed;
    }
    platform::setCurrent(nullptr);
    soundCard.reset();
    if (interrupted) {
        // Stopped by the user: the sound is off and the device closed; end as asked.
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
    return allPlayed ? kExitOk : kExitFailed;
#else
    (void)options;
    std::fprintf(stderr, "%s: this build has no sound card support (SDL2 was not found when it was built)\n", program);
    return kExitFailed;
#endif
}

// ---------------------------------------------------------------------------------------
// Render to a WAV file
// ---------------------------------------------------------------------------------------

// Per-row trace lines, up to the last frame that is written.
struct Trace {
    const music::SongPass* pass = nullptr;
    std::int64_t limit = 0;
    static void onTick(void* context, const music::Engine& engine, std::int64_t frame, bool rowTick) {
        auto* self = static_cast<Trace*>(context);
        if (!rowTick || frame >= self->limit || (self->pass != nullptr && self->pass->ended())) return;
        const music::SongState& song = engine.song;
        std::printf("%lld\t%d\t%d\t%d\t%d\t%d\n", static_cast<long long>(frame), song.playingOrder,
                    engine.module->orders[song.playingOrder & 0xFF], song.playingRow, song.speed, song.bpm);
    }
};

int runRender(const Options& options) {
    const char* input = options.inputs.front();
    const bool onePass = options.seconds == 0.0;
    const double seconds = onePass ? kLongestSeconds : options.seconds;
    // Both factors are range-checked: at most 1800 s x 384000 Hz x 4 bytes, under 4 GiB.
    const std::int64_t limit = std::llround(seconds * options.rate);

    const ModulePtr module = loadModule(input);
    if (module == nullptr) return kExitFailed;
    const music::TrackerRules rules = rulesFor(options, *module);
    music::Engine engine;
    music::prepareOutput(engine, options.rate);
    engine.rules = rules.rules;

    // The output goes to a temporary file beside the destination, renamed at the end
    // (or straight into a pipe or device).
    platform::removeTemporaryOutputsOnSignals(nullptr, true);  // SIGPIPE: --trace into a pipe closed early
    platform::OutputFile output;
    std::string error;
    if (!output.create(options.output, &error)) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", program, options.output, error.c_str());
        return kExitFailed;
    }
    std::FILE* out = std::fopen(output.path().c_str(), "wb");
    auto failWrite = [&](int code) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", program, options.output,
                     code != 0 ? std::strerror(code) : "write error");
        if (out != nullptr) std::fclose(out);
        output.discard();
        return kExitFailed;
    };
    if (out == nullptr) return failWrite(errno);
    // A pipe cannot be patched at the end: its header needs the size now. A pass is
    // walked through first (ticks only, no mixing) to know it.
    std::int64_t announced = -1;
    if (!onePass) {
        announced = limit;
    } else if (output.direct()) {
        announced = walkSong(module, rules.rules, options, limit, true, false).frames;
    }
    platform::WavWriter wav;
    if (!wav.begin(out, platform::stereo16Format(static_cast<std::uint32_t>(options.rate)), !output.direct(),
                   announced < 0 ? platform::kWavUnknownSize : static_cast<std::uint32_t>(announced * kBytesPerFrame))) {
        return failWrite(errno);
    }

    music::SongPass pass;
    Trace trace{onePass ? &pass : nullptr, limit};
    const music::TickObserver traceObserver{&Trace::onTick, &trace};
    music::TickObserver observer = onePass ? pass.observer(options.trace ? &traceObserver : nullptr) : traceObserver;
    music::OfflineRenderer renderer;
    renderer.start(engine, module, (onePass || options.trace) ? &observer : nullptr);

    const bool progress = isatty(STDERR_FILENO) != 0;
    auto lastProgress = std::chrono::steady_clock::now();
    std::vector<std::int16_t> block(2 * static_cast<std::size_t>(kBlockFrames));
    std::vector<std::uint8_t> little(kBytesPerFrame * static_cast<std::size_t>(kBlockFrames));
    std::int64_t written = 0;
    std::int32_t peak = 0;
    std::int64_t target = limit;
    while (written < target) {
        const std::int32_t n = static_cast<std::int32_t>(std::min<std::int64_t>(kBlockFrames, target - written));
        renderer.render(block.data(), n);
        // The pass may end inside what was just rendered (or inside the chunk buffered
        // behind it): only the frames before the repeated row are kept.
        std::int32_t keep = n;
        if (onePass && pass.ended()) {
            target = std::min(target, pass.endFrame());
            keep = static_cast<std::int32_t>(std::max<std::int64_t>(0, std::min<std::int64_t>(n, target - written)));
        }
        for (std::int32_t k = 0; k < 2 * keep; ++k) {
            peak = std::max(peak, std::abs(static_cast<std::int32_t>(block[k])));
            const auto v = static_cast<std::uint16_t>(block[k]);
            little[2 * k] = static_cast<std::uint8_t>(v);
            little[2 * k + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        if (!wav.write(little.data(), kBytesPerFrame * static_cast<std::size_t>(keep))) return failWrite(errno);
        written += keep;
        if (progress) {
            const auto now = std::chrono::steady_clock::now();
            if (now - lastProgress > kStatusPeriod) {
                lastProgress = now;
                if (onePass) {
                    std::fprintf(stderr, "\r%s: rendering... %.1f s", program, static_cast<double>(written) / options.rate);
                } else {
                    std::fprintf(stderr, "\r%s: rendering... %.1f s of %.1f s (%d%%)", program,
                                 static_cast<double>(written) / options.rate, seconds,
                                 static_cast<int>(100.0 * static_cast<double>(written) / static_cast<double>(limit)));
                }
            }
        }
    }
    if (progress) std::fprintf(stderr, "\r\033[K");
    if (!platform::finishStandardOutput(program)) {
        std::fclose(out);
        output.discard();
        return kExitFailed;
    }
    errno = 0;
    if (!wav.finish() || (!output.direct() && !platform::syncToDisk(out))) return failWrite(errno);
    if (std::fclose(out) != 0) {
        out = nullptr;
        return failWrite(errno);
    }
    out = nullptr;
    if (!output.commit(&error)) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", program, options.output, error.c_str());
        return kExitFailed;
    }

    const double renderedSeconds = static_cast<double>(written) / options.rate;
    const double peakDb = peak > 0 ? 20.0 * std::log10(peak / 32768.0) : -INFINITY;
    std::fprintf(stderr, "%s: %s: %d channels, %d patterns, %d instruments, song length %d, played by %s rules\n", program,
                 input, module->channelCount, module->storedPatterns, static_cast<int>(module->instruments.size()),
                 module->songLength, rules.tracker);
    const char* how = !onePass ? "" : pass.ended() ? " (one pass)" : " (stopped at the 30-minute limit)";
    std::fprintf(stderr, "%s: rendered %.2f s%s at %d Hz to %s, peak %.1f dBFS (%d)%s\n", program, renderedSeconds, how,
                 options.rate, options.output, peakDb, peak, peak >= 32767 ? ", clipped" : "");
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int parsed = parseArguments(argc, argv, &options);
    if (parsed >= 0) return parsed;
    if (options.help || options.version) {
        if (options.help) {
            printUsage(stdout);
        } else {
            std::printf("%s %s\n", program, kMiralVersion);
        }
        return platform::finishStandardOutput(program) ? kExitOk : kExitFailed;
    }
    attachLogFromEnvironment();
    switch (options.mode) {
    case Mode::Info: return runInfo(options);
    case Mode::Play: return runPlay(options);
    case Mode::Render: break;
    }
    return runRender(options);
}
