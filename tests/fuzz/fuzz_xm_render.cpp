// Fuzz target: what xmrender runs on a file, at its defaults (44,100 Hz, the rules of
// the tracker the file names). Its --info: the module described by xmrender's own code,
// with the length of one pass walked (ticks alone, no mixing) until the song comes back
// to a row it has played. Its render: the song mixed with a SongPass following the
// ticks, until the pass ends.
//
// The work per input is bounded, since a pass may last 30 minutes of music (and at a
// tempo of thousands of BPM, millions of ticks). The walk stops after kWalkTicks ticks:
// the real modules of the corpus and the show's tune end their passes within 9,313 ticks
// (6 minutes at speed 6 and 125 BPM), so twice that covers any song a tracker user would
// write while costing a few milliseconds. The render mixes at most kRenderTicks ticks and
// kRenderFrames frames: the mixer's paths at this rate (ramps of 128 frames, the chunks of
// 884) are all taken within the first seconds, and the walk has already followed the
// song's order to its end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "module_info.h"
#include "music/engine.h"
#include "music/render.h"
#include "music/song_pass.h"
#include "music/xm_loader.h"

namespace {

constexpr std::int32_t kRate = 44100;
constexpr std::int64_t kWalkTicks = 20000;
constexpr std::int64_t kLongestFrames = std::int64_t{30} * 60 * kRate;  // xmrender's cap of one pass
constexpr std::int64_t kRenderTicks = 200;
constexpr std::int64_t kRenderFrames = std::int64_t{kRate} * 2;
constexpr std::int32_t kBlockFrames = 1024;

// Where the description goes: nowhere.
std::FILE* sink() {
    static std::FILE* const file = std::fopen("/dev/null", "w");
    if (file == nullptr) std::abort();
    return file;
}

// xmrender --info.
void describe(const std::shared_ptr<const music::XmModule>& module, const music::TrackerRules& rules) {
    music::WalkRequest request;
    request.rate = kRate;
    request.rules = rules.rules;
    request.limit = kLongestFrames;
    request.tickLimit = kWalkTicks;
    const music::SongWalk walk = music::walkSong(module, request);
    xminfo::describeModule(sink(), "input.xm", *module, rules, walk, kRate);
}

void countTick(void* context, const music::Engine&, std::int64_t, bool) { ++*static_cast<std::int64_t*>(context); }

// xmrender FILE -o OUT.wav: a render of one pass.
void render(const std::shared_ptr<const music::XmModule>& module, const music::TrackerRules& rules) {
    const auto engine = std::make_unique<music::Engine>();
    if (!music::prepareOutput(*engine, kRate)) std::abort();
    engine->rules = rules.rules;
    std::int64_t ticks = 0;
    const music::TickObserver counter{countTick, &ticks};
    music::SongPass pass;
    const music::TickObserver observer = pass.observer(&counter);
    music::OfflineRenderer renderer;
    if (!renderer.start(*engine, module, &observer)) std::abort();
    std::vector<std::int16_t> pcm(2 * kBlockFrames);
    while (!pass.ended() && ticks < kRenderTicks && renderer.framesRendered() < kRenderFrames) {
        renderer.render(pcm.data(), kBlockFrames);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::shared_ptr<const music::XmModule> module = music::loadXm({data, size});
    if (module != nullptr) {
        const music::TrackerRules rules = music::rulesForModule(*module);
        describe(module, rules);
        render(module, rules);
    }
    return 0;
}
