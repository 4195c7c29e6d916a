// Fuzz target: load, then play and mix a bounded number of ticks from the song's start,
// enough for envelopes, loops, jumps and pattern delays to run. Mixed at a low rate,
// since the ticks, not the frames, reach the player's code.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "music/render.h"
#include "music/xm_loader.h"

namespace {

constexpr std::int32_t kRate = 8000;
constexpr int kTicks = 600;                           // about 12 rows at speed 6... 600 rows at speed 1
constexpr std::int64_t kMaxFrames = std::int64_t{kRate} * 120;  // slow songs stop here

void countTick(void* context, const music::XmPlayer&, std::int64_t, bool) { ++*static_cast<int*>(context); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    music::LoadReason reason;
    music::XmPlayer* player = music::createPlayerFromMemory(data, size, &reason);
    if (player == nullptr) return 0;
    music::prepareOutput(kRate);
    int ticks = 0;
    const music::TickObserver observer{countTick, &ticks};
    music::OfflineRenderer renderer;
    renderer.start(player, &observer);
    std::vector<std::int16_t> pcm(2 * 1024);
    while (ticks < kTicks && renderer.framesRendered() < kMaxFrames) renderer.render(pcm.data(), 1024);
    music::freePlayer(player);
    return 0;
}
