// The music engine (see engine.h).
#include "music/engine.h"

#include <cstdlib>

#include "music/render.h"

namespace music {

// Ready for 44100 Hz with cleared voices, as after prepareOutput.
Engine::Engine() { prepareOutput(*this, 44100); }

// The output thread must be joined and the device closed before the state goes away.
Engine::~Engine() {
    if (output.playing || output.device != nullptr) closeWaveDevice(*this);
    std::free(output.ring);
    output.ring = nullptr;
}

// One channel and its current voice, as a trace line reads them.
ChannelSnapshot channelSnapshot(const Engine& engine, std::int32_t index) {
    ChannelSnapshot s;
    if (index < 0 || index >= kMaxChannels) return s;
    const XmChannel& c = engine.channels[index];
    s.note = c.realNote;
    s.instrument = c.instrument;
    s.period = c.period;
    s.periodDelta = c.periodDelta;
    s.volume = c.volume;
    s.panning = c.panning;
    if (const Voice* v = c.voice) {
        s.frequency = v->frequency;
        s.voiceVolume = v->volume;
        s.voicePanning = v->panning;
        s.sample = v->sample;
        s.position = v->positionInt;
    }
    return s;
}

}  // namespace music
