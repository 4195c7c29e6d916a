// The start-up: the tables, pictures and objects every scene trusts, and a second
// start-up in the same process that starts the show again exactly like the first.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/startup.h"
#include "assets/resource_store.h"
#include "fx/colour_tables.h"
#include "math/ribbon.h"
#include "show_fixture.h"
#include "support/temporary_folder_setting.h"

using namespace show;

namespace {

using Startup = ShowTest;

struct PictureCase {
    const char* name;
    const BmpImage* image;
    const std::uint16_t* shades;
    int width;
    int height;
};

}  // namespace

TEST_F(Startup, BuildsTheColourTablesAndTheRibbonShapes) {
    // The values every blend, the word script and the ribbon rest on.
    EXPECT_EQ(greyRamp[0], 0x0000);
    EXPECT_EQ(greyRamp[128], 0x8410);
    EXPECT_EQ(greyRamp[255], 0xFFFF);
    EXPECT_EQ(halfTable[0xFFFF], 0x7BCF);
    EXPECT_EQ(saturateTable[0x7BCF], 0xF79E);
    EXPECT_EQ(saturateTable[0x8000], 0xF800);
    EXPECT_EQ(saturateTable[halfTable[0xFFFF] + halfTable[0xFFFF]], 0xFFFF);
    EXPECT_EQ(saturateTable[halfTable[0xF800] + halfTable[0xF800]], 0xF800);

    const RibbonShapes& ribbonShapes = assets->ribbonShapes;
    const Vec3& first = ribbonShapes[0][0];
    EXPECT_EQ(first.x, 45.0);
    EXPECT_EQ(first.y, 0.0);
    EXPECT_EQ(first.z, 0.0);
    // The ribbon projection divides by z + 62: every point must lie within 61 of the origin.
    for (int k = 0; k < kRibbonShapeCount; ++k) {
        for (int i = 0; i < kRibbonPoints; ++i) {
            const Vec3& p = ribbonShapes[k][i];
            const double r = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
            ASSERT_GE(r, 29.0 - 1e-9) << k << " " << i;
            ASSERT_LE(r, 61.0 + 1e-9) << k << " " << i;
        }
    }
}

TEST_F(Startup, LoadsEveryPictureWithItsShadeTable) {
    const PictureCase cases[] = {
        {"IDB_MIRAL", &assets->titleLogo, assets->titleShades, 496, 106},
        {"IDB_ENDLOGO", &assets->endLogo, assets->endShades, 512, 384},
        {"IDB_LOGOP2", &assets->overlayLogo, assets->overlayShades, 512, 384},
        {"IDB_TEXTURE1", &assets->gridTexture, assets->gridShades, 256, 256},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.image->pixels, nullptr);
        EXPECT_EQ(c.image->bits, 8);
        EXPECT_EQ(c.image->width, c.width);
        EXPECT_EQ(std::abs(c.image->height), c.height);
        // The full-screen pictures are read as one run of pixels: no row padding.
        EXPECT_EQ(c.image->bpl, c.width);
        // Level 0 is black; level 31 holds the picture's colours.
        EXPECT_TRUE(std::all_of(c.shades, c.shades + 256, [](std::uint16_t v) { return v == 0; }));
        EXPECT_TRUE(std::any_of(c.shades + 31 * 256, c.shades + 32 * 256, [](std::uint16_t v) { return v != 0; }));
    }
    EXPECT_NE(assets->tunnel.shadeAt(255, 255) | assets->tunnel.shadeAt(255, 128), 0);
    EXPECT_NE(assets->floorPlane.shadeAt(31, 255) | assets->floorPlane.shadeAt(31, 128), 0);
}

TEST_F(Startup, CutsTheFontIntoItsFiveRows) {
    ASSERT_TRUE(assets->font.has_value());
    const BitmapFont* font = &*assets->font;
    struct GlyphCase {
        char ch;
        int x;
        int y;
    };
    for (const GlyphCase& c : {GlyphCase{'A', 0, 0}, GlyphCase{'J', 279, 0}, GlyphCase{'K', 0, 33},
                               GlyphCase{'0', 186, 66}, GlyphCase{'4', 0, 99}, GlyphCase{':', 279, 99},
                               GlyphCase{'?', 0, 132}, GlyphCase{' ', 279, 132}}) {
        const Glyph& g = font->glyph(static_cast<unsigned char>(c.ch));
        EXPECT_EQ(g.x, c.x) << c.ch;
        EXPECT_EQ(g.y, c.y) << c.ch;
        EXPECT_EQ(g.w, kFontCellWidth) << c.ch;
        EXPECT_EQ(g.h, kFontCellHeight) << c.ch;
    }
    EXPECT_EQ(font->glyph('a').w, 0);
    EXPECT_EQ(font->textWidth("A B"), 93);
}

TEST_F(Startup, BuildsTheStarObjectFromThePointCloud) {
    const StarMorph* starMorph = &assets->starMorph;
    ASSERT_EQ(starMorph->pointCount(), 800);
    // The logo lies flat at z = -10; a point file that failed to load would leave the sphere.
    int moved = 0;
    for (int i = 0; i < 800; ++i) {
        EXPECT_EQ(starMorph->logoPoint(i).z, -10.0) << i;
        if (starMorph->logoPoint(i).x != starMorph->spherePoint(i).x) ++moved;
    }
    EXPECT_GT(moved, 700);
}

TEST_F(Startup, SecondStartupStartsTheShowAgainFromTheSameState) {
    // A few frames of the star scene on a start-up of their own: the floor turns, the
    // frame fills. A second start-up and a fresh run draw the same frames again.
    std::vector<std::uint16_t> frames[2];
    for (std::vector<std::uint16_t>& frame : frames) {
        Music silent;
        const std::unique_ptr<const ShowAssets> second = demoStartup(silent);
        show::ShowRun fresh;
        EXPECT_TRUE(std::all_of(fresh.frame.begin(), fresh.frame.end(), [](std::uint16_t v) { return v == 0; }));
        EXPECT_EQ(fresh.floor.turn, 0.0f);
        fresh.timer.init();
        fresh.scene = 2;
        for (int i = 0; i < 5; ++i) show::runShowFrame(*second, fresh, silent, 130.0 + i * 0.1);
        ASSERT_NE(fresh.floor.turn, 0.0f);
        frame = fresh.frame;
        demoCleanup(silent);
    }
    EXPECT_EQ(frames[0], frames[1]);
    // ... and the same as the suite's own start-up.
    scene = 2;
    for (int i = 0; i < 5; ++i) frameAt(130.0 + i * 0.1);
    EXPECT_TRUE(std::equal(frames[0].begin(), frames[0].end(), frameBuffer));
}

// The start-up unpacks in a folder of its own: the user's files under the resources'
// names in the working folder (or what a killed start left there) are neither in its
// way nor touched, and its folder is gone when the start-up ends.
TEST_F(Startup, LoadsInAFolderOfItsOwnAndLeavesNothingBehind) {
    namespace fs = std::filesystem;
    const fs::path caller = fs::current_path();
    const fs::path work = caller / "work";
    const fs::path temp = caller / "temp";
    fs::create_directories(work);
    fs::create_directories(temp);
    const auto usersOwn = [](const char* name) { return std::string("the user's own ") + name; };
    for (const EmbeddedResource* r = kEmbeddedResources; r->name != nullptr; ++r) {
        std::ofstream(work / r->name, std::ios::binary) << usersOwn(r->name);
    }
    std::unique_ptr<const ShowAssets> loaded;
    Music silent;
    {
        const TemporaryFolderSetting setting(temp.string());
        fs::current_path(work);
        loaded = demoStartup(silent);
        EXPECT_EQ(fs::current_path(), work);
        fs::current_path(caller);
    }
    EXPECT_EQ(loaded->titleLogo.width, 496);
    EXPECT_EQ(loaded->endLogo.width, 512);
    EXPECT_NE(loaded->starMorph.logoPoint(0).x, loaded->starMorph.spherePoint(0).x);
    demoCleanup(silent);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(work)) {
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(bytes, usersOwn(entry.path().filename().string().c_str()));
    }
    EXPECT_EQ(files, 10);
    EXPECT_TRUE(fs::is_empty(temp));
    fs::remove_all(work);
    fs::remove_all(temp);
}
