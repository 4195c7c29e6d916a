// The ribbon shapes: four arrangements of 1024 points on a shell, and their blend.
#include "math/ribbon.h"

#include <cmath>

namespace {

// A single-precision product made double before it reaches sin or cos. std::sin of a
// float would call the float routine and round the result: the shapes are defined by
// the double functions of the single-precision angles.
double wide(float value) { return static_cast<double>(value); }

// One ribbon point: the radius vector (r, 0, 0) turned about x, then y, then z.
Vec3 turnedPoint(double radius, double ax, double ay, double az) {
    Matrix3 m = rotationX(ax);
    m.multiply(m, rotationY(ay));
    m.multiply(m, rotationZ(az));
    Vec3 point;
    m.transform(point, Vec3(radius, 0.0, 0.0));
    return point;
}

}  // namespace

void buildRibbonShapes(RibbonShapes& shapes) {
    for (int i = 0; i < kRibbonPoints; ++i) {
        // The angles multiply i (an int, or fi, the same value as a float) by float
        // constants: int x float and float x float are float products, rounded to single
        // precision before they are widened. i squared is an exact integer (at most
        // 1046529), taken as a double.
        const float fi = static_cast<float>(i);
        const double square = static_cast<double>(i * i);

        // The radius runs 45 +- 16 along the ribbon: every point lies 29..61 from the origin.
        const double radius01 = std::sin(wide(i * 0.005235602f)) * 16.0 + 45.0;
        shapes.points[0][i] = turnedPoint(radius01, square, static_cast<double>(i), square * 0.005);
        shapes.points[1][i] = turnedPoint(radius01, square, square, square * 0.006211180124223602);

        const double radius2 = std::sin(wide(fi * 0.005235602f)) * 16.0 + 45.0;
        shapes.points[2][i] = turnedPoint(radius2, std::sin(wide(fi * 0.0058139535f)) * 9.4245,
                                         std::cos(wide(fi * 0.0053475937f)) * -9.4245,
                                         std::cos(wide(fi * 0.005524862f)) * 9.4245);

        const double radius3 = std::sin(wide(fi * 0.0033333334f)) * 16.0 + 45.0;
        const double a = wide(fi * 0.005f);
        shapes.points[3][i] = turnedPoint(radius3, std::cos(a) * 6.283, std::sin(a) * 6.283,
                                         std::cos(a) * -6.283);
    }
}

void curvePoint(const RibbonShapes& shapes, Vec3& dest, int k, int i, float t) {
    // The scene blends shapes 0-1, 1-2 and 2-3; anything else is held at the nearest pair.
    if (k < 0) k = 0;
    if (k > kRibbonShapeCount - 2) k = kRibbonShapeCount - 2;
    if (i < 0) i = 0;
    if (i > kRibbonPoints - 1) i = kRibbonPoints - 1;
    dest = lerp(shapes[k][i], shapes[k + 1][i], t);
}
