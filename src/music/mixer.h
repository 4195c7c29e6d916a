// Mixer: adds the sound of all voices into a stereo float buffer, and rounds finished
// buffers to 16-bit PCM.
//
// Each voice plays one XmSample at a 32.32 fixed-point position and step, with linear
// interpolation, forward or ping-pong loops, and separate left and right gains set by
// the pattern player. Every gain change is spread over a ramp (128 frames at 44100 Hz by
// the show's rules; the rules' GainRamp), and a new note starts on a fresh voice while
// the old one ramps down on its partner, so notes start and stop without clicks. Gains
// are whole numbers of 1/(255 x 256): the show's are whole 1/255 steps. Each voice picks its inner loop
// (ramped or steady, forward or backward) once per segment, and finds the distance to
// its loop boundary once per segment, so the per-frame loops carry no bounds tests.
// What keeps every read inside the stored data plus its guard: a voice starts inside
// the sample (the player clamps the start offset), a segment never mixes a frame at or
// beyond the boundary ahead (its frame count is exact whatever the step; one that
// starts there mixes nothing and loops, turns or ends first), so frames read at most
// one entry past the last frame played, the play end. When the file held the sample up
// to its play end, the loader put the guard sample there, inside `data`, and the
// segments read `data` directly. A sample the file holds less of (storedFrames below
// the play end: a file cut short) is mixed frame by frame through a bounds check that
// reads the frames held and takes every other as zero, and the play end's guard as the
// loader would have written it over zeros: exactly what zero-filled data of the whole
// length would play, with memory only for what the file holds.
// Threads: the thread that renders audio, interleaved with the player; allocates nothing.
#pragma once

#include <cstdint>

#include "music/rules.h"
#include "music/xm_module.h"

namespace music {

// 32.32 fixed point of sample positions and steps.
constexpr int kPositionBits = 32;
constexpr std::uint64_t kPositionScale = std::uint64_t{1} << kPositionBits;
constexpr std::uint64_t kPositionMask = kPositionScale - 1;

constexpr int kVoiceCount = 256;
constexpr int kMixedVoices = 64;     // channel i uses voice i and its partner i + 32
constexpr int kPartnerOffset = 32;
constexpr int kFrequencyFloor = 100;  // slower voices are stepped as 100 Hz
constexpr int kRampFramesAt44100 = 128;  // the show's gain ramp
// Gains are counted in 1/(255 x 256): a gain of 1/255 is kGainStep units.
constexpr std::int32_t kGainStep = 256;
// Voice::level counts the volume in 1/256 steps.
constexpr int kLevelFractionBits = 8;

// Longer samples are not played. Positions (32.32) then stay below 2^62, and a step
// below 2^53 (frequencies below 2^31 Hz at 1000 Hz or more), so a position plus a step,
// or plus the steps of one call checked against kSpanLimit, never overflows 64 bits.
// Real samples are far shorter; the loader's memory limit allows 2^27 frames.
constexpr std::uint32_t kMaxPlayableFrames = std::uint32_t{1} << 30;

// Whether a voice can read the sample: it has data, its play end lies within the data
// (the guard sample behind it), and a loop has a length. Anything else plays as silence.
bool playable(const XmSample& s);

// Directions of a voice.
constexpr std::int32_t kForward = 1;
constexpr std::int32_t kBackward = 2;

struct Voice {
    std::int32_t index = 0;           // the voice's own index
    std::int32_t volume = 0;          // last volume from the player (0..127 in range)
    std::int32_t level = 0;           // the same in 1/256 steps (0..32512 in range)
    std::int32_t panning = 0;         // last final panning (0..255)
    std::int32_t frequency = 0;       // last frequency in Hz (before the 100 Hz floor)
    std::uint32_t startOffset = 0;    // sample offset for the next trigger
    const XmSample* sample = nullptr; // null = idle
    std::int32_t targetLeft = 0;      // wanted gains, 1/(255 x 256) units
    std::int32_t targetRight = 0;
    std::int32_t positionInt = 0;     // sample index
    std::uint32_t positionFrac = 0;   // fraction, 1/2^32 units
    std::uint32_t stepFrac = 0;       // step per output frame, fraction
    std::int32_t stepInt = 0;         // step per output frame, integer part
    std::int32_t direction = 0;       // kForward or kBackward
    std::int32_t lastTargetLeft = 0;  // targets at the start of the current ramp
    std::int32_t lastTargetRight = 0;
    std::int32_t currentLeft = 0;     // gains reached, 1/(255 x 256) units
    std::int32_t currentRight = 0;
    float rampStepLeft = 0.0f;        // gain change per frame during a ramp
    float rampStepRight = 0.0f;
    std::int32_t rampFrames = 0;      // frames left in the current ramp, 0 = none
    std::int32_t glideFrames = 0;     // frames the next gain change takes when it glides over a tick (0: the ramp's)
};

struct Engine;

// How the gains ramp at `rate` by the rules: the frames a rise and a fall take (at least
// 1 each) with their inverses, and whether a ramp starts from the exact gain reached or
// from it cut to whole 1/255 steps (the show's gains are whole steps, and so are the
// starts of its ramps; precise gains start where they are).
struct GainRamps {
    std::int32_t rise;
    float riseInverse;
    std::int32_t fall;
    float fallInverse;
    bool fromExactGain;
};
GainRamps gainRamps(const PlaybackRules& rules, std::int32_t rate);

// Sets the voice's target gains from its volume (its level, for precise gains) and its
// panning, by the rules' panning law: panning 0 is full left and 255 full right, as in
// every XM tracker.
void setGains(const PlaybackRules& rules, Voice* voice);

// Zero-fills the engine's voices; each voice gets its index and a step of 1.0.
void clearVoices(Engine& engine);

// Adds `frames` frames of the engine's voices 0..63 into `out` (interleaved left, right).
void mixVoices(Engine& engine, float* out, std::int32_t frames);

// Rounds 2 x frames floats to nearest (ties to even), clipped to 16 bits.
void convertToPcm(std::int16_t* pcm, const float* mix, std::int32_t frames);

}  // namespace music
