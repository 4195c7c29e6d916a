// Pattern player: turns the engine's module into voice settings, one tick at a time.
//
// The renderer calls processTick whenever the frames of the current tick are used up. A
// row tick reads the row's cells and triggers notes (rowTick); the other ticks advance
// the running effects (effectTick). The song's state (SongState: position, speed, tempo,
// global volume, loop and delay state) and one XmChannel record per channel live in the
// engine; the module is only read. Per channel the player steps the envelopes, the
// fade-out and the instrument auto-vibrato, and pushes frequency, volume and panning
// into the channel's voice (applyToVoice). The effect commands live in xm_effects.cpp.
//
// Units: periods are linear (64 per semitone, C-4 = 4608) or Amiga periods; volumes
// 0..64; panning 0..255 (128 = centre); envelope values are 16.16 fixed point (output
// 0..64); fade-out 65536 down to 0.
// Threads: whichever thread renders audio, never two at once; no locks.
#pragma once

#include <cstdint>
#include <memory>

#include "music/rules.h"
#include "music/xm_module.h"

namespace music {

struct Engine;
struct Voice;

// Update flags of a channel, raised during a tick and applied by applyToVoice.
constexpr std::uint8_t kUpdateFrequency = 0x01;
constexpr std::uint8_t kUpdateVolume = 0x02;
constexpr std::uint8_t kUpdatePanning = 0x04;
constexpr std::uint8_t kUpdateTrigger = 0x08;
constexpr std::uint8_t kUpdateCut = 0x10;  // the note triggered now starts past its sample's end
constexpr std::uint8_t kUpdatePositionReset = 0x20;
// The volume or panning was set outright (a set volume or panning, an instrument number,
// a cut, a key off): its gain change takes the short ramp even when gains glide over the
// tick (gainsGlideOverTheTick).
constexpr std::uint8_t kUpdateSetOutright = 0x40;
constexpr std::uint8_t kUpdateLowFour = kUpdateFrequency | kUpdateVolume | kUpdatePanning | kUpdateTrigger;

// 16.16 fixed point of envelope values and slopes.
constexpr int kEnvelopeBits = 16;
constexpr std::int32_t kEnvelopeScale = 1 << kEnvelopeBits;

// Fade-out runs from this down to 0.
constexpr std::int32_t kFadeoutFull = 65536;

// One envelope's running state.
struct EnvelopeState {
    std::int32_t tick = 0;
    std::int32_t point = 0;
    std::int32_t value = 0;   // 16.16
    std::int32_t output = 0;  // 0..64
    std::int32_t exact = 0;   // the output with its fraction, 16.16 (the precise gains take it)
    std::int32_t slope = 0;   // 16.16 per tick
    std::uint8_t finished = 0;
};

// Sets an envelope's output from a 16.16 level: its whole part, and the level itself.
inline void setEnvelopeOutput(EnvelopeState* state, std::int32_t level) {
    state->exact = level;
    state->output = level >> kEnvelopeBits;
}

struct XmChannel {
    std::uint8_t key = 0;           // last note - 1, index into the keymap
    std::uint8_t updateFlags = 0;
    Voice* voice = nullptr;         // the channel's current voice
    std::int32_t period = 0;
    std::int32_t volume = 0;        // 0..64 (effect C can set more)
    std::int32_t panning = 0;
    std::int32_t volumeDelta = 0;   // this tick's volume offset (tremolo, tremor)
    std::int32_t periodDelta = 0;   // this tick's period offset (vibrato, arpeggio, auto-vibrato)
    EnvelopeState volumeEnvelope;
    EnvelopeState panningEnvelope;
    std::int32_t fadeout = 0;
    std::int32_t autoVibratoPosition = 0;  // 0..255
    std::int32_t autoVibratoSweep = 0;     // ticks since the note, capped at the sweep
    std::uint8_t keyReleased = 0;
    std::uint8_t instrument = 0;    // last instrument - 1: the one playing
    std::uint8_t namedInstrument = 0;  // the instrument named last - 1, for the next note (instrumentAloneKeepsNote)
    std::uint8_t realNote = 0;      // key + the sample's relative note
    std::int32_t notePeriod = 0;    // period of the last note (tone-portamento target)
    std::uint8_t lastEffect = 0;    // effect type of the previous row

    // Effect memories and oscillators.
    std::int32_t sampleOffsetMemory = 0;
    std::uint8_t portaUpMemory = 0, portaDownMemory = 0;
    std::uint8_t extraFineUpMemory = 0, extraFineDownMemory = 0;
    std::uint8_t volumeSlideMemory = 0;
    std::uint8_t panningSlideMemory = 0;
    std::uint8_t retrigVolumeAction = 0, retrigInterval = 0;
    std::uint8_t retrigCount = 0;   // ticks counted towards the next retrigger (multiRetrigCountsTicks)
    std::int32_t portaTarget = 0;
    std::uint8_t portaSpeed = 0;
    std::int8_t vibratoPosition = 0;  // -32..31
    std::uint8_t vibratoSpeed = 0, vibratoDepth = 0;
    std::int8_t tremoloPosition = 0;  // -32..31
    std::uint8_t tremoloSpeed = 0, tremoloDepth = 0;
    std::uint8_t tremorCounter = 0, tremorOn = 0, tremorOff = 0;
    std::int32_t loopRow = 0, loopCounter = 0;
    std::uint8_t waveformControl = 0;  // low nibble vibrato, high nibble tremolo
    std::uint8_t fineVolumeMemory = 0;
    std::uint8_t finePortaUpMemory = 0, finePortaDownMemory = 0;

    // Volume, period and panning before this row's cell (for the note delay).
    std::int32_t savedVolume = 0, savedPeriod = 0, savedPanning = 0;

    // The finetune E5 gave this channel's notes of one sample (when the rules keep it
    // per channel): finetuneSample null means none.
    const XmSample* finetuneSample = nullptr;
    std::int8_t finetune = 0;
};

// The song's running state, reset by resetSong; written only by the thread that renders.
struct SongState {
    std::int32_t samplesLeftInTick = 0;  // frames still to render before the next tick
    std::int32_t samplesPerTick = 0;
    std::int32_t globalVolume = 0;
    std::uint8_t globalVolumeSlideMemory = 0;
    std::int32_t tick = 0;
    std::int32_t speed = 0;               // ticks per row
    std::int32_t bpm = 0;
    std::int32_t row = 0;
    std::int32_t order = 0;
    std::int32_t patternDelayTicks = 0;
    std::int32_t nextRow = -1;            // set by the row tick (advance, break, jump), -1 = none
    std::int32_t nextOrder = -1;
    std::uint8_t jumpSeen = 0;            // a position jump (B) was read on this row
    // Tracker rules: the row the next pattern starts at after a pattern loop (0 = none).
    std::int32_t loopCarryRow = 0;
    // The order position and row whose cells the last row tick read (effect ticks read
    // them again; traces and the one-pass detection read them too).
    std::int32_t playingOrder = 0;
    std::int32_t playingRow = 0;
    // The show's rules: each sample's finetune as E5 last set it (by sample number,
    // instrument x 16 + slot), starting from the module's.
    std::int8_t finetunes[kMaxSamples] = {};
};

// bpm = bpm; samplesPerTick = floor(2.5 x the engine's rate / bpm), at least one frame.
void setBpm(Engine& engine, std::int32_t bpm);

// Makes `module` the engine's song and puts it at its start (resetSong). A different
// module than the engine had also clears the voices, which may still point into the old
// one's samples. Null leaves the engine without a song.
void startSong(Engine& engine, std::shared_ptr<const XmModule> module);

// The engine's song to its start: song state from the module's header, the channel
// records cleared, channel i on voice i. The voices keep playing what they play.
void resetSong(Engine& engine);

// One tick of the engine's song: a row tick when tick is 0, else an effect tick.
// Nothing without a song.
void processTick(Engine& engine);
void rowTick(Engine& engine);
void effectTick(Engine& engine);

// The Amiga period of note n with finetune ft.
std::int32_t amigaPeriod(std::int32_t note, std::int32_t finetune);

// The pattern of order position `order`, or null when the position or its pattern
// does not exist.
const XmPattern* patternAtOrder(const XmModule& module, std::int32_t order);

// Channel steps shared with the effects.
void resetChannelFromSample(XmChannel* channel, const XmSample* sample);
// The volume column on the row tick (or a delayed note's tick), by the rules' slides.
void volumeColumnRow(XmChannel* channel, std::uint8_t value, const PlaybackRules& rules);
// The volume column's action on the ticks after the row tick.
void volumeColumnTick(XmChannel* channel, std::uint8_t value, const PlaybackRules& rules);
void envelopeStep(XmChannel* channel, EnvelopeState* state, const EnvelopePoint* points, std::int32_t pointCount,
                  std::int32_t sustain, std::int32_t loopStart, std::int32_t loopEnd, std::uint8_t type,
                  std::uint8_t flag);
void autoVibrato(XmChannel* channel, const XmInstrument* instrument);
// A note started after the row tick (EDy): both envelopes take their first step at once,
// as they do for a note on the row tick (delayedNoteStepsEnvelopes).
void firstEnvelopeSteps(XmChannel* channel, const XmInstrument* instrument);
void applyToVoice(Engine& engine, XmChannel* channel, const XmSample* sample);
// The voice's volume and gains from the channel's volume, envelope, fade-out and the
// song's global volume (applyToVoice's volume step).
void applyVolume(Engine& engine, XmChannel* channel);
// Every channel's volume again, after the global volume changed (globalVolumeAtOnce).
void applyGlobalVolume(Engine& engine);

// The instrument a channel plays, its sample for the current key, and the sample's
// number (instrument x 16 + slot; -1 for the empty sample).
struct Resolved {
    const XmInstrument* instrument;
    const XmSample* sample;
    std::int32_t sampleNumber;
};
Resolved resolveInstrument(const XmModule& module, const XmChannel* channel);

// The finetune a note of the resolved sample takes on the channel: the sample's own, or
// what E5 set (per channel or per sample, by the engine's rules).
std::int32_t noteFinetune(const Engine& engine, const XmChannel* channel, const Resolved& resolved);

}  // namespace music
