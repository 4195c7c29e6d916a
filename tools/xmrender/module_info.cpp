// xmrender --info's description (see module_info.h).
#include "module_info.h"

namespace xminfo {

// "2:34.56"
std::string minutesAndSeconds(double seconds) {
    // Minutes are truncated toward zero, and the remaining seconds are printed zero-padded to five
    // characters with two decimals. For example, 154.56 gives 2 and 34.56, which is "2:34.56", and
    // 65.5 gives "1:05.50".
    char text[32];
    const int minutes = static_cast<int>(seconds / 60.0);
    std::snprintf(text, sizeof text, "%d:%05.2f", minutes, seconds - 60.0 * minutes);
    return text;
}

// Prints what the module record tells about one module.
void describeModule(std::FILE* out, const char* path, const music::XmModule& module, const music::TrackerRules& rules,
                    const music::SongWalk& walk, std::int32_t rate) {
    const music::XmModule& p = module;
    // Counts samples across all instruments, since each instrument may hold several.
    std::size_t samples = 0;
    for (const music::XmInstrument& instrument : p.instruments) samples += instrument.samples.size();
    // rate is output frames per second, so frames divided by it gives the length of one pass in
    // seconds.
    const double passSeconds = static_cast<double>(walk.frames) / rate;

    std::fprintf(out, "%s\n", path);
    std::fprintf(out, "  title             %s\n", p.title);
    std::fprintf(out, "  tracker           %s\n", p.trackerName);
    // The high byte and low byte are printed as hex, so 0x0104 shows as "1.04".
    std::fprintf(out, "  format version    %X.%02X\n", p.formatVersion >> 8, p.formatVersion & 0xFF);
    std::fprintf(out, "  rules             %s (%s)\n", rules.tracker, rules.reason.c_str());
    std::fprintf(out, "  channels          %d\n", p.channelCount);
    std::fprintf(out, "  patterns          %d\n", p.storedPatterns);
    std::fprintf(out, "  instruments       %zu\n", p.instruments.size());
    std::fprintf(out, "  samples           %zu\n", samples);
    std::fprintf(out, "  song length       %d orders, restart at %d\n", p.songLength, p.restartPosition);
    std::fprintf(out, "  initial tempo     speed %d, %d BPM\n", p.defaultTempo, p.defaultBpm);
    std::fprintf(out, "  frequency table   %s\n", (p.flags & music::kFlagLinear) != 0 ? "linear" : "Amiga");
    std::fprintf(out, "  one pass          %s (%.2f s)%s\n", minutesAndSeconds(passSeconds).c_str(), passSeconds,
                 walk.passEnded ? "" : ", stopped at the 30-minute limit: the song does not come back");
    for (std::size_t i = 0; i < p.instruments.size(); ++i) {
        // Composers write messages into the instrument names.
        const std::size_t count = p.instruments[i].samples.size();
        // Numbers instruments from 1 and left-aligns names in 22 columns so long messages line up.
        // "sample" is pluralised unless the count is one.
        std::fprintf(out, "  instrument %3zu    %-22s  %zu sample%s\n", i + 1, p.instruments[i].name, count,
                     count == 1 ? "" : "s");
    }
}

}  // namespace xminfo
