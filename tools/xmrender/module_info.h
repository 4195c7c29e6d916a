// What xmrender --info prints about a module: names, format, sizes, tempo, the length of
// one pass and the instruments, in the layout of its output. A library of its own, so
// that the fuzz target of what xmrender runs describes modules with the same code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "music/rules.h"
#include "music/song_pass.h"
#include "music/xm_module.h"

namespace xminfo {

// "2:34.56"
std::string minutesAndSeconds(double seconds);

// Writes the description of `module`, read from `path`, to `out`: `rules` are the rules
// chosen to play it, `walk` is its one pass under them at `rate` frames per second (not
// ended: stopped at the 30-minute limit).
void describeModule(std::FILE* out, const char* path, const music::XmModule& module, const music::TrackerRules& rules,
                    const music::SongWalk& walk, std::int32_t rate);

}  // namespace xminfo
