// The star morph: sphere walk, logo point file, visible count, projection, depth shade,
// the additive sprite and its frame edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <unistd.h>

#include "assets/resource_store.h"
#include "fx/colour_tables.h"
#include "fx/star_morph.h"
#include "fx_test_support.h"
#include "gfx/screen.h"

namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 384;

// The point file's bytes for the given (f0, f1, f2) records, little-endian.
std::vector<std::uint8_t> pointFile(const std::vector<std::array<float, 3>>& records) {
    std::vector<std::uint8_t> bytes;
    for (const auto& record : records) {
        for (float f : record) {
            std::uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
        }
    }
    return bytes;
}

// Records i = 0..n-1 of a recognisable logo.
std::vector<std::array<float, 3>> logoRecords(int n) {
    std::vector<std::array<float, 3>> records;
    for (int i = 0; i < n; ++i) records.push_back({i * 0.01f - 4.0f, 99.0f, std::sin(i * 0.1f)});
    return records;
}

class StarMorphTest : public ::testing::Test {
protected:
    void SetUp() override {
        publishScreenSize(kWidth, kHeight);
        morph = std::make_unique<StarMorph>();
    }

    // An 8 x 8 sprite of palette index 0; the palette entry 0 is `grey`.
    void useSprite(int grey) {
        sprite = std::make_unique<TestPicture>(8, 8, [](int, int) { return std::uint8_t{0}; },
                                               [grey](int, std::uint8_t* rgb) {
                                                   rgb[0] = rgb[1] = rgb[2] = static_cast<std::uint8_t>(grey);
                                               });
        morph->setStar(sprite->image);
    }

    int countNot(std::uint16_t value) const {
        int n = 0;
        for (std::uint16_t p : frame) n += p != value;
        return n;
    }

    std::unique_ptr<StarMorph> morph;
    std::unique_ptr<TestPicture> sprite;
    std::vector<std::uint16_t> frame = std::vector<std::uint16_t>(kWidth * kHeight, 0xFFFF);
};

TEST_F(StarMorphTest, SphereWalkZigZagsAndStopsAt800) {
    morph->buildSphere(10.0f, 800);
    ASSERT_EQ(morph->pointCount(), 800);
    const double step = 0.15707963267948966;  // pi / 20 between rings
    struct Case {
        int index;
        double phi, theta;
    };
    const Case cases[] = {
        {0, 0.0, 1 * step},                       // j = 0, k = 0: ring 1 first
        {1, 0.0, 0.0},                            // then ring 0, the pole
        {2, 0.3141592653589793, 1 * step},        // k = 1
        {42, 0.0, 2 * step},                      // j = 1 starts with ring 2
        {798, 0.0, 20 * step},                    // j = 19, k = 0: ring 20, the other pole
        {799, 0.0, 19 * step},                    // the 800th point, where the walk stops
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "point " << c.index);
        const Vec3& p = morph->spherePoint(c.index);
        EXPECT_DOUBLE_EQ(p.x, 10.0 * std::cos(c.phi) * std::sin(c.theta));
        EXPECT_DOUBLE_EQ(p.y, 10.0 * std::sin(c.phi) * std::sin(c.theta));
        EXPECT_DOUBLE_EQ(p.z, 10.0 * std::cos(c.theta));
    }
    morph->buildSphere(10.0f, 5000);
    EXPECT_EQ(morph->pointCount(), 840);  // every ring pair: the walk has no more
}

TEST_F(StarMorphTest, LogoPointsFromLittleEndianRecords) {
    const auto bytes = pointFile(logoRecords(800));
    morph->loadLogoPoints(bytes.data(), bytes.size());
    ASSERT_EQ(morph->pointCount(), 800);
    for (int i : {0, 1, 417, 799}) {
        const auto record = logoRecords(800)[i];
        const Vec3& p = morph->logoPoint(i);
        EXPECT_EQ(p.x, static_cast<double>(record[0] * 0.2f)) << i;  // single-precision product
        EXPECT_EQ(p.y, static_cast<double>(record[2] * 0.2f)) << i;  // f2, not f1
        EXPECT_EQ(p.z, -10.0) << i;
    }
}

TEST_F(StarMorphTest, ShortOrMissingPointFileKeepsTheSphere) {
    // 5 whole records and part of a sixth.
    auto bytes = pointFile(logoRecords(6));
    bytes.resize(5 * 12 + 7);
    morph->loadLogoPoints(bytes.data(), bytes.size());
    EXPECT_EQ(morph->logoPoint(4).z, -10.0);
    for (int i : {5, 6, 799}) {
        EXPECT_EQ(morph->logoPoint(i).x, morph->spherePoint(i).x) << i;
        EXPECT_EQ(morph->logoPoint(i).z, morph->spherePoint(i).z) << i;
    }

    // A module without "IDR_MIRAL3D": nothing to unpack, nothing read.
    static const EmbeddedResource kNothing[] = {{nullptr, nullptr, nullptr}};
    static const ResourceModule kEmptyModule{kNothing};
    StarMorph fromModule(reinterpret_cast<platform::InstanceHandle>(&kEmptyModule));
    ASSERT_EQ(fromModule.pointCount(), 800);
    for (int i = 0; i < 800; ++i) {
        ASSERT_EQ(fromModule.logoPoint(i).x, fromModule.spherePoint(i).x) << i;
        ASSERT_EQ(fromModule.logoPoint(i).y, fromModule.spherePoint(i).y) << i;
        ASSERT_EQ(fromModule.logoPoint(i).z, fromModule.spherePoint(i).z) << i;
    }
}

TEST_F(StarMorphTest, PointFileReadThroughTheUnpackerAndDeleted) {
    const auto bytes = pointFile(logoRecords(800));
    const EmbeddedResource table[] = {{"IDR_MIRAL3D", bytes.data(), bytes.data() + bytes.size()},
                                      {nullptr, nullptr, nullptr}};
    const ResourceModule module{table};

    // The unpacker writes into the working directory: use a folder of our own.
    const auto previous = std::filesystem::current_path();
    const auto folder = std::filesystem::temp_directory_path() / ("miral_star_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    StarMorph loaded(reinterpret_cast<platform::InstanceHandle>(&module));
    const bool leftBehind = std::filesystem::exists(folder / "IDR_MIRAL3D");
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);

    EXPECT_FALSE(leftBehind);
    EXPECT_EQ(loaded.logoPoint(799).x, static_cast<double>(logoRecords(800)[799][0] * 0.2f));
    EXPECT_EQ(loaded.logoPoint(3).y, static_cast<double>(logoRecords(800)[3][2] * 0.2f));
}

TEST_F(StarMorphTest, StarsAppearAt300PerSecond) {
    const auto bytes = pointFile(logoRecords(800));
    morph->loadLogoPoints(bytes.data(), bytes.size());
    useSprite(0);  // a black sprite: every drawn sprite pixel turns white into 0xF79E
    struct Case {
        float t;
        int changed;
    };
    // n = 300 t: 0 -> none; 0.6 -> one star; 1.5 -> two stars (if they overlap, fewer
    // than 128 pixels, but more than 64).
    const Case cases[] = {{0.0f, 0}, {-1.0f, 0}, {0.002f, 64}};
    for (const Case& c : cases) {
        std::fill(frame.begin(), frame.end(), 0xFFFF);
        morph->drawStarMorph(frame.data(), c.t, 1.0, 0.0);
        EXPECT_EQ(countNot(0xFFFF), c.changed) << "t " << c.t;
    }
    std::fill(frame.begin(), frame.end(), 0xFFFF);
    morph->drawStarMorph(frame.data(), 0.005f, 1.0, 0.0);
    EXPECT_GT(countNot(0xFFFF), 64);
    EXPECT_LE(countNot(0xFFFF), 128);
    for (std::uint16_t p : frame) ASSERT_TRUE(p == 0xFFFF || p == 0xF79E);
}

TEST_F(StarMorphTest, AllPointsDrawnFrom267Seconds) {
    // Point 799 stands apart from the others; watch it appear. With m = 1 the object is
    // still and its points land where the logo puts them.
    auto records = logoRecords(800);
    for (auto& r : records) r = {-2.0f, 0.0f, -1.0f};  // all stars in one place ...
    records[799] = {2.0f, 0.0f, 1.0f};                  // ... except the last
    const auto bytes = pointFile(records);
    morph->loadLogoPoints(bytes.data(), bytes.size());
    useSprite(0);
    morph->drawStarMorph(frame.data(), 2.66f, 1.0, 1.0);  // 798 points
    const int before = countNot(0xFFFF);
    std::fill(frame.begin(), frame.end(), 0xFFFF);
    morph->drawStarMorph(frame.data(), 2.67f, 1.0, 1.0);  // 801, held at 800
    EXPECT_EQ(before, 64);
    EXPECT_EQ(countNot(0xFFFF), 128);
}

TEST_F(StarMorphTest, MorphEndsSelectTheirSet) {
    // m = 0: two objects that differ only in their logo draw the same frame.
    auto bytesA = pointFile(logoRecords(800));
    auto recordsB = logoRecords(800);
    for (auto& r : recordsB) r[0] += 1.0f;
    auto bytesB = pointFile(recordsB);
    auto other = std::make_unique<StarMorph>();
    morph->loadLogoPoints(bytesA.data(), bytesA.size());
    other->loadLogoPoints(bytesB.data(), bytesB.size());
    useSprite(180);
    other->setStar(sprite->image);
    std::vector<std::uint16_t> second(frame.size(), 0);
    std::fill(frame.begin(), frame.end(), 0);
    morph->drawStarMorph(frame.data(), 1.3f, 1.0, 0.0);
    other->drawStarMorph(second.data(), 1.3f, 1.0, 0.0);
    EXPECT_EQ(frame, second);

    // m >= 1: the sphere has no part, the offset is zero and nothing turns with t: a
    // different sphere, a later time (focal length already at 256) and m = 2 change nothing.
    other->loadLogoPoints(bytesA.data(), bytesA.size());
    other->buildSphere(3.0f, 800);
    std::fill(frame.begin(), frame.end(), 0);
    std::fill(second.begin(), second.end(), 0);
    morph->drawStarMorph(frame.data(), 4.0f, 1.0, 1.0);
    other->drawStarMorph(second.data(), 9.0f, 1.0, 2.0);
    EXPECT_EQ(frame, second);
    EXPECT_GT(countNot(0), 0);
}

// With m = 1 and one visible star (t = 0.002), the first record that lands the star's
// top-left corner at (x, y): the projection aims half a pixel inside, away from zero,
// since it is truncated toward zero.
std::array<float, 3> recordLandingAt(int x, int y, double zoom) {
    const float t = 0.002f;
    const double focal = static_cast<float>(1024 - 256 * t);
    const Matrix3 turn = rotationX(3.1415);  // k = 0: the other turns are 0
    double px = 0.0, py = 0.0;
    for (int pass = 0; pass < 4; ++pass) {  // depth depends slightly on py: iterate
        Vec3 v;
        turn.transform(v, Vec3(px, py, -10.0));
        const double z = v.z * zoom * 0.1;
        const double aimX = x < 0 ? x - 0.5 : x + 0.5;
        const double aimY = y < 0 ? y - 0.5 : y + 0.5;
        px = (aimX - kWidth / 2) * z / focal;
        const double wantedY = (aimY - kHeight / 2) * z / focal;
        py = (wantedY + 10.0 * turn.m[2][1]) / turn.m[1][1];  // y' = py m11 + (-10) m21
    }
    return {static_cast<float>(px / 0.2), 0.0f, static_cast<float>(py / 0.2)};
}

TEST_F(StarMorphTest, SpriteNeverTouchesRowZeroOrColumnZero) {
    struct Case {
        int x, y, changed;
    };
    const Case cases[] = {
        {0, 0, 49},        // first row and first column lost: 7 x 7
        {1, 1, 64},
        {-3, 100, 4 * 8},  // columns 1..4 of the frame
        {508, 380, 16},    // 4 x 4 left at the bottom-right corner
        {256, 190, 64},
    };
    useSprite(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "corner " << c.x << ", " << c.y);
        auto records = logoRecords(800);
        records[0] = recordLandingAt(c.x, c.y, 1.0);
        const auto bytes = pointFile(records);
        morph->loadLogoPoints(bytes.data(), bytes.size());
        std::fill(frame.begin(), frame.end(), 0xFFFF);
        morph->drawStarMorph(frame.data(), 0.002f, 1.0, 1.0);
        EXPECT_EQ(countNot(0xFFFF), c.changed);
        const int firstX = std::max(c.x, 1), firstY = std::max(c.y, 1);
        EXPECT_EQ(frame[firstY * kWidth + firstX], 0xF79E);
        for (int x = 0; x < kWidth; ++x) ASSERT_EQ(frame[x], 0xFFFF);
        for (int y = 0; y < kHeight; ++y) ASSERT_EQ(frame[y * kWidth], 0xFFFF);
    }
}

TEST_F(StarMorphTest, DepthShade) {
    // The point lands at the centre; zoom sets its depth: |v.z| = zoom (z' = 10, x 0.1).
    auto records = logoRecords(800);
    records[0] = {0.0f, 0.0f, 0.0f};  // lands at the centre, (256, 192), at any depth
    const auto bytes = pointFile(records);
    morph->loadLogoPoints(bytes.data(), bytes.size());
    useSprite(255);
    struct Case {
        double zoom;
        std::uint16_t background, expected;
    };
    const Case cases[] = {
        // Depth 120: level 0, black; the frame only loses its lowest bits.
        {120.0, 0xFFFF, 0xF79E},
        {120.0, 0x1234, 0x1214},
        // Depth 10: level trunc(31 (110 / 120)^2) = 26: 255 x 26 / 32 = 207 per channel.
        {10.0, 0x0000, saturateTable[halfTable[expectedShade(255, 255, 255, 26, 32)]]},
        // Depth 240 and beyond: level 31, the brightest.
        {300.0, 0x0000, saturateTable[halfTable[expectedShade(255, 255, 255, 31, 32)]]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom);
        std::fill(frame.begin(), frame.end(), c.background);
        morph->drawStarMorph(frame.data(), 0.002f, c.zoom, 1.0);
        EXPECT_EQ(frame[(kHeight / 2 + 3) * kWidth + kWidth / 2 + 3], c.expected);
    }
}

TEST_F(StarMorphTest, DepthZeroOrNoSpriteDrawsNothing) {
    const auto bytes = pointFile(logoRecords(800));
    morph->loadLogoPoints(bytes.data(), bytes.size());
    morph->drawStarMorph(frame.data(), 5.0f, 1.0, 0.5);  // no sprite yet
    EXPECT_EQ(countNot(0xFFFF), 0);
    useSprite(0);
    morph->drawStarMorph(frame.data(), 5.0f, 0.0, 1.0);  // every point at depth 0
    EXPECT_EQ(countNot(0xFFFF), 0);
}

}  // namespace
