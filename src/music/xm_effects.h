// Effect commands: what each cell's effect does on the row tick and on the other ticks,
// the memories each keeps in the channel record, and the steps several share (volume
// slide, tone portamento, vibrato, tremolo, tremor, envelope position).
//
// Effects are dispatched through tables of handlers, one entry per effect type (and one
// per sub-command of E and per volume-column command), so the player never walks a
// chain of comparisons; the numbers are the file format's (xm_format.h). An effect
// changes the channel and the song state in the engine, never the module. All
// arithmetic is on 32-bit signed integers.
// Threads: whichever thread runs the player.
#pragma once

#include <cstdint>

#include "music/xm_module.h"
#include "music/xm_player.h"

namespace music {

// The row-tick action of the cell's effect, on the channel's resolved instrument and sample.
void effectRow(Engine& engine, XmChannel* channel, const XmCell* cell, const Resolved& resolved);
// The action of the cell's effect on the other ticks.
void effectTickAction(Engine& engine, XmChannel* channel, const XmCell* cell, const Resolved& resolved);

// Shared steps.
void volumeSlide(XmChannel* channel);
void tonePortamento(XmChannel* channel);
void vibratoStep(XmChannel* channel, const PlaybackRules& rules);
void vibratoAdvance(XmChannel* channel);
void tremoloStep(XmChannel* channel);
void tremorStep(XmChannel* channel);
void setEnvelopePosition(XmChannel* channel, const XmInstrument* instrument, std::int32_t tick);

// Vibrato and tremolo waveform values for positions -32..31, by waveform number 0..3.
std::int32_t vibratoWaveform(std::int32_t waveform, std::int32_t position);
std::int32_t tremoloWaveform(std::int32_t waveform, std::int32_t position);

}  // namespace music
