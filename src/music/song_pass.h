// One pass of a song: follows the row ticks of a render and tells when playback comes
// back to an order position and row it has already played (a jump back, the restart
// position), which is where a song of endless repeats has played once through.
//
// Rows that a pattern loop (E6) replays on purpose do not count as a return: when a
// loop sends the row back, the rows it will replay are forgotten. Used by xmrender and
// the tests as the TickObserver of an OfflineRenderer. Whatever thread renders.
#pragma once

#include <bitset>
#include <cstdint>

#include "music/render.h"
#include "music/xm_module.h"

namespace music {

class SongPass {
public:
    // Forgets every row played.
    void reset();
    // Feeds one tick (the observer's arguments). Returns true when this row tick starts
    // a row already played; the pass then ends at `frame`.
    bool tick(const XmPlayer& player, std::int64_t frame, bool rowTick);
    bool ended() const { return ended_; }
    // The frame at which the repeated row starts (valid once ended).
    std::int64_t endFrame() const { return endFrame_; }
    // An observer that feeds this object; optionally forwards every tick to `next`.
    TickObserver observer(const TickObserver* next = nullptr);

private:
    static void onTick(void* context, const XmPlayer& player, std::int64_t frame, bool rowTick);
    std::bitset<kOrderTableSize * kMaxRows> visited_;
    bool ended_ = false;
    std::int64_t endFrame_ = 0;
    TickObserver next_;
};

}  // namespace music
