// Fuzz target: load, then play and mix a bounded number of ticks from the song's start,
// enough for envelopes, loops, jumps and pattern delays to run. Mixed at a low rate,
// since the ticks, not the frames, reach the player's code. Every input plays under the
// show's rules and under the tracker's, each time on an engine of its own, so nothing one
// play leaves behind reaches the next. Both play the one loaded module, which neither
// can change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "music/engine.h"
#include "music/render.h"
#include "music/xm_loader.h"

namespace {

constexpr std::int32_t kRate = 8000;
constexpr int kTicks = 600;                                      // 100 rows at speed 6, 600 at speed 1
constexpr std::int64_t kMaxFrames = std::int64_t{kRate} * 120;  // slow songs stop here

void countTick(void* context, const music::Engine&, std::int64_t, bool) { ++*static_cast<int*>(context); }

// Plays the first ticks of `module` under `rules` on a fresh engine.
void play(const std::shared_ptr<const music::XmModule>& module, const music::PlaybackRules& rules) {
    const auto engine = std::make_unique<music::Engine>();
    engine->rules = rules;
    if (!music::prepareOutput(*engine, kRate)) std::abort();
    int ticks = 0;
    const music::TickObserver observer{countTick, &ticks};
    music::OfflineRenderer renderer;
    if (!renderer.start(*engine, module, &observer)) std::abort();
    std::vector<std::int16_t> pcm(2 * 1024);
    while (ticks < kTicks && renderer.framesRendered() < kMaxFrames) renderer.render(pcm.data(), 1024);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    music::LoadReason reason;
    const std::shared_ptr<const music::XmModule> module = music::loadXm({data, size}, &reason);
    if (module != nullptr) {
        play(module, music::showRules());
        play(module, music::trackerRules());
    }
    return 0;
}
