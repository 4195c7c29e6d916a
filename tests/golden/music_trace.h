// Per-tick traces of the music engine: a song played from its start through the
// offline renderer (so the voices' sample positions move exactly as when it is heard),
// and after every tick one line per sounding channel with the state the player gave it.
//
// The lines, after a header, are
//   row ORDER:ROW speed SPEED bpm BPM global GLOBAL      (on each row tick)
//   TICK CHANNEL note PERIOD FREQUENCY VOLUME PANNING SAMPLE POSITION
// note is the channel's note (key plus the sample's relative note, "r" added once the
// key is released), period the channel's period, frequency (Hz), volume (0..127) and
// panning (0..255) what its voice plays with, sample INSTRUMENT.SLOT (1-based
// instrument), position the voice's sample index ("<" while it plays backwards).
// Channels whose voice never started are left out.
//
// All reading of the engine's state is in captureTick (music_trace.cpp), the one place
// to adapt when that state moves.
#pragma once

#include <memory>
#include <string>

#include "music/rules.h"
#include "music/xm_module.h"

namespace golden {

// The trace of the first `maxRows` rows (at most `maxTicks` ticks) of `module`'s song,
// played by `rules`. Needs no device: prepares the output for 44100 Hz itself.
std::string traceSong(std::shared_ptr<const music::XmModule> module, const music::PlaybackRules& rules, int maxRows,
                      int maxTicks);

// The first line that differs in a trace, named for a failure message: "tick 37,
// channel 2" or "row 0:12"; empty for header lines.
std::string describeTraceLine(const std::string& line);

}  // namespace golden
