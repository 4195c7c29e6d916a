// The three loaders that pass resources through the working folder (pictures, the point
// cloud, the tune) in a folder where something already stands under the resource's
// name: it is left exactly as it was, never read in place of the resource, and the
// loader refuses with a line that names the file, the folder and the reason.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "assets/bmp.h"
#include "assets_test_support.h"
#include "fx/star_morph.h"
#include "music/music.h"
#include "music/wave_output.h"
#include "platform/headless/headless_platform.h"

namespace {

using namespace assets_test;

// What a user, a stale copy or an attacker may have left under the resource's name;
// `bytes` is what a file planted there holds.
struct Hostile {
    const char* what;
    void (*plant)(const std::string& name, const std::string& bytes);
};

const Hostile kHostile[] = {
    {"a user file of that name", [](const std::string& name, const std::string& bytes) { writeFile(name, bytes); }},
    {"a link to a user file elsewhere",
     [](const std::string& name, const std::string& bytes) {
         fs::create_directory("elsewhere");
         writeFile("elsewhere/" + name, bytes);
         fs::create_symlink("elsewhere/" + name, name);
     }},
    {"a link to where a file could be made",
     [](const std::string& name, const std::string&) {
         fs::create_directory("elsewhere");
         fs::create_symlink("elsewhere/" + name, name);
     }},
};

class HostileFolder : public TempDirTest {
protected:
    // Empties the working folder for the next case.
    void clear() {
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    }
};

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The point file's bytes: `count` records (f, 0, f).
std::vector<std::uint8_t> pointFile(int count, float f) {
    std::vector<std::uint8_t> bytes;
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    for (int i = 0; i < count; ++i) {
        for (std::uint32_t field : {bits, 0u, bits}) {
            for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(field >> (8 * b)));
        }
    }
    return bytes;
}

TEST_F(HostileFolder, PictureIsRefusedWithTheReason) {
    BitmapLayout ours;
    ours.colourTable = std::vector<std::uint8_t>(1024, 0x11);
    ours.rows = std::vector<std::uint8_t>(8, 1);
    BitmapLayout planted = ours;
    planted.rows = std::vector<std::uint8_t>(8, 2);
    TestModule module;
    module.add("IDB_FONT1", makeBitmap(ours));
    for (const Hostile& h : kHostile) {
        h.plant("IDB_FONT1", text(makeBitmap(planted)));
        const auto before = snapshot(dir);
        EXPECT_EXIT(
            {
                BmpImage image;
                loadBmp("IDB_FONT1", &image, module.handle());
            },
            ::testing::ExitedWithCode(1), "^miral: cannot write IDB_FONT1 to " + dir.string() + ": File exists\n$")
            << h.what;
        EXPECT_EQ(snapshot(dir), before) << h.what;
        clear();
    }
}

TEST_F(HostileFolder, PointCloudIsRefusedAndTheLogoStaysASphere) {
    TestModule module;
    module.add("IDR_MIRAL3D", pointFile(800, 10.0f));
    for (const Hostile& h : kHostile) {
        h.plant("IDR_MIRAL3D", text(pointFile(800, 40.0f)));
        const auto before = snapshot(dir);
        LogCapture log;
        StarMorph morph(module.handle());
        EXPECT_EQ(snapshot(dir), before) << h.what;
        // Neither the planted records (x = 8) nor ours (x = 2): nothing was read.
        for (int i : {0, 417, 799}) {
            EXPECT_EQ(morph.logoPoint(i).x, morph.spherePoint(i).x) << h.what << " point " << i;
            EXPECT_EQ(morph.logoPoint(i).z, morph.spherePoint(i).z) << h.what << " point " << i;
        }
        EXPECT_NE(log.text().find("fx/starmorph: cannot write IDR_MIRAL3D to " + dir.string() +
                                  ": File exists (the logo stays a sphere)\n"),
                  std::string::npos)
            << h.what << ": " << log.text();
        clear();
    }
}

TEST_F(HostileFolder, PlantedTuneIsNeverLoaded) {
    const std::uint8_t* tune = nullptr;
    std::size_t size = 0;
    ASSERT_TRUE(findResource(programInstance(), "IDR_MUSIC", ResourceType::RawData, &tune, &size));
    // A module that loads just as well: the show's own tune under another title.
    std::string planted(reinterpret_cast<const char*>(tune), size);
    ASSERT_GT(planted.size(), 37u);
    planted.replace(17, 7, "PLANTED");

    platform::HeadlessPlatform headless(platform::HeadlessConfig{});
    platform::setCurrent(&headless);
    Music music;
    ASSERT_TRUE(music.openDevice());
    for (const Hostile& h : kHostile) {
        h.plant("IDR_MUSIC", planted);
        const auto before = snapshot(dir);
        LogCapture log;
        EXPECT_FALSE(music.loadFromResource("IDR_MUSIC", programInstance())) << h.what;
        EXPECT_EQ(music.module(), nullptr) << h.what;
        EXPECT_EQ(snapshot(dir), before) << h.what;
        EXPECT_NE(log.text().find("music: cannot write IDR_MUSIC to " + dir.string() +
                                  ": File exists (the show runs silent)\n"),
                  std::string::npos)
            << h.what << ": " << log.text();
        clear();
    }
    music.closeDevice();
    platform::setCurrent(nullptr);
}

}  // namespace
