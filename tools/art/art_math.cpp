// Deterministic series for sin, exp, log and atan (see art_math.h for why).
#include "art/art_math.h"

namespace art {

double detSin(double x) {
    // Reduce to [-pi, pi], then to [-pi/2, pi/2] with sin(pi - r) = sin(r).
    double r = x - kTwoPi * std::floor(x / kTwoPi + 0.5);
    if (r > kPi / 2) r = kPi - r;
    if (r < -kPi / 2) r = -kPi - r;
    // Taylor series to r^21: the next term is below 1e-17 for |r| <= pi/2.
    const double r2 = r * r;
    double term = r;
    double sum = r;
    for (int n = 1; n <= 10; ++n) {
        term *= -r2 / static_cast<double>((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

double detCos(double x) { return detSin(x + kPi / 2); }

double detExp(double x) {
    if (x < -700.0) return 0.0;
    if (x > 700.0) x = 700.0;
    constexpr double kLn2 = 0.69314718055994530942;
    const double k = std::floor(x / kLn2 + 0.5);
    const double r = x - k * kLn2;  // |r| <= 0.35
    double term = 1.0;
    double sum = 1.0;
    for (int n = 1; n <= 20; ++n) {
        term *= r / n;
        sum += term;
    }
    return std::ldexp(sum, static_cast<int>(k));
}

double detLog(double x) {
    if (x <= 0.0) return -745.0;
    constexpr double kLn2 = 0.69314718055994530942;
    int e = 0;
    double m = std::frexp(x, &e);  // m in [0.5, 1)
    if (m < 0.70710678118654752440) {
        m *= 2.0;
        --e;
    }
    // log(m) = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double power = s;
    double sum = 0.0;
    for (int n = 0; n < 16; ++n) {
        sum += power / (2 * n + 1);
        power *= s2;
    }
    return e * kLn2 + 2.0 * sum;
}

double detPow(double base, double power) {
    if (base <= 0.0) return 0.0;
    return detExp(power * detLog(base));
}

namespace {
// atan for |v| <= tan(pi/8), by its series.
double atanSmall(double v) {
    const double v2 = v * v;
    double power = v;
    double sum = 0.0;
    for (int n = 0; n < 30; ++n) {
        sum += (n % 2 == 0 ? power : -power) / (2 * n + 1);
        power *= v2;
    }
    return sum;
}
// atan for v >= 0.
double atanPositive(double v) {
    if (v > 1.0) return kPi / 2 - atanPositive(1.0 / v);
    if (v > 0.41421356237309504880) return kPi / 4 + atanSmall((v - 1.0) / (v + 1.0));
    return atanSmall(v);
}
}  // namespace

double detAtan2(double y, double x) {
    if (x == 0.0 && y == 0.0) return 0.0;
    if (x == 0.0) return y > 0 ? kPi / 2 : -kPi / 2;
    const double a = atanPositive(std::fabs(y / x));
    if (x > 0) return y >= 0 ? a : -a;
    return y >= 0 ? kPi - a : a - kPi;
}

}  // namespace art
