// Deterministic maths for the art generators.
//
// The generated files are committed and a test regenerates them byte for byte, so every
// number that reaches a pixel must come out the same on every machine and compiler.
// Only +, -, *, /, sqrt, floor, frexp and ldexp are used (all exact or correctly
// rounded in IEEE 754); the transcendental functions below are series evaluated with
// them, instead of the C library's, whose last bits differ between versions. The
// library is compiled with floating-point contraction off, so no fused multiply-add
// changes a rounding either.
#pragma once

#include <cmath>
#include <cstdint>

namespace art {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

double detSin(double x);
double detCos(double x);
double detExp(double x);
double detLog(double x);                 // x > 0
double detPow(double base, double power);  // base >= 0
double detAtan2(double y, double x);

inline double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }
inline double clampd(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline double mix(double a, double b, double t) { return a + (b - a) * t; }
inline double smoothstep(double e0, double e1, double x) {
    const double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0 - 2.0 * t);
}
// Signed difference a - b on a circle of `period`, in [-period/2, period/2).
inline double wrapDelta(double a, double b, double period) {
    double d = a - b;
    d -= period * std::floor(d / period + 0.5);
    return d;
}

// A small integer generator (xorshift32): the same sequence everywhere.
class Rng {
public:
    explicit Rng(std::uint32_t seed) : state_(seed != 0 ? seed : 0x9E3779B9u) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // 0 <= value < n
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
    // [0, 1) with 24 bits
    double unit() { return static_cast<double>(next() >> 8) * (1.0 / 16777216.0); }

private:
    std::uint32_t state_;
};

}  // namespace art
