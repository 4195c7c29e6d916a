// The program's own resources: every picture and the point cloud is embedded with the
// geometry the effects expect, and loads through the unpacker without leaving a file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "assets/bmp.h"
#include "assets/unpacker.h"
#include "assets_test_support.h"

namespace {

using namespace assets_test;

class Embedded : public TempDirTest {};

std::uint32_t le32At(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

TEST_F(Embedded, EveryPictureHasItsGeometryAndLoads) {
    struct Case {
        const char* name;
        int width;
        int height;
        std::uint32_t colours;
        int bpl;
    };
    const Case cases[] = {
        {"IDB_FONT1", 310, 170, 2, 312},     {"IDB_STAR", 8, 8, 256, 8},
        {"IDB_TEXTURE1", 256, 256, 256, 256}, {"IDB_TEXTURE2", 256, 256, 256, 256},
        {"IDB_TEXTURE3", 256, 256, 256, 256}, {"IDB_LOGOP2", 512, 384, 256, 512},
        {"IDB_ENDLOGO", 512, 384, 256, 512},  {"IDB_MIRAL", 496, 106, 256, 496},
    };
    for (const Case& c : cases) {
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
        ASSERT_TRUE(findResource(programInstance(), c.name, ResourceType::Bitmap, &data, &size)) << c.name;
        // Embedded without the file header: the info header comes first, the rows
        // follow the colour table directly.
        ASSERT_GE(size, 40u) << c.name;
        EXPECT_EQ(le32At(data), 40u) << c.name;
        EXPECT_EQ(le32At(data + 32), c.colours) << c.name;
        EXPECT_EQ(size, 40u + 4u * c.colours + static_cast<std::size_t>(c.bpl) * c.height) << c.name;

        BmpImage image;
        ASSERT_EQ(loadBmp(c.name, &image, programInstance()), 1) << c.name;
        EXPECT_EQ(image.width, c.width) << c.name;
        EXPECT_EQ(image.height, c.height) << c.name;  // bottom-up, as written by the generator
        EXPECT_EQ(image.bits, 8) << c.name;
        EXPECT_EQ(image.bpl, c.bpl) << c.name;
        ASSERT_NE(image.palette, nullptr) << c.name;
        freeBmp(&image);
        EXPECT_TRUE(leftovers().empty()) << c.name << " left its unpacked file";
    }
}

TEST_F(Embedded, FontInkIsWhiteIndexZeroOnBlackIndexOne) {
    BmpImage font;
    ASSERT_EQ(loadBmp("IDB_FONT1", &font, programInstance()), 1);
    const std::uint8_t whiteThenBlack[8] = {255, 255, 255, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(font.palette, whiteThenBlack, 8), 0);
    int ink = 0;
    for (int y = 0; y < font.height; ++y)
        for (int x = 0; x < font.width; ++x) {
            const std::uint8_t p = font.pixels[y * font.bpl + x];
            ASSERT_LE(p, 1);
            ink += p == 0;
        }
    EXPECT_GT(ink, 41 * 150);  // 41 glyphs, bold
    freeBmp(&font);
}

TEST_F(Embedded, LogoPointCloudIs800FinitePointsInItsPlane) {
    ASSERT_TRUE(unpackResource(programInstance(), "IDR_MIRAL3D"));
    const std::string bytes = readFile("IDR_MIRAL3D");
    deleteUnpacked("IDR_MIRAL3D");
    ASSERT_EQ(bytes.size(), 9600u);
    for (int i = 0; i < 800; ++i) {
        float f[3];
        std::memcpy(f, bytes.data() + i * 12, 12);  // little-endian floats, as on this machine
        EXPECT_TRUE(std::isfinite(f[0]) && std::isfinite(f[2])) << i;
        EXPECT_EQ(f[1], 0.0f) << i;
        EXPECT_LE(std::fabs(f[0]), 48.5f) << i;  // the word spans f0 -48..48
        EXPECT_LE(std::fabs(f[2]), 12.0f) << i;
    }
    EXPECT_TRUE(leftovers().empty());
}

}  // namespace
