// Vector shapes of the artwork: the "MIRAL" wordmark (filled polygons, shared by the
// title logo, the overlay, the end logo and the point cloud) and the stroke font (bold
// capitals drawn as round-capped polylines, used for the bitmap font and small text).
#pragma once

#include <string>
#include <vector>

namespace art {

struct Vec2 {
    double x = 0, y = 0;
};

// Closed polygons filled with the even-odd rule (letter holes are contours of their own).
struct Shape {
    std::vector<std::vector<Vec2>> contours;
};

// The wordmark in its own units: letters 24 units high (y = 0 top, 24 baseline), the
// word from x = 0 to wordmarkWidth(), slanted forward.
constexpr double kWordmarkHeight = 24.0;
Shape wordmark();
double wordmarkWidth();
// The wordmark's first letter alone, the M, slanted as in the word (the icon's letter).
Shape wordmarkInitial();

// The shape scaled by `scale` and moved so that its unit origin lands on (x, y).
Shape place(const Shape& shape, double scale, double x, double y);

// Distance queries over a shape, for rendering with smooth or crisp edges.
class ShapeField {
public:
    explicit ShapeField(const Shape& shape);
    bool inside(double x, double y) const;
    // Signed distance to the outline: negative inside.
    double signedDistance(double x, double y) const;
    // Unit vector from the nearest outline point towards (x, y), and its distance.
    double nearest(double x, double y, Vec2* away) const;

private:
    struct Edge {
        Vec2 a, b;
    };
    std::vector<Edge> edges_;
    double minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
};

// A glyph of the stroke font: polylines through points in glyph units (x 0..18,
// y 0..20, y down), drawn with round caps and joins of radius kStrokeRadius units. A
// polyline of one point is a dot.
constexpr double kStrokeRadius = 2.5;
struct StrokeGlyph {
    std::vector<std::vector<Vec2>> strokes;
};

// The glyph of capital letter, digit or sign `c` (empty for anything else).
const StrokeGlyph& strokeGlyph(char c);

// Distance from (x, y) (glyph units) to the glyph's stroke centre lines.
double strokeDistance(const StrokeGlyph& glyph, double x, double y);

}  // namespace art
