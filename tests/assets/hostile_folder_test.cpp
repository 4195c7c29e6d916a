// The three loaders that pass resources through a folder (pictures, the point cloud,
// the tune). In the folder they write in, something already standing under the
// resource's name is left exactly as it was, never read in place of the resource, and
// the loader refuses with a line that names the file, the folder and the reason. The
// show itself loads in a folder of its own, so nothing in the user's working folder
// (what a killed start left, the user's files, links, folders, devices) is in its way.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "assets/bmp.h"
#include "assets/unpack_folder.h"
#include "assets_test_support.h"
#include "fx/star_morph.h"
#include "music/music.h"
#include "music/wave_output.h"
#include "platform/headless/headless_platform.h"
#include "support/temporary_folder_setting.h"

namespace {

using namespace assets_test;

// What a user, a killed start or an attacker may have left under the resource's name;
// `bytes` is what a file planted there holds. `reason` is how the unpacker refuses it.
struct Hostile {
    const char* what;
    void (*plant)(const std::string& name, const std::string& bytes);
    const char* reason;
};

const Hostile kHostile[] = {
    {"a user file of that name", [](const std::string& name, const std::string& bytes) { writeFile(name, bytes); },
     "File exists"},
    {"the file of a start killed while it wrote",
     [](const std::string& name, const std::string& bytes) { writeFile(name, bytes.substr(0, bytes.size() / 2)); },
     "File exists"},
    {"a link to a user file elsewhere",
     [](const std::string& name, const std::string& bytes) {
         fs::create_directory("elsewhere");
         writeFile("elsewhere/" + name, bytes);
         fs::create_symlink("elsewhere/" + name, name);
     },
     "File exists"},
    {"a link to where a file could be made",
     [](const std::string& name, const std::string&) {
         fs::create_directory("elsewhere");
         fs::create_symlink("elsewhere/" + name, name);
     },
     "File exists"},
    {"a link to a device", [](const std::string& name, const std::string&) { fs::create_symlink("/dev/null", name); },
     "File exists"},
    {"a named pipe", [](const std::string& name, const std::string&) { ASSERT_EQ(mkfifo(name.c_str(), 0600), 0); },
     "File exists"},
    {"a folder", [](const std::string& name, const std::string&) { fs::create_directory(name); }, "Is a directory"},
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
            ::testing::ExitedWithCode(1),
            "^miral: cannot write IDB_FONT1 to " + dir.string() + ": " + h.reason + "\n$")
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
        EXPECT_NE(log.text().find("fx/starmorph: cannot write IDR_MIRAL3D to " + dir.string() + ": " + h.reason +
                                  " (the logo stays a sphere)\n"),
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
        EXPECT_NE(log.text().find("music: cannot write IDR_MUSIC to " + dir.string() + ": " + h.reason +
                                  " (the show runs silent)\n"),
                  std::string::npos)
            << h.what << ": " << log.text();
        clear();
    }
    music.closeDevice();
    platform::setCurrent(nullptr);
}

// True when two pictures hold the same rows and colours.
bool samePicture(const BmpImage& a, const BmpImage& b) {
    if (a.width != b.width || a.height != b.height || a.bpl != b.bpl || a.pixels == nullptr || b.pixels == nullptr ||
        a.palette == nullptr || b.palette == nullptr) {
        return false;
    }
    const std::size_t rows = static_cast<std::size_t>(a.height < 0 ? -a.height : a.height);
    return std::memcmp(a.pixels, b.pixels, rows * static_cast<std::size_t>(a.bpl)) == 0 &&
           std::memcmp(a.palette, b.palette, kBmpPaletteBytes) == 0;
}

// Loads each resource of the program as the show's start does, in a folder of the
// show's own, and checks that what each loader read is the program's own resource: the
// pictures pixel for pixel, the point cloud point for point, the tune.
void expectTheShowLoadsItsOwnResources(const std::string& what) {
    platform::HeadlessPlatform headless(platform::HeadlessConfig{});
    platform::setCurrent(&headless);
    Music music;
    ASSERT_TRUE(music.openDevice());
    LogCapture log;
    ASSERT_TRUE(enterUnpackFolder()) << what;
    for (const EmbeddedResource* r = kEmbeddedResources; r->name != nullptr; ++r) {
        const std::string name = r->name;
        const std::size_t size = static_cast<std::size_t>(r->end - r->begin);
        if (resourceTypeOf(r->name) == ResourceType::Bitmap) {
            BmpImage loaded;
            BmpImage expected;
            EXPECT_EQ(loadBmp(r->name, &loaded, programInstance()), 1) << what << ": " << name;
            ASSERT_EQ(decodeBmp(r->name, r->begin, size, &expected), 1) << name;
            EXPECT_TRUE(samePicture(loaded, expected)) << what << ": " << name;
            freeBmp(&loaded);
            freeBmp(&expected);
        } else if (name == "IDR_MIRAL3D") {
            const StarMorph loaded(programInstance());
            StarMorph expected;
            expected.loadLogoPoints(r->begin, size);
            for (int i : {0, 417, 799}) {
                EXPECT_EQ(loaded.logoPoint(i).x, expected.logoPoint(i).x) << what << ": point " << i;
                EXPECT_EQ(loaded.logoPoint(i).y, expected.logoPoint(i).y) << what << ": point " << i;
            }
        } else if (name == "IDR_MUSIC") {
            EXPECT_TRUE(music.loadFromResource(r->name, programInstance())) << what;
        } else {
            ADD_FAILURE() << "no loader takes " << name;
        }
    }
    leaveUnpackFolder();
    EXPECT_EQ(log.text().find("cannot"), std::string::npos) << what << ": " << log.text();
    music.closeDevice();
    platform::setCurrent(nullptr);
}

// Whatever stands in the working folder under any resource's name, and a working folder
// the show may not write to, stay exactly as they were and are never read.
TEST_F(HostileFolder, TheShowLoadsInAFolderOfItsOwn) {
    // The show's folder goes under a temporary folder of the test's, which must be empty
    // again after each start.
    const fs::path temp = dir.string() + "-temp";
    fs::create_directory(temp);
    const TemporaryFolderSetting setting(temp.string());
    const std::string planted = "planted, not the resource: a loader that read this would fail";
    for (const Hostile& h : kHostile) {
        for (const EmbeddedResource* r = kEmbeddedResources; r->name != nullptr; ++r) h.plant(r->name, planted);
        const auto before = snapshot(dir);
        expectTheShowLoadsItsOwnResources(h.what);
        EXPECT_EQ(snapshot(dir), before) << h.what;
        EXPECT_TRUE(fs::is_empty(temp)) << h.what;
        clear();
    }
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    expectTheShowLoadsItsOwnResources("a read-only working folder");
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(dir));
    fs::remove_all(temp);
}

}  // namespace
