// xmrender: renders an XM module to a 16-bit stereo WAV file with the show's own
// player and mixer, in the manner of openmpt123 and xmp.
//
//   xmrender FILE.xm -o OUT.wav [--seconds S] [--rate HZ] [--trace]
//
// Without --seconds it renders one pass of the song: it stops where playback comes
// back to an order position and row it has already played (rows a pattern loop replays
// on purpose do not count), and after 30 minutes whatever happens. --trace writes one
// line per row to standard output: frame, order position, pattern, row, speed, BPM,
// tab-separated. A summary goes to standard error, with a progress line while it
// renders when standard error is a terminal. The WAV file is written under a temporary
// name and renamed when complete, so a failed or interrupted render never leaves a file
// that looks finished. Exit status: 0 done, 1 unreadable or invalid module or write
// failure, 2 bad arguments.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "music/engine.h"
#include "music/render.h"
#include "music/song_pass.h"
#include "music/xm_loader.h"
#include "music/xm_player.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr std::int32_t kDefaultRate = 44100;
constexpr double kOnePassCapSeconds = 30 * 60;
constexpr std::int32_t kBlockFrames = 8192;
constexpr std::uint32_t kWavHeaderBytes = 44;
constexpr std::uint64_t kWavMaxData = 0xFFFFFFFFull - (kWavHeaderBytes - 8);

const char* program = "xmrender";

// The temporary output, removed by the signal handler if the render is interrupted.
char temporaryPath[4096] = "";

void printUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: %s FILE.xm -o OUT.wav [--seconds S] [--rate HZ] [--trace]\n"
                 "Renders an XM module to a 16-bit stereo WAV file.\n"
                 "  -o, --output OUT.wav  the WAV file to write\n"
                 "  --seconds S           render S seconds (default: one pass of the song, at most 30 minutes)\n"
                 "  --rate HZ             output rate, 1000..384000 (default 44100)\n"
                 "  --trace               one line per row on standard output:\n"
                 "                        frame, order, pattern, row, speed, BPM (tab-separated)\n"
                 "  -h, --help            this text\n",
                 program);
}

int usageError(const char* format, const char* detail) {
    std::fprintf(stderr, "%s: ", program);
    std::fprintf(stderr, format, detail);
    std::fprintf(stderr, "\n");
    std::fprintf(stderr, "Try '%s --help'.\n", program);
    return kExitUsage;
}

void onSignal(int signalNumber) {
    if (temporaryPath[0] != '\0') unlink(temporaryPath);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

struct Options {
    const char* input = nullptr;
    const char* output = nullptr;
    double seconds = 0.0;  // 0: one pass
    std::int32_t rate = kDefaultRate;
    bool trace = false;
};

// Parses the command line; returns -1 to go on, or an exit status.
int parseArguments(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)name;
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            printUsage(stdout);
            return kExitOk;
        } else if (arg == "-o" || arg == "--output") {
            const char* v = value("-o");
            if (v == nullptr) return usageError("%s needs a file name", arg.c_str());
            options->output = v;
        } else if (arg == "--seconds") {
            const char* v = value("--seconds");
            if (v == nullptr) return usageError("%s needs a number of seconds", "--seconds");
            char* end = nullptr;
            errno = 0;
            const double s = std::strtod(v, &end);
            if (end == v || *end != '\0' || errno != 0 || !(s > 0.0) || !std::isfinite(s)) {
                return usageError("--seconds wants a positive number, not '%s'", v);
            }
            options->seconds = s;
        } else if (arg == "--rate") {
            const char* v = value("--rate");
            if (v == nullptr) return usageError("%s needs a rate in Hz", "--rate");
            char* end = nullptr;
            errno = 0;
            const long r = std::strtol(v, &end, 10);
            if (end == v || *end != '\0' || errno != 0 || r < 1000 || r > 384000) {
                return usageError("--rate wants a whole number of Hz from 1000 to 384000, not '%s'", v);
            }
            options->rate = static_cast<std::int32_t>(r);
        } else if (arg == "--trace") {
            options->trace = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option '%s'", arg.c_str());
        } else if (options->input == nullptr) {
            options->input = argv[i];
        } else {
            return usageError("one module at a time ('%s' is one too many)", argv[i]);
        }
    }
    if (options->input == nullptr) return usageError("%s", "no module given");
    if (options->output == nullptr) return usageError("%s", "no output file given (-o OUT.wav)");
    return -1;
}

// Reads a whole file; false with errno set on failure.
bool readFile(const char* path, std::vector<std::uint8_t>* bytes) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    std::uint8_t buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->insert(bytes->end(), buffer, buffer + got);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) errno = error != 0 ? error : EIO;
    return !failed;
}

void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// The 44-byte header of a 16-bit stereo PCM WAV file.
void wavHeader(std::uint8_t* h, std::int32_t rate, std::uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, 2);
    put32(h + 24, static_cast<std::uint32_t>(rate));
    put32(h + 28, static_cast<std::uint32_t>(rate) * 4);
    put16(h + 32, 4);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
}

// Per-row trace lines, up to the last frame that is written.
struct Trace {
    const music::SongPass* pass = nullptr;
    std::int64_t limit = 0;
    static void onTick(void* context, const music::XmPlayer& p, std::int64_t frame, bool rowTick) {
        auto* self = static_cast<Trace*>(context);
        if (!rowTick || frame >= self->limit || (self->pass != nullptr && self->pass->ended())) return;
        std::printf("%lld\t%d\t%d\t%d\t%d\t%d\n", static_cast<long long>(frame), p.playingOrder, p.orders[p.playingOrder & 0xFF],
                    p.playingRow, p.speed, p.bpm);
    }
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int parsed = parseArguments(argc, argv, &options);
    if (parsed >= 0) return parsed;

    const bool onePass = options.seconds == 0.0;
    const double seconds = onePass ? kOnePassCapSeconds : options.seconds;
    const std::int64_t limit = static_cast<std::int64_t>(std::llround(seconds * options.rate));
    if (static_cast<std::uint64_t>(limit) * 4 > kWavMaxData) {
        return usageError("%s seconds do not fit in a WAV file at this rate (4 GiB at most)", std::to_string(seconds).c_str());
    }

    std::vector<std::uint8_t> bytes;
    if (!readFile(options.input, &bytes)) {
        std::fprintf(stderr, "%s: cannot read %s: %s\n", program, options.input, std::strerror(errno));
        return kExitFailed;
    }
    music::LoadReason reason;
    music::XmPlayer* player = music::createPlayerFromMemory(bytes.data(), bytes.size(), &reason);
    if (player == nullptr) {
        std::fprintf(stderr, "%s: %s: %s\n", program, options.input, reason.text);
        return kExitFailed;
    }
    music::Engine engine;
    music::prepareOutput(engine, options.rate);

    // The output goes to a temporary file next to the destination, renamed at the end.
    std::string temporary = std::string(options.output) + ".XXXXXX";
    if (temporary.size() >= sizeof temporaryPath) {
        std::fprintf(stderr, "%s: output path too long\n", program);
        return kExitFailed;
    }
    std::memcpy(temporaryPath, temporary.c_str(), temporary.size() + 1);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    std::signal(SIGPIPE, onSignal);  // --trace into a pipe closed early
    const int fd = mkstemp(temporaryPath);
    if (fd < 0) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", program, options.output, std::strerror(errno));
        temporaryPath[0] = '\0';
        return kExitFailed;
    }
    // mkstemp makes the file private; the finished file gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::FILE* out = fdopen(fd, "wb");
    auto failWrite = [&](int error) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", program, options.output, std::strerror(error));
        if (out != nullptr) std::fclose(out);
        unlink(temporaryPath);
        temporaryPath[0] = '\0';
        return kExitFailed;
    };
    if (out == nullptr) return failWrite(errno);
    std::uint8_t header[kWavHeaderBytes];
    wavHeader(header, options.rate, 0);
    if (std::fwrite(header, 1, sizeof header, out) != sizeof header) return failWrite(errno);

    music::SongPass pass;
    Trace trace{onePass ? &pass : nullptr, limit};
    const music::TickObserver traceObserver{&Trace::onTick, &trace};
    music::TickObserver observer = onePass ? pass.observer(options.trace ? &traceObserver : nullptr) : traceObserver;
    music::OfflineRenderer renderer;
    renderer.start(engine, player, (onePass || options.trace) ? &observer : nullptr);

    const bool progress = isatty(STDERR_FILENO) != 0;
    auto lastProgress = std::chrono::steady_clock::now();
    std::vector<std::int16_t> block(2 * static_cast<std::size_t>(kBlockFrames));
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
        for (std::int32_t k = 0; k < 2 * keep; ++k) peak = std::max(peak, std::abs(static_cast<std::int32_t>(block[k])));
        std::uint8_t little[4 * kBlockFrames];
        for (std::int32_t k = 0; k < 2 * keep; ++k) put16(little + 2 * k, static_cast<std::uint16_t>(block[k]));
        if (std::fwrite(little, 4, static_cast<std::size_t>(keep), out) != static_cast<std::size_t>(keep)) return failWrite(errno);
        written += keep;
        if (progress) {
            const auto now = std::chrono::steady_clock::now();
            if (now - lastProgress > std::chrono::milliseconds(200)) {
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
    std::fflush(stdout);

    wavHeader(header, options.rate, static_cast<std::uint32_t>(written * 4));
    if (std::fseek(out, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, out) != sizeof header ||
        std::fflush(out) != 0 || fsync(fileno(out)) != 0) {
        return failWrite(errno);
    }
    if (std::fclose(out) != 0) {
        out = nullptr;
        return failWrite(errno);
    }
    out = nullptr;
    if (std::rename(temporaryPath, options.output) != 0) return failWrite(errno);
    temporaryPath[0] = '\0';

    const double renderedSeconds = static_cast<double>(written) / options.rate;
    const double peakDb = peak > 0 ? 20.0 * std::log10(peak / 32768.0) : -INFINITY;
    std::fprintf(stderr, "%s: %s: %d channels, %d patterns, %d instruments, song length %d\n", program, options.input,
                 player->channelCount, player->storedPatterns, player->instrumentCount, player->songLength);
    const char* how = !onePass ? "" : pass.ended() ? " (one pass)" : " (stopped at the 30-minute limit)";
    std::fprintf(stderr, "%s: rendered %.2f s%s at %d Hz to %s, peak %.1f dBFS (%d)%s\n", program, renderedSeconds, how,
                 options.rate, options.output, peakDb, peak, peak >= 32767 ? ", clipped" : "");
    music::freePlayer(player);
    return kExitOk;
}
