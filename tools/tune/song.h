// The composition: patterns, order table and song header of the show's tune.
#pragma once

#include "common/xm_writer.h"

namespace tune {

constexpr int kChannels = 14;

// The complete module: instruments synthesised, patterns composed.
xmwriter::Module buildSong();

}  // namespace tune
