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
// The 256-bit pass is chosen at run time, where the build allows it (MIRAL_NO_WIDE_VECTORS).
#if defined(__x86_64__) && defined(__GNUC__) && defined(__SSE2__) && !defined(MIRAL_NO_WIDE_VECTORS)
#include <immintrin.h>
#define MIRAL_MIX_AVX2 1
#endif

namespace music {

namespace {

// One unit of gain (1/(255 x 256)) as a float: exactly 1/255 in single precision over
// 256, so that a show's gain of whole 1/255 steps is the same float as ever.
constexpr float kGainUnit = 1.0f / 255.0f / 256.0f;
constexpr float kFractionScale = 1.0f / 2147483648.0f;  // 2^-31: fractions are used as 31 bits
// A whole call's travel below this is added to a position without overflow (positions
// stay below 2^62, see kMaxPlayableFrames).
constexpr std::int64_t kSpanLimit = std::int64_t{1} << 61;

// The value between samples a and b at the fraction of a 32.32 position.
inline float interpolate(float a, float b, std::int64_t position) {
    const std::int32_t f = static_cast<std::int32_t>(static_cast<std::uint32_t>(position) >> 1);
    return a + (b - a) * static_cast<float>(f) * kFractionScale;
}

// One interpolated sample at a 32.32 position.
inline float sampleAt(const std::int16_t* data, std::int64_t position) {
    const std::int64_t i = position >> kPositionBits;
    return interpolate(data[i], data[i + 1], position);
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

#if defined(MIRAL_MIX_AVX2)
// Whether the processor gathers (checked once at start-up; the build targets plain x86-64).
bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
const bool kHasAvx2 = hasAvx2();

// Eight frames per pass of mixRun's arithmetic on 256-bit vectors; returns the frames
// done (a multiple of 8). The lanes hold frames 0 1 4 5 | 2 3 6 7, the order in which
// the two 128-bit halves pick the fractions from the four-position vectors, so the
// unpacking into left-right pairs lands each frame in its place without a permute.
// (Gathering the sample pairs measured slower than eight plain loads.)
__attribute__((target("avx2"))) std::int32_t mixRunAvx2(const std::int16_t* data, float* out, std::int32_t count,
                                                         std::int64_t position, std::int64_t move, float left, float right) {
    const __m256 gains = _mm256_setr_ps(left, right, left, right, left, right, left, right);
    const __m256 scale = _mm256_set1_ps(kFractionScale);
    __m256i lanes0 = _mm256_setr_epi64x(position, position + move, position + 2 * move, position + 3 * move);
    __m256i lanes1 = _mm256_add_epi64(lanes0, _mm256_set1_epi64x(4 * move));
    const __m256i move8 = _mm256_set1_epi64x(8 * move);
    std::int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const std::int64_t p0 = position;
        const std::int64_t p1 = p0 + move;
        const std::int64_t p2 = p1 + move;
        const std::int64_t p3 = p2 + move;
        const std::int64_t p4 = p3 + move;
        const std::int64_t p5 = p4 + move;
        const std::int64_t p6 = p5 + move;
        const std::int64_t p7 = p6 + move;
        position = p7 + move;
        std::int32_t w0, w1, w2, w3, w4, w5, w6, w7;  // data[i] low, data[i + 1] high
        std::memcpy(&w0, data + (p0 >> kPositionBits), 4);
        std::memcpy(&w1, data + (p1 >> kPositionBits), 4);
        std::memcpy(&w2, data + (p2 >> kPositionBits), 4);
        std::memcpy(&w3, data + (p3 >> kPositionBits), 4);
        std::memcpy(&w4, data + (p4 >> kPositionBits), 4);
        std::memcpy(&w5, data + (p5 >> kPositionBits), 4);
        std::memcpy(&w6, data + (p6 >> kPositionBits), 4);
        std::memcpy(&w7, data + (p7 >> kPositionBits), 4);
        const __m256i pairs = _mm256_setr_epi32(w0, w1, w4, w5, w2, w3, w6, w7);
        const __m256i lows = _mm256_castps_si256(
            _mm256_shuffle_ps(_mm256_castsi256_ps(lanes0), _mm256_castsi256_ps(lanes1), _MM_SHUFFLE(2, 0, 2, 0)));
        lanes0 = _mm256_add_epi64(lanes0, move8);
        lanes1 = _mm256_add_epi64(lanes1, move8);
        const __m256 a = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16));
        const __m256 b = _mm256_cvtepi32_ps(_mm256_srai_epi32(pairs, 16));
        const __m256 f = _mm256_cvtepi32_ps(_mm256_srli_epi32(lows, 1));
        const __m256 s = _mm256_add_ps(a, _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(b, a), f), scale));
        float* o = out + 2 * k;
        _mm256_storeu_ps(o, _mm256_add_ps(_mm256_loadu_ps(o), _mm256_mul_ps(_mm256_unpacklo_ps(s, s), gains)));
        _mm256_storeu_ps(o + 8, _mm256_add_ps(_mm256_loadu_ps(o + 8), _mm256_mul_ps(_mm256_unpackhi_ps(s, s), gains)));
    }
    return k;
}
#endif

#if defined(__SSE2__)
// Four positions of a progression, as the scalar position of the first and, in two
// vectors of 64-bit lanes, all four: the low halves of the lanes give the fractions
// without passing through general registers.
struct FourPositions {
    std::int64_t first;
    __m128i lanes01;
    __m128i lanes23;
    __m128i move4;
    std::int64_t move;
};

inline FourPositions fourPositions(std::int64_t position, std::int64_t move) {
    return {position, _mm_set_epi64x(position + move, position), _mm_set_epi64x(position + 3 * move, position + 2 * move),
            _mm_set1_epi64x(4 * move), move};
}

// The interpolated samples at the four positions, each lane doing exactly the scalar
// sampleAt() arithmetic; moves the positions on by four.
inline __m128 fourSamples(const std::int16_t* data, FourPositions& p) {
    const std::int64_t p0 = p.first;
    const std::int64_t p1 = p0 + p.move;
    const std::int64_t p2 = p1 + p.move;
    const std::int64_t p3 = p2 + p.move;
    p.first = p3 + p.move;
    std::int32_t w0, w1, w2, w3;  // data[i] in the low half, data[i + 1] in the high half
    std::memcpy(&w0, data + (p0 >> kPositionBits), 4);
    std::memcpy(&w1, data + (p1 >> kPositionBits), 4);
    std::memcpy(&w2, data + (p2 >> kPositionBits), 4);
    std::memcpy(&w3, data + (p3 >> kPositionBits), 4);
    const __m128i pairs = _mm_setr_epi32(w0, w1, w2, w3);
    const __m128 a = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16));
    const __m128 b = _mm_cvtepi32_ps(_mm_srai_epi32(pairs, 16));
    const __m128 lows = _mm_shuffle_ps(_mm_castsi128_ps(p.lanes01), _mm_castsi128_ps(p.lanes23), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 f = _mm_cvtepi32_ps(_mm_srli_epi32(_mm_castps_si128(lows), 1));
    p.lanes01 = _mm_add_epi64(p.lanes01, p.move4);
    p.lanes23 = _mm_add_epi64(p.lanes23, p.move4);
    return _mm_add_ps(a, _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(b, a), f), _mm_set1_ps(kFractionScale)));
}
#endif

// Adds frames k = 0..count-1 at positions position + k x move with gains left, right.
inline void mixRun(const std::int16_t* data, float* out, std::int32_t count, std::int64_t position, std::int64_t move,
                   float left, float right) {
    std::int32_t k = 0;
#if defined(MIRAL_MIX_AVX2)
    if (kHasAvx2 && count >= 8) {
        k = mixRunAvx2(data, out, count, position, move, left, right);
        position += k * move;
    }
#endif
#if defined(__SSE2__)
    // Four frames per pass; the result does not depend on the grouping.
    if (k + 4 <= count) {
        const __m128 gains = _mm_setr_ps(left, right, left, right);
        FourPositions p = fourPositions(position, move);
        for (; k + 4 <= count; k += 4) {
            const __m128 s = fourSamples(data, p);
            float* o = out + 2 * k;
            _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_mul_ps(_mm_unpacklo_ps(s, s), gains)));
            _mm_storeu_ps(o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), _mm_mul_ps(_mm_unpackhi_ps(s, s), gains)));
        }
        position = p.first;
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
// The gains are summed frame by frame as ever (their rounding depends on it); only the
// samples are taken four at a time.
template <bool kBackward>
std::int64_t mixRamped(const std::int16_t* data, float* out, std::int32_t n, std::int64_t position, std::int64_t step,
                       float* left, float* right, float stepLeft, float stepRight) {
    if (n <= 0) return position;
    float l = *left;
    float r = *right;
    // The first frame, then the progression.
    const float first = sampleAt(data, position);
    out[0] += first * l;
    out[1] += first * r;
    l += stepLeft;
    r += stepRight;
    position = advance<kBackward>(position, step);
    const std::int64_t move = laterMove<kBackward>(step);
    std::int32_t k = 1;
#if defined(__SSE2__)
    if (k + 4 <= n) {
        // Left and right gains side by side in the two low lanes.
        __m128 gain = _mm_setr_ps(l, r, 0.0f, 0.0f);
        const __m128 gainStep = _mm_setr_ps(stepLeft, stepRight, 0.0f, 0.0f);
        FourPositions p = fourPositions(position, move);
        for (; k + 4 <= n; k += 4) {
            const __m128 s = fourSamples(data, p);
            const __m128 g0 = gain;
            const __m128 g1 = _mm_add_ps(g0, gainStep);
            const __m128 g2 = _mm_add_ps(g1, gainStep);
            const __m128 g3 = _mm_add_ps(g2, gainStep);
            gain = _mm_add_ps(g3, gainStep);
            float* o = out + 2 * k;
            _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_mul_ps(_mm_unpacklo_ps(s, s), _mm_movelh_ps(g0, g1))));
            _mm_storeu_ps(o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), _mm_mul_ps(_mm_unpackhi_ps(s, s), _mm_movelh_ps(g2, g3))));
        }
        position = p.first;
        l = _mm_cvtss_f32(gain);
        r = _mm_cvtss_f32(_mm_shuffle_ps(gain, gain, _MM_SHUFFLE(1, 1, 1, 1)));
    }
#endif
    for (; k < n; ++k) {
        const float s = sampleAt(data, position);
        position += move;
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

// A sample the file holds less of than its play end (see mixer.h), read with a check:
// the frames held, then zeros, and at the play end the guard the loader would have
// written over zeros (a forward loop's first frame; zero for a ping-pong turn, which
// repeats the silent frame before it).
//
// The frames of a segment move one way, so they meet the sample's regions in order:
// going forward the frames held (whose reads stay inside `data`: one past the last frame
// held is a zero guard entry, as the zero-filled data had there), then silence, then the
// last frame before the play end (which reads the guard); going backward the reverse.
// The held frames are mixed by the unchecked runs, the silent ones add nothing, and
// only the frames at the play end are read one at a time.
class CutSample {
public:
    explicit CutSample(const XmSample& s)
        : data_(s.data.data()), held_(static_cast<std::int64_t>(storedFrames(s))),
          end_(static_cast<std::int64_t>(playEnd(s))),
          guard_(s.loopType == kLoopForward && s.loopStart < storedFrames(s) ? s.data[s.loopStart] : 0.0f) {}

    // Whether the mixer must read the sample through this check: the file holds less
    // of it than its play end.
    bool applies() const { return held_ < end_; }

    const std::int16_t* data() const { return data_; }

    // One interpolated sample at a 32.32 position, as sampleAt().
    float sampleAt(std::int64_t position) const {
        const std::int64_t i = position >> kPositionBits;
        return interpolate(at(i), at(i + 1), position);
    }

    // Splits the frames j < count at positions q + j x move into the three regions met
    // in order: [0, *first) the first, [*first, *second) the silence, the rest the last.
    template <bool kBackward>
    void regions(std::int64_t q, std::int64_t move, std::int32_t count, std::int32_t* first, std::int32_t* second) const {
        const std::int64_t heldEnd = held_ << kPositionBits;
        const std::int64_t lastFrame = (end_ - 1) << kPositionBits;
        if (kBackward) {
            *first = framesBefore<true>(q, move, count, lastFrame);
            *second = framesBefore<true>(q, move, count, heldEnd);
        } else {
            *first = framesBefore<false>(q, move, count, heldEnd);
            *second = framesBefore<false>(q, move, count, lastFrame);
        }
    }

private:
    float at(std::int64_t i) const { return i < held_ ? data_[i] : i == end_ ? guard_ : 0.0f; }

    // The frames of the progression (at most count) before it crosses `limit`: those
    // below it going forward, those at or above it going backward.
    template <bool kBackward>
    static std::int32_t framesBefore(std::int64_t q, std::int64_t move, std::int32_t count, std::int64_t limit) {
        std::int64_t frames = 0;
        if (kBackward) {
            frames = q < limit ? 0 : move == 0 ? count : (q - limit) / -move + 1;
        } else {
            frames = q >= limit ? 0 : move == 0 ? count : (limit - q + move - 1) / move;
        }
        return static_cast<std::int32_t>(std::min<std::int64_t>(frames, count));
    }

    const std::int16_t* data_;
    std::int64_t held_;
    std::int64_t end_;
    float guard_;
};

// Frames j < count of a cut sample at positions q + j x move with gains left, right, as
// mixRun() adds them.
template <bool kBackward>
void mixCutRun(const CutSample& sample, float* out, std::int32_t count, std::int64_t q, std::int64_t move, float left,
               float right) {
    std::int32_t first = 0, second = 0;
    sample.regions<kBackward>(q, move, count, &first, &second);
    // Going forward the held frames come first; going backward last.
    const std::int32_t heldFrom = kBackward ? second : 0;
    const std::int32_t heldTo = kBackward ? count : first;
    const std::int32_t edgeFrom = kBackward ? 0 : second;
    const std::int32_t edgeTo = kBackward ? first : count;
    if (heldTo > heldFrom) mixRun(sample.data(), out + 2 * heldFrom, heldTo - heldFrom, q + heldFrom * move, move, left, right);
    for (std::int32_t j = edgeFrom; j < edgeTo; ++j) {
        const float s = sample.sampleAt(q + j * move);
        out[2 * j] += s * left;
        out[2 * j + 1] += s * right;
    }
}

// A segment of a cut sample with steady gains: each frame with the gains and at the
// position mixSteady() gives it.
template <bool kBackward>
std::int64_t mixCutSteady(const CutSample& sample, float* out, std::int32_t n, std::int64_t position,
                          std::int64_t step, float left, float right, float lastLeft, float lastRight) {
    if (n <= 0) return position;
    const std::int32_t paired = n & ~1;
    const float first = sample.sampleAt(position);
    out[0] += first * (paired > 0 ? left : lastLeft);
    out[1] += first * (paired > 0 ? right : lastRight);
    const std::int64_t next = advance<kBackward>(position, step);
    const std::int64_t move = laterMove<kBackward>(step);
    if (paired > 1) mixCutRun<kBackward>(sample, out + 2, paired - 1, next, move, left, right);
    if (n > paired && paired > 0) {
        const float s = sample.sampleAt(next + std::int64_t{paired - 1} * move);
        out[2 * paired] += s * lastLeft;
        out[2 * paired + 1] += s * lastRight;
    }
    return next + std::int64_t{n - 1} * move;
}

// A segment of a cut sample with ramped gains, as mixRamped() mixes it: the gains move
// frame by frame over the silent frames too, so that they round as they always did.
template <bool kBackward>
std::int64_t mixCutRamped(const CutSample& sample, float* out, std::int32_t n, std::int64_t position,
                          std::int64_t step, float* left, float* right, float stepLeft, float stepRight) {
    if (n <= 0) return position;
    // Frame 0, then frames 1..n-1 at next + (k - 1) x move.
    const float s0 = sample.sampleAt(position);
    out[0] += s0 * *left;
    out[1] += s0 * *right;
    *left += stepLeft;
    *right += stepRight;
    const std::int64_t next = advance<kBackward>(position, step);
    const std::int64_t move = laterMove<kBackward>(step);
    std::int32_t first = 0, second = 0;
    sample.regions<kBackward>(next, move, n - 1, &first, &second);
    const std::int32_t bounds[4] = {0, first, second, n - 1};
    for (int region = 0; region < 3; ++region) {
        const std::int32_t from = bounds[region], to = bounds[region + 1];
        if (to <= from) continue;
        const bool held = region == (kBackward ? 2 : 0);
        const bool edge = region == (kBackward ? 0 : 2);
        float* o = out + 2 * (from + 1);
        const std::int64_t q = next + std::int64_t{from} * move;
        if (held) {
            // A ramp's run may start at any frame after the first: its advance() from a
            // later frame's position moves exactly as the progression does.
            mixRamped<kBackward>(sample.data(), o, to - from, q, step, left, right, stepLeft, stepRight);
        } else {
            for (std::int32_t j = 0; j < to - from; ++j) {
                if (edge) {
                    const float s = sample.sampleAt(q + j * move);
                    o[2 * j] += s * *left;
                    o[2 * j + 1] += s * *right;
                }
                *left += stepLeft;
                *right += stepRight;
            }
        }
    }
    return next + std::int64_t{n - 1} * move;
}

// A voice faded out (or set to volume 0) with no ramp under way adds nothing: only its
// position moves.
inline bool silent(const Voice& v) {
    return v.targetLeft == 0 && v.targetRight == 0 && v.currentLeft == 0 && v.currentRight == 0;
}

// The voice stops, as at the end of a sample.
inline void stopVoice(Voice& v) {
    v.sample = nullptr;
    v.positionInt = 0;
    v.positionFrac = 0;
}

// A position at or past the loop's end, brought back into the loop by whole loops
// (usually less than one loop beyond the end: no division then).
inline std::int64_t wrapForward(std::int64_t position, std::int64_t start, std::int64_t end) {
    const std::int64_t length = end - start;
    const std::int64_t over = position - end;
    return position - (over < length ? length : (over / length + 1) * length);
}

// Picks the loop for one segment of one voice and mixes it; returns the new position.
// A cut sample (non-null `cut`) is read through its check.
std::int64_t mixSegment(Voice& v, const std::int16_t* data, const CutSample* cut, float* out, std::int32_t n,
                        std::int64_t position, std::int64_t step, bool backward) {
    if (v.rampFrames != 0) {
        float left = static_cast<float>(v.currentLeft) / 256.0f / 255.0f;
        float right = static_cast<float>(v.currentRight) / 256.0f / 255.0f;
        if (cut != nullptr) {
            position = backward ? mixCutRamped<true>(*cut, out, n, position, step, &left, &right, v.rampStepLeft, v.rampStepRight)
                                : mixCutRamped<false>(*cut, out, n, position, step, &left, &right, v.rampStepLeft, v.rampStepRight);
        } else {
            position = backward ? mixRamped<true>(data, out, n, position, step, &left, &right, v.rampStepLeft, v.rampStepRight)
                                : mixRamped<false>(data, out, n, position, step, &left, &right, v.rampStepLeft, v.rampStepRight);
        }
        v.currentLeft = static_cast<std::int32_t>(std::lrint(left * 255.0f * 256.0f));
        v.currentRight = static_cast<std::int32_t>(std::lrint(right * 255.0f * 256.0f));
        return position;
    }
    if (silent(v)) {
        return backward ? skipSilent<true>(n, position, step) : skipSilent<false>(n, position, step);
    }
    const float left = static_cast<float>(v.targetLeft) * kGainUnit;
    const float right = static_cast<float>(v.targetRight) * kGainUnit;
    const float lastLeft = static_cast<float>(v.currentLeft) / 256.0f / 255.0f;
    const float lastRight = static_cast<float>(v.currentRight) / 256.0f / 255.0f;
    if (cut != nullptr) {
        return backward ? mixCutSteady<true>(*cut, out, n, position, step, left, right, lastLeft, lastRight)
                        : mixCutSteady<false>(*cut, out, n, position, step, left, right, lastLeft, lastRight);
    }
    return backward ? mixSteady<true>(data, out, n, position, step, left, right, lastLeft, lastRight)
                    : mixSteady<false>(data, out, n, position, step, left, right, lastLeft, lastRight);
}

// Where a ramp starts from the gain reached: there, or cut to whole 1/255 steps.
inline std::int32_t rampStart(std::int32_t gain, const GainRamps& ramp) {
    return ramp.fromExactGain ? gain : (gain >> 8) * kGainStep;
}

// Starts a new ramp when the targets changed since the last one began: over the rising
// length when the gains grow in all, the falling one when they shrink, or over the
// glide the player asked for.
void setUpRamp(Voice& v, const GainRamps& ramp) {
    if (v.rampFrames != 0 && v.targetLeft == v.lastTargetLeft && v.targetRight == v.lastTargetRight) return;
    v.lastTargetLeft = v.targetLeft;
    v.lastTargetRight = v.targetRight;
    const std::int32_t dl = v.targetLeft - rampStart(v.currentLeft, ramp);
    const std::int32_t dr = v.targetRight - rampStart(v.currentRight, ramp);
    const bool falling = dl + dr < 0;
    const std::int32_t frames = v.glideFrames > 0 ? v.glideFrames : falling ? ramp.fall : ramp.rise;
    const float inverse = v.glideFrames > 0 ? 1.0f / static_cast<float>(frames) : falling ? ramp.fallInverse : ramp.riseInverse;
    v.rampStepLeft = dl != 0 ? static_cast<float>(dl) * kGainUnit * inverse : 0.0f;
    v.rampStepRight = dr != 0 ? static_cast<float>(dr) * kGainUnit * inverse : 0.0f;
    v.rampFrames = (dl != 0 || dr != 0) ? frames : 0;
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
void mixVoice(Voice& v, float* out, std::int32_t frames, const GainRamps& ramp) {
    const XmSample* s = v.sample;
    const std::int64_t start = static_cast<std::int64_t>(s->loopStart) << kPositionBits;
    const std::int64_t end = (static_cast<std::int64_t>(s->loopStart) + s->loopLength) << kPositionBits;
    const std::int64_t step = static_cast<std::int64_t>(static_cast<std::uint64_t>(v.stepInt) << kPositionBits | v.stepFrac);
    std::int64_t position = static_cast<std::int64_t>(static_cast<std::uint64_t>(v.positionInt) << kPositionBits | v.positionFrac);
    const std::int16_t* data = s->data.data();
    const CutSample cutSample(*s);
    const CutSample* partial = cutSample.applies() ? &cutSample : nullptr;

    // A silent voice going forward (its gains at zero, no ramp) adds nothing, and its
    // positions form one progression whatever the segments, wrapped by whole loops: it
    // moves over the whole call at once, and a sample without a loop may end.
    std::int64_t span = 0;
    if (s->loopType != kLoopPingPong && v.direction != kBackward &&
        !__builtin_mul_overflow(std::int64_t{frames}, step, &span) && span < kSpanLimit) {
        setUpRamp(v, ramp);
        if (v.rampFrames == 0 && silent(v)) {
            position = skipSilent<false>(frames, position, step);
            if (position >= end) {
                if (s->loopType != kLoopForward) {
                    stopVoice(v);
                    return;
                }
                position = wrapForward(position, start, end);
            }
            frames = 0;
        }
    }

    while (frames > 0) {
        const bool backward = v.direction == kBackward;
        // Frames until the boundary ahead (end going forward, loop start going
        // backward), once per segment. This count is what keeps every read inside the
        // sample: every frame mixed in the segment stays strictly inside, since a forward
        // move never exceeds the step and a backward move exceeds it by at most the
        // dropped lowest bit, so backward segments count step + 1. It is exact for any
        // distance and step: a far boundary is no reason to skip it, since a step near
        // the highest frequency crosses millions of frames per call.
        std::int32_t n = frames;
        bool boundary = false;
        const std::int64_t distance = backward ? position - start : end - position;
        const std::int64_t perFrame = backward ? step + 1 : step;
        // The boundary lies within the segment exactly when distance <= n x perFrame:
        // the 64-bit division is paid only then.
        std::int64_t reach = 0;
        if (distance <= 0) {
            n = 0;
            boundary = true;
        } else if (__builtin_mul_overflow(std::int64_t{n}, perFrame, &reach) || distance <= reach) {
            n = static_cast<std::int32_t>((distance + perFrame - 1) / perFrame);
            boundary = true;
        }
        // The gain ramp ends the segment early if it ends first.
        setUpRamp(v, ramp);
        bool cut = false;
        if (v.rampFrames != 0 && v.rampFrames < n) {
            n = v.rampFrames;
            cut = true;
        }
        // Mix, then settle a finished ramp.
        const bool ramped = v.rampFrames != 0;
        if (n > 0) position = mixSegment(v, data, partial, out, n, position, step, backward);
        out += 2 * n;
        frames -= n;
        if (ramped) {
            v.rampFrames -= n;
            if (v.rampFrames == 0) {
                v.rampStepLeft = 0.0f;
                v.rampStepRight = 0.0f;
                v.currentLeft = v.targetLeft;
                v.currentRight = v.targetRight;
                if (cut) continue;
            }
        }
        // At the boundary: loop, turn, or end the voice.
        if (!boundary) continue;
        if (s->loopType == kLoopForward) {
            if (position >= end) position = wrapForward(position, start, end);
        } else if (s->loopType == kLoopPingPong) {
            reflect(v, &position, start, end);
        } else {
            stopVoice(v);
            return;
        }
    }
    // The position goes back into the voice.
    v.positionInt = static_cast<std::int32_t>(position >> kPositionBits);
    v.positionFrac = static_cast<std::uint32_t>(position & static_cast<std::int64_t>(kPositionMask));
}

}  // namespace

// A sample the mixer may read.
bool playable(const XmSample& s) {
    if (s.data.empty() || s.length == 0 || s.length > kMaxPlayableFrames) return false;
    if (playEnd(s) > s.length) return false;
    if ((s.loopType == kLoopForward || s.loopType == kLoopPingPong) && s.loopLength == 0) return false;
    return true;
}

// The ramp's frames at the rate: the show's 128 at 44100 Hz, FastTracker 2's 5 ms,
// ModPlug's 363 and 952 microseconds (16 and 42 frames at 44100 Hz).
GainRamps gainRamps(const PlaybackRules& rules, std::int32_t rate) {
    auto frames = [rate](std::int64_t at44100) {
        return std::max<std::int32_t>(static_cast<std::int32_t>(std::int64_t{rate} * at44100 / 44100), 1);
    };
    std::int32_t rise = frames(kRampFramesAt44100);
    std::int32_t fall = rise;
    if (rules.gainRamp == GainRamp::kFiveMilliseconds) {
        rise = fall = std::max<std::int32_t>(rate / 200, 1);
    } else if (rules.gainRamp == GainRamp::kShortRise) {
        rise = frames(16);
        fall = frames(42);
    }
    return {rise, 1.0f / static_cast<float>(rise), fall, 1.0f / static_cast<float>(fall), rules.preciseGains};
}

namespace {

// Square roots of k / 256 for k = 0..256 in 1/65536 (FastTracker 2's panning table),
// worked out when compiled.
constexpr std::int64_t squareRoot(std::int64_t x) {
    if (x < 2) return x;
    std::int64_t r = x;
    std::int64_t next = (r + 1) / 2;
    while (next < r) {  // Newton's steps fall towards floor(sqrt(x)) and stop there
        r = next;
        next = (r + x / r) / 2;
    }
    return r;
}
struct SquareRootShares {
    std::int32_t share[257] = {};
    constexpr SquareRootShares() {
        // sqrt(k / 256) x 65536 = sqrt(k x 2^24), rounded to nearest.
        for (std::int64_t k = 0; k <= 256; ++k) share[k] = static_cast<std::int32_t>(squareRoot(4 * (k << 24)) + 1) / 2;
    }
};
constexpr SquareRootShares kSquareRootShares;

// The left and right share of the volume at panning p (0..255), in 1/65536.
struct Shares {
    std::int64_t left, right;
};
Shares shares(PanningLaw law, std::int32_t p) {
    switch (law) {
        case PanningLaw::kSquareRoot: return {kSquareRootShares.share[256 - p], kSquareRootShares.share[p]};
        case PanningLaw::kNearSideFull: return {std::min(256 - p, 128) * 512, std::min(p, 128) * 512};
        case PanningLaw::kLinear: break;
    }
    return {(255 - p) * 65536 / 255, p * 65536 / 255};
}

}  // namespace

// Target gains by the panning law; the show's come in whole 1/255 steps of the volume.
void setGains(const PlaybackRules& rules, Voice* v) {
    const std::int32_t p = std::clamp(v->panning, 0, 255);
    if (!rules.preciseGains && rules.panningLaw == PanningLaw::kLinear) {
        v->targetLeft = (255 - p) * v->volume / 255 * kGainStep;
        v->targetRight = p * v->volume / 255 * kGainStep;
        return;
    }
    // The volume in gain units (a volume of 1 is a gain of 1/255), then its shares.
    const std::int64_t volume = rules.preciseGains ? std::int64_t{v->level} * kGainStep >> kLevelFractionBits
                                                   : std::int64_t{v->volume} * kGainStep;
    const Shares s = shares(rules.panningLaw, p);
    v->targetLeft = static_cast<std::int32_t>((volume * s.left + 32768) >> 16);
    v->targetRight = static_cast<std::int32_t>((volume * s.right + 32768) >> 16);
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
    const GainRamps ramp = gainRamps(engine.rules, engine.rate);
    for (std::int32_t i = 0; i < kMixedVoices; ++i) {
        Voice& v = engine.voices[i];
        if (v.sample == nullptr) continue;
        if (!playable(*v.sample)) {
            // Nothing to read (the shared empty sample, a header whose loop outlives its
            // data): the voice falls silent at once, as at the end of a sample.
            stopVoice(v);
            continue;
        }
        mixVoice(v, out, frames, ramp);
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
