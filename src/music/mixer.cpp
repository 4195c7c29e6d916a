// Mixer (see mixer.h). Positions and steps are 32.32 fixed point: the integer part
// indexes the sample, the fraction is in 1/2^32 of a sample.
#include "music/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "music/engine.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace music {

namespace {

constexpr float kInverse255 = 1.0f / 255.0f;
constexpr float kFractionScale = 1.0f / 2147483648.0f;  // 2^-31: fractions are used as 31 bits
constexpr std::int64_t kDistanceLimit = std::int64_t{1} << 56;  // beyond reach within one buffer

// One interpolated sample at a 32.32 position.
inline float sampleAt(const std::int16_t* data, std::int64_t position) {
    const std::int64_t i = position >> kPositionBits;
    const std::int32_t f = static_cast<std::int32_t>(static_cast<std::uint32_t>(position) >> 1);
    const float a = data[i];
    const float b = data[i + 1];
    return a + (b - a) * static_cast<float>(f) * kFractionScale;
}

// One frame's move: the lowest bit of the fraction is dropped, then the step is taken.
template <bool kBackward>
inline std::int64_t advance(std::int64_t position, std::int64_t step) {
    position &= ~std::int64_t{1};
    return kBackward ? position - step : position + step;
}

// The move between two frames once the first has been taken: after one advance() the
// lowest bit of the fraction equals the step's, so every later advance adds the same
// amount and the positions of a segment form an arithmetic progression.
template <bool kBackward>
inline std::int64_t laterMove(std::int64_t step) {
    return kBackward ? -(step + (step & 1)) : (step & ~std::int64_t{1});
}

// Adds frames k = 0..count-1 at positions position + k x move with gains left, right.
inline void mixRun(const std::int16_t* data, float* out, std::int32_t count, std::int64_t position, std::int64_t move,
                   float left, float right) {
    std::int32_t k = 0;
#if defined(__SSE2__)
    // Four frames per pass: the indices and fractions come from the 64-bit positions,
    // the interpolation and the gains run on four lanes. Each lane does exactly the
    // scalar sampleAt() arithmetic, so the result does not depend on the grouping.
    const __m128 gains = _mm_setr_ps(left, right, left, right);
    const __m128 scale = _mm_set1_ps(kFractionScale);
    for (; k + 4 <= count; k += 4) {
        const std::int64_t p0 = position;
        const std::int64_t p1 = p0 + move;
        const std::int64_t p2 = p1 + move;
        const std::int64_t p3 = p2 + move;
        position = p3 + move;
        std::int32_t w0, w1, w2, w3;  // data[i] in the low half, data[i + 1] in the high half
        std::memcpy(&w0, data + (p0 >> kPositionBits), 4);
        std::memcpy(&w1, data + (p1 >> kPositionBits), 4);
        std::memcpy(&w2, data + (p2 >> kPositionBits), 4);
        std::memcpy(&w3, data + (p3 >> kPositionBits), 4);
        const __m128i pairs = _mm_setr_epi32(w0, w1, w2, w3);
        const __m128 a = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16));
        const __m128 b = _mm_cvtepi32_ps(_mm_srai_epi32(pairs, 16));
        const __m128i fractions = _mm_setr_epi32(
            static_cast<std::int32_t>(static_cast<std::uint32_t>(p0) >> 1), static_cast<std::int32_t>(static_cast<std::uint32_t>(p1) >> 1),
            static_cast<std::int32_t>(static_cast<std::uint32_t>(p2) >> 1), static_cast<std::int32_t>(static_cast<std::uint32_t>(p3) >> 1));
        const __m128 f = _mm_cvtepi32_ps(fractions);
        const __m128 s = _mm_add_ps(a, _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(b, a), f), scale));
        float* o = out + 2 * k;
        _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_mul_ps(_mm_unpacklo_ps(s, s), gains)));
        _mm_storeu_ps(o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), _mm_mul_ps(_mm_unpackhi_ps(s, s), gains)));
    }
#endif
    for (; k < count; ++k) {
        const float s = sampleAt(data, position);
        position += move;
        out[2 * k] += s * left;
        out[2 * k + 1] += s * right;
    }
}

// Steady gains. Frames go in pairs with the target gains; an odd last frame takes the
// gains reached (equal to the targets once a ramp has settled).
template <bool kBackward>
std::int64_t mixSteady(const std::int16_t* data, float* out, std::int32_t n, std::int64_t position, std::int64_t step,
                       float left, float right, float lastLeft, float lastRight) {
    if (n <= 0) return position;
    const std::int32_t paired = n & ~1;
    // The first frame, then the progression.
    const float first = sampleAt(data, position);
    const bool firstPaired = paired > 0;
    out[0] += first * (firstPaired ? left : lastLeft);
    out[1] += first * (firstPaired ? right : lastRight);
    position = advance<kBackward>(position, step);
    const std::int64_t move = laterMove<kBackward>(step);
    if (paired > 1) mixRun(data, out + 2, paired - 1, position, move, left, right);
    if (n > paired && paired > 0) {
        const std::int64_t last = position + std::int64_t{paired - 1} * move;
        const float s = sampleAt(data, last);
        out[2 * paired] += s * lastLeft;
        out[2 * paired + 1] += s * lastRight;
    }
    return position + std::int64_t{n - 1} * move;
}

// Gains moving by a fixed step per frame; returns the position, leaves the gains reached.
template <bool kBackward>
std::int64_t mixRamped(const std::int16_t* data, float* out, std::int32_t n, std::int64_t position, std::int64_t step,
                       float* left, float* right, float stepLeft, float stepRight) {
    float l = *left;
    float r = *right;
    for (std::int32_t k = 0; k < n; ++k) {
        const float s = sampleAt(data, position);
        position = advance<kBackward>(position, step);
        out[2 * k] += s * l;
        out[2 * k + 1] += s * r;
        l += stepLeft;
        r += stepRight;
    }
    *left = l;
    *right = r;
    return position;
}

// Where a silent voice is after n frames, without reading its sample: the position
// n advance() calls would reach.
template <bool kBackward>
std::int64_t skipSilent(std::int32_t n, std::int64_t position, std::int64_t step) {
    if (n <= 0) return position;
    return advance<kBackward>(position, step) + std::int64_t{n - 1} * laterMove<kBackward>(step);
}

// Picks the loop for one segment of one voice and mixes it; returns the new position.
std::int64_t mixSegment(Voice& v, const std::int16_t* data, float* out, std::int32_t n, std::int64_t position,
                        std::int64_t step, bool backward) {
    if (v.rampFrames != 0) {
        float left = static_cast<float>(v.currentLeft) / 256.0f / 255.0f;
        float right = static_cast<float>(v.currentRight) / 256.0f / 255.0f;
        position = backward ? mixRamped<true>(data, out, n, position, step, &left, &right, v.rampStepLeft, v.rampStepRight)
                            : mixRamped<false>(data, out, n, position, step, &left, &right, v.rampStepLeft, v.rampStepRight);
        v.currentLeft = static_cast<std::int32_t>(std::lrint(left * 255.0f * 256.0f));
        v.currentRight = static_cast<std::int32_t>(std::lrint(right * 255.0f * 256.0f));
        return position;
    }
    // A voice faded out (or set to volume 0) adds nothing: only its position moves.
    if (v.targetLeft == 0 && v.targetRight == 0 && v.currentLeft == 0 && v.currentRight == 0) {
        return backward ? skipSilent<true>(n, position, step) : skipSilent<false>(n, position, step);
    }
    const float left = static_cast<float>(v.targetLeft) * kInverse255;
    const float right = static_cast<float>(v.targetRight) * kInverse255;
    const float lastLeft = static_cast<float>(v.currentLeft) / 256.0f / 255.0f;
    const float lastRight = static_cast<float>(v.currentRight) / 256.0f / 255.0f;
    return backward ? mixSteady<true>(data, out, n, position, step, left, right, lastLeft, lastRight)
                    : mixSteady<false>(data, out, n, position, step, left, right, lastLeft, lastRight);
}

// Starts a new ramp when the targets changed since the last one began.
void setUpRamp(Voice& v, std::int32_t rampLength, float rampInverse) {
    if (v.rampFrames != 0 && v.targetLeft == v.lastTargetLeft && v.targetRight == v.lastTargetRight) return;
    v.lastTargetLeft = v.targetLeft;
    v.lastTargetRight = v.targetRight;
    const std::int32_t dl = v.targetLeft - (v.currentLeft >> 8);
    const std::int32_t dr = v.targetRight - (v.currentRight >> 8);
    v.rampStepLeft = dl != 0 ? static_cast<float>(dl) * kInverse255 * rampInverse : 0.0f;
    v.rampStepRight = dr != 0 ? static_cast<float>(dr) * kInverse255 * rampInverse : 0.0f;
    v.rampFrames = (dl != 0 || dr != 0) ? rampLength : 0;
}

// Turns a ping-pong voice around at whichever end it has reached or passed. Forward
// positions stay below the end (the end itself reflects to just below it), backward
// positions above the loop start.
void reflect(Voice& v, std::int64_t* position, std::int64_t start, std::int64_t end) {
    std::int64_t p = *position;
    // Both ends are below 2^63 (playable samples are shorter than 2^31 frames), so twice
    // the loop always fits in 64 unsigned bits.
    const std::uint64_t period = 2 * static_cast<std::uint64_t>(end - start);
    // A step longer than the loop passes it more than once; whole back-and-forth
    // periods change nothing and are dropped first.
    if (v.direction != kBackward && p >= end && static_cast<std::uint64_t>(p - end) >= period) {
        p = end + static_cast<std::int64_t>(static_cast<std::uint64_t>(p - end) % period);
    }
    if (v.direction == kBackward && p <= start && static_cast<std::uint64_t>(start - p) >= period) {
        p = start - static_cast<std::int64_t>(static_cast<std::uint64_t>(start - p) % period);
    }
    for (;;) {
        if (v.direction != kBackward && p >= end) {
            p = end - 1 - (p - end);
            v.direction = kBackward;
        } else if (v.direction == kBackward && p <= start) {
            p = start + (start - p);
            v.direction = kForward;
        } else {
            break;
        }
    }
    *position = p;
}

// Mixes one voice for `frames` frames, segment by segment.
void mixVoice(Voice& v, float* out, std::int32_t frames, std::int32_t rampLength, float rampInverse) {
    const XmSample* s = v.sample;
    const std::int64_t start = static_cast<std::int64_t>(s->loopStart) << kPositionBits;
    const std::int64_t end = (static_cast<std::int64_t>(s->loopStart) + s->loopLength) << kPositionBits;
    const std::int64_t step = static_cast<std::int64_t>(static_cast<std::uint64_t>(v.stepInt) << kPositionBits | v.stepFrac);
    std::int64_t position = static_cast<std::int64_t>(static_cast<std::uint64_t>(v.positionInt) << kPositionBits | v.positionFrac);
    const std::int16_t* data = s->data;

    while (frames > 0) {
        const bool backward = v.direction == kBackward;
        // 1-2. Frames until the boundary ahead (end going forward, loop start going
        // backward), once per segment. Every frame mixed in the segment stays strictly
        // inside: a forward move never exceeds the step, and a backward move exceeds it
        // by at most the dropped lowest bit, so backward segments count step + 1.
        std::int32_t n = frames;
        bool boundary = false;
        const std::int64_t distance = backward ? position - start : end - position;
        if (distance < kDistanceLimit) {
            const std::int64_t perFrame = backward ? step + 1 : step;
            const std::int64_t k = distance > 0 ? (distance + perFrame - 1) / perFrame : 0;
            if (k <= n) {
                n = static_cast<std::int32_t>(k);
                boundary = true;
            }
        }
        // 3. Gain ramp.
        setUpRamp(v, rampLength, rampInverse);
        bool cut = false;
        if (v.rampFrames != 0 && v.rampFrames < n) {
            n = v.rampFrames;
            cut = true;
        }
        // 4-5. Mix, then settle a finished ramp.
        const bool ramped = v.rampFrames != 0;
        if (n > 0) position = mixSegment(v, data, out, n, position, step, backward);
        out += 2 * n;
        frames -= n;
        if (ramped) {
            v.rampFrames -= n;
            if (v.rampFrames == 0) {
                v.rampStepLeft = 0.0f;
                v.rampStepRight = 0.0f;
                v.currentLeft = v.targetLeft * 256;
                v.currentRight = v.targetRight * 256;
                if (cut) continue;
            }
        }
        // 6. The boundary: loop, turn, or end the voice.
        if (!boundary) continue;
        if (s->loopType == kLoopForward) {
            if (position >= end) {
                const std::int64_t length = end - start;
                position -= ((position - end) / length + 1) * length;
            }
        } else if (s->loopType == kLoopPingPong) {
            reflect(v, &position, start, end);
        } else {
            v.sample = nullptr;
            v.positionInt = 0;
            v.positionFrac = 0;
            return;
        }
    }
    // 7. Store the position.
    v.positionInt = static_cast<std::int32_t>(position >> kPositionBits);
    v.positionFrac = static_cast<std::uint32_t>(position & static_cast<std::int64_t>(kPositionMask));
}

}  // namespace

// A sample the mixer may read.
bool playable(const XmSample& s) {
    if (s.data == nullptr || s.length == 0 || s.length > kMaxPlayableFrames) return false;
    if (playEnd(s) > s.length) return false;
    if ((s.loopType == kLoopForward || s.loopType == kLoopPingPong) && s.loopLength == 0) return false;
    return true;
}

// Ramp length for the output rate.
void setRampLength(Engine& engine, std::int32_t rate) {
    engine.rampLength = std::max<std::int32_t>(static_cast<std::int32_t>(std::int64_t{rate} * kRampFramesAt44100 / 44100), 1);
    engine.rampInverse = 1.0f / static_cast<float>(engine.rampLength);
}

// Zero-fills the voices; each voice keeps its index and a step of 1.0.
void clearVoices(Engine& engine) {
    for (std::int32_t i = 0; i < kVoiceCount; ++i) {
        engine.voices[i] = Voice{};
        engine.voices[i].index = i;
        engine.voices[i].stepInt = 1;
    }
}

// Adds every active voice of 0..63 into `out`.
void mixVoices(Engine& engine, float* out, std::int32_t frames) {
    if (out == nullptr || frames <= 0) return;
    for (std::int32_t i = 0; i < kMixedVoices; ++i) {
        Voice& v = engine.voices[i];
        if (v.sample == nullptr) continue;
        if (!playable(*v.sample)) {
            // Nothing to read (the shared empty sample, a header whose loop outlives its
            // data): the voice falls silent at once, as at the end of a sample.
            v.sample = nullptr;
            v.positionInt = 0;
            v.positionFrac = 0;
            continue;
        }
        mixVoice(v, out, frames, engine.rampLength, engine.rampInverse);
    }
}

// Rounds to nearest (ties to even) and clips to 16 bits.
void convertToPcm(std::int16_t* pcm, const float* mix, std::int32_t frames) {
    if (pcm == nullptr || mix == nullptr || frames <= 0) return;
    const std::int32_t count = 2 * frames;
    std::int32_t k = 0;
#if defined(__SSE2__)
    // Eight values per pass. The conversion rounds by the floating-point mode (to
    // nearest, ties to even, as nearbyint does); the values are clipped first, so the
    // packing's own saturation never comes into play.
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    for (; k + 8 <= count; k += 8) {
        __m128 a = _mm_loadu_ps(mix + k);
        __m128 b = _mm_loadu_ps(mix + k + 4);
        a = _mm_and_ps(a, _mm_cmpord_ps(a, a));  // NaN to 0
        b = _mm_and_ps(b, _mm_cmpord_ps(b, b));
        a = _mm_min_ps(_mm_max_ps(a, low), high);
        b = _mm_min_ps(_mm_max_ps(b, low), high);
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + k), packed);
    }
#endif
    for (; k < count; ++k) {
        float v = mix[k];
        if (v != v) v = 0.0f;  // a NaN is never converted to an integer
        pcm[k] = static_cast<std::int16_t>(std::nearbyint(std::clamp(v, -32768.0f, 32767.0f)));
    }
}

}  // namespace music
