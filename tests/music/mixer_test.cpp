// The mixer: interpolation, sample ends, forward and ping-pong loops, gain ramps,
// silent voices, and the rounding and clipping to 16 bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "music/engine.h"
#include "music/mixer.h"
#include "music/render.h"

using namespace music;

namespace {

// A sample of `values` followed by guard entries, the one at its play end `guard`.
struct TestSample {
    XmSample sample;
    TestSample(std::vector<std::int16_t> values, std::uint8_t loopType, std::uint32_t loopStart, std::uint32_t loopLength,
               std::int16_t guard = 0) {
        sample.data = values;
        sample.data.resize(values.size() + kSampleGuardFrames, 0);
        sample.data[loopStart + loopLength] = guard;
        sample.length = static_cast<std::uint32_t>(values.size());
        sample.loopStart = loopStart;
        sample.loopLength = loopLength;
        sample.loopType = loopType;
        sample.bits = 16;
    }
};

// Voice 0 of `engine` playing `s` with settled gains (no ramp, in 1/255) at `step` (32.32).
Voice& settledVoice(Engine& engine, const XmSample& s, std::int64_t step, std::int32_t left = 255,
                    std::int32_t right = 255, std::int64_t position = 0) {
    prepareOutput(engine, 44100);
    Voice& v = engine.voices[0];
    v.sample = &s;
    v.stepInt = static_cast<std::int32_t>(step >> 32);
    v.stepFrac = static_cast<std::uint32_t>(step);
    v.positionInt = static_cast<std::int32_t>(position >> 32);
    v.positionFrac = static_cast<std::uint32_t>(position);
    v.direction = kForward;
    v.targetLeft = v.lastTargetLeft = v.currentLeft = left * kGainStep;
    v.targetRight = v.lastTargetRight = v.currentRight = right * kGainStep;
    return v;
}

std::vector<float> mixed(Engine& engine, std::int32_t frames, float fill = 0.0f) {
    std::vector<float> out(2 * static_cast<std::size_t>(frames), fill);
    mixVoices(engine, out.data(), frames);
    return out;
}

constexpr std::int64_t kOne = std::int64_t{1} << 32;

}  // namespace

TEST(Mixer, LinearInterpolation) {
    Engine engine;
    TestSample s({0, 1000, 2000}, kLoopNone, 0, 3);
    settledVoice(engine, s.sample, kOne / 2);
    const std::vector<float> out = mixed(engine, 3);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[2], 500.0f);
    EXPECT_FLOAT_EQ(out[4], 1000.0f);
    EXPECT_FLOAT_EQ(out[5], 1000.0f);
}

TEST(Mixer, ASampleWithoutLoopEndsAndLeavesTheRestUntouched) {
    Engine engine;
    std::vector<std::int16_t> values(10, 100);
    TestSample s(values, kLoopNone, 0, 10);
    Voice& v = settledVoice(engine, s.sample, kOne);
    const std::vector<float> out = mixed(engine, 16, 7.0f);
    for (int k = 0; k < 10; ++k) EXPECT_FLOAT_EQ(out[2 * k], 107.0f) << k;
    for (int k = 10; k < 16; ++k) EXPECT_FLOAT_EQ(out[2 * k], 7.0f) << k;
    EXPECT_EQ(v.sample, nullptr);
    EXPECT_EQ(v.positionInt, 0);
}

TEST(Mixer, ForwardLoopWrapsByItsLength) {
    Engine engine;
    TestSample s({0, 100, 200, 300, 400, 500, 600, 700}, kLoopForward, 4, 4, 400);
    settledVoice(engine, s.sample, 3 * kOne, 255, 255, 6 * kOne);
    const std::vector<float> out = mixed(engine, 3);
    EXPECT_FLOAT_EQ(out[0], 600.0f);  // 6
    EXPECT_FLOAT_EQ(out[2], 500.0f);  // 9 -> 5
    EXPECT_FLOAT_EQ(out[4], 400.0f);  // 8 -> 4
    EXPECT_EQ(engine.voices[0].positionInt, 7);
}

TEST(Mixer, PingPongReflectsJustBelowTheEnd) {
    Engine engine;
    TestSample s({0, 100, 200, 300, 400, 500, 600, 700}, kLoopPingPong, 4, 4, 700);
    Voice& v = settledVoice(engine, s.sample, kOne, 255, 255, 6 * kOne);
    std::vector<float> out = mixed(engine, 2);
    EXPECT_FLOAT_EQ(out[0], 600.0f);
    EXPECT_FLOAT_EQ(out[2], 700.0f);
    EXPECT_EQ(v.direction, kBackward);  // reached 8 exactly: now 8 - 2^-32
    EXPECT_EQ(v.positionInt, 7);
    EXPECT_EQ(v.positionFrac, 0xFFFFFFFFu);
    // Backward from just below 8: 7.99.., 6.99.., 5.99.., 4.99.., then turned at 4.
    out = mixed(engine, 5);
    EXPECT_NEAR(out[0], 700.0f, 0.01f);
    EXPECT_NEAR(out[2], 700.0f, 0.01f);
    EXPECT_NEAR(out[4], 600.0f, 0.01f);
    EXPECT_NEAR(out[6], 500.0f, 0.01f);
    EXPECT_NEAR(out[8], 400.0f, 0.01f);
    EXPECT_EQ(v.direction, kForward);
    EXPECT_EQ(v.positionInt, 5);
}

TEST(Mixer, PositionsStayInsideTheirLoopWhateverTheStep) {
    Engine engine;
    // Odd step fractions (the lowest bit is dropped before each move), steps longer than
    // the loop, loops starting at 0: no frame reads outside the loop.
    const std::int64_t steps[] = {kOne * 7 / 10 + 1, kOne + 3, 5 * kOne + 12345, 37 * kOne + 1, kOne / 3};
    const std::uint8_t types[] = {kLoopForward, kLoopPingPong};
    for (std::uint8_t type : types) {
        for (std::int64_t step : steps) {
            std::vector<std::int16_t> values(16);
            for (int i = 0; i < 16; ++i) values[i] = static_cast<std::int16_t>(i * 1000);
            TestSample s(values, type, 0, 5, type == kLoopPingPong ? 4000 : 0);
            Voice& v = settledVoice(engine, s.sample, step);
            for (int k = 0; k < 500; ++k) {
                const std::vector<float> out = mixed(engine, 1 + k % 7);
                for (float value : out) ASSERT_TRUE(value >= 0.0f && value <= 4000.0f) << int(type) << " " << step;
                ASSERT_GE(v.positionInt, 0);
                ASSERT_LT(v.positionInt, 5);
            }
        }
    }
}

TEST(Mixer, AStepThatCrossesMillionsOfFramesPerCallStopsAtTheBoundary) {
    // A note near the highest frequency on a sample of 2^24 frames: one call's steps
    // reach past the end while the end is still further away than any short step could
    // go. Behind the guard entries the buffer holds a marker no in-range read can give;
    // a mix that read past the play end would add it.
    constexpr std::uint32_t kLength = (1u << 24) + 100;
    constexpr std::int16_t kInside = 100;
    constexpr std::int16_t kBeyond = 30000;
    const std::int64_t step = (std::int64_t{1} << 46) + 12345;  // 16384 frames and a bit
    constexpr std::int32_t kFrames = 1100;                       // 18 M frames of travel
    XmSample s;
    s.data.assign(kLength + kSampleGuardFrames + 2'000'000, kBeyond);
    std::fill(s.data.begin(), s.data.begin() + kLength + kSampleGuardFrames, kInside);
    const std::uint8_t types[] = {kLoopNone, kLoopForward, kLoopPingPong};
    for (std::uint8_t type : types) {
        s.length = kLength;
        s.loopStart = type == kLoopNone ? 0 : 50;
        s.loopLength = kLength - s.loopStart;
        s.loopType = type;
        s.bits = 16;
        Engine engine;
        Voice& v = settledVoice(engine, s, step);
        for (int call = 0; call < 3; ++call) {
            const std::vector<float> out = mixed(engine, kFrames);
            for (float value : out) ASSERT_LE(value, static_cast<float>(kInside)) << int(type) << " call " << call;
            if (v.sample == nullptr) break;
            ASSERT_GE(v.positionInt, 0);
            ASSERT_LT(static_cast<std::uint32_t>(v.positionInt), kLength) << int(type);
        }
        EXPECT_EQ(v.sample == nullptr, type == kLoopNone) << int(type);
    }
}

TEST(Mixer, SilentVoicesMoveExactlyLikeAudibleOnes) {
    Engine engine;
    const std::int64_t steps[] = {kOne + 1, kOne * 3 / 7, 2 * kOne + 0x12345679, 5 * kOne + 0x9876543};
    const std::uint8_t types[] = {kLoopForward, kLoopPingPong, kLoopNone};
    // A long loop, and a loop shorter than some steps: wrapped many times within a call.
    const std::uint32_t loops[][2] = {{100, 2000}, {10, 3}};
    for (std::uint8_t type : types) {
        for (const auto& loop : loops) {
            for (std::int64_t step : steps) {
                std::vector<std::int16_t> values(3000, 5);
                TestSample s(values, type, loop[0], loop[1], 5);
                std::vector<std::int32_t> positions[2];
                for (int audible = 0; audible < 2; ++audible) {
                    Voice& v = settledVoice(engine, s.sample, step, audible, audible);
                    for (int call = 0; call < 40; ++call) {
                        // A new step whose lowest bit differs from the position's now and then.
                        if (call % 8 == 3) v.stepFrac ^= 1;
                        mixed(engine, 97 + call);
                        positions[audible].push_back(v.sample != nullptr ? v.positionInt : -1);
                        positions[audible].push_back(static_cast<std::int32_t>(v.positionFrac));
                        positions[audible].push_back(v.direction);
                    }
                }
                EXPECT_EQ(positions[0], positions[1]) << int(type) << " " << loop[1] << " " << step;
            }
        }
    }
}

TEST(Mixer, ASampleTheFileHoldsPartOfPlaysAsItsZeroFilledWhole) {
    // The loader keeps only the frames a file cut short holds; the mixer must play the
    // missing frames exactly as the zeros of the whole length would have played: loops
    // over the cut (a forward loop's guard is its first frame, held or not), ping-pong
    // turns in the silence, starts inside it, steady and ramped gains, any step.
    constexpr std::uint32_t kLength = 300;
    struct Case {
        const char* what;
        std::uint8_t type;
        std::uint32_t loopStart, loopLength, held;
        std::uint32_t start;  // start position in frames
    } cases[] = {
        {"no loop, cut in the middle", kLoopNone, 0, kLength, 120, 0},
        {"no loop, starting in the silence", kLoopNone, 0, kLength, 120, 200},
        {"forward loop over the cut", kLoopForward, 50, 250, 120, 0},
        {"forward loop in the silence", kLoopForward, 150, 100, 120, 0},
        {"forward loop held to one frame before its end", kLoopForward, 20, 101, 120, 0},
        {"ping-pong over the cut", kLoopPingPong, 50, 250, 120, 0},
        {"ping-pong in the silence", kLoopPingPong, 150, 100, 120, 160},
        {"nothing held", kLoopPingPong, 10, 200, 0, 0},
    };
    const std::int64_t steps[] = {kOne, kOne * 3 / 7 + 1, 2 * kOne + 0x12345679, 37 * kOne + 5};
    for (const Case& c : cases) {
        std::vector<std::int16_t> values(kLength, 0);
        for (std::uint32_t i = 0; i < c.held; ++i) values[i] = static_cast<std::int16_t>((i * 7919) % 20000 - 10000);
        // The whole sample as the loader used to keep it: zeros to the end, the guard written over them.
        const std::int16_t guard = c.type == kLoopForward ? values[c.loopStart] : 0;
        TestSample whole(values, c.type, c.loopStart, c.loopLength, guard);
        // The cut one: only the frames held, then the guard entries (zero).
        XmSample cut = whole.sample;
        cut.data.assign(values.begin(), values.begin() + c.held);
        cut.data.resize(c.held + kSampleGuardFrames, 0);
        cut.data.shrink_to_fit();
        ASSERT_EQ(storedFrames(cut), c.held);
        for (std::int64_t step : steps) {
            std::vector<float> outs[2];
            for (int k = 0; k < 2; ++k) {
                Engine engine;
                Voice& v = settledVoice(engine, k == 0 ? whole.sample : cut, step, 200, 90, std::int64_t{c.start} << 32);
                for (int call = 0; call < 30; ++call) {
                    // Gain changes now and then: ramps across the cut.
                    if (call % 5 == 2) v.targetLeft = (v.targetLeft + 77) % 256;
                    if (call % 7 == 4) v.targetRight = 0;
                    const std::vector<float> out = mixed(engine, 13 + call * 3);
                    outs[k].insert(outs[k].end(), out.begin(), out.end());
                    outs[k].push_back(v.sample != nullptr ? static_cast<float>(v.positionInt) : -1.0f);
                    outs[k].push_back(static_cast<float>(v.direction));
                }
            }
            ASSERT_EQ(outs[0].size(), outs[1].size());
            for (std::size_t i = 0; i < outs[0].size(); ++i) {
                ASSERT_EQ(outs[0][i], outs[1][i]) << c.what << ", step " << step << ", value " << i;
            }
        }
    }
}

TEST(Mixer, GainChangesRampOver128Frames) {
    Engine engine;
    std::vector<std::int16_t> values(1000, 1000);
    TestSample s(values, kLoopNone, 0, 1000);
    Voice& v = settledVoice(engine, s.sample, kOne, 0, 50);
    EXPECT_EQ(gainRamps(engine.rules, engine.rate).rise, 128);
    v.targetLeft = 127 * kGainStep;  // the left side moves; the right keeps its gain
    const std::vector<float> out = mixed(engine, 200);
    const float perFrame = 1000.0f * 127.0f / 255.0f / 128.0f;
    for (int k = 0; k < 128; ++k) {
        EXPECT_NEAR(out[2 * k], perFrame * k, 0.01f) << k;
        EXPECT_FLOAT_EQ(out[2 * k + 1], 1000.0f * 50.0f / 255.0f) << k;
    }
    for (int k = 128; k < 200; ++k) EXPECT_NEAR(out[2 * k], 1000.0f * 127.0f / 255.0f, 0.01f) << k;
    EXPECT_EQ(v.rampFrames, 0);
    EXPECT_EQ(v.currentLeft, 127 * kGainStep);
}

TEST(Mixer, ARampSpreadOverSeveralCallsEndsAtItsTarget) {
    Engine engine;
    std::vector<std::int16_t> values(1000, 1000);
    TestSample s(values, kLoopNone, 0, 1000);
    Voice& v = settledVoice(engine, s.sample, kOne, 100, 100);
    v.targetLeft = 0;
    v.targetRight = 0;
    std::vector<float> all;
    for (int call = 0; call < 10; ++call) {
        const std::vector<float> out = mixed(engine, 20);
        all.insert(all.end(), out.begin(), out.end());
    }
    for (std::size_t k = 2; k < all.size(); k += 2) EXPECT_LE(all[k], all[k - 2] + 1e-3f) << k / 2;  // falls steadily
    EXPECT_FLOAT_EQ(all[2 * 150], 0.0f);
    EXPECT_EQ(v.currentLeft, 0);
}

TEST(Mixer, OnlyVoicesBelow64AreMixedAndEmptyCountsDoNothing) {
    Engine engine;
    std::vector<std::int16_t> values(100, 1000);
    TestSample s(values, kLoopForward, 0, 100, 1000);
    settledVoice(engine, s.sample, kOne);
    engine.voices[64] = engine.voices[0];
    engine.voices[0].sample = nullptr;
    EXPECT_FLOAT_EQ(mixed(engine, 8)[4], 0.0f);
    engine.voices[0] = engine.voices[64];
    engine.voices[64].sample = nullptr;
    std::vector<float> out(4, 3.0f);
    mixVoices(engine, out.data(), 0);
    mixVoices(engine, out.data(), -5);
    EXPECT_FLOAT_EQ(out[0], 3.0f);
}

TEST(Mixer, ASampleWithoutPlayableDataIsSilentWhateverItsLoopSays) {
    // Loop fields that do not fit the data: no data at all (a header of length 0 with a
    // loop), a loop start beyond 2^31 (its 32.32 position would overflow), a loop end
    // past the data, a loop of length 0. None may be read; the voice falls idle.
    std::vector<std::int16_t> ten(10 + kSampleGuardFrames, 1000);
    struct Case {
        const char* what;
        bool withData;
        std::uint32_t length, loopStart, loopLength;
        std::uint8_t loopType;
    } cases[] = {
        {"no data, forward loop", false, 0, 0, 100, kLoopForward},
        {"no data, ping-pong loop", false, 0, 0, 100, kLoopPingPong},
        {"no data, ping-pong beyond 2^31", false, 0, 0x80000000u, 100, kLoopPingPong},
        {"no data, loop end at 2^32", false, 0, 0xC0000000u, 0x3FFFFFFFu, kLoopPingPong},
        {"no data, wrapping loop end", false, 0, 0xFFFFFFF0u, 0x20, kLoopForward},
        {"no data, no loop", false, 0, 0, 0, kLoopNone},
        {"loop end past the data", true, 10, 5, 100, kLoopForward},
        {"ping-pong end past the data", true, 10, 0x80000000u, 0x80000000u, kLoopPingPong},
        {"forward loop of length 0", true, 10, 4, 0, kLoopForward},
        {"ping-pong loop of length 0", true, 10, 4, 0, kLoopPingPong},
    };
    for (const Case& c : cases) {
        Engine engine;
        XmSample sample;
        if (c.withData) sample.data = ten;
        sample.length = c.length;
        sample.loopStart = c.loopStart;
        sample.loopLength = c.loopLength;
        sample.loopType = c.loopType;
        sample.bits = 16;
        // Both gains settled, and a ramp in progress.
        for (bool ramping : {false, true}) {
            Voice& v = settledVoice(engine, sample, kOne + kOne / 3);
            if (ramping) v.targetLeft = 10 * kGainStep;
            const std::vector<float> out = mixed(engine, 1000);
            for (float value : out) ASSERT_EQ(value, 0.0f) << c.what;
            EXPECT_EQ(v.sample, nullptr) << c.what;
        }
    }
}

TEST(ConvertToPcm, RoundsToNearestEvenAndClips) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> in = {40000.6f, -40000.0f, 2.5f, 3.5f, -2.5f, 0.49f, -32768.4f, 32766.5f, nan,
                                   1e30f, -1e30f, 1.5f, -0.5f, 100.0f, 7.4f, -7.6f, 32767.0f, -1.0f};
    const std::vector<std::int16_t> expected = {32767, -32768, 2, 4, -2, 0, -32768, 32766, 0,
                                                32767, -32768, 2, 0, 100, 7, -8, 32767, -1};
    // 9 frames: eight values at a time, then one frame on its own.
    std::vector<std::int16_t> pcm(in.size(), 123);
    convertToPcm(pcm.data(), in.data(), static_cast<std::int32_t>(in.size() / 2));
    EXPECT_EQ(pcm, expected);
    convertToPcm(pcm.data(), in.data(), 0);
    convertToPcm(nullptr, in.data(), 4);
}
