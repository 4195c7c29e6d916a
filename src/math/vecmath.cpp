// Vectors and 3 x 3 matrices: rotations, products, the row-vector transform, lerp.
#include "math/vecmath.h"

#include <cmath>

namespace {

// t limited to [0, 1]: below 0 gives the first end, above 1 the second.
float clampUnit(float t) {
    if (t < 0.0f) return 0.0f;
    if (t > 1.0f) return 1.0f;
    return t;
}

}  // namespace

Matrix3& Matrix3::multiply(Matrix3& dest, const Matrix3& b) const {
    // dest[r][c] = sum over k of this[r][k] x b[k][c], gathered in a temporary first so
    // that `dest` may alias either factor (M.multiply(M, R) rotates M in place).
    Matrix3 product;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            product.m[r][c] = m[r][0] * b.m[0][c] + m[r][1] * b.m[1][c] + m[r][2] * b.m[2][c];
        }
    }
    dest = product;
    return dest;
}

Vec3& Matrix3::transform(Vec3& dest, const Vec3& v) const {
    // Row vector times matrix: each result component is v dotted with one column.
    const Vec3 source = v;
    dest.x = source.x * m[0][0] + source.y * m[1][0] + source.z * m[2][0];
    dest.y = source.x * m[0][1] + source.y * m[1][1] + source.z * m[2][1];
    dest.z = source.x * m[0][2] + source.y * m[1][2] + source.z * m[2][2];
    return dest;
}

Matrix3 rotationX(double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // (0, 1, 0) x R = (0, cos, sin): a positive angle turns y towards z.
    return Matrix3(1.0, 0.0, 0.0, 0.0, c, s, 0.0, -s, c);
}

Matrix3 rotationY(double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // (0, 0, 1) x R = (sin, 0, cos): a positive angle turns z towards x.
    return Matrix3(c, 0.0, -s, 0.0, 1.0, 0.0, s, 0.0, c);
}

Matrix3 rotationZ(double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // (1, 0, 0) x R = (cos, sin, 0): a positive angle turns x towards y.
    return Matrix3(c, s, 0.0, -s, c, 0.0, 0.0, 0.0, 1.0);
}

void add(const Vec3& a, const Vec3& b, Vec3& dest) {
    dest.x = a.x + b.x;
    dest.y = a.y + b.y;
    dest.z = a.z + b.z;
}

Vec3 lerp(const Vec3& a, const Vec3& b, float t) {
    t = clampUnit(t);
    // The weight of `a` is formed in single precision, like t itself; the products and
    // the sum are doubles.
    const float w = 1.0f - t;
    return Vec3(w * a.x + t * b.x, w * a.y + t * b.y, w * a.z + t * b.z);
}
