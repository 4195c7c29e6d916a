// The composition: patterns, order table and song header of the show's tune.
#pragma once

#include "xm_file.h"

namespace tune {

// The complete module: instruments synthesised, patterns composed.
Module buildSong();

}  // namespace tune
