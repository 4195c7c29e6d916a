// IDR_MIRAL3D: the point cloud the star object gathers into at the end of the show.
//
// 800 points spread evenly along the outline of the wordmark in the (f0, f2) plane,
// f1 = 0. The star object keeps (0.2 f0, 0.2 f2, -10) and, with the morph complete,
// turns it half a turn about x (positive f2 is up) and projects it with focal length 256
// at depth 10 x zoom x 0.1. The morph completes 144 s into the show, when the closing
// zoom has already reached 14: a point then lands at column 256 + 3.66 f0, so f0 within
// +-48 spans columns 80..440. Earlier the word is larger and nearer (zoom 1 at 142.7 s,
// where it overflows the frame a little as it rushes past), later it shrinks to a
// third of that size while the picture fades to black at 146.7 s.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "art/art.h"
#include "art/art_math.h"

namespace art {

namespace {

constexpr double kHalfWidth = 48.0;  // f0 runs from -48 to +48

// Points of the sphere the cloud morphs from, in the program's walk order (zig-zag
// between neighbouring latitude rings along 21 meridians), for pairing only.
std::vector<Vec2> spherePairingPoints() {
    std::vector<Vec2> points;
    for (int j = 0; j < 20 && static_cast<int>(points.size()) < kCloudPoints; ++j) {
        for (int k = 0; k <= 20 && static_cast<int>(points.size()) < kCloudPoints; ++k) {
            for (int c : {j + 1, j}) {
                if (static_cast<int>(points.size()) == kCloudPoints) break;
                const double phi = k * 0.3141592653589793, theta = c * 0.15707963267948966;
                points.push_back({10.0 * detCos(phi) * detSin(theta), 10.0 * detSin(phi) * detSin(theta)});
            }
        }
    }
    return points;
}

// Order of `points` by column (x, in `columns` equal groups), then by y within a column.
std::vector<int> columnOrder(const std::vector<Vec2>& points, int columns) {
    std::vector<int> order(points.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return points[a].x < points[b].x; });
    const std::size_t per = points.size() / static_cast<std::size_t>(columns);
    for (int c = 0; c < columns; ++c) {
        auto first = order.begin() + static_cast<long>(c * per);
        auto last = c == columns - 1 ? order.end() : first + static_cast<long>(per);
        std::stable_sort(first, last, [&](int a, int b) { return points[a].y < points[b].y; });
    }
    return order;
}

}  // namespace

std::vector<float> makeLogoCloud() {
    const Shape shape = wordmark();
    const double scale = 2.0 * kHalfWidth / wordmarkWidth();

    // Each contour gets points in proportion to its length (largest remainders round).
    std::vector<double> lengths;
    double total = 0;
    for (const auto& contour : shape.contours) {
        double length = 0;
        for (std::size_t i = 0; i < contour.size(); ++i) {
            const Vec2 a = contour[i], b = contour[(i + 1) % contour.size()];
            length += std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
        }
        lengths.push_back(length);
        total += length;
    }
    std::vector<int> counts(lengths.size());
    std::vector<std::pair<double, std::size_t>> remainders;
    int given = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const double exact = kCloudPoints * lengths[i] / total;
        counts[i] = static_cast<int>(std::floor(exact));
        given += counts[i];
        remainders.push_back({exact - counts[i], i});
    }
    std::stable_sort(remainders.begin(), remainders.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (int i = 0; given < kCloudPoints; ++i, ++given) ++counts[remainders[static_cast<std::size_t>(i)].second];

    // Walk each contour at equal steps. In the plane: f0 from x (centred), f2 from y
    // (flipped, so up is positive, centred on the letters' middle).
    std::vector<Vec2> logo;
    const double centreX = wordmarkWidth() / 2.0, centreY = kWordmarkHeight / 2.0;
    for (std::size_t ci = 0; ci < shape.contours.size(); ++ci) {
        const auto& contour = shape.contours[ci];
        const double step = lengths[ci] / counts[ci];
        std::size_t edge = 0;
        double edgeStart = 0.0;  // arc length where `edge` begins
        for (int j = 0; j < counts[ci]; ++j) {
            const double want = j * step;
            for (;;) {
                const Vec2 a = contour[edge], b = contour[(edge + 1) % contour.size()];
                const double len = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
                if (want < edgeStart + len || edge + 1 == contour.size()) {
                    const double t = len > 0 ? clamp01((want - edgeStart) / len) : 0.0;
                    const double x = a.x + (b.x - a.x) * t, y = a.y + (b.y - a.y) * t;
                    logo.push_back({(x - centreX) * scale, (centreY - y) * scale});
                    break;
                }
                edgeStart += len;
                ++edge;
            }
        }
    }

    // Pair the logo points with the sphere's: point i of one set morphs into point i of
    // the other, so matching them column by column (left to right, then bottom to top)
    // makes the sphere unfold sideways into the word instead of scrambling.
    const std::vector<Vec2> sphere = spherePairingPoints();
    const std::vector<int> sphereOrder = columnOrder(sphere, 40);
    const std::vector<int> logoOrder = columnOrder(logo, 40);
    std::vector<float> values(static_cast<std::size_t>(kCloudPoints) * 3, 0.0f);
    for (int r = 0; r < kCloudPoints; ++r) {
        const Vec2 p = logo[static_cast<std::size_t>(logoOrder[static_cast<std::size_t>(r)])];
        const std::size_t slot = static_cast<std::size_t>(sphereOrder[static_cast<std::size_t>(r)]) * 3;
        values[slot + 0] = static_cast<float>(p.x);
        values[slot + 1] = 0.0f;
        values[slot + 2] = static_cast<float>(p.y);
    }
    return values;
}

std::vector<std::uint8_t> encodeCloud(const std::vector<float>& values) {
    std::vector<std::uint8_t> out;
    out.reserve(values.size() * 4);
    for (float v : values) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
    }
    return out;
}

}  // namespace art
