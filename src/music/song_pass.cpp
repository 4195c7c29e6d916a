// One pass of a song (see song_pass.h).
#include "music/song_pass.h"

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
bool SongPass::tick(const XmPlayer& player, std::int64_t frame, bool rowTick) {
    if (!rowTick || ended_) return false;
    const std::int32_t order = player.playingOrder;
    const std::int32_t row = player.playingRow;
    if (!inTable(order, row)) return false;
    if (visited_.test(bitOf(order, row))) {
        ended_ = true;
        endFrame_ = frame;
        return true;
    }
    visited_.set(bitOf(order, row));
    // A pattern loop moved the row back within the same pattern (and no break or jump
    // overrides it): the rows from the loop start to here will play again on purpose.
    if (player.row != row && player.nextOrder == -1 && player.nextRow >= 0 && player.nextRow <= row) {
        for (std::int32_t r = player.nextRow; r <= row; ++r) visited_.reset(bitOf(order, r));
    }
    return false;
}

// The observer that feeds this object.
TickObserver SongPass::observer(const TickObserver* next) {
    next_ = next != nullptr ? *next : TickObserver{};
    return TickObserver{&SongPass::onTick, this};
}

void SongPass::onTick(void* context, const XmPlayer& player, std::int64_t frame, bool rowTick) {
    auto* self = static_cast<SongPass*>(context);
    self->tick(player, frame, rowTick);
    if (self->next_.onTick != nullptr) self->next_.onTick(self->next_.context, player, frame, rowTick);
}

}  // namespace music
