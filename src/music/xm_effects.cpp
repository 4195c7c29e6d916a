// Effect commands (see xm_effects.h).
//
// xx is the parameter byte, x its high nibble, y its low nibble. Types by letter:
// 0 arpeggio, 1/2 portamento up/down, 3 tone portamento, 4 vibrato, 5 = 3 + volume
// slide, 6 = 4 + volume slide, 7 tremolo, 8 panning, 9 sample offset, A volume slide,
// B position jump, C volume, D pattern break, E extended (by x), F speed/BPM,
// G global volume, H global volume slide, K key off, L envelope position, P panning
// slide, R multi retrig, T tremor, X extra-fine portamento.
#include "music/xm_effects.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "music/engine.h"
#include "music/mixer.h"
#include "music/xm_format.h"

namespace music {

namespace {

namespace xf = xmformat;

// |sin(2 p x 0.049087375)| x 256 for |p| = 0..32 (a quarter wave per 16 steps).
constexpr std::int16_t kSineTable[33] = {0,   25,  49,  74,  97,  120, 142, 162, 181, 197, 212,
                                          225, 236, 244, 251, 254, 255, 254, 251, 244, 236, 225,
                                          212, 197, 181, 162, 142, 120, 97,  74,  49,  25,  0};

constexpr std::int32_t kPortaFloor = 56;  // portamento up stops at this period
// Slides keep the period within this range, far beyond hearing on either side: an
// endless slide at the fastest tick rate a header allows would otherwise overflow it
// within minutes.
constexpr std::int32_t kPeriodLimit = 1 << 24;

// The period moved by `amount`, kept within the limit.
std::int32_t slid(std::int32_t period, std::int32_t amount) {
    return std::clamp(period + amount, -kPeriodLimit, kPeriodLimit);
}

std::int32_t sine(std::int32_t p) { return kSineTable[std::abs(p)]; }
std::int32_t ramp(std::int32_t p) { return p >= 0 ? 8 * p : -1 - 8 * p; }

struct Args {
    Engine* engine;
    XmChannel* c;
    const XmCell* cell;
    const Resolved& resolved;
    const XmInstrument* instrument;
    const XmSample* sample;
    SongState& song() const { return engine->song; }
    const XmModule& module() const { return *engine->module; }
    std::int32_t xx() const { return cell->parameter; }
    std::int32_t x() const { return cell->parameter >> 4; }
    std::int32_t y() const { return cell->parameter & 0x0F; }
};
using Action = void (*)(const Args& a);

void none(const Args&) {}

// A dispatch table of `Size` entries, indexed by effect (or sub-command) number: the
// named actions in their places, nothing everywhere else.
struct Entry {
    std::uint8_t number;
    Action action;
};
template <std::size_t Size, std::size_t Count>
constexpr std::array<Action, Size> byNumber(const Entry (&entries)[Count]) {
    std::array<Action, Size> table{};
    table.fill(none);
    for (const Entry& e : entries) table[e.number] = e.action;
    return table;
}

// R's retrigger: the volume changes by the action, then the note starts again.
void multiRetrig(XmChannel* c) {
    const std::int32_t action = c->retrigVolumeAction;
    if (action != 0) {
        std::int32_t v = c->volume;
        switch (action) {
            case 0x1: v -= 1; break;
            case 0x2: v -= 2; break;
            case 0x3: v -= 4; break;
            case 0x4: v -= 8; break;
            case 0x5: v -= 16; break;
            case 0x6: v = v * 2 / 3; break;
            case 0x7: v >>= 1; break;
            case 0x9: v += 1; break;
            case 0xA: v += 2; break;
            case 0xB: v += 4; break;
            case 0xC: v += 8; break;
            case 0xD: v += 16; break;
            case 0xE: v = v * 3 / 2; break;
            case 0xF: v <<= 1; break;
            default: break;  // 8: none
        }
        c->volume = std::clamp(v, 0, 64);
        c->updateFlags |= kUpdateVolume;
    }
    c->updateFlags |= kUpdateTrigger;
}

// Counts one tick of an R row; true when the count reaches the interval (and starts
// again). An interval of 0 never retriggers.
bool multiRetrigCount(XmChannel* c) {
    if (c->retrigInterval == 0) return false;
    c->retrigCount = static_cast<std::uint8_t>(c->retrigCount + 1);
    if (c->retrigCount < c->retrigInterval) return false;
    c->retrigCount = 0;
    return true;
}

// --- row-tick actions ---

void rowPortaUp(const Args& a) {
    if (a.xx() != 0) a.c->portaUpMemory = static_cast<std::uint8_t>(a.xx());
}
void rowPortaDown(const Args& a) {
    if (a.xx() != 0) a.c->portaDownMemory = static_cast<std::uint8_t>(a.xx());
}
// Tone portamento slides to the new note instead of triggering it.
void rowTonePorta(const Args& a) {
    if (a.xx() != 0) a.c->portaSpeed = static_cast<std::uint8_t>(a.xx());
    a.c->portaTarget = a.c->notePeriod;
    a.c->updateFlags &= static_cast<std::uint8_t>(~(kUpdateTrigger | kUpdateFrequency));
}
void rowVibrato(const Args& a) {
    if (a.x() != 0) a.c->vibratoSpeed = static_cast<std::uint8_t>(a.x());
    if (a.y() != 0) a.c->vibratoDepth = static_cast<std::uint8_t>(a.y());
    vibratoStep(a.c, a.engine->rules);
}
void rowTonePortaVolumeSlide(const Args& a) {
    a.c->portaTarget = a.c->notePeriod;
    if (a.xx() != 0) a.c->volumeSlideMemory = static_cast<std::uint8_t>(a.xx());
    a.c->updateFlags &= static_cast<std::uint8_t>(~(kUpdateTrigger | kUpdateFrequency));
}
void rowVibratoVolumeSlide(const Args& a) {
    if (a.xx() != 0) a.c->volumeSlideMemory = static_cast<std::uint8_t>(a.xx());
    vibratoStep(a.c, a.engine->rules);
}
void rowTremolo(const Args& a) {
    if (a.x() != 0) a.c->tremoloSpeed = static_cast<std::uint8_t>(a.x());
    if (a.y() != 0) a.c->tremoloDepth = static_cast<std::uint8_t>(a.y());
}
void rowSetPanning(const Args& a) {
    a.c->panning = a.xx();
    a.c->updateFlags |= kUpdatePanning | kUpdateSetOutright;
}
// The show's rules: an offset beyond the play end restarts the voice's current sample
// from 0 instead. The tracker rules: only a note takes an offset, and one at or past
// the sample's end cuts the note.
void rowSampleOffset(const Args& a) {
    const PlaybackRules& rules = a.engine->rules;
    const bool noteRow = a.cell->note != kNoteNone && a.cell->note != kNoteKeyOff;
    if (rules.sampleOffsetNeedsNote && !noteRow) return;
    if (a.xx() != 0) a.c->sampleOffsetMemory = a.xx();
    const std::uint32_t offset = static_cast<std::uint32_t>(a.c->sampleOffsetMemory) * 256;
    if (rules.sampleOffsetPastEndCuts) {
        if (offset >= a.sample->length) {
            a.c->updateFlags |= kUpdateCut;
        } else if (a.c->voice != nullptr) {
            a.c->voice->startOffset = offset;
        }
        return;
    }
    if (offset >= playEnd(*a.sample)) {
        a.c->updateFlags &= static_cast<std::uint8_t>(~kUpdateTrigger);
        a.c->updateFlags |= kUpdatePositionReset;
    } else if (a.c->voice != nullptr) {
        a.c->voice->startOffset = offset;
    }
}
void rowVolumeSlide(const Args& a) {
    if (a.xx() != 0) a.c->volumeSlideMemory = static_cast<std::uint8_t>(a.xx());
}
void rowPositionJump(const Args& a) {
    a.song().nextRow = 0;
    a.song().nextOrder = a.xx() >= a.module().songLength ? 0 : a.xx();
    a.song().jumpSeen = 1;
}
// C sets the volume without an upper clamp.
void rowSetVolume(const Args& a) {
    a.c->volume = a.xx();
    a.c->updateFlags |= kUpdateVolume | kUpdateSetOutright;
}
// The row is given in decimal digits; a B earlier in the row keeps its position.
void rowPatternBreak(const Args& a) {
    const std::int32_t row = 10 * a.x() + a.y();
    a.song().nextRow = row > 63 ? 0 : row;
    if (!a.song().jumpSeen) a.song().nextOrder = a.song().order + 1;
    if (a.song().nextOrder >= a.module().songLength) a.song().nextOrder = 0;
}
void rowSpeed(const Args& a) {
    if (a.xx() == 0 && a.engine->rules.speedZeroIgnored) return;
    if (a.xx() < 32) {
        a.song().speed = a.xx();
    } else {
        setBpm(*a.engine, a.xx());
    }
}
void rowGlobalVolume(const Args& a) {
    a.song().globalVolume = std::min(a.xx(), 64);
    a.c->updateFlags |= kUpdateVolume;
}
void rowGlobalVolumeSlide(const Args& a) {
    if (a.xx() != 0) a.song().globalVolumeSlideMemory = static_cast<std::uint8_t>(a.xx());
}
void rowEnvelopePosition(const Args& a) {
    if (a.instrument->volumeType & kEnvelopeOn) setEnvelopePosition(a.c, a.instrument, a.xx());
}
void rowPanningSlide(const Args& a) {
    if (a.xx() != 0) {
        a.c->panningSlideMemory = static_cast<std::uint8_t>(a.xx());
        a.c->updateFlags |= kUpdatePanning;
    }
}
void rowMultiRetrig(const Args& a) {
    if (a.xx() != 0) {
        a.c->retrigInterval = static_cast<std::uint8_t>(a.y());
        a.c->retrigVolumeAction = static_cast<std::uint8_t>(a.x());
    }
    // Counting the row's ticks, the row tick is the first; a note starts the count.
    if (!a.engine->rules.multiRetrigCountsTicks) return;
    if (a.cell->note != kNoteNone && a.cell->note != kNoteKeyOff) a.c->retrigCount = 0;
    if (multiRetrigCount(a.c)) multiRetrig(a.c);
}
void rowTremor(const Args& a) {
    if (a.xx() != 0) {
        a.c->tremorOn = static_cast<std::uint8_t>(a.x() + 1);
        a.c->tremorOff = static_cast<std::uint8_t>(a.y() + 1);
    }
    tremorStep(a.c);
}
void rowExtraFinePorta(const Args& a) {
    if (a.x() == 1) {
        if (a.y() != 0) a.c->extraFineUpMemory = static_cast<std::uint8_t>(a.y());
        a.c->period = slid(a.c->period, -a.c->extraFineUpMemory);
    } else if (a.x() == 2) {
        if (a.y() != 0) a.c->extraFineDownMemory = static_cast<std::uint8_t>(a.y());
        a.c->period = slid(a.c->period, a.c->extraFineDownMemory);
    }
}

// --- extended (E) row-tick actions, by x ---

void rowFinePortaUp(const Args& a) {
    if (a.y() != 0) a.c->finePortaUpMemory = static_cast<std::uint8_t>(a.y());
    a.c->period = slid(a.c->period, -a.c->finePortaUpMemory * 4);
}
void rowFinePortaDown(const Args& a) {
    if (a.y() != 0) a.c->finePortaDownMemory = static_cast<std::uint8_t>(a.y());
    a.c->period = slid(a.c->period, a.c->finePortaDownMemory * 4);
}
void rowVibratoWaveform(const Args& a) {
    a.c->waveformControl = static_cast<std::uint8_t>((a.c->waveformControl & 0xF0) | a.y());
}
// Sets the finetune of the channel's or of the sample's next notes (by the rules); it
// takes effect from the next note. The shared empty sample stays at zero.
void rowSetFinetune(const Args& a) {
    if (a.resolved.sampleNumber < 0) return;
    const auto finetune = static_cast<std::int8_t>(a.y());
    if (a.engine->rules.finetuneStaysOnChannel) {
        a.c->finetuneSample = a.sample;
        a.c->finetune = finetune;
    } else {
        a.song().finetunes[a.resolved.sampleNumber] = finetune;
    }
}
// E60 marks the loop start; E6y plays from it y more times (the counter is per channel).
void rowPatternLoop(const Args& a) {
    if (a.y() == 0) {
        a.c->loopRow = a.song().playingRow;
        return;
    }
    a.c->loopCounter = a.c->loopCounter != 0 ? a.c->loopCounter - 1 : a.y();
    if (a.c->loopCounter != 0) {
        a.song().row = a.c->loopRow - 1;  // the normal advance plays loopRow
        // FastTracker 2 keeps the loop's row as the next pattern's start row.
        if (a.engine->rules.patternLoopRowCarriesOver) a.song().loopCarryRow = a.c->loopRow;
    }
}
void rowTremoloWaveform(const Args& a) {
    a.c->waveformControl = static_cast<std::uint8_t>((a.c->waveformControl & 0x0F) | a.y() << 4);
}
void rowSetPanningCoarse(const Args& a) {
    a.c->panning = a.y() * 16;
    a.c->updateFlags |= kUpdatePanning | kUpdateSetOutright;
}
void rowFineVolumeUp(const Args& a) {
    if (a.y() != 0) a.c->fineVolumeMemory = static_cast<std::uint8_t>(a.y());
    a.c->volume = std::min(a.c->volume + a.c->fineVolumeMemory, 64);
    a.c->updateFlags |= kUpdateVolume;
}
void rowFineVolumeDown(const Args& a) {
    if (a.y() != 0) a.c->fineVolumeMemory = static_cast<std::uint8_t>(a.y());
    a.c->volume = std::max(a.c->volume - a.c->fineVolumeMemory, 0);
    a.c->updateFlags |= kUpdateVolume;
}
// The note waits: the channel keeps what it had before this cell until tick y.
void rowNoteDelay(const Args& a) {
    a.c->volume = a.c->savedVolume;
    a.c->period = a.c->savedPeriod;
    a.c->panning = a.c->savedPanning;
    a.c->updateFlags &= static_cast<std::uint8_t>(~kUpdateLowFour);
}
void rowPatternDelay(const Args& a) { a.song().patternDelayTicks = a.song().speed * a.y(); }

constexpr auto kExtendedRow = byNumber<16>({
    {xf::kExtendedFinePortaUp, rowFinePortaUp},
    {xf::kExtendedFinePortaDown, rowFinePortaDown},
    {xf::kExtendedVibratoWaveform, rowVibratoWaveform},
    {xf::kExtendedSetFinetune, rowSetFinetune},
    {xf::kExtendedPatternLoop, rowPatternLoop},
    {xf::kExtendedTremoloWaveform, rowTremoloWaveform},
    {xf::kExtendedSetPanning, rowSetPanningCoarse},
    {xf::kExtendedFineVolumeUp, rowFineVolumeUp},
    {xf::kExtendedFineVolumeDown, rowFineVolumeDown},
    {xf::kExtendedNoteDelay, rowNoteDelay},
    {xf::kExtendedPatternDelay, rowPatternDelay},
});

void rowExtended(const Args& a) { kExtendedRow[a.x()](a); }

// Arpeggio has no row action, and key off's is the row tick's own (it releases the key).
constexpr auto kRowActions = byNumber<xf::kEffectTypeCount>({
    {xf::kEffectPortaUp, rowPortaUp},
    {xf::kEffectPortaDown, rowPortaDown},
    {xf::kEffectTonePorta, rowTonePorta},
    {xf::kEffectVibrato, rowVibrato},
    {xf::kEffectTonePortaVolumeSlide, rowTonePortaVolumeSlide},
    {xf::kEffectVibratoVolumeSlide, rowVibratoVolumeSlide},
    {xf::kEffectTremolo, rowTremolo},
    {xf::kEffectSetPanning, rowSetPanning},
    {xf::kEffectSampleOffset, rowSampleOffset},
    {xf::kEffectVolumeSlide, rowVolumeSlide},
    {xf::kEffectPositionJump, rowPositionJump},
    {xf::kEffectSetVolume, rowSetVolume},
    {xf::kEffectPatternBreak, rowPatternBreak},
    {xf::kEffectExtended, rowExtended},
    {xf::kEffectSpeed, rowSpeed},
    {xf::kEffectGlobalVolume, rowGlobalVolume},
    {xf::kEffectGlobalVolumeSlide, rowGlobalVolumeSlide},
    {xf::kEffectEnvelopePosition, rowEnvelopePosition},
    {xf::kEffectPanningSlide, rowPanningSlide},
    {xf::kEffectMultiRetrig, rowMultiRetrig},
    {xf::kEffectTremor, rowTremor},
    {xf::kEffectExtraFinePorta, rowExtraFinePorta},
});

// --- actions on the other ticks ---

// Arpeggio cycles the note, note + x, note + y semitones over the ticks.
void tickArpeggio(const Args& a) {
    if (a.xx() == 0) return;
    std::int32_t phase = a.song().tick % 3;
    if (a.engine->rules.arpeggioCountsDown && a.song().speed > 0) {
        // FastTracker 2 counts the row's ticks down; a repeat of a delayed row starts
        // its count afresh on the note itself.
        const std::int32_t t = a.song().tick % a.song().speed;
        phase = t == 0 ? 0 : (a.song().speed - t) % 3;
    }
    const std::int32_t s = phase == 0 ? 0 : phase == 1 ? a.x() : a.y();
    if (a.module().flags & kFlagLinear) {
        a.c->periodDelta = s * 64;
    } else {
        const std::int32_t ft = noteFinetune(*a.engine, a.c, a.resolved);
        a.c->periodDelta = amigaPeriod(a.c->realNote + s, ft) - amigaPeriod(a.c->realNote, ft);
    }
    a.c->updateFlags |= kUpdateFrequency;
}
void tickPortaUp(const Args& a) {
    a.c->period = std::max(slid(a.c->period, -a.c->portaUpMemory * 4), kPortaFloor);
    a.c->periodDelta = 0;
    a.c->updateFlags |= kUpdateFrequency;
}
void tickPortaDown(const Args& a) {
    a.c->period = slid(a.c->period, a.c->portaDownMemory * 4);
    a.c->periodDelta = 0;
    a.c->updateFlags |= kUpdateFrequency;
}
void tickTonePorta(const Args& a) {
    a.c->periodDelta = 0;
    tonePortamento(a.c);
}
void tickVibrato(const Args& a) {
    vibratoStep(a.c, a.engine->rules);
    vibratoAdvance(a.c);
}
void tickTonePortaVolumeSlide(const Args& a) {
    a.c->periodDelta = 0;
    tonePortamento(a.c);
    volumeSlide(a.c);
}
void tickVibratoVolumeSlide(const Args& a) {
    vibratoStep(a.c, a.engine->rules);
    vibratoAdvance(a.c);
    volumeSlide(a.c);
}
void tickTremolo(const Args& a) { tremoloStep(a.c); }
void tickVolumeSlide(const Args& a) { volumeSlide(a.c); }
void tickGlobalVolumeSlide(const Args& a) {
    const std::int32_t m = a.song().globalVolumeSlideMemory;
    if (m >> 4) {
        a.song().globalVolume = std::min(a.song().globalVolume + (m >> 4), 64);
    } else if (m & 0x0F) {
        a.song().globalVolume = std::max(a.song().globalVolume - (m & 0x0F), 0);
    }
}
void tickPanningSlide(const Args& a) {
    const std::int32_t m = a.c->panningSlideMemory;
    if (m >> 4) {
        a.c->panning = std::min(a.c->panning + (m >> 4), 255);
    } else if (m & 0x0F) {
        a.c->panning = std::max(a.c->panning - (m & 0x0F), 0);
    }
    a.c->updateFlags |= kUpdatePanning;
}
// R on the ticks after the row tick: by its count of ticks, or on the ticks that are
// multiples of the interval.
void tickMultiRetrig(const Args& a) {
    XmChannel* c = a.c;
    const bool due = a.engine->rules.multiRetrigCountsTicks ? multiRetrigCount(c)
                                                            : c->retrigInterval != 0 && a.song().tick % c->retrigInterval == 0;
    if (due) multiRetrig(c);
}
void tickTremor(const Args& a) { tremorStep(a.c); }

// --- extended (E) tick actions, by x ---

void tickRetrigger(const Args& a) {
    if (a.y() != 0 && a.song().tick % a.y() == 0) a.c->updateFlags |= kUpdateTrigger | kUpdateVolume | kUpdateFrequency;
}
void tickNoteCut(const Args& a) {
    if (a.song().tick == a.y()) {
        a.c->volume = 0;
        a.c->updateFlags |= kUpdateVolume | kUpdateSetOutright;
    }
}
// On tick y the delayed note starts; before it the channel stays as it was.
void tickNoteDelay(const Args& a) {
    XmChannel* c = a.c;
    if (a.song().tick == a.y()) {
        resetChannelFromSample(c, a.sample);
        c->period = c->notePeriod;
        c->updateFlags |= kUpdateFrequency;
        if (a.cell->volume != 0) volumeColumnRow(c, a.cell->volume, a.engine->rules);
        if (a.engine->rules.delayedNoteStepsEnvelopes) firstEnvelopeSteps(c, a.instrument);
        c->updateFlags |= kUpdateTrigger;
    } else {
        c->updateFlags &= static_cast<std::uint8_t>(~kUpdateLowFour);
    }
}

constexpr auto kExtendedTick = byNumber<16>({
    {xf::kExtendedRetrigger, tickRetrigger},
    {xf::kExtendedNoteCut, tickNoteCut},
    {xf::kExtendedNoteDelay, tickNoteDelay},
});

void tickExtended(const Args& a) { kExtendedTick[a.x()](a); }

constexpr auto kTickActions = byNumber<xf::kEffectTypeCount>({
    {xf::kEffectArpeggio, tickArpeggio},
    {xf::kEffectPortaUp, tickPortaUp},
    {xf::kEffectPortaDown, tickPortaDown},
    {xf::kEffectTonePorta, tickTonePorta},
    {xf::kEffectVibrato, tickVibrato},
    {xf::kEffectTonePortaVolumeSlide, tickTonePortaVolumeSlide},
    {xf::kEffectVibratoVolumeSlide, tickVibratoVolumeSlide},
    {xf::kEffectTremolo, tickTremolo},
    {xf::kEffectVolumeSlide, tickVolumeSlide},
    {xf::kEffectExtended, tickExtended},
    {xf::kEffectGlobalVolumeSlide, tickGlobalVolumeSlide},
    {xf::kEffectPanningSlide, tickPanningSlide},
    {xf::kEffectMultiRetrig, tickMultiRetrig},
    {xf::kEffectTremor, tickTremor},
});

}  // namespace

// The row-tick action of the cell's effect.
void effectRow(Engine& engine, XmChannel* channel, const XmCell* cell, const Resolved& resolved) {
    if (cell->effect >= xf::kEffectTypeCount) return;
    kRowActions[cell->effect](Args{&engine, channel, cell, resolved, resolved.instrument, resolved.sample});
}

// The action of the cell's effect on the other ticks.
void effectTickAction(Engine& engine, XmChannel* channel, const XmCell* cell, const Resolved& resolved) {
    if (cell->effect >= xf::kEffectTypeCount) return;
    kTickActions[cell->effect](Args{&engine, channel, cell, resolved, resolved.instrument, resolved.sample});
}

// Volume slide by the shared memory: up by x, else down by y.
void volumeSlide(XmChannel* c) {
    const std::int32_t m = c->volumeSlideMemory;
    if (m >> 4) {
        c->volume = std::min(c->volume + (m >> 4), 64);
    } else if (m & 0x0F) {
        c->volume = std::max(c->volume - (m & 0x0F), 0);
    }
    c->updateFlags |= kUpdateVolume;
}

// Slides the period towards the target without passing it.
void tonePortamento(XmChannel* c) {
    const std::int32_t step = c->portaSpeed * 4;
    if (c->period < c->portaTarget) {
        c->period = std::min(c->period + step, c->portaTarget);
    } else if (c->period > c->portaTarget) {
        c->period = std::max(c->period - step, c->portaTarget);
    }
    c->updateFlags |= kUpdateFrequency;
}

// The vibrato's period offset at the current position (the position is not advanced).
void vibratoStep(XmChannel* c, const PlaybackRules& rules) {
    const std::int32_t v = vibratoWaveform(c->waveformControl & 3, c->vibratoPosition);
    const std::int32_t d = ((v * c->vibratoDepth) >> 5) & (rules.vibratoKeepsLowBits ? ~0 : ~3);
    c->periodDelta = c->vibratoPosition >= 0 ? -d : d;
    c->updateFlags |= kUpdateFrequency;
}

// Advances the vibrato position, wrapping within -32..31.
void vibratoAdvance(XmChannel* c) {
    std::int32_t p = c->vibratoPosition + c->vibratoSpeed;
    if (p > 31) p -= 64;
    c->vibratoPosition = static_cast<std::int8_t>(p);
}

// The tremolo's volume offset, kept within 0..64 of the resulting volume; advances.
void tremoloStep(XmChannel* c) {
    std::int32_t v = tremoloWaveform((c->waveformControl >> 4) & 3, c->tremoloPosition);
    v = (v * c->tremoloDepth) >> 6;
    if (c->tremoloPosition >= 0) {
        if (c->volume + v > 64) v = 64 - c->volume;
    } else {
        if (c->volume - v < 0) v = c->volume;
        v = -v;
    }
    c->volumeDelta = v;
    std::int32_t p = c->tremoloPosition + c->tremoloSpeed;
    if (p > 31) p -= 64;
    c->tremoloPosition = static_cast<std::int8_t>(p);
    c->updateFlags |= kUpdateVolume;
}

// Tremor: on for tremorOn ticks, silent for tremorOff ticks.
void tremorStep(XmChannel* c) {
    if (c->tremorCounter >= c->tremorOn) c->volumeDelta = -c->volume;
    std::int32_t counter = c->tremorCounter + 1;
    if (counter >= c->tremorOn + c->tremorOff) counter = 0;
    c->tremorCounter = static_cast<std::uint8_t>(counter);
    c->updateFlags |= kUpdateVolume;
}

// Moves the volume envelope to tick t (effect L).
void setEnvelopePosition(XmChannel* c, const XmInstrument* instrument, std::int32_t t) {
    const EnvelopePoint* points = instrument->volumeEnvelope;
    const std::int32_t n = instrument->volumePoints;
    if (n < 1) return;
    EnvelopeState& state = c->volumeEnvelope;
    std::int32_t i = 0;
    while (i < n - 1 && t > points[i + 1].x) ++i;
    if (i >= n - 1) {
        setEnvelopeOutput(&state, points[n - 1].y * kEnvelopeScale);
        state.finished = 1;
        return;
    }
    state.finished = 0;
    state.tick = t;
    const std::int32_t dx = points[i + 1].x - points[i].x;
    state.slope = dx != 0 ? (points[i + 1].y - points[i].y) * kEnvelopeScale / dx : 0;
    state.point = i + 1;
    const std::int64_t value = std::int64_t{points[i].y} * kEnvelopeScale + std::int64_t{t - points[i].x} * state.slope;
    state.value = static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, 64 * kEnvelopeScale));
    setEnvelopeOutput(&state, state.value);
}

// Vibrato waveforms: 0 sine, 1 ramp, 2 and 3 square (255).
std::int32_t vibratoWaveform(std::int32_t waveform, std::int32_t position) {
    switch (waveform & 3) {
        case 0: return sine(position);
        case 1: return ramp(position);
        default: return 255;
    }
}

// Tremolo waveforms: 0 sine, 1 ramp, 2 square (255), 3 sine.
std::int32_t tremoloWaveform(std::int32_t waveform, std::int32_t position) {
    switch (waveform & 3) {
        case 1: return ramp(position);
        case 2: return 255;
        default: return sine(position);
    }
}

}  // namespace music
