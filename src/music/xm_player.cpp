// Pattern player (see xm_player.h).
#include "music/xm_player.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "music/engine.h"
#include "music/mixer.h"
#include "music/xm_effects.h"
#include "music/xm_format.h"

namespace music {

namespace {

namespace xf = xmformat;

// Linear periods: C-4 (key 48 of a sample without relative note or finetune) is 4608,
// 64 units per semitone, 768 per octave; the frequency is 8363 Hz at C-4.
constexpr std::int32_t kLinearTop = 7680;
constexpr std::int32_t kLinearC4 = 4608;
constexpr double kLinearFactor = static_cast<double>(0.0013020834f);  // 1/768 in single precision
constexpr double kC4Frequency = 8363.0;
// Amiga periods: 14317056 / period Hz; P(m) = 13.375 x 2^((132 - m) / 12).
constexpr std::int32_t kAmigaClock = 14317056;
constexpr double kAmigaBase = 13.375;
constexpr double kTwelfth = static_cast<double>(0.083333336f);         // 1/12 in single precision
constexpr double kAutoVibratoFactor = static_cast<double>(0.024543688f);  // 2 pi / 256 in single precision

// The number of rows of a pattern, 0 for none.
std::int32_t rowsOf(const XmPattern* pattern) { return pattern != nullptr ? pattern->rows : 0; }

// The cells of the row being played, or null when there are none to read.
const XmCell* rowCells(const XmModule& module, std::int32_t order, std::int32_t row) {
    const XmPattern* pattern = patternAtOrder(module, order);
    if (pattern == nullptr || pattern->cells.empty() || module.channelCount <= 0) return nullptr;
    if (row < 0 || row >= pattern->rows) return nullptr;
    return pattern->cells.data() + static_cast<std::size_t>(row) * module.channelCount;
}

// Volume-column actions on the row tick, by the high nibble of the byte.
using ColumnAction = void (*)(XmChannel* channel, std::int32_t x, const PlaybackRules& rules);

void columnNone(XmChannel*, std::int32_t, const PlaybackRules&) {}
void columnSlideDown(XmChannel* c, std::int32_t x, const PlaybackRules&) {
    c->volume = std::max(c->volume - x, 0);
    c->updateFlags |= kUpdateVolume;
}
void columnSlideUp(XmChannel* c, std::int32_t x, const PlaybackRules&) {
    c->volume = std::min(c->volume + x, 64);
    c->updateFlags |= kUpdateVolume;
}
void columnVibratoSpeed(XmChannel* c, std::int32_t x, const PlaybackRules&) { c->vibratoSpeed = static_cast<std::uint8_t>(x); }
void columnVibratoDepth(XmChannel* c, std::int32_t x, const PlaybackRules&) { c->vibratoDepth = static_cast<std::uint8_t>(x); }
void columnSetPanning(XmChannel* c, std::int32_t x, const PlaybackRules&) {
    c->panning = x * 16;
    c->updateFlags |= kUpdatePanning | kUpdateSetOutright;
}
// The column's panning slides do not clamp; applyToVoice clamps the final panning.
void columnPanLeft(XmChannel* c, std::int32_t x, const PlaybackRules&) {
    c->panning -= x;
    c->updateFlags |= kUpdatePanning;
}
void columnPanRight(XmChannel* c, std::int32_t x, const PlaybackRules&) {
    c->panning += x;
    c->updateFlags |= kUpdatePanning;
}
void columnTonePorta(XmChannel* c, std::int32_t x, const PlaybackRules&) {
    if (x != 0) c->portaSpeed = static_cast<std::uint8_t>(x * 16);
    c->portaTarget = c->notePeriod;
    c->updateFlags &= static_cast<std::uint8_t>(~kUpdateTrigger);
}

// 0x0x: nothing; 0x1x..0x5x: set volume (handled before the table); 0x6x..0xFx below.
constexpr ColumnAction kColumnRow[16] = {
    columnNone,         columnNone,        columnNone,         columnNone,
    columnNone,         columnNone,        columnSlideDown,    columnSlideUp,
    columnSlideDown,    columnSlideUp,     columnVibratoSpeed, columnVibratoDepth,
    columnSetPanning,   columnPanLeft,     columnPanRight,     columnTonePorta,
};

// On the other ticks the slides (0x6x, 0x7x, 0xDx, 0xEx) run again; 0xBx sets the depth
// and steps the vibrato; 0xFx steps the tone portamento.
void columnTickVibrato(XmChannel* c, std::int32_t x, const PlaybackRules& rules) {
    c->vibratoDepth = static_cast<std::uint8_t>(x);
    vibratoStep(c, rules);
    vibratoAdvance(c);
}
void columnTickTonePorta(XmChannel* c, std::int32_t, const PlaybackRules&) { tonePortamento(c); }

constexpr ColumnAction kColumnTick[16] = {
    columnNone,         columnNone,        columnNone,         columnNone,
    columnNone,         columnNone,        columnSlideDown,    columnSlideUp,
    columnNone,         columnNone,        columnNone,         columnTickVibrato,
    columnNone,         columnPanLeft,     columnPanRight,     columnTickTonePorta,
};

// Steps the fade-out of a released note.
void fadeoutStep(XmChannel* c, const XmInstrument* instrument) {
    c->fadeout = std::max(c->fadeout - static_cast<std::int32_t>(instrument->fadeout), 0);
    c->updateFlags |= kUpdateVolume;
}

// Steps both envelopes of the channel when they are on and running.
void envelopesStep(XmChannel* c, const XmInstrument* in) {
    if ((in->volumeType & kEnvelopeOn) && !c->volumeEnvelope.finished) {
        envelopeStep(c, &c->volumeEnvelope, in->volumeEnvelope, in->volumePoints, in->volumeSustain,
                     in->volumeLoopStart, in->volumeLoopEnd, in->volumeType, kUpdateVolume);
    }
}
void panningEnvelopeStep(XmChannel* c, const XmInstrument* in) {
    if ((in->panningType & kEnvelopeOn) && !c->panningEnvelope.finished) {
        envelopeStep(c, &c->panningEnvelope, in->panningEnvelope, in->panningPoints, in->panningSustain,
                     in->panningLoopStart, in->panningLoopEnd, in->panningType, kUpdatePanning);
    }
}

}  // namespace

void firstEnvelopeSteps(XmChannel* c, const XmInstrument* instrument) {
    envelopesStep(c, instrument);
    panningEnvelopeStep(c, instrument);
}

// The pattern of an order position, or null.
const XmPattern* patternAtOrder(const XmModule& module, std::int32_t order) {
    if (order < 0 || order >= kOrderTableSize) return nullptr;
    const std::size_t number = module.orders[order];
    if (number >= module.patterns.size()) return nullptr;
    return &module.patterns[number];
}

// Sets the tempo in beats per minute: a tick lasts 2.5 / bpm seconds.
void setBpm(Engine& engine, std::int32_t bpm) {
    // A BPM of 0 would give ticks of no frames and a renderer that never advances.
    if (bpm < 1) bpm = 1;
    engine.song.bpm = bpm;
    const std::int64_t frames = std::int64_t{engine.rate} * 5 / (std::int64_t{bpm} * 2);
    engine.song.samplesPerTick = static_cast<std::int32_t>(std::clamp<std::int64_t>(frames, 1, std::numeric_limits<std::int32_t>::max()));
}

// Takes the module as the engine's song, from its start.
void startSong(Engine& engine, std::shared_ptr<const XmModule> module) {
    if (module != engine.module) clearVoices(engine);
    engine.module = std::move(module);
    resetSong(engine);
}

// Puts the song at its start and clears the channel records.
void resetSong(Engine& engine) {
    engine.song = SongState{};
    const XmModule* module = engine.module.get();
    if (module == nullptr) return;
    SongState& song = engine.song;
    song.globalVolume = module->initialGlobalVolume;
    song.speed = module->defaultTempo;
    // As resolveInstrument: at most 128 instruments of at most 16 samples.
    const std::size_t instruments = std::min<std::size_t>(module->instruments.size(), kMaxInstruments);
    for (std::size_t i = 0; i < instruments; ++i) {
        const std::vector<XmSample>& samples = module->instruments[i].samples;
        const std::size_t count = std::min<std::size_t>(samples.size(), kMaxSamplesPerInstrument);
        for (std::size_t s = 0; s < count; ++s) song.finetunes[i * kMaxSamplesPerInstrument + s] = samples[s].finetune;
    }
    setBpm(engine, module->defaultBpm);
    const int channels = std::clamp<int>(module->channelCount, 0, kMaxChannels);
    for (int i = 0; i < channels; ++i) {
        engine.channels[i] = XmChannel{};
        engine.channels[i].voice = &engine.voices[i];
    }
}

// One tick of the song.
void processTick(Engine& engine) {
    if (engine.module == nullptr) return;
    const XmModule& module = *engine.module;
    SongState& song = engine.song;
    if (song.tick != 0) {
        effectTick(engine);
    } else {
        if (song.nextOrder >= 0) {
            song.order = song.nextOrder;
            song.loopCarryRow = 0;  // a new pattern has taken any row carried over
        }
        if (song.nextRow >= 0) song.row = song.nextRow;
        // Positions that do not exist are read as position 0 and rows beyond the
        // pattern as row 0: a restart position past the song, a break to row 40 of a
        // 32-row pattern, a pattern loop that went back before row 0.
        if (song.order < 0 || song.order >= module.songLength) song.order = 0;
        if (song.row < 0 || song.row >= rowsOf(patternAtOrder(module, song.order))) song.row = 0;
        song.playingOrder = song.order;
        song.playingRow = song.row;
        rowTick(engine);
        if (song.nextRow == -1) {
            song.nextRow = song.row + 1;
            if (song.nextRow >= rowsOf(patternAtOrder(module, song.order))) {
                std::int32_t next = song.order + 1;
                if (next >= module.songLength) {
                    next = module.restartPosition;
                    if (next < 0 || next >= module.songLength) next = 0;
                }
                song.nextOrder = next;
                song.nextRow = engine.rules.patternLoopRowCarriesOver ? song.loopCarryRow : 0;
            }
        }
    }
    song.tick += 1;
    if (song.tick >= song.speed + song.patternDelayTicks) {
        song.tick = 0;
        song.patternDelayTicks = 0;
    }
}

// The instrument and sample a channel plays. Instruments and slots beyond what a file
// can hold (128 of 16) play nothing, whatever a module built by hand holds.
Resolved resolveInstrument(const XmModule& module, const XmChannel* channel) {
    if (channel->instrument >= module.instruments.size() || channel->instrument >= kMaxInstruments) {
        return Resolved{&emptyInstrument, &emptySample, -1};
    }
    const XmInstrument* instrument = &module.instruments[channel->instrument];
    const std::uint8_t slot = channel->key < kKeymapSize ? instrument->keymap[channel->key] : 0xFF;
    if (slot >= instrument->samples.size() || slot >= kMaxSamplesPerInstrument) return Resolved{instrument, &emptySample, -1};
    return Resolved{instrument, &instrument->samples[slot], channel->instrument * kMaxSamplesPerInstrument + slot};
}

// E5's finetune where the rules let it apply, else the sample's own.
std::int32_t noteFinetune(const Engine& engine, const XmChannel* channel, const Resolved& resolved) {
    if (resolved.sampleNumber < 0) return resolved.sample->finetune;
    if (engine.rules.finetuneStaysOnChannel) {
        return channel->finetuneSample == resolved.sample ? channel->finetune : resolved.sample->finetune;
    }
    return engine.song.finetunes[resolved.sampleNumber];
}

// The first tick of a row: reads the cells, triggers notes, runs the row actions.
void rowTick(Engine& engine) {
    const XmModule& module = *engine.module;
    SongState& song = engine.song;
    song.nextOrder = -1;
    song.nextRow = -1;
    song.jumpSeen = 0;
    const XmCell* cells = rowCells(module, song.order, song.row);
    if (cells == nullptr) return;
    const PlaybackRules& rules = engine.rules;
    const bool linear = (module.flags & kFlagLinear) != 0;
    const std::int32_t globalVolume = song.globalVolume;
    for (int i = 0; i < module.channelCount; ++i) {
        XmChannel* c = &engine.channels[i];
        const XmCell* cell = &cells[i];
        const bool portamento = cell->effect == xf::kEffectTonePorta || cell->effect == xf::kEffectTonePortaVolumeSlide;
        const bool keyNote = cell->note != kNoteNone && cell->note != kNoteKeyOff;
        const bool keyOffNote = cell->note == kNoteKeyOff;
        if (cell->instrument != 0 && !portamento) c->namedInstrument = static_cast<std::uint8_t>(cell->instrument - 1);
        // Without a note the instrument named may wait for the next one.
        const bool takesInstrument = keyNote || (cell->instrument != 0 && !rules.instrumentAloneKeepsNote);
        if (takesInstrument && !portamento) c->instrument = c->namedInstrument;
        if (keyNote && !portamento) c->key = static_cast<std::uint8_t>(cell->note - 1);
        const Resolved r = resolveInstrument(module, c);

        c->savedVolume = c->volume;
        c->savedPeriod = c->period;
        c->savedPanning = c->panning;
        // The last tremolo offset stays when the tremolo stops.
        if (c->lastEffect == xf::kEffectTremolo && cell->effect != xf::kEffectTremolo) c->volume += c->volumeDelta;
        c->lastEffect = cell->effect;
        c->volumeDelta = 0;
        c->updateFlags = 0;

        if (keyNote) {
            c->realNote = static_cast<std::uint8_t>(r.sample->relativeNote + cell->note - 1);
            const std::int32_t finetune = noteFinetune(engine, c, r);
            c->notePeriod = linear ? kLinearTop - c->realNote * 64 - finetune / 2 : amigaPeriod(c->realNote, finetune);
            if (!portamento) c->period = c->notePeriod;
            c->updateFlags = kUpdateTrigger;
        }
        c->periodDelta = 0;
        c->updateFlags |= kUpdateFrequency | kUpdateVolume;
        // An instrument number restarts the note's volume, panning, envelopes and
        // fade-out; on a key-off row the rules may keep it to the volume, or ignore it.
        const bool volumeFromInstrument = cell->instrument != 0 && (!keyOffNote || rules.keyOffInstrument != KeyOffInstrument::kIgnored);
        if (volumeFromInstrument && (!keyOffNote || rules.keyOffInstrument == KeyOffInstrument::kRestartsNote)) {
            resetChannelFromSample(c, r.sample);
        } else if (volumeFromInstrument) {
            c->volume = r.sample->volume;
            c->panning = r.sample->panning;
            c->updateFlags |= kUpdateVolume | kUpdatePanning | kUpdateSetOutright;
        }
        if (cell->volume != 0) volumeColumnRow(c, cell->volume, rules);
        const bool keyOff = keyOffNote || cell->effect == xf::kEffectKeyOff;
        if (keyOff) {
            c->keyReleased = 1;
            c->updateFlags |= kUpdateSetOutright;
        }

        if (r.instrument->volumeType & kEnvelopeOn) {
            envelopesStep(c, r.instrument);
        } else if (!rules.keyOffZeroesVolume) {
            if (c->keyReleased) setEnvelopeOutput(&c->volumeEnvelope, 0);  // no envelope: a key off silences the note
        } else if (keyOff && !volumeFromInstrument) {
            c->volume = 0;  // no envelope: a key off takes the volume to 0 (an instrument number gives it back)
        }
        panningEnvelopeStep(c, r.instrument);
        if (c->keyReleased) fadeoutStep(c, r.instrument);

        effectRow(engine, c, cell, r);
        autoVibrato(c, r.instrument);
        applyToVoice(engine, c, r.sample);
    }
    if (rules.globalVolumeAtOnce && song.globalVolume != globalVolume) applyGlobalVolume(engine);
}

// The ticks after the row tick: envelopes, fade-out and the running effects. They read
// the cells the row tick read, even when a pattern loop has already moved `row` back.
void effectTick(Engine& engine) {
    const XmModule& module = *engine.module;
    const XmCell* cells = rowCells(module, engine.song.playingOrder, engine.song.playingRow);
    if (cells == nullptr) return;
    const std::int32_t globalVolume = engine.song.globalVolume;
    for (int i = 0; i < module.channelCount; ++i) {
        XmChannel* c = &engine.channels[i];
        const XmCell* cell = &cells[i];
        const Resolved r = resolveInstrument(module, c);
        c->volumeDelta = 0;
        c->periodDelta = 0;
        c->updateFlags = 0;
        envelopesStep(c, r.instrument);
        panningEnvelopeStep(c, r.instrument);
        if (c->keyReleased) fadeoutStep(c, r.instrument);
        volumeColumnTick(c, cell->volume, engine.rules);
        effectTickAction(engine, c, cell, r);
        autoVibrato(c, r.instrument);
        applyToVoice(engine, c, r.sample);
    }
    if (engine.rules.globalVolumeAtOnce && engine.song.globalVolume != globalVolume) applyGlobalVolume(engine);
}

// The volume column on the row tick.
void volumeColumnRow(XmChannel* channel, std::uint8_t value, const PlaybackRules& rules) {
    if (value >= xf::kColumnSetVolume && value <= xf::kColumnSetVolumeLast) {
        channel->volume = value - xf::kColumnSetVolume;
        channel->updateFlags |= kUpdateVolume | kUpdateSetOutright;
        return;
    }
    const std::uint8_t command = value >> 4;
    const bool slide = command == xf::kColumnSlideDown || command == xf::kColumnSlideUp ||
                       command == xf::kColumnPanLeft || command == xf::kColumnPanRight;
    if (slide && rules.volumeColumnSlidesSkipRowTick) return;
    kColumnRow[value >> 4](channel, value & 0x0F, rules);
}

// The volume column on the ticks after the row tick.
void volumeColumnTick(XmChannel* channel, std::uint8_t value, const PlaybackRules& rules) {
    kColumnTick[value >> 4](channel, value & 0x0F, rules);
}

// A new instrument (or a delayed note): volume, panning, envelopes and fade-out from the
// sample, oscillators restarted unless their waveform says to keep running.
void resetChannelFromSample(XmChannel* c, const XmSample* sample) {
    c->volume = sample->volume;
    c->panning = sample->panning;
    setEnvelopeOutput(&c->volumeEnvelope, 64 * kEnvelopeScale);
    c->volumeEnvelope.point = 0;
    c->volumeEnvelope.tick = 0;
    c->volumeEnvelope.slope = 0;
    c->volumeEnvelope.finished = 0;
    setEnvelopeOutput(&c->panningEnvelope, 32 * kEnvelopeScale);
    c->panningEnvelope.point = 0;
    c->panningEnvelope.tick = 0;
    c->panningEnvelope.slope = 0;
    c->panningEnvelope.finished = 0;
    c->keyReleased = 0;
    c->fadeout = kFadeoutFull;
    c->autoVibratoSweep = 0;
    c->autoVibratoPosition = 0;
    if ((c->waveformControl & 0x0F) < 4) c->vibratoPosition = 0;
    if ((c->waveformControl >> 4) < 4) c->tremoloPosition = 0;
    c->tremorCounter = 0;
    c->updateFlags |= kUpdateVolume | kUpdatePanning | kUpdateSetOutright;
}

// One tick of an envelope: interpolates between points, holds at the sustain point
// until key off, jumps back at the loop end, and finishes at the last point.
void envelopeStep(XmChannel* channel, EnvelopeState* state, const EnvelopePoint* points, std::int32_t pointCount,
                  std::int32_t sustain, std::int32_t loopStart, std::int32_t loopEnd, std::uint8_t type,
                  std::uint8_t flag) {
    std::int32_t i = state->point;
    std::int32_t t = state->tick;
    if (i < pointCount) {
        if (t == points[i].x) {
            if ((type & kEnvelopeLoop) && i == loopEnd) {
                i = loopStart;
                t = points[i].x;
            }
            if (i == pointCount - 1) {
                state->point = i;
                state->tick = t;
                setEnvelopeOutput(state, points[i].y * kEnvelopeScale);
                state->finished = 1;
                channel->updateFlags |= flag;
                return;
            }
            if ((type & kEnvelopeSustain) && i == sustain && !channel->keyReleased) {
                state->point = i;
                state->tick = t;
                setEnvelopeOutput(state, points[i].y * kEnvelopeScale);
                channel->updateFlags |= flag;
                return;
            }
            const std::int32_t dx = points[i + 1].x - points[i].x;
            const std::int32_t dy = points[i + 1].y - points[i].y;
            state->slope = dx != 0 ? dy * kEnvelopeScale / dx : 0;
            state->value = points[i].y * kEnvelopeScale;
            i += 1;
        } else {
            // Points whose ticks do not rise are never met exactly; the value then keeps
            // within 0..64 instead of running away.
            state->value = std::clamp(state->value + state->slope, 0, 64 * kEnvelopeScale);
        }
    }
    state->point = i;
    setEnvelopeOutput(state, state->value);
    state->tick = t + 1;
    channel->updateFlags |= flag;
}

// The instrument's auto-vibrato: a period offset that swells in over `sweep` ticks.
void autoVibrato(XmChannel* c, const XmInstrument* instrument) {
    const std::int32_t p = c->autoVibratoPosition;
    std::int32_t w = 0;
    switch (instrument->vibratoType) {
        case 0: w = static_cast<std::int32_t>(std::sin(p * kAutoVibratoFactor) * 64.0); break;
        case 1: w = p < 128 ? 64 : -64; break;
        case 2: w = (128 - ((p + 128) % 256)) >> 1; break;
        case 3: w = (128 - ((384 - p) % 256)) >> 1; break;
        default: w = 0; break;  // types above 3 have no waveform: no vibrato
    }
    std::int32_t a = w * instrument->vibratoDepth;
    const std::int32_t sweep = instrument->vibratoSweep;
    if (sweep != 0) a = a * c->autoVibratoSweep / sweep;
    c->periodDelta += a >> 6;
    c->autoVibratoSweep = std::min(c->autoVibratoSweep + 1, sweep);
    c->autoVibratoPosition += instrument->vibratoRate;
    if (c->autoVibratoPosition > 255) c->autoVibratoPosition -= 256;
    c->updateFlags |= kUpdateFrequency;
}

// The Amiga period of a note, with finetune interpolated towards the neighbour note.
std::int32_t amigaPeriod(std::int32_t note, std::int32_t finetune) {
    auto base = [](std::int32_t m) {
        return static_cast<std::int32_t>(kAmigaBase * std::pow(2.0, (132 - m) * kTwelfth));
    };
    const std::int32_t p = base(note);
    if (finetune >= 0 || note == 0) return p + ((p - base(note + 1)) * finetune) / -128;
    return p + ((p - base(note - 1)) * -finetune) / -128;
}

namespace {

// The frames a gain change the update flags of this tick bring takes when it glides over
// the tick: changes not set outright, by the rules (0: the mixer's own ramp).
std::int32_t glideFrames(const Engine& engine, std::uint8_t flags) {
    const bool glides = engine.rules.gainsGlideOverTheTick && (flags & (kUpdateSetOutright | kUpdateTrigger)) == 0;
    return glides ? engine.song.samplesPerTick : 0;
}

}  // namespace

// The voice's volume from the channel's volume, envelope and fade-out and the global
// volume, and its gains from that and its panning.
void applyVolume(Engine& engine, XmChannel* c) {
    Voice* v = c->voice;
    if (v == nullptr) return;
    // Volume 64, envelope 64, fade-out 65536 and global volume 64 make 2^35 x 255 / 2.
    const std::int64_t product = std::int64_t{c->volume + c->volumeDelta} * c->fadeout * engine.song.globalVolume * 255;
    v->volume = static_cast<std::int32_t>(product * c->volumeEnvelope.output / (std::int64_t{1} << 35));
    // The precise level keeps the envelope's fraction too (below 2^60: volume at most 255).
    v->level = static_cast<std::int32_t>(product * c->volumeEnvelope.exact / (std::int64_t{1} << (35 + kEnvelopeBits - kLevelFractionBits)));
    setGains(engine.rules, v);
}

// Every channel's voice takes the song's global volume at once.
void applyGlobalVolume(Engine& engine) {
    const int channels = std::clamp<int>(engine.module->channelCount, 0, kMaxChannels);
    for (int i = 0; i < channels; ++i) {
        XmChannel* c = &engine.channels[i];
        if (c->voice != nullptr) c->voice->glideFrames = glideFrames(engine, c->updateFlags);
        applyVolume(engine, c);
    }
}

// Pushes the channel's frequency, volume and panning into its voice; a trigger hands
// the playing voice over to fade out and starts the note on its partner.
void applyToVoice(Engine& engine, XmChannel* c, const XmSample* sample) {
    Voice* v = c->voice;
    if (v == nullptr) return;
    if (c->period + c->periodDelta == 0) c->updateFlags &= static_cast<std::uint8_t>(~kUpdateFrequency);
    const std::uint8_t flags = c->updateFlags;

    if (flags & kUpdateTrigger) {
        if (v->sample != nullptr) {
            Voice* partner = &engine.voices[v->index < kPartnerOffset ? v->index + kPartnerOffset : v->index - kPartnerOffset];
            const std::int32_t partnerIndex = partner->index;
            *partner = *v;
            partner->index = partnerIndex;
            v->volume = 0;
            v->targetLeft = 0;
            v->targetRight = 0;
            v->glideFrames = 0;
            c->voice = partner;
            v = partner;
        }
        v->sample = sample;
        // A start past the play end plays from 0; with the tracker rules only one past
        // the sample's end does (a loop then takes the voice back into it), and 9xx has
        // already cut such a note.
        const std::uint64_t startLimit = engine.rules.sampleOffsetPastEndCuts ? sample->length : playEnd(*sample);
        if (v->startOffset >= startLimit) v->startOffset = 0;
        v->positionInt = static_cast<std::int32_t>(v->startOffset);
        v->positionFrac = 0;
        v->direction = kForward;
        v->startOffset = 0;
        v->currentLeft = 0;
        v->currentRight = 0;
        v->rampFrames = 0;
        if (flags & kUpdateCut) v->sample = nullptr;
    }
    v->glideFrames = glideFrames(engine, flags);
    if (flags & kUpdateVolume) applyVolume(engine, c);
    if (flags & kUpdatePanning) {
        const std::int32_t spread = (128 - std::abs(c->panning - 128)) / 32;
        v->panning = std::clamp(c->panning + spread * (c->panningEnvelope.output - 32), 0, 255);
        setGains(engine.rules, v);
    }
    if (flags & kUpdateFrequency) {
        double f = 0.0;
        if (engine.module->flags & kFlagLinear) {
            f = std::trunc(kC4Frequency * std::exp2((kLinearC4 - c->period + c->periodDelta) * kLinearFactor));
        } else {
            f = static_cast<double>(kAmigaClock / (c->period + c->periodDelta));
        }
        // Periods slid far beyond the audible range stay representable.
        const std::int32_t frequency = static_cast<std::int32_t>(std::min(f, 2147483647.0));
        v->frequency = frequency;
        const std::int64_t stepped = std::max(frequency, kFrequencyFloor);
        const std::int64_t rate = engine.rate;
        v->stepInt = static_cast<std::int32_t>(stepped / rate);
        v->stepFrac = static_cast<std::uint32_t>(((stepped % rate) << kPositionBits) / rate);
    }
    if (flags & kUpdatePositionReset) {
        v->positionInt = 0;
        v->positionFrac = 0;
        v->startOffset = 0;
    }
}

}  // namespace music
