// Deterministic signal helpers for the tune generator.
//
// Everything here uses only +, -, x, / and sqrt on doubles, never the C library's
// transcendental functions, whose last bits differ between libraries and machines:
// the generator must write the same bytes everywhere. Noise comes from our own
// generator (splitmix64), never from rand() or std::random_device.
#pragma once

#include <cstdint>
#include <vector>

namespace tune {

constexpr double kPi = 3.14159265358979323846;

// sin(2 pi x): x in turns, any range.
double sinTurns(double x);
// cos(2 pi x): x in turns.
double cosTurns(double x);
// 2^x.
double exp2(double x);
// e^x.
double expE(double x);
// Hyperbolic tangent, the soft clipper of the drum voices.
double tanhApprox(double x);
// Base-2 logarithm for positive x.
double log2(double x);

// A seeded noise source: the same seed gives the same sequence on every machine.
class Noise {
public:
    explicit Noise(uint64_t seed) : state_(seed) {}
    // Next 64 random bits (splitmix64).
    uint64_t next();
    // Uniform in [-1, 1).
    double uniform();
private:
    uint64_t state_;
};

// RBJ biquad, direct form I, coefficients computed once.
class Biquad {
public:
    // Low-pass, high-pass or band-pass at frequency f (Hz) with quality q for rate sr.
    static Biquad lowPass(double f, double q, double sr);
    static Biquad highPass(double f, double q, double sr);
    static Biquad bandPass(double f, double q, double sr);
    // Filter one value.
    double process(double x);
private:
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// Scale a signal so that its largest magnitude becomes peak.
void normalise(std::vector<double>& signal, double peak);
// Linear fades over the first and last frames, so a one-shot starts and ends at zero.
void fadeEdges(std::vector<double>& signal, int fadeInFrames, int fadeOutFrames);

}  // namespace tune
