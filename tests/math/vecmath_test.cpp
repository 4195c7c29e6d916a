// Vectors and matrices: rotation directions, row-vector transforms, products in place,
// clamped interpolation.
#include <gtest/gtest.h>

#include <cmath>

#include "math/vecmath.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kNear = 1e-12;

// Absolute tolerance 1e-12, enough for the unit-size vectors and small matrices used here.
void expectNear(const Vec3& actual, const Vec3& expected) {
    EXPECT_NEAR(actual.x, expected.x, kNear);
    EXPECT_NEAR(actual.y, expected.y, kNear);
    EXPECT_NEAR(actual.z, expected.z, kNear);
}

// Turns the out-parameter transform into a value so calls can nest, as in the product test below.
Vec3 applied(const Matrix3& m, const Vec3& v) {
    Vec3 out;
    m.transform(out, v);
    return out;
}

TEST(VecMath, QuarterTurnsAboutEachAxis) {
    struct Case {
        const char* name;
        Matrix3 rotation;
        Vec3 from, to;
    };
    // Together these pin the direction of each rotation: a quarter turn carries x to y about z, y
    // to z about x, and z to x about y, so about y x goes to -z.
    const Case cases[] = {
        {"z: x -> y", rotationZ(kHalfPi), {1, 0, 0}, {0, 1, 0}},
        {"x: y -> z", rotationX(kHalfPi), {0, 1, 0}, {0, 0, 1}},
        {"y: z -> x", rotationY(kHalfPi), {0, 0, 1}, {1, 0, 0}},
        {"y: x -> -z", rotationY(kHalfPi), {1, 0, 0}, {0, 0, -1}},
        {"x keeps x", rotationX(0.7), {2, 0, 0}, {2, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(applied(c.rotation, c.from), c.to);
    }
}

TEST(VecMath, RotationLayoutIsRowMajor) {
    const Matrix3 z = rotationZ(0.3);
    // Checking where sin lands fixes the sign convention: with row vectors, rotationZ rotates x
    // towards +y only if row 0 holds +sin.
    EXPECT_DOUBLE_EQ(z.m[0][1], std::sin(0.3));   // row 0: cos, sin, 0
    EXPECT_DOUBLE_EQ(z.m[1][0], -std::sin(0.3));  // row 1: -sin, cos, 0
    const Matrix3 m(1, 2, 3, 4, 5, 6, 7, 8, 9);
    EXPECT_EQ(m.m[0][2], 3);
    EXPECT_EQ(m.m[2][0], 7);
    // Row vector times matrix: x' = 1*1 + 1*4 + 1*7 (the first column).
    expectNear(applied(m, Vec3(1, 1, 1)), Vec3(12, 15, 18));
}

TEST(VecMath, ProductAppliesTheLeftFactorFirst) {
    // v x (Rx Ry) = (v x Rx) x Ry.
    const Matrix3 rx = rotationX(0.4), ry = rotationY(-1.1);
    Matrix3 both;
    rx.multiply(both, ry);
    const Vec3 v(0.3, -2.0, 5.0);
    // The left factor must act first: transforming by rx and then by ry has to equal one transform
    // by their product.
    expectNear(applied(both, v), applied(ry, applied(rx, v)));
}

TEST(VecMath, MultiplyInPlaceMatchesASeparateDestination) {
    const Matrix3 a(1, 2, 3, 4, 5, 6, 7, 8, 10), b = rotationZ(0.9);
    Matrix3 separate;
    a.multiply(separate, b);
    Matrix3 left = a;
    // multiply must read both sources before writing, or the in-place results would differ from
    // the separate one.
    left.multiply(left, b);  // destination is A
    Matrix3 right = b;
    a.multiply(right, right);  // destination is B
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(left.m[r][c], separate.m[r][c]);
            EXPECT_EQ(right.m[r][c], separate.m[r][c]);
        }
    }
    // Row 2 of a, (7, 8, 10), times column 2 of rotationZ, (0, 0, 1), gives 10.
    EXPECT_DOUBLE_EQ(separate.m[2][2], 10.0);
    // Row 0 of a, (1, 2, 3), times column 0 of rotationZ(0.9), (cos 0.9, -sin 0.9, 0), gives cos
    // 0.9 - 2 sin 0.9.
    EXPECT_DOUBLE_EQ(separate.m[0][0], std::cos(0.9) - 2 * std::sin(0.9));
}

TEST(VecMath, TransformInPlace) {
    const Matrix3 r = rotationZ(kHalfPi);
    Vec3 v(1, 0, 0);
    // Source and destination are the same vector, so transform must read every component before
    // writing any.
    r.transform(v, v);
    expectNear(v, Vec3(0, 1, 0));
}

TEST(VecMath, AddAndClampedLerp) {
    const Vec3 a(1, 2, 3), b(5, -2, 11);
    Vec3 sum;
    add(a, b, sum);
    expectNear(sum, Vec3(6, 0, 14));
    struct Case {
        float t;
        Vec3 expected;
    };
    // t is clamped to 0..1, so -0.5 gives a and 2 gives b. At 0.25: a + (b - a) x 0.25 = (1 + 1, 2
    // - 1, 3 + 2) = (2, 1, 5).
    const Case cases[] = {
        {-0.5f, a}, {0.0f, a}, {0.25f, Vec3(2, 1, 5)}, {1.0f, b}, {2.0f, b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t " << c.t);
        expectNear(lerp(a, b, c.t), c.expected);
    }
}

}  // namespace
