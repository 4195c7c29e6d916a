// One pass of a song: follows the row ticks of a render and tells when playback comes
// back to an order position and row it has already played (a jump back, the restart
// position), which is where a song of endless repeats has played once through.
//
// Rows that a pattern loop (E6) replays on purpose do not count as a return: when a
// loop sends the row back, the rows it will replay are forgotten. SongPass follows a
// render as the TickObserver of an OfflineRenderer (xmrender, the tests, the benchmark);
// walkSong finds a pass without rendering, by running the ticks alone on an engine of
// its own. Whatever thread renders; walkSong allocates only its list of rows.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include "music/render.h"
#include "music/rules.h"
#include "music/xm_module.h"

namespace music {

class SongPass {
public:
    // Forgets every row played.
    void reset();
    // Feeds one tick (the observer's arguments). Returns true when this row tick starts
    // a row already played; the pass then ends at `frame`.
    bool tick(const Engine& engine, std::int64_t frame, bool rowTick);
    bool ended() const { return ended_; }
    // The frame at which the repeated row starts (valid once ended).
    std::int64_t endFrame() const { return endFrame_; }
    // An observer that feeds this object; optionally forwards every tick to `next`.
    TickObserver observer(const TickObserver* next = nullptr);

private:
    static void onTick(void* context, const Engine& engine, std::int64_t frame, bool rowTick);
    std::bitset<kOrderTableSize * kMaxRows> visited_;
    bool ended_ = false;
    std::int64_t endFrame_ = 0;
    TickObserver next_;
};

// What walkSong is asked for.
struct WalkRequest {
    std::int32_t rate = 44100;             // frames per second, as the render will use
    PlaybackRules rules = showRules();
    std::int64_t limit = 0;                // frames at most
    bool onePass = true;                   // stop where the song comes back (else at the limit)
    bool keepRows = false;                 // list where each row starts
};

// Where a row starts.
struct RowStart {
    std::int64_t frame;
    std::int32_t order;
    std::int32_t pattern;
    std::int32_t row;
};

// The song walked through.
struct SongWalk {
    std::int64_t frames = 0;    // the length: the end of the pass, or the limit
    bool passEnded = false;     // the pass ended before the limit
    std::vector<RowStart> rows; // when asked: every row started within the length
};

// Runs the ticks of `module` from its start, without mixing, on an engine of its own, and
// counts their frames exactly as a render at the same rate does: the length it gives is
// the rendered one. Nothing of the walk reaches any other engine.
SongWalk walkSong(std::shared_ptr<const XmModule> module, const WalkRequest& request);

}  // namespace music
