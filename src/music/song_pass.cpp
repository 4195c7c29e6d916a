// One pass of a song (see song_pass.h).
#include "music/song_pass.h"

#include <algorithm>
#include <utility>

#include "music/engine.h"
#include "music/xm_player.h"

namespace music {

namespace {
// Bit of an order position and row.
std::size_t bitOf(std::int32_t order, std::int32_t row) {
    return static_cast<std::size_t>(order) * kMaxRows + static_cast<std::size_t>(row);
}
bool inTable(std::int32_t order, std::int32_t row) {
    return order >= 0 && order < kOrderTableSize && row >= 0 && row < kMaxRows;
}
}  // namespace

// Forgets every row played.
void SongPass::reset() {
    visited_.reset();
    ended_ = false;
    endFrame_ = 0;
}

// Marks the row a row tick read, and notices a return to a row already played.
bool SongPass::tick(const Engine& engine, std::int64_t frame, bool rowTick) {
    if (!rowTick || ended_) return false;
    const SongState& song = engine.song;
    const std::int32_t order = song.playingOrder;
    const std::int32_t row = song.playingRow;
    if (!inTable(order, row)) return false;
    if (visited_.test(bitOf(order, row))) {
        ended_ = true;
        endFrame_ = frame;
        return true;
    }
    visited_.set(bitOf(order, row));
    // A pattern loop moved the row back within the same pattern (and no break or jump
    // overrides it): the rows from the loop start to here will play again on purpose.
    if (song.row != row && song.nextOrder == -1 && song.nextRow >= 0 && song.nextRow <= row) {
        for (std::int32_t r = song.nextRow; r <= row; ++r) visited_.reset(bitOf(order, r));
    }
    return false;
}

// The observer that feeds this object.
TickObserver SongPass::observer(const TickObserver* next) {
    next_ = next != nullptr ? *next : TickObserver{};
    return TickObserver{&SongPass::onTick, this};
}

void SongPass::onTick(void* context, const Engine& engine, std::int64_t frame, bool rowTick) {
    auto* self = static_cast<SongPass*>(context);
    self->tick(engine, frame, rowTick);
    if (self->next_.onTick != nullptr) self->next_.onTick(self->next_.context, engine, frame, rowTick);
}

// Ticks without mixing, frames counted as the renderer counts them.
SongWalk walkSong(std::shared_ptr<const XmModule> module, const WalkRequest& request) {
    SongWalk walk;
    if (module == nullptr) return walk;
    const auto engine = std::make_unique<Engine>();
    if (!prepareOutput(*engine, request.rate)) return walk;
    engine->rules = request.rules;
    startSong(*engine, std::move(module));
    const SongState& song = engine->song;
    auto pass = std::make_unique<SongPass>();
    std::int64_t frame = 0;
    while (frame < request.limit) {
        const bool rowTick = song.tick == 0;
        processTick(*engine);
        if (request.onePass && pass->tick(*engine, frame, rowTick)) {
            walk.passEnded = true;
            break;
        }
        if (rowTick && request.keepRows) {
            const std::int32_t order = song.playingOrder;
            walk.rows.push_back({frame, order, engine->module->orders[order & 0xFF], song.playingRow});
        }
        frame += std::max<std::int32_t>(1, song.samplesPerTick);
    }
    walk.frames = std::min(frame, request.limit);
    return walk;
}

}  // namespace music
