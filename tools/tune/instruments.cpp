// Synthesis of every instrument: drums as one-shots, tones as seamless loops.
//
// Pitched samples are built from whole waveform periods, so a loop of whole periods
// joins without a step. Long loops hold several detuned oscillators, each with a whole
// number of cycles in the loop. Ping-pong loops hold cosine-phase waveforms, which are
// mirror-symmetric about both loop ends, so playing back and forth rebuilds the full
// waveform exactly: half the memory and no seam.
//
// Tuning: a sample whose period is N frames must play C-4 at 261.63 Hz, so its rate at
// C-4 is 261.63 x N; the relative note and finetune are chosen to give that rate under
// the linear frequency table (8363 Hz x 2^((64 x relative + finetune / 2) / 768)).
#include "instruments.h"

#include <algorithm>
#include <cmath>

#include "dsp.h"

namespace tune {
namespace {

namespace xf = music::xmformat;

constexpr double kMiddleC = 261.6255653005986;
constexpr double kBaseRate = 8363.0;
constexpr double kPeak16 = 32767.0 * 0.95;
constexpr double kPeak8 = 127.0 * 0.95;

struct Tuning {
    int8_t relativeNote;
    int8_t finetune;
    double rate;  // playback rate of C-4
};

// Relative note and finetune closest to a wanted playback rate at C-4.
Tuning tuneFor(double rate) {
    long units = std::lround(768.0 * log2(rate / kBaseRate));
    long relative = (units >= 0 ? units + 32 : units - 32) / 64;
    long rest = units - relative * 64;
    return {int8_t(relative), int8_t(rest * 2), kBaseRate * exp2(double(units) / 768.0)};
}

// Quantise a signal (peak already set) to the sample's width, rounding once; as 16-bit
// values, an 8-bit sample's in the high byte.
std::vector<int16_t> quantise(const std::vector<double>& s, bool sixteenBit) {
    std::vector<int16_t> out(s.size());
    int limit = sixteenBit ? 32767 : 127;
    for (size_t i = 0; i < s.size(); ++i) {
        long v = std::clamp(std::lround(s[i]), long(-limit - 1), long(limit));
        out[i] = int16_t(sixteenBit ? v : v * 256);
    }
    return out;
}

// A sample from a signal, normalised to the width's peak.
Sample makeSample(const char* name, std::vector<double> s, bool sixteenBit, Tuning t) {
    normalise(s, sixteenBit ? kPeak16 : kPeak8);
    Sample smp;
    smp.name = name;
    smp.sixteenBit = sixteenBit;
    smp.pcm = quantise(s, sixteenBit);
    smp.relativeNote = t.relativeNote;
    smp.finetune = t.finetune;
    return smp;
}

// An envelope of points with an optional sustain point and loop (point indices, -1 =
// none); one of fewer than two points stays off.
Envelope envelope(std::vector<music::EnvelopePoint> points, int sustain = -1, int loopStart = -1,
                  int loopEnd = -1) {
    Envelope e;
    if (points.size() >= 2) {
        e.type = xf::kEnvelopeOn;
        if (sustain >= 0) e.type |= xf::kEnvelopeSustain;
        if (loopStart >= 0 && loopEnd >= 0) e.type |= xf::kEnvelopeLoop;
    }
    e.points = std::move(points);
    e.sustain = uint8_t(std::max(sustain, 0));
    e.loopStart = uint8_t(std::max(loopStart, 0));
    e.loopEnd = uint8_t(std::max(loopEnd, 0));
    return e;
}

// Six detuned square waves, the classic metallic source of hats and cymbals.
double metal(double t) {
    static const double kFreqs[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    double v = 0.0;
    for (double f : kFreqs) v += sinTurns(f * 2.0 * t) >= 0.0 ? 1.0 : -1.0;
    return v / 6.0;
}

// Kick: a sine swept from 160 Hz down to 46 Hz, a short click, soft clipping.
Instrument kick() {
    Tuning t = tuneFor(22050.0);
    int n = int(0.42 * t.rate);
    std::vector<double> s(n);
    Noise noise(11);
    Biquad click = Biquad::highPass(1500.0, 0.7, t.rate);
    double phase = 0.0;
    for (int i = 0; i < n; ++i) {
        double time = i / t.rate;
        double f = 46.0 + 114.0 * expE(-time / 0.038);
        phase += f / t.rate;
        double body = sinTurns(phase) * expE(-time / 0.30) * (1.0 - expE(-time / 0.0008));
        double c = click.process(noise.uniform()) * expE(-time / 0.003) * 0.5;
        s[i] = tanhApprox(1.8 * (body + c));
    }
    fadeEdges(s, 12, int(0.03 * t.rate));
    Instrument ins;
    ins.name = "kick";
    ins.samples = {makeSample("kick", s, true, t)};
    return ins;
}

// Snare: two damped tones under band-passed noise.
Instrument snare() {
    Tuning t = tuneFor(22050.0);
    int n = int(0.30 * t.rate);
    std::vector<double> s(n);
    Noise noise(23);
    Biquad band = Biquad::bandPass(2800.0, 0.6, t.rate);
    Biquad high = Biquad::highPass(400.0, 0.7, t.rate);
    for (int i = 0; i < n; ++i) {
        double time = i / t.rate;
        double tone = 0.55 * sinTurns(188.0 * time) * expE(-time / 0.045) +
                      0.30 * sinTurns(331.0 * time) * expE(-time / 0.025);
        double hiss = high.process(band.process(noise.uniform())) * 2.2 * expE(-time / 0.065);
        s[i] = tanhApprox(1.3 * (tone + hiss));
    }
    fadeEdges(s, 8, int(0.04 * t.rate));
    Instrument ins;
    ins.name = "snare";
    ins.samples = {makeSample("snare", s, true, t)};
    return ins;
}

// Clap: three quick noise bursts and a tail, band-passed around 1.3 kHz (8-bit).
Instrument clap() {
    Tuning t = tuneFor(22050.0);
    int n = int(0.22 * t.rate);
    std::vector<double> s(n);
    Noise noise(37);
    Biquad band = Biquad::bandPass(1300.0, 1.4, t.rate);
    for (int i = 0; i < n; ++i) {
        double time = i / t.rate;
        double env = 0.0;
        for (double start : {0.0, 0.011, 0.022})
            if (time >= start) env = std::max(env, expE(-(time - start) / 0.004));
        if (time >= 0.031) env = std::max(env, 0.8 * expE(-(time - 0.031) / 0.07));
        s[i] = band.process(noise.uniform()) * env;
    }
    fadeEdges(s, 4, int(0.03 * t.rate));
    Instrument ins;
    ins.name = "clap";
    ins.samples = {makeSample("clap", s, false, t)};
    return ins;
}

// Hats: metallic squares and noise, high-passed, with a short or a long decay (8-bit).
Instrument hat(bool open) {
    Tuning t = tuneFor(open ? 32000.0 : 44100.0);
    int n = int((open ? 0.34 : 0.07) * t.rate);
    std::vector<double> s(n);
    Noise noise(open ? 41 : 43);
    Biquad hp1 = Biquad::highPass(7000.0, 0.7, t.rate);
    Biquad hp2 = Biquad::highPass(7000.0, 0.7, t.rate);
    double decay = open ? 0.13 : 0.016;
    for (int i = 0; i < n; ++i) {
        double time = i / t.rate;
        double src = 0.6 * metal(time) + 0.5 * noise.uniform();
        s[i] = hp2.process(hp1.process(src)) * expE(-time / decay);
    }
    fadeEdges(s, 3, int((open ? 0.05 : 0.01) * t.rate));
    Instrument ins;
    ins.name = open ? "open hat" : "closed hat";
    ins.samples = {makeSample(open ? "open hat" : "closed hat", s, false, t)};
    return ins;
}

// Shaker: a soft swish of high noise (8-bit).
Instrument shaker() {
    Tuning t = tuneFor(32000.0);
    int n = int(0.09 * t.rate);
    std::vector<double> s(n);
    Noise noise(47);
    Biquad hp = Biquad::highPass(5000.0, 0.7, t.rate);
    for (int i = 0; i < n; ++i) {
        double time = i / t.rate;
        double env = (1.0 - expE(-time / 0.006)) * expE(-time / 0.03);
        s[i] = hp.process(noise.uniform()) * env;
    }
    fadeEdges(s, 0, int(0.01 * t.rate));
    Instrument ins;
    ins.name = "shaker";
    ins.samples = {makeSample("shaker", s, false, t)};
    ins.samples[0].volume = 48;
    return ins;
}

// Crash: a bright attack, then steady noise that a ping-pong loop sustains while the
// volume envelope lets it ring out (8-bit).
Instrument crash() {
    Tuning t = tuneFor(32000.0);
    int n = int(0.40 * t.rate);
    std::vector<double> s(n);
    Noise noise(53);
    Biquad hp = Biquad::highPass(4200.0, 0.6, t.rate);
    Biquad lp = Biquad::lowPass(12000.0, 0.7, t.rate);
    for (int i = 0; i < n; ++i) {
        double time = i / t.rate;
        double src = 0.45 * metal(time * 1.7) + 0.7 * noise.uniform();
        double env = 0.55 + 0.45 * expE(-time / 0.03);
        s[i] = lp.process(hp.process(src)) * env;
    }
    fadeEdges(s, 6, 0);
    Instrument ins;
    ins.name = "crash";
    ins.samples = {makeSample("crash", s, false, t)};
    ins.samples[0].type = xf::kSampleLoopPingPong;
    ins.samples[0].loopStart = uint32_t(0.12 * t.rate);
    ins.samples[0].loopLength = uint32_t(n) - ins.samples[0].loopStart;
    ins.volume = envelope({{0, 64}, {8, 46}, {40, 26}, {100, 10}, {170, 0}});
    ins.fadeout = 0x200;
    return ins;
}

// Boom: a deep falling sine with rumble, for impacts and section starts.
Instrument boom() {
    Tuning t = tuneFor(8000.0);
    int n = int(1.3 * t.rate);
    std::vector<double> s(n);
    Noise noise(59);
    Biquad lp = Biquad::lowPass(300.0, 0.7, t.rate);
    double phase = 0.0;
    for (int i = 0; i < n; ++i) {
        double time = i / t.rate;
        double f = 36.0 + 44.0 * expE(-time / 0.15);
        phase += f / t.rate;
        double body = sinTurns(phase) * expE(-time / 0.55);
        double rumble = lp.process(noise.uniform()) * 1.5 * expE(-time / 0.25);
        s[i] = tanhApprox(1.4 * (body + rumble)) * (1.0 - expE(-time / 0.002));
    }
    fadeEdges(s, 0, int(0.2 * t.rate));
    Instrument ins;
    ins.name = "boom";
    ins.samples = {makeSample("boom", s, true, t)};
    return ins;
}

// Noise sweep: pink-tinted noise in a ping-pong loop; the volume envelope swells in a
// loop, and the patterns sweep its pitch with portamento (8-bit).
Instrument noiseSweep() {
    Tuning t = tuneFor(22050.0);
    int n = int(0.6 * t.rate);
    std::vector<double> s(n);
    Noise noise(61);
    Biquad bp = Biquad::bandPass(2500.0, 0.5, t.rate);
    Biquad lp = Biquad::lowPass(6000.0, 0.7, t.rate);
    for (int i = 0; i < n; ++i) s[i] = lp.process(bp.process(noise.uniform()));
    fadeEdges(s, int(0.01 * t.rate), 0);
    Instrument ins;
    ins.name = "noise sweep";
    ins.samples = {makeSample("noise sweep", s, false, t)};
    ins.samples[0].type = xf::kSampleLoopPingPong;
    ins.samples[0].loopStart = uint32_t(0.05 * t.rate);
    ins.samples[0].loopLength = uint32_t(n) - ins.samples[0].loopStart;
    ins.volume = envelope({{0, 0}, {24, 50}, {48, 30}, {72, 50}, {100, 0}}, -1, 1, 3);
    ins.fadeout = 0x180;
    return ins;
}

// Sum of band-limited sawtooth partials for an oscillator with `cycles` periods in a loop
// of `length` frames; partial h is weighted by weight(h) / h and shifted by `phase`.
template <typename Weight>
void addSaw(std::vector<double>& s, int cycles, int harmonics, double phase, double gain,
            Weight weight) {
    long length = long(s.size());
    for (int h = 1; h <= harmonics; ++h) {
        double a = gain * weight(h) / h;
        long step = long(cycles) * h % length;
        long idx = 0;
        for (long i = 0; i < length; ++i) {
            s[i] += a * sinTurns(double(idx) / double(length) + phase * h);
            idx += step;
            if (idx >= length) idx -= length;
        }
    }
}

// Bass: one period of a warm sawtooth with a sub fundamental, a forward loop.
Instrument bass() {
    constexpr int kPeriod = 128;
    Tuning t = tuneFor(kMiddleC * kPeriod);
    std::vector<double> s(kPeriod, 0.0);
    addSaw(s, 1, 40, 0.0, 1.0, [](int h) { return 1.0 / (1.0 + (h / 7.0) * (h / 7.0)); });
    for (int i = 0; i < kPeriod; ++i) s[i] += 0.7 * sinTurns(double(i) / kPeriod);
    Instrument ins;
    ins.name = "bass";
    ins.samples = {makeSample("bass", s, true, t)};
    ins.samples[0].type = xf::kSampleLoopForward;
    ins.samples[0].loopStart = 0;
    ins.samples[0].loopLength = kPeriod;
    ins.volume = envelope({{0, 64}, {4, 58}, {16, 46}, {22, 0}}, 2);
    ins.fadeout = 0x800;
    return ins;
}

// Pad: seven detuned sawtooths, each a whole number of cycles in a 10240-frame loop,
// with a slow panning drift and a light auto-vibrato.
Instrument pad() {
    constexpr int kPeriod = 64, kCycles = 160;
    Tuning t = tuneFor(kMiddleC * kPeriod);
    std::vector<double> s(kPeriod * kCycles, 0.0);
    Noise noise(67);
    const int detune[7] = {-3, -2, -1, 0, 1, 2, 3};
    const double gains[7] = {0.55, 0.75, 0.9, 1.0, 0.9, 0.75, 0.55};
    for (int j = 0; j < 7; ++j) {
        double phase = 0.5 * (noise.uniform() + 1.0);
        addSaw(s, kCycles + detune[j], 26, phase, gains[j],
               [](int h) { return 1.0 / (1.0 + (h / 6.0) * (h / 6.0)); });
    }
    Instrument ins;
    ins.name = "pad";
    ins.samples = {makeSample("pad", s, true, t)};
    ins.samples[0].type = xf::kSampleLoopForward;
    ins.samples[0].loopLength = uint32_t(s.size());
    ins.volume = envelope({{0, 0}, {14, 40}, {30, 58}, {50, 52}, {100, 0}}, 3);
    ins.panning = envelope({{0, 32}, {60, 20}, {180, 44}, {240, 32}}, -1, 0, 3);
    ins.vibratoType = 0;
    ins.vibratoDepth = 2;
    ins.vibratoRate = 6;
    ins.fadeout = 0x180;
    return ins;
}

// Lead: a sawtooth and a square a few cents apart, 128 and 129 cycles in the loop,
// with a delayed auto-vibrato and a release after key off.
Instrument lead() {
    constexpr int kPeriod = 32, kCycles = 128;
    Tuning t = tuneFor(kMiddleC * kPeriod);
    std::vector<double> s(kPeriod * kCycles, 0.0);
    addSaw(s, kCycles, 15, 0.0, 1.0, [](int h) { return 1.0 / (1.0 + (h / 9.0) * (h / 9.0)); });
    addSaw(s, kCycles + 1, 15, 0.3, 0.6, [](int h) {
        return (h % 2 ? 2.0 : 0.0) / (1.0 + (h / 9.0) * (h / 9.0));
    });
    Instrument ins;
    ins.name = "lead";
    ins.samples = {makeSample("lead", s, true, t)};
    ins.samples[0].type = xf::kSampleLoopForward;
    ins.samples[0].loopLength = uint32_t(s.size());
    ins.volume = envelope({{0, 44}, {2, 64}, {12, 52}, {26, 0}}, 2);
    ins.vibratoType = 0;
    ins.vibratoSweep = 28;
    ins.vibratoDepth = 5;
    ins.vibratoRate = 14;
    ins.fadeout = 0x200;
    return ins;
}

// Pluck: 48 periods whose brightness falls from bright to mellow, the last one looped;
// the volume envelope makes the decay (8-bit).
Instrument pluck() {
    constexpr int kPeriod = 32, kAttackCycles = 48;
    Tuning t = tuneFor(kMiddleC * kPeriod);
    std::vector<double> s(kPeriod * kAttackCycles, 0.0);
    for (int c = 0; c < kAttackCycles; ++c) {
        double bright = 2.5 + 12.0 * expE(-c / 7.0);
        for (int h = 1; h <= 15; ++h) {
            double r = h / bright;
            double a = (h % 2 ? 1.0 : 0.6) / h / (1.0 + r * r * r * r);
            for (int i = 0; i < kPeriod; ++i)
                s[c * kPeriod + i] += a * sinTurns(double(h * i) / kPeriod);
        }
    }
    Instrument ins;
    ins.name = "pluck";
    ins.samples = {makeSample("pluck", s, false, t)};
    ins.samples[0].type = xf::kSampleLoopForward;
    ins.samples[0].loopStart = kPeriod * (kAttackCycles - 1);
    ins.samples[0].loopLength = kPeriod;
    ins.volume = envelope({{0, 64}, {6, 38}, {20, 16}, {48, 0}});
    ins.fadeout = 0x400;
    return ins;
}

// Bell: inharmonic partials that die away before the loop, over a cosine-phase
// fundamental and octave held by a half-period ping-pong loop.
Instrument bell() {
    constexpr int kPeriod = 64, kAttackCycles = 96;
    constexpr int kAttack = kPeriod * kAttackCycles;
    Tuning t = tuneFor(kMiddleC * kPeriod);
    std::vector<double> s(kAttack + kPeriod / 2, 0.0);
    const double ratios[4] = {2.76, 5.40, 8.93, 4.07};
    const double gains[4] = {0.55, 0.35, 0.18, 0.25};
    for (size_t i = 0; i < s.size(); ++i) {
        double x = double(i) / kPeriod;
        double v = cosTurns(x) + 0.3 * cosTurns(2.0 * x);
        if (int(i) < kAttack) {
            double fade = 1.0 - double(i) / kAttack;
            for (int p = 0; p < 4; ++p)
                v += gains[p] * sinTurns(ratios[p] * x) * fade * fade * expE(-x / (12.0 + 6.0 * p));
        }
        s[i] = v;
    }
    fadeEdges(s, 24, 0);
    Instrument ins;
    ins.name = "bell";
    ins.samples = {makeSample("bell", s, true, t)};
    ins.samples[0].type = xf::kSampleLoopPingPong;
    ins.samples[0].loopStart = kAttack;
    ins.samples[0].loopLength = kPeriod / 2;
    ins.volume = envelope({{0, 64}, {8, 46}, {40, 26}, {120, 9}, {240, 0}});
    ins.fadeout = 0x100;
    return ins;
}

// Choir: five detuned oscillators of cosine partials shaped by two vowel formants,
// stored as half of their common period and played back and forth.
Instrument choir() {
    constexpr int kPeriod = 64, kCycles = 96;
    constexpr int kFull = kPeriod * kCycles;
    Tuning t = tuneFor(kMiddleC * kPeriod);
    std::vector<double> s(kFull / 2, 0.0);
    Noise noise(71);
    for (int d = -2; d <= 2; ++d) {
        int cycles = kCycles + d;
        for (int h = 1; h <= 20; ++h) {
            double f1 = (h - 3.0) / 1.2, f2 = (h - 5.0) / 1.6;
            double w = (1.0 + 1.5 * expE(-f1 * f1) + 0.9 * expE(-f2 * f2)) * exp2(-1.2 * log2(double(h)));
            double sign = noise.uniform() < 0.0 ? -1.0 : 1.0;
            long step = long(cycles) * h % kFull;
            long idx = 0;
            for (size_t i = 0; i < s.size(); ++i) {
                s[i] += sign * w * cosTurns(double(idx) / kFull);
                idx += step;
                if (idx >= kFull) idx -= kFull;
            }
        }
    }
    Instrument ins;
    ins.name = "choir";
    ins.samples = {makeSample("choir", s, true, t)};
    ins.samples[0].type = xf::kSampleLoopPingPong;
    ins.samples[0].loopLength = uint32_t(s.size());
    ins.volume = envelope({{0, 0}, {24, 38}, {50, 60}, {80, 50}, {150, 0}}, 3);
    ins.vibratoType = 0;
    ins.vibratoDepth = 3;
    ins.vibratoRate = 5;
    ins.fadeout = 0x100;
    return ins;
}

// Chip: a band-limited square in cosine phase; a quarter-period lead-in from its zero
// crossing, then half a period looped back and forth (8-bit).
Instrument chip() {
    constexpr int kPeriod = 32;
    Tuning t = tuneFor(kMiddleC * kPeriod);
    auto square = [](double n) {
        double v = 0.0;
        for (int h = 1; h <= 13; h += 2)
            v += ((h / 2) % 2 ? -1.0 : 1.0) / h * cosTurns(h * n / kPeriod);
        return v;
    };
    std::vector<double> s;
    for (int i = 0; i < kPeriod / 4; ++i) s.push_back(square(i + 3 * kPeriod / 4));
    for (int i = 0; i < kPeriod / 2; ++i) s.push_back(square(i));
    Instrument ins;
    ins.name = "chip";
    ins.samples = {makeSample("chip", s, false, t)};
    ins.samples[0].type = xf::kSampleLoopPingPong;
    ins.samples[0].loopStart = kPeriod / 4;
    ins.samples[0].loopLength = kPeriod / 2;
    ins.samples[0].volume = 40;
    ins.volume = envelope({{0, 60}, {3, 44}, {9, 26}, {20, 0}});
    return ins;
}

}  // namespace

// In the order of InstrumentId.
std::vector<Instrument> buildInstruments() {
    return {kick(), snare(), clap(), hat(false), hat(true), bass(), pad(), lead(),
            pluck(), bell(), noiseSweep(), crash(), boom(), choir(), shaker(), chip()};
}

}  // namespace tune
