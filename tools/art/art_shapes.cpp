// The wordmark's letter outlines and the stroke font's glyphs, designed on small unit
// grids, plus the geometry queries the renderers need.
#include "art/art_shapes.h"

#include <cmath>
#include <map>

namespace art {

namespace {

// Per unit of height above the baseline, so the top of a letter (y = 0) moves right by 0.2 * 24 =
// 4.8 units and the baseline (y = 24) does not move.
constexpr double kSlant = 0.2;  // forward lean: x moves right by 0.2 units per unit of height

// Letters of the wordmark on a grid 24 high, stems 5 wide, each from x = 0.
// Outer contours run clockwise on screen, holes counter-clockwise (only parity matters).
const std::vector<std::vector<Vec2>> kLetterM = {
    {{0, 24}, {0, 0}, {7, 0}, {13, 8}, {19, 0}, {26, 0}, {26, 24}, {21, 24}, {21, 7}, {13, 17}, {5, 7}, {5, 24}},
};
const std::vector<std::vector<Vec2>> kLetterI = {
    {{0, 0}, {5, 0}, {5, 24}, {0, 24}},
};
// The second contour is the bowl's counter; it is filled by the even-odd rule as a hole because it
// lies inside the outline.
const std::vector<std::vector<Vec2>> kLetterR = {
    {{0, 0}, {16, 0}, {21, 5}, {21, 10}, {17, 14}, {22, 24}, {16, 24}, {11, 14}, {5, 14}, {5, 24}, {0, 24}},
    {{5, 5}, {5, 9}, {15, 9}, {16, 8}, {16, 6}, {15, 5}},
};
const std::vector<std::vector<Vec2>> kLetterA = {
    {{0, 24}, {0, 6}, {6, 0}, {16, 0}, {22, 6}, {22, 24}, {17, 24}, {17, 17}, {5, 17}, {5, 24}},
    {{5, 12}, {17, 12}, {17, 8}, {14, 5}, {8, 5}, {5, 8}},
};
const std::vector<std::vector<Vec2>> kLetterL = {
    {{0, 0}, {5, 0}, {5, 19}, {19, 19}, {19, 24}, {0, 24}},
};
// Added after every letter's width, so the word also carries a trailing gap that wordmarkWidth()
// leaves out.
constexpr double kLetterGap = 4.0;

// Pairs a letter's contours with its advance width, which matches the largest unslanted x in its
// outline (the R reaches x = 22).
struct Letter {
    const std::vector<std::vector<Vec2>>* contours;
    double width;
};
// The order sets the spelling and the letters' positions; wordmarkInitial() depends on the M
// coming first.
const Letter kWord[] = {{&kLetterM, 26}, {&kLetterI, 5}, {&kLetterR, 22}, {&kLetterA, 22}, {&kLetterL, 19}};

// Distance from p to segment ab, and the closest point.
double segmentDistance(Vec2 p, Vec2 a, Vec2 b, Vec2* closest) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    // t is the projection of p onto ab as a fraction of the segment's length; a zero-length
    // segment takes t = 0, so the distance is the distance to a.
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
    // Clamping keeps the closest point on the segment: with a = (0,0), b = (10,0) and p = (15,3),
    // t = 1.5 becomes 1, c = (10,0), and the distance is sqrt(34), about 5.83.
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const Vec2 c{a.x + t * dx, a.y + t * dy};
    if (closest != nullptr) *closest = c;
    return std::sqrt((p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y));
}

}  // namespace

// The five letters side by side, slanted.
Shape wordmark() {
    Shape shape;
    double x0 = 0;
    for (const Letter& letter : kWord) {
        for (const auto& contour : *letter.contours) {
            std::vector<Vec2> placed;
            // The shear uses the height above the baseline, so letters lean right without moving
            // their feet.
            for (const Vec2& p : contour) placed.push_back({x0 + p.x + kSlant * (kWordmarkHeight - p.y), p.y});
            shape.contours.push_back(placed);
        }
        // The letter origins come out at M 0, I 30, R 39, A 65 and L 91.
        x0 += letter.width + kLetterGap;
    }
    return shape;
}

Shape wordmarkInitial() {
    Shape word = wordmark();
    // Keeps only the first kLetterM.size() contours, which are the M's because wordmark() emits
    // letters in kWord order.
    word.contours.resize(kLetterM.size());  // the M's contours come first
    return word;
}

double wordmarkWidth() {
    // The slant moves the tops of the letters right; the word's extent is that of its
    // outline, from the foot of the M (x = 0) to the rightmost corner.
    double right = 0;
    // Rebuilds the whole word on every call; the maximum is the L's foot corner at 91 + 19 + 0.2 *
    // 5 = 111.
    for (const auto& contour : wordmark().contours)
        for (const Vec2& p : contour) right = std::fmax(right, p.x);
    return right;
}

Shape place(const Shape& shape, double scale, double x, double y) {
    Shape out;
    for (const auto& contour : shape.contours) {
        std::vector<Vec2> placed;
        // Scales first, then translates: at scale 2 placed at (10,5), the point (3,4) lands on
        // (16,13).
        for (const Vec2& p : contour) placed.push_back({x + p.x * scale, y + p.y * scale});
        out.contours.push_back(placed);
    }
    return out;
}

ShapeField::ShapeField(const Shape& shape) {
    bool first = true;
    for (const auto& contour : shape.contours) {
        for (std::size_t i = 0; i < contour.size(); ++i) {
            // The wrap to index 0 closes each contour with an edge from its last point back to its
            // first.
            const Vec2 a = contour[i], b = contour[(i + 1) % contour.size()];
            edges_.push_back({a, b});
            // Seeds the bounding box from the first vertex; a shape without points keeps an
            // all-zero box and has no edges.
            if (first) {
                minX_ = maxX_ = a.x;
                minY_ = maxY_ = a.y;
                first = false;
            }
            minX_ = std::fmin(minX_, a.x);
            maxX_ = std::fmax(maxX_, a.x);
            minY_ = std::fmin(minY_, a.y);
            maxY_ = std::fmax(maxY_, a.y);
        }
    }
}

bool ShapeField::inside(double x, double y) const {
    // A cheap reject: no point outside the vertex bounds can be inside.
    if (x < minX_ || x > maxX_ || y < minY_ || y > maxY_) return false;
    bool in = false;
    for (const Edge& e : edges_) {
        // The half-open comparison counts an edge only when it straddles y, so a shared vertex is
        // counted once and horizontal edges, whose dy is zero, never reach the division.
        if ((e.a.y > y) != (e.b.y > y)) {
            const double cross = e.a.x + (y - e.a.y) * (e.b.x - e.a.x) / (e.b.y - e.a.y);
            // Counts crossings to the right of x; an odd count means inside, so hole contours flip
            // the result back.
            if (x < cross) in = !in;
        }
    }
    return in;
}

double ShapeField::nearest(double x, double y, Vec2* away) const {
    // -1 marks that no edge has been seen yet; a shape with no edges returns -1.
    double best = -1;
    Vec2 bestPoint;
    for (const Edge& e : edges_) {
        Vec2 c;
        const double d = segmentDistance({x, y}, e.a, e.b, &c);
        if (best < 0 || d < best) {
            best = d;
            bestPoint = c;
        }
    }
    if (away != nullptr) {
        const double dx = x - bestPoint.x, dy = y - bestPoint.y;
        const double len = std::sqrt(dx * dx + dy * dy);
        *away = len > 1e-9 ? Vec2{dx / len, dy / len} : Vec2{0, 0};
    }
    return best;
}

double ShapeField::signedDistance(double x, double y) const {
    const double d = nearest(x, y, nullptr);
    // Costs two passes over the edges; the sign comes from parity, so a point inside a letter's
    // hole counts as outside.
    return inside(x, y) ? -d : d;
}

// --- the stroke font ------------------------------------------------------------------

namespace {

using Strokes = std::vector<std::vector<Vec2>>;

// Glyphs on an 18 x 20 grid of stroke centre lines; corners are cut at 45 degrees
// instead of rounded, which keeps the letters square and technical.
const std::map<char, Strokes>& glyphTable() {
    // Built once on first use; the points are stroke centre lines, so the ink reaches
    // kStrokeRadius units beyond them and can fall outside the 18 x 20 grid.
    static const std::map<char, Strokes> table = {
        {'A', {{{0, 20}, {0, 5}, {5, 0}, {13, 0}, {18, 5}, {18, 20}}, {{0, 11}, {18, 11}}}},
        {'B', {{{0, 10}, {0, 0}, {13, 0}, {16, 3}, {16, 7}, {13, 10}, {0, 10}, {0, 20}, {15, 20}, {18, 17}, {18, 13}, {15, 10}, {13, 10}}}},
        {'C', {{{18, 0}, {5, 0}, {0, 5}, {0, 15}, {5, 20}, {18, 20}}}},
        {'D', {{{0, 0}, {12, 0}, {18, 6}, {18, 14}, {12, 20}, {0, 20}, {0, 0}}}},
        {'E', {{{18, 0}, {0, 0}, {0, 20}, {18, 20}}, {{0, 10}, {13, 10}}}},
        {'F', {{{18, 0}, {0, 0}, {0, 20}}, {{0, 10}, {13, 10}}}},
        {'G', {{{18, 0}, {5, 0}, {0, 5}, {0, 15}, {5, 20}, {18, 20}, {18, 11}, {10, 11}}}},
        {'H', {{{0, 0}, {0, 20}}, {{18, 0}, {18, 20}}, {{0, 10}, {18, 10}}}},
        {'I', {{{9, 0}, {9, 20}}, {{3, 0}, {15, 0}}, {{3, 20}, {15, 20}}}},
        {'J', {{{7, 0}, {18, 0}, {18, 15}, {13, 20}, {5, 20}, {0, 15}}}},
        {'K', {{{0, 0}, {0, 20}}, {{0, 10}, {7, 10}, {17, 0}}, {{7, 10}, {18, 20}}}},
        {'L', {{{0, 0}, {0, 20}, {18, 20}}}},
        {'M', {{{0, 20}, {0, 0}, {9, 10}, {18, 0}, {18, 20}}}},
        {'N', {{{0, 20}, {0, 0}, {18, 20}, {18, 0}}}},
        {'O', {{{5, 0}, {13, 0}, {18, 5}, {18, 15}, {13, 20}, {5, 20}, {0, 15}, {0, 5}, {5, 0}}}},
        {'P', {{{0, 20}, {0, 0}, {14, 0}, {18, 4}, {18, 8}, {14, 12}, {0, 12}}}},
        {'Q', {{{5, 0}, {13, 0}, {18, 5}, {18, 15}, {13, 20}, {5, 20}, {0, 15}, {0, 5}, {5, 0}}, {{10, 13}, {18, 21}}}},
        {'R', {{{0, 20}, {0, 0}, {14, 0}, {18, 4}, {18, 8}, {14, 12}, {0, 12}}, {{10, 12}, {18, 20}}}},
        {'S', {{{18, 0}, {4, 0}, {0, 4}, {0, 7}, {3, 10}, {15, 10}, {18, 13}, {18, 16}, {14, 20}, {0, 20}}}},
        {'T', {{{0, 0}, {18, 0}}, {{9, 0}, {9, 20}}}},
        {'U', {{{0, 0}, {0, 15}, {5, 20}, {13, 20}, {18, 15}, {18, 0}}}},
        {'V', {{{0, 0}, {0, 8}, {9, 20}, {18, 8}, {18, 0}}}},
        {'W', {{{0, 0}, {0, 20}, {9, 11}, {18, 20}, {18, 0}}}},
        {'X', {{{0, 0}, {18, 20}}, {{18, 0}, {0, 20}}}},
        {'Y', {{{0, 0}, {9, 10}, {18, 0}}, {{9, 10}, {9, 20}}}},
        {'Z', {{{0, 0}, {18, 0}, {0, 20}, {18, 20}}}},
        {'0', {{{7, 0}, {11, 0}, {16, 5}, {16, 15}, {11, 20}, {7, 20}, {2, 15}, {2, 5}, {7, 0}}, {{9, 8}, {9, 12}}}},
        {'1', {{{4, 4}, {9, 0}, {9, 20}}, {{3, 20}, {15, 20}}}},
        {'2', {{{0, 4}, {4, 0}, {14, 0}, {18, 4}, {18, 8}, {0, 20}, {18, 20}}}},
        {'3', {{{0, 0}, {14, 0}, {18, 4}, {18, 6}, {14, 10}, {6, 10}}, {{14, 10}, {18, 14}, {18, 16}, {14, 20}, {0, 20}}}},
        {'4', {{{13, 20}, {13, 0}, {0, 14}, {18, 14}}}},
        {'5', {{{18, 0}, {0, 0}, {0, 9}, {14, 9}, {18, 13}, {18, 16}, {14, 20}, {0, 20}}}},
        {'6', {{{16, 0}, {5, 0}, {0, 5}, {0, 15}, {5, 20}, {13, 20}, {18, 15}, {18, 13}, {15, 10}, {0, 10}}}},
        {'7', {{{0, 0}, {18, 0}, {18, 4}, {7, 20}}}},
        {'8', {{{4, 0}, {14, 0}, {17, 3}, {17, 7}, {14, 10}, {4, 10}, {1, 7}, {1, 3}, {4, 0}}, {{4, 10}, {0, 14}, {0, 17}, {3, 20}, {15, 20}, {18, 17}, {18, 14}, {14, 10}}}},
        {'9', {{{2, 20}, {13, 20}, {18, 15}, {18, 5}, {13, 0}, {5, 0}, {0, 5}, {0, 7}, {3, 10}, {18, 10}}}},
        {'!', {{{9, 0}, {9, 13}}, {{9, 20}}}},
        {'-', {{{3, 10}, {15, 10}}}},
        {'.', {{{9, 20}}}},
        {':', {{{9, 6}}, {{9, 18}}}},
        {'?', {{{0, 4}, {4, 0}, {14, 0}, {18, 4}, {18, 7}, {9, 12}, {9, 14}}, {{9, 20}}}},
    };
    return table;
}

}  // namespace

const StrokeGlyph& strokeGlyph(char c) {
    // Converts the raw table into StrokeGlyph values once; function-local statics give one-time
    // initialisation.
    static const std::map<char, StrokeGlyph> glyphs = [] {
        std::map<char, StrokeGlyph> all;
        for (const auto& [ch, strokes] : glyphTable()) all[ch] = StrokeGlyph{strokes};
        return all;
    }();
    // Unknown characters, lowercase letters among them, get this shared empty glyph, so the
    // returned reference always stays valid.
    static const StrokeGlyph empty;
    auto found = glyphs.find(c);
    return found != glyphs.end() ? found->second : empty;
}

double strokeDistance(const StrokeGlyph& glyph, double x, double y) {
    // An empty glyph returns this large value unchanged, which places every point far from any
    // ink.
    double best = 1e9;
    for (const auto& stroke : glyph.strokes) {
        // A one-point stroke is a dot: the plain distance to that point.
        if (stroke.size() == 1) {
            const double dx = x - stroke[0].x, dy = y - stroke[0].y;
            best = std::fmin(best, std::sqrt(dx * dx + dy * dy));
            continue;
        }
        // Polylines stay open, unlike ShapeField's contours: only consecutive points are joined,
        // so D and O close themselves by repeating their first point.
        for (std::size_t i = 0; i + 1 < stroke.size(); ++i) {
            best = std::fmin(best, segmentDistance({x, y}, stroke[i], stroke[i + 1], nullptr));
        }
    }
    return best;
}

}  // namespace art
