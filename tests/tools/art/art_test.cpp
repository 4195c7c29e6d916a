// The generated artwork: regeneration gives the committed files byte for byte, and the
// pictures keep the properties the effects rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "art/art.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Art, RegenerationMatchesTheCommittedFiles) {
    std::string pattern = (fs::temp_directory_path() / "miral-art-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path out = pattern;
    ASSERT_TRUE(art::writeArt(out.string()));

    const fs::path committed = fs::path(MIRAL_SOURCE_DIR) / "resources";
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        const std::vector<std::uint8_t> fresh = readBytes(entry.path());
        const std::vector<std::uint8_t> kept = readBytes(committed / name);
        EXPECT_FALSE(kept.empty()) << name << " is missing from resources/";
        // Compare sizes first so that a mismatch does not print megabytes.
        EXPECT_EQ(fresh.size(), kept.size()) << name;
        EXPECT_TRUE(fresh == kept) << name << " differs from resources/" << name
                                   << ": run miral-art on resources/ and commit the result";
        ++compared;
    }
    EXPECT_EQ(compared, 10);
    fs::remove_all(out);
}

TEST(Art, FontGlyphsSitInsideTheirCellsWithAMargin) {
    const art::IndexedPicture font = art::makeFont();
    ASSERT_EQ(font.palette.entries.size(), 2u);
    for (int row = 0; row < 5; ++row) {
        for (int k = 0; k < 10; ++k) {
            const char ch = art::kFontRows[row][k];
            int minX = 99, minY = 99, maxX = -1, maxY = -1;
            for (int y = 0; y < art::kFontCellHeight; ++y)
                for (int x = 0; x < art::kFontCellWidth; ++x)
                    if (font.indices[static_cast<std::size_t>(row * 33 + y) * 310 + k * 31 + x] == 0) {
                        minX = std::min(minX, x);
                        maxX = std::max(maxX, x);
                        minY = std::min(minY, y);
                        maxY = std::max(maxY, y);
                    }
            if (ch == ' ') {
                EXPECT_EQ(maxX, -1) << "space cell " << k << " holds ink";
                continue;
            }
            ASSERT_GE(maxX, 0) << "'" << ch << "' has no ink";
            // At least two clear pixels on every side: glyphs never touch their neighbours.
            EXPECT_GE(minX, 2) << ch;
            EXPECT_GE(minY, 2) << ch;
            EXPECT_LE(maxX, art::kFontCellWidth - 3) << ch;
            EXPECT_LE(maxY, art::kFontCellHeight - 3) << ch;
        }
    }
    // Below the five glyph rows (rows 165..169) the picture is background.
    for (std::size_t i = 165 * 310; i < font.indices.size(); ++i) ASSERT_EQ(font.indices[i], 1);
}

TEST(Art, LogoCloudProjectsInsideTheFrameUpright) {
    // The morph completes 144 s into the show (16 s into the star scene), when the
    // closing zoom (t - 142.7) x 10 + 1 has reached 14. The star object keeps
    // (0.2 f0, 0.2 f2, -10), turns it by rotationX(3.1415), scales depth by zoom x 0.1
    // and projects with focal length 256: column 256 + 256 x / z, row 192 + 256 y' / z,
    // where y' is about -y; each point's 8 x 8 sprite has its top-left corner there.
    const std::vector<float> cloud = art::makeLogoCloud();
    ASSERT_EQ(cloud.size(), 2400u);
    const double zoom = (144.0 - static_cast<double>(142.7f)) * 10 + 1;
    const double c = std::cos(3.1415), s = std::sin(3.1415);
    int minX = 9999, maxX = -9999, minY = 9999, maxY = -9999;
    for (int i = 0; i < 800; ++i) {
        EXPECT_EQ(cloud[i * 3 + 1], 0.0f) << i;
        const double x = cloud[i * 3] * 0.2f, y = cloud[i * 3 + 2] * 0.2f, z = -10.0;
        const double vy = y * c - z * s, vz = (y * s + z * c) * zoom * 0.1;
        const int sx = static_cast<int>(256 * x / vz + 256), sy = static_cast<int>(256 * vy / vz + 192);
        minX = std::min(minX, sx);
        maxX = std::max(maxX, sx + 7);
        minY = std::min(minY, sy);
        maxY = std::max(maxY, sy + 7);
    }
    EXPECT_GE(minX, 1);
    EXPECT_LE(maxX, 511);
    EXPECT_GE(minY, 1);
    EXPECT_LE(maxY, 383);
    // The word fills most of the width while the picture is still bright.
    EXPECT_LT(minX, 128);
    EXPECT_GT(maxX, 384);
}

TEST(Art, LogoCloudPointsAreSpreadEvenly) {
    // Along the outline every point has a neighbour close by and none sit on top of
    // each other: the gaps between nearest neighbours stay within a narrow range.
    const std::vector<float> cloud = art::makeLogoCloud();
    double minF0 = 1e9, maxF0 = -1e9;
    for (int i = 0; i < 800; ++i) {
        minF0 = std::min(minF0, static_cast<double>(cloud[i * 3]));
        maxF0 = std::max(maxF0, static_cast<double>(cloud[i * 3]));
    }
    const double width = maxF0 - minF0;  // the gaps are measured against the word's width
    double smallest = 1e9, largest = 0;
    for (int i = 0; i < 800; ++i) {
        double nearest = 1e9;
        for (int j = 0; j < 800; ++j) {
            if (j == i) continue;
            const double dx = cloud[i * 3] - cloud[j * 3], dz = cloud[i * 3 + 2] - cloud[j * 3 + 2];
            nearest = std::min(nearest, std::sqrt(dx * dx + dz * dz));
        }
        smallest = std::min(smallest, nearest);
        largest = std::max(largest, nearest);
    }
    EXPECT_GT(smallest, 0.0011 * width);
    EXPECT_LT(largest, 0.0091 * width);
}

std::uint32_t read16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | b[at + 1] << 8; }
std::uint32_t read32(const std::vector<std::uint8_t>& b, std::size_t at) { return read16(b, at) | read16(b, at + 2) << 16; }

TEST(Art, IconFileHoldsEachSizeWithItsMask) {
    // Read back as Windows reads an icon file: the directory names each picture's size
    // and place; each picture is a 32-bit DIB of twice its height (colour rows, then the
    // mask), bottom-up. The plate's rounded corners are transparent and masked, its
    // middle opaque and not masked.
    std::vector<art::RgbaPicture> pictures;
    for (int size : art::kIconSizes) pictures.push_back(art::makeIcon(size));
    const std::vector<std::uint8_t> ico = art::encodeIco(pictures);
    ASSERT_GE(ico.size(), 6u);
    EXPECT_EQ(read16(ico, 0), 0u);
    EXPECT_EQ(read16(ico, 2), 1u);  // an icon, not a cursor
    ASSERT_EQ(read16(ico, 4), 3u);
    std::size_t end = 6 + 16 * 3;
    for (std::size_t i = 0; i < 3; ++i) {
        const int size = art::kIconSizes[i];
        SCOPED_TRACE(size);
        const std::size_t entry = 6 + 16 * i;
        EXPECT_EQ(ico[entry], size);
        EXPECT_EQ(ico[entry + 1], size);
        EXPECT_EQ(read16(ico, entry + 6), 32u);
        const std::uint32_t bytes = read32(ico, entry + 8), offset = read32(ico, entry + 12);
        const std::uint32_t maskRow = (size + 31) / 32 * 4;
        ASSERT_EQ(offset, end) << "pictures follow each other";
        ASSERT_EQ(bytes, 40u + 4u * size * size + maskRow * size);
        ASSERT_LE(offset + bytes, ico.size());
        end = offset + bytes;
        EXPECT_EQ(read32(ico, offset), 40u);
        EXPECT_EQ(read32(ico, offset + 4), static_cast<std::uint32_t>(size));
        EXPECT_EQ(read32(ico, offset + 8), 2u * size);
        EXPECT_EQ(read16(ico, offset + 14), 32u);
        // Pixel (x, y) from the top: its alpha and its mask bit.
        auto alpha = [&](int x, int y) { return ico[offset + 40 + (static_cast<std::size_t>(size - 1 - y) * size + x) * 4 + 3]; };
        auto masked = [&](int x, int y) {
            const std::size_t row = offset + 40 + 4u * size * size + static_cast<std::size_t>(size - 1 - y) * maskRow;
            return (ico[row + x / 8] >> (7 - x % 8) & 1) != 0;
        };
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) ASSERT_EQ(masked(x, y), alpha(x, y) == 0) << x << "," << y;
        for (auto [x, y] : {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}}) EXPECT_EQ(alpha(x, y), 0);
        EXPECT_EQ(alpha(size / 2, size / 2), 255);
        EXPECT_EQ(alpha(size / 2, 0), 255);  // the plate fills the square between its corners
    }
    EXPECT_EQ(end, ico.size());
}

// Mean colour difference between columns a and b (rows when `vertical`).
double lineDifference(const art::IndexedPicture& p, int a, int b, bool vertical) {
    double sum = 0;
    for (int k = 0; k < 256; ++k) {
        const std::uint8_t ia = vertical ? p.indices[static_cast<std::size_t>(a) * 256 + k] : p.indices[static_cast<std::size_t>(k) * 256 + a];
        const std::uint8_t ib = vertical ? p.indices[static_cast<std::size_t>(b) * 256 + k] : p.indices[static_cast<std::size_t>(k) * 256 + b];
        const art::Colour8 ca = p.palette.entries[ia], cb = p.palette.entries[ib];
        sum += std::abs(ca.r - cb.r) + std::abs(ca.g - cb.g) + std::abs(ca.b - cb.b);
    }
    return sum / 256;
}

TEST(Art, TexturesWrapWithoutASeam) {
    // The effects wrap texture coordinates by masking; the step from the last column
    // (row) to the first must be no harsher than the harshest step inside the picture.
    const struct {
        const char* name;
        art::IndexedPicture picture;
    } textures[] = {{"grid", art::makeGridTexture()}, {"floor", art::makeFloorTexture()}, {"tunnel", art::makeTunnelTexture()}};
    for (const auto& t : textures) {
        ASSERT_EQ(t.picture.width, 256);
        ASSERT_EQ(t.picture.height, 256);
        ASSERT_EQ(t.picture.palette.entries.size(), 256u);
        for (bool vertical : {false, true}) {
            double harshest = 0;
            for (int i = 0; i < 255; ++i) harshest = std::max(harshest, lineDifference(t.picture, i, i + 1, vertical));
            EXPECT_LE(lineDifference(t.picture, 255, 0, vertical), harshest) << t.name << (vertical ? " rows" : " columns");
        }
    }
}

TEST(Art, TransparentAndAdditivePicturesHaveBlackBackgrounds) {
    // The title logo skips black pixels, and the overlay and the star are added to the
    // frame: their background must be exactly black or a box appears around them.
    const struct {
        const char* name;
        art::IndexedPicture picture;
    } pictures[] = {{"title", art::makeTitleLogo()}, {"overlay", art::makeOverlayLogo()}, {"star", art::makeStar()}};
    for (const auto& p : pictures) {
        const int w = p.picture.width, h = p.picture.height;
        for (int corner : {0, w - 1, (h - 1) * w, h * w - 1}) {
            const art::Colour8 c = p.picture.palette.entries[p.picture.indices[static_cast<std::size_t>(corner)]];
            EXPECT_EQ(c.r + c.g + c.b, 0) << p.name << " corner " << corner;
        }
    }
}

}  // namespace
