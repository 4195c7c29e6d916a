// The music engine: every piece of mutable state the player, the mixer, the renderer
// and the wave output work on, in one object.
//
// An offline render (xmrender, miral-render's checks, the tests), live playback and a
// fuzzer's input each get an Engine of their own, so none of them can disturb another:
// the song being played with its running state, the channel records, the voices, the
// output rate, the playback rules and the wave device with its ring and audio thread all
// live here. The loaded module (XmModule) is only read: the engine
// holds it through a shared pointer, and several engines may play one module at once.
// What stays process-wide is immutable: the effect and waveform tables, and the shared
// empty sample and instrument.
//
// Threads: the engine is used by one thread at a time; during live playback its output
// thread owns the song state, the channels and the voices (see wave_output.h).
#pragma once

#include <cstdint>
#include <memory>

#include "music/mixer.h"
#include "music/rules.h"
#include "music/wave_output.h"
#include "music/xm_module.h"
#include "music/xm_player.h"

namespace music {

struct Engine {
    // Ready to render at 44100 Hz, voices cleared.
    Engine();
    // Stops playback and closes a device left open; the platform must still exist.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Output rate in frames per second (set by prepareOutput and openWaveDevice); the
    // mixer's gain ramps follow from it and the rules.
    std::int32_t rate = 44100;

    // Which playback rules the player follows (the show's unless set otherwise).
    PlaybackRules rules = showRules();

    // The song: the module being played (null: none; set by startSong) and where it is.
    std::shared_ptr<const XmModule> module;
    SongState song;

    // One record per pattern channel; channel i starts on voice i.
    XmChannel channels[kMaxChannels];
    // The voices; the mixer plays 0..63 (channel i on i and its partner i + 32).
    Voice voices[kVoiceCount];

    // The wave device, its ring and the audio thread.
    WaveOutputState output;
};

// What a trace or a test reads of one channel after a tick.
struct ChannelSnapshot {
    std::int32_t note = 0;        // key + the sample's relative note (0-based)
    std::int32_t instrument = 0;  // 0-based
    std::int32_t period = 0;      // channel period
    std::int32_t periodDelta = 0; // this tick's vibrato, arpeggio and auto-vibrato offset
    std::int32_t volume = 0;      // channel volume 0..64
    std::int32_t panning = 0;     // channel panning 0..255
    std::int32_t frequency = 0;   // Hz, from the voice
    std::int32_t voiceVolume = 0; // what the voice plays at (0..127)
    std::int32_t voicePanning = 0;
    const XmSample* sample = nullptr;  // null when the voice is idle
    std::int32_t position = 0;    // sample index of the voice
};

// The state of channel `index` (0..31) and its current voice.
ChannelSnapshot channelSnapshot(const Engine& engine, std::int32_t index);

}  // namespace music
