// Per-tick traces of the music engine (see music_trace.h).
#include "music_trace.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "music/engine.h"
#include "music/mixer.h"
#include "music/render.h"
#include "music/xm_player.h"

namespace golden {

namespace {

// The rate the output is prepared for; the engine's chunk size and the voice frequencies recorded
// in every golden trace are produced at this rate.
constexpr int kSampleRate = 44100;

// "INSTRUMENT.SLOT" of the sample a voice plays, "-" for the empty sample.
std::string sampleName(const music::XmModule& module, const music::XmSample* sample) {
    // Matches by address, not by content. The voice points into the module's own sample vectors,
    // so two identical samples in different instruments still get their own names. A pointer into
    // neither, such as the empty sample, falls through to "-". The second slot of the first
    // instrument gives "1.1".
    for (std::size_t i = 0; i < module.instruments.size(); ++i) {
        const std::vector<music::XmSample>& samples = module.instruments[i].samples;
        for (std::size_t s = 0; s < samples.size(); ++s) {
            if (&samples[s] == sample) return std::to_string(i + 1) + "." + std::to_string(s);
        }
    }
    return "-";
}

// Appends the lines of one tick: the row line on a row tick, then each sounding channel.
void captureTick(const music::Engine& engine, int tick, bool rowTick, std::string* out) {
    const music::XmModule& module = *engine.module;
    const music::SongState& song = engine.song;
    char line[160];
    if (rowTick) {
        std::snprintf(line, sizeof line, "row %d:%d speed %d bpm %d global %d\n", song.playingOrder, song.playingRow,
                      song.speed, song.bpm, song.globalVolume);
        *out += line;
    }
    // Bounded by both counts so a module that declares more channels than the engine holds never
    // indexes past engine.channels.
    for (int c = 0; c < module.channelCount && c < music::kMaxChannels; ++c) {
        const music::XmChannel& channel = engine.channels[c];
        const music::Voice* voice = channel.voice;
        // The null checks also keep sampleName and the field reads below from dereferencing a
        // voice or sample that is not there.
        if (voice == nullptr || voice->sample == nullptr) continue;
        std::snprintf(line, sizeof line, "%d %d %d%s %d %d %d %d %s %s%d\n", tick, c, channel.realNote,
                      channel.keyReleased ? "r" : "", channel.period, voice->frequency, voice->volume, voice->panning,
                      sampleName(module, voice->sample).c_str(), voice->direction == music::kBackward ? "<" : "",
                      voice->positionInt);
        *out += line;
    }
}

// What the tick observer needs: where the lines go and when to stop.
struct TraceState {
    std::string* out = nullptr;
    int ticks = 0;
    int rows = 0;
    int maxRows = 0;
    int maxTicks = 0;
    bool done = false;
};

// The tick observer: captures each tick until the row or tick budget is spent.
void onTick(void* context, const music::Engine& engine, std::int64_t, bool rowTick) {
    auto* state = static_cast<TraceState*>(context);
    // Ticks still reported from the rest of the last render chunk are ignored once the budget is
    // spent.
    if (state->done) return;
    // The row is counted before the budget check, so with maxRows 2 the row ticks of rows 1 and 2
    // are captured and the third row tick only sets done.
    if (rowTick) ++state->rows;
    // ticks counts captured ticks only, so at most maxTicks ticks are written and maxTicks 0
    // writes none.
    if (state->rows > state->maxRows || state->ticks >= state->maxTicks) {
        state->done = true;
        return;
    }
    captureTick(engine, state->ticks, rowTick, state->out);
    ++state->ticks;
}

}  // namespace

std::string traceSong(std::shared_ptr<const music::XmModule> module, const music::PlaybackRules& rules, int maxRows,
                      int maxTicks) {
    std::string out =
        "# Music engine trace, one line per sounding channel after every tick:\n"
        "# tick channel note period frequency volume panning instrument.sample position\n"
        "# Regenerate on purpose only: ./run.sh golden\n";
    auto engine = std::make_unique<music::Engine>();
    // With no module or no prepared output the result is the header alone, so a comparison reports
    // a differing trace instead of the test crashing.
    if (module == nullptr || !music::prepareOutput(*engine, kSampleRate)) return out;
    engine->rules = rules;
    TraceState state;
    state.out = &out;
    state.maxRows = maxRows;
    state.maxTicks = maxTicks;
    // The observer points at state on this frame; renderer is local too, so the pointer is valid
    // for all the rendering below.
    const music::TickObserver observer{onTick, &state};
    music::OfflineRenderer renderer;
    renderer.start(*engine, std::move(module), &observer);
    const std::int32_t chunk = music::chunkFrames(*engine);
    std::vector<std::int16_t> pcm(2 * static_cast<std::size_t>(chunk));
    while (!state.done) renderer.render(pcm.data(), chunk);
    return out;
}

std::string describeTraceLine(const std::string& line) {
    int tick = 0;
    int channel = 0;
    // Keeps up to the first space after "row ", so "row 0:12 speed 6 bpm 125 global 64" gives "row
    // 0:12".
    if (line.rfind("row ", 0) == 0) return line.substr(0, line.find(' ', 4));
    // Channel lines start with two integers; header lines start with '#', so sscanf matches
    // nothing and the result is empty.
    if (std::sscanf(line.c_str(), "%d %d", &tick, &channel) == 2) {
        return "tick " + std::to_string(tick) + ", channel " + std::to_string(channel);
    }
    return {};
}

}  // namespace golden
