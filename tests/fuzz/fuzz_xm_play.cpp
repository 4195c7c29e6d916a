// Fuzz target: load, then play and mix a bounded number of ticks from the song's start
// under the show's rules, as miral and miral-render play, enough for envelopes, loops,
// jumps and pattern delays to run. (The tracker's rules, xmrender's default, are
// fuzz_xm_render's.)
//
// The work goes where the player's code is: per tick, not per frame. The mix runs at
// 2,000 Hz, where every path of the mixer is still taken (ramps of 5 frames reach the
// four-frame run, ticks of 40 frames at 125 BPM the eight-frame one), and 300 ticks are
// played: 50 rows at speed 6, 300 at speed 1.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "music/engine.h"
#include "music/render.h"
#include "music/xm_loader.h"

namespace {

constexpr std::int32_t kRate = 2000;
constexpr int kTicks = 300;
constexpr std::int64_t kMaxFrames = std::int64_t{kRate} * 30;  // slow songs stop here
constexpr std::int32_t kBlockFrames = 128;                      // stops within a few ticks of the count

void countTick(void* context, const music::Engine&, std::int64_t, bool) { ++*static_cast<int*>(context); }

// Plays the first ticks of `module` on a fresh engine.
void play(const std::shared_ptr<const music::XmModule>& module) {
    const auto engine = std::make_unique<music::Engine>();
    engine->rules = music::showRules();
    if (!music::prepareOutput(*engine, kRate)) std::abort();
    int ticks = 0;
    const music::TickObserver observer{countTick, &ticks};
    music::OfflineRenderer renderer;
    if (!renderer.start(*engine, module, &observer)) std::abort();
    std::vector<std::int16_t> pcm(2 * kBlockFrames);
    while (ticks < kTicks && renderer.framesRendered() < kMaxFrames) renderer.render(pcm.data(), kBlockFrames);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    music::LoadReason reason;
    const std::shared_ptr<const music::XmModule> module = music::loadXm({data, size}, &reason);
    if (module != nullptr) play(module);
    return 0;
}
