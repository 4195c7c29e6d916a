// The ribbon shapes: their first points, their shell, and the blend between shapes.
#include <gtest/gtest.h>

#include <cmath>

#include "math/ribbon.h"

namespace {

class Ribbon : public ::testing::Test {
protected:
    static void SetUpTestSuite() { buildRibbonShapes(ribbonShapes); }
    static inline RibbonShapes ribbonShapes;
};

double length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

TEST_F(Ribbon, FirstPointOfEachShape) {
    // i = 0: radius 45 along x, every angle 0 except shapes 2 and 3, whose angles start
    // at sin(0) 9.4245 = 0, -9.4245, 9.4245 (shape 2) and 6.283, 0, -6.283 (shape 3).
    const Vec3& p0 = ribbonShapes[0][0];
    EXPECT_EQ(p0.x, 45.0);
    EXPECT_EQ(p0.y, 0.0);
    EXPECT_EQ(p0.z, 0.0);
    EXPECT_EQ(ribbonShapes[1][0].x, 45.0);
    for (int k = 0; k < kRibbonShapeCount; ++k) EXPECT_NEAR(length(ribbonShapes[k][0]), 45.0, 1e-9) << k;
}

TEST_F(Ribbon, EveryPointLiesOnTheShell) {
    for (int k = 0; k < kRibbonShapeCount; ++k) {
        for (int i = 0; i < kRibbonPoints; ++i) {
            const double r = length(ribbonShapes[k][i]);
            ASSERT_GE(r, 29.0) << "shape " << k << " point " << i;
            ASSERT_LE(r, 61.0) << "shape " << k << " point " << i;
        }
    }
}

TEST_F(Ribbon, RadiusFollowsTheSinglePrecisionAngle) {
    // Point 300 of shape 0: radius sin(300 x 0.005235602f) x 16 + 45, the product
    // rounded to single precision before the double sine.
    const double radius = std::sin(static_cast<double>(300 * 0.005235602f)) * 16.0 + 45.0;
    EXPECT_NEAR(length(ribbonShapes[0][300]), radius, 1e-9);
    const double radius3 = std::sin(static_cast<double>(300.0f * 0.0033333334f)) * 16.0 + 45.0;
    EXPECT_NEAR(length(ribbonShapes[3][300]), radius3, 1e-9);
}

TEST_F(Ribbon, ShapeOneTurnsPointOneAboutAllThreeAxes) {
    // i = 1: ax = 1, ay = 1, az = 1/161. (r, 0, 0) x Rx = (r, 0, 0); x Ry(1) =
    // (r cos 1, 0, -r sin 1); x Rz(az) = (r cos 1 cos az, r cos 1 sin az, -r sin 1).
    const double r = std::sin(static_cast<double>(1 * 0.005235602f)) * 16.0 + 45.0;
    const double az = 0.006211180124223602;
    const Vec3& p = ribbonShapes[1][1];
    EXPECT_NEAR(p.x, r * std::cos(1.0) * std::cos(az), 1e-12);
    EXPECT_NEAR(p.y, r * std::cos(1.0) * std::sin(az), 1e-12);
    EXPECT_NEAR(p.z, -r * std::sin(1.0), 1e-12);
}

TEST_F(Ribbon, CurvePointBlendsNeighbouringShapesWithClamping) {
    Vec3 p;
    struct Case {
        int k;
        float t;
        int from, to;
        double weight;
    };
    const Case cases[] = {
        {0, 0.0f, 0, 1, 0.0}, {0, 1.0f, 0, 1, 1.0}, {1, 0.5f, 1, 2, 0.5},
        {2, 7.0f, 2, 3, 1.0}, {2, -3.0f, 2, 3, 0.0},
        {3, 0.0f, 2, 3, 0.0},  // no shape 4: held at the last pair
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "k " << c.k << ", t " << c.t);
        curvePoint(ribbonShapes, p, c.k, 77, c.t);
        const Vec3& a = ribbonShapes[c.from][77];
        const Vec3& b = ribbonShapes[c.to][77];
        EXPECT_NEAR(p.x, a.x + (b.x - a.x) * c.weight, 1e-9);
        EXPECT_NEAR(p.y, a.y + (b.y - a.y) * c.weight, 1e-9);
        EXPECT_NEAR(p.z, a.z + (b.z - a.z) * c.weight, 1e-9);
    }
}

}  // namespace
