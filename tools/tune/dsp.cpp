// Deterministic signal helpers: polynomial sine and exponential, noise, biquads.
#include "dsp.h"

#include <cmath>

namespace tune {

// sin(2 pi x) by reduction to [-1/4, 1/4] turn and a Taylor series of 12 terms
// (error below 1e-15 there), using only exact floor and basic arithmetic.
double sinTurns(double x) {
    double t = x - std::floor(x + 0.5);  // [-0.5, 0.5)
    if (t > 0.25) t = 0.5 - t;
    if (t < -0.25) t = -0.5 - t;
    double r = 2.0 * kPi * t;
    double r2 = r * r;
    double term = r;
    double sum = r;
    for (int k = 1; k < 12; ++k) {
        term = -term * r2 / double((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

// cos(2 pi x).
double cosTurns(double x) { return sinTurns(x + 0.25); }

// 2^x: integer part by exact scaling, fraction by the series of e^(f ln 2).
double exp2(double x) {
    double whole = std::floor(x);
    double f = (x - whole) * 0.69314718055994530942;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 24; ++k) {
        term = term * f / double(k);
        sum += term;
    }
    return std::ldexp(sum, int(whole));
}

// e^x.
double expE(double x) { return exp2(x * 1.44269504088896340736); }

// tanh(x) through e^(2x); saturates cleanly for large arguments.
double tanhApprox(double x) {
    if (x > 20.0) return 1.0;
    if (x < -20.0) return -1.0;
    double e = expE(2.0 * x);
    return (e - 1.0) / (e + 1.0);
}

// log2(x): exponent by halving/doubling, mantissa by bisection on exp2 (60 steps,
// far below the precision anything here needs, and exactly repeatable).
double log2(double x) {
    double e = 0.0;
    while (x >= 2.0) { x *= 0.5; e += 1.0; }
    while (x < 1.0) { x *= 2.0; e -= 1.0; }
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 60; ++i) {
        double mid = 0.5 * (lo + hi);
        if (exp2(mid) <= x) lo = mid; else hi = mid;
    }
    return e + lo;
}

// splitmix64: small, fast and identical on every platform.
uint64_t Noise::next() {
    state_ += 0x9E3779B97F4A7C15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Uniform in [-1, 1) from the top 53 bits.
double Noise::uniform() {
    return double(next() >> 11) * (2.0 / 9007199254740992.0) - 1.0;
}

namespace {
// Shared RBJ cookbook set-up: w0 = 2 pi f / sr.
struct BiquadParts { double cw, alpha; };
BiquadParts parts(double f, double q, double sr) {
    double turns = f / sr;
    return {cosTurns(turns), sinTurns(turns) / (2.0 * q)};
}
}  // namespace

// Second-order low-pass.
Biquad Biquad::lowPass(double f, double q, double sr) {
    auto [cw, alpha] = parts(f, q, sr);
    double a0 = 1.0 + alpha;
    Biquad b;
    b.b0_ = (1.0 - cw) / 2.0 / a0;
    b.b1_ = (1.0 - cw) / a0;
    b.b2_ = b.b0_;
    b.a1_ = -2.0 * cw / a0;
    b.a2_ = (1.0 - alpha) / a0;
    return b;
}

// Second-order high-pass.
Biquad Biquad::highPass(double f, double q, double sr) {
    auto [cw, alpha] = parts(f, q, sr);
    double a0 = 1.0 + alpha;
    Biquad b;
    b.b0_ = (1.0 + cw) / 2.0 / a0;
    b.b1_ = -(1.0 + cw) / a0;
    b.b2_ = b.b0_;
    b.a1_ = -2.0 * cw / a0;
    b.a2_ = (1.0 - alpha) / a0;
    return b;
}

// Band-pass with 0 dB peak gain.
Biquad Biquad::bandPass(double f, double q, double sr) {
    auto [cw, alpha] = parts(f, q, sr);
    double a0 = 1.0 + alpha;
    Biquad b;
    b.b0_ = alpha / a0;
    b.b1_ = 0.0;
    b.b2_ = -alpha / a0;
    b.a1_ = -2.0 * cw / a0;
    b.a2_ = (1.0 - alpha) / a0;
    return b;
}

// One step of the difference equation.
double Biquad::process(double x) {
    double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_; x1_ = x;
    y2_ = y1_; y1_ = y;
    return y;
}

// Peak normalisation; a silent signal stays silent.
void normalise(std::vector<double>& signal, double peak) {
    double m = 0.0;
    for (double v : signal) m = std::max(m, std::fabs(v));
    if (m <= 0.0) return;
    double g = peak / m;
    for (double& v : signal) v *= g;
}

// Linear fade-in and fade-out.
void fadeEdges(std::vector<double>& signal, int fadeInFrames, int fadeOutFrames) {
    int n = int(signal.size());
    for (int i = 0; i < fadeInFrames && i < n; ++i) signal[i] *= double(i) / fadeInFrames;
    for (int i = 0; i < fadeOutFrames && i < n; ++i) signal[n - 1 - i] *= double(i) / fadeOutFrames;
}

}  // namespace tune
